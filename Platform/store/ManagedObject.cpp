/*
 * Implements managed objects: named access to attribute and relationship values that are loaded on
 * demand and tracked for changes. A key is first turned into an index through the entity
 * description, then the row or the relationship is loaded through the context if needed, and then
 * the stored slot is read or written. Writes end in markChanged(), which moves the shared value
 * generation on and tells the context. Relationship setters meet in replaceRelation(), which also
 * edits the inverse side on the other objects. The entity must come from a finalized model,
 * because the name-to-index maps are filled there.
 */
#include "Platform/store/ManagedObject.hpp"

#include "Platform/store/Context.hpp"
#include "Platform/store/Error.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace platform::store {

std::string ObjectID::uriRepresentation() const {
    std::string entityName = entity_ ? entity_->name : std::string("?");
    return "x-coredata://" + store_ + "/" + entityName + "/" +
           (primaryKey_ ? "p" + std::to_string(primaryKey_) : "t" + std::to_string(temporary_));
}

// Entities are compared by root, so an ID that names a subentity matches one that names its parent
// when the rows are the same.
bool ObjectID::operator==(const ObjectID& other) const {
    if (store_ != other.store_ || !entity_ || !other.entity_ || entity_->root != other.entity_->root)
        return false;
    // As soon as one side has a row, only rows count: row 7 against a temporary ID compares 7 with
    // 0 and is unequal, whatever the temporary numbers are.
    if (primaryKey_ || other.primaryKey_)
        return primaryKey_ == other.primaryKey_;
    return temporary_ == other.temporary_;
}

bool ObjectID::operator<(const ObjectID& other) const {
    auto key = [](const ObjectID& id) {
        // The temporary number is zeroed for an ID with a row, in step with operator==. Two IDs of
        // row 7 that carry temporary numbers 3 and 0 both give the key (store, root, 7, 0), so an
        // ordered container sees one key.
        return std::make_tuple(id.store_, id.entity_ ? id.entity_->root->name : std::string(), id.primaryKey_,
                               id.primaryKey_ ? 0 : id.temporary_);
    };
    return key(*this) < key(other);
}

namespace {
// Shared by all contexts and starting at 1, so a reader can use 0 for "nothing derived yet".
std::atomic<std::uint64_t> valueGenerationCounter{1};
} // namespace

// The acquire load pairs with the increment below: a thread that sees a new number also sees the
// writes made before it was raised.
std::uint64_t valueGeneration() {
    return valueGenerationCounter.load(std::memory_order_acquire);
}

void detail::valuesMayHaveChanged() {
    valueGenerationCounter.fetch_add(1, std::memory_order_acq_rel);
}

// The index is also the slot in values_. Callers resolve the name before they load or change
// anything, so a misspelt key costs no row load and leaves the object as it was.
int ManagedObject::attributeIndexOrThrow(const std::string& key) const {
    int index = entity_->indexOfAttribute(key);
    if (index < 0)
        throw std::invalid_argument("the entity " + entity_->name + " has no attribute \"" + key + "\"");
    return index;
}

int ManagedObject::relationshipIndexOrThrow(const std::string& key) const {
    int index = entity_->indexOfRelationship(key);
    if (index < 0)
        throw std::invalid_argument("the entity " + entity_->name + " has no relationship \"" + key + "\"");
    return index;
}

// Turns a fault into a loaded object; on a loaded one it does nothing, so accessors can call it
// each time.
void ManagedObject::fire() {
    if (!fault_)
        return;
    if (!context_)
        throw Error::cocoa(errors::managedObjectReferentialIntegrity,
                           "The object " + id_.uriRepresentation() + " has no context to load it from.");
    context_->loadRow(*this);
    // Cleared only after loadRow() returns, so a load that throws leaves the object a fault and
    // the next access tries again. It must be cleared before the hook, since an override that
    // reads a value would otherwise enter fire() again.
    fault_ = false;
    awakeFromFetch();
}

// Attributes and relationships are numbered separately, so index 0 can occur in both sets and each
// set needs its own lookup. The result is sorted by name, not in order of declaration.
std::set<std::string> ManagedObject::changedKeys() const {
    std::set<std::string> keys;
    for (int i : changedAttributes_)
        keys.insert(entity_->attributes[static_cast<std::size_t>(i)].name);
    for (int i : changedRelations_)
        keys.insert(entity_->relationships[static_cast<std::size_t>(i)].name);
    return keys;
}

AttributeValue ManagedObject::value(const std::string& key) {
    int index = attributeIndexOrThrow(key);
    fire();
    return values_[static_cast<std::size_t>(index)];
}

// Checks and converts the value first, then loads the row, then stores. Setting a value equal to
// the old one still counts as a change.
void ManagedObject::setValue(const std::string& key, AttributeValue value) {
    int index = attributeIndexOrThrow(key);
    const auto& attribute = entity_->attributes[static_cast<std::size_t>(index)];
    // Scalars take numbers of any width; an absent scalar is 0.
    auto bad = [&] { throw std::invalid_argument("wrong value type for " + entity_->name + "." + key); };
    switch (attribute.type) {
    case AttributeType::string:
        // An absent value is kept as absent for strings, dates and data; only the scalar types
        // below replace it with zero or false.
        if (!std::holds_alternative<std::monostate>(value) && !std::holds_alternative<std::string>(value))
            bad();
        break;
    case AttributeType::date:
        if (!std::holds_alternative<std::monostate>(value) &&
            !std::holds_alternative<foundation::Date>(value))
            bad();
        break;
    case AttributeType::binaryData:
        if (!std::holds_alternative<std::monostate>(value) &&
            !std::holds_alternative<foundation::Data>(value))
            bad();
        break;
    case AttributeType::integer64:
        // True becomes 1 and false 0. A double is refused rather than truncated.
        if (auto* flag = std::get_if<bool>(&value))
            value = std::int64_t{*flag ? 1 : 0};
        else if (std::holds_alternative<std::monostate>(value))
            value = std::int64_t{0};
        else if (!std::holds_alternative<std::int64_t>(value))
            bad();
        break;
    case AttributeType::doubleType:
        // Integers are widened, but a bool is refused here, unlike for an integer attribute.
        if (auto* number = std::get_if<std::int64_t>(&value))
            value = static_cast<double>(*number);
        else if (std::holds_alternative<std::monostate>(value))
            value = 0.0;
        else if (!std::holds_alternative<double>(value))
            bad();
        break;
    case AttributeType::boolean:
        if (auto* number = std::get_if<std::int64_t>(&value))
            value = *number != 0;
        else if (std::holds_alternative<std::monostate>(value))
            value = false;
        else if (!std::holds_alternative<bool>(value))
            bad();
        break;
    }
    // The row has to be loaded before the slot is written. Otherwise the object would still be a
    // fault, and the next read would load the stored row after the new value was set.
    fire();
    values_[static_cast<std::size_t>(index)] = std::move(value);
    changedAttributes_.insert(index);
    markChanged();
}

std::optional<std::string> ManagedObject::stringValue(const std::string& key) {
    // The text is copied once, straight from the stored value.
    int index = attributeIndexOrThrow(key);
    fire();
    if (auto* text = std::get_if<std::string>(&values_[static_cast<std::size_t>(index)]))
        return *text;
    return std::nullopt;
}

// Does not convert between types: a double attribute holding 2.5 reads as 0 here, just like a
// value that is absent. An unknown key still throws.
std::int64_t ManagedObject::integerValue(const std::string& key) {
    auto v = value(key);
    if (auto* number = std::get_if<std::int64_t>(&v))
        return *number;
    return 0;
}

double ManagedObject::doubleValue(const std::string& key) {
    auto v = value(key);
    if (auto* number = std::get_if<double>(&v))
        return *number;
    return 0;
}

bool ManagedObject::boolValue(const std::string& key) {
    auto v = value(key);
    if (auto* flag = std::get_if<bool>(&v))
        return *flag;
    return false;
}

std::optional<foundation::Date> ManagedObject::dateValue(const std::string& key) {
    auto v = value(key);
    if (auto* date = std::get_if<foundation::Date>(&v))
        return *date;
    return std::nullopt;
}

std::optional<foundation::Data> ManagedObject::dataValue(const std::string& key) {
    auto v = value(key);
    // Moves out of the local copy that value() returned, so the stored data stays intact.
    if (auto* data = std::get_if<foundation::Data>(&v))
        return std::move(*data);
    return std::nullopt;
}

// Loads one relationship on first use. It does not call fire(), so reading a relationship leaves a
// fault a fault. One that is already loaded can be read without a context.
ManagedObject::Relation& ManagedObject::relation(int index) {
    auto& r = relations_[static_cast<std::size_t>(index)];
    if (!r.loaded) {
        if (!context_)
            throw Error::cocoa(errors::managedObjectReferentialIntegrity,
                               "The object " + id_.uriRepresentation() + " has no context to load it from.");
        context_->loadRelation(*this, index);
    }
    return relations_[static_cast<std::size_t>(index)];
}

// Call this after the new value is stored: a reader takes the generation as proof that its derived
// result is current, so the number must move once the change is in place. An inserted object stays
// merely inserted and does not get the updated flag.
void ManagedObject::markChanged() {
    detail::valuesMayHaveChanged();
    if (!inserted_)
        updated_ = true;
    if (context_)
        context_->noteUpdated(*this);
}

ManagedObjectPtr ManagedObject::object(const std::string& key) {
    int index = relationshipIndexOrThrow(key);
    if (entity_->relationships[static_cast<std::size_t>(index)].toMany)
        throw std::invalid_argument(entity_->name + "." + key + " is a to-many relationship");
    auto& r = relation(index);
    return r.objects.empty() ? nullptr : r.objects.front();
}

// Null clears the relationship, by replacing its content with an empty list.
void ManagedObject::setObject(const std::string& key, const ManagedObjectPtr& value) {
    int index = relationshipIndexOrThrow(key);
    if (entity_->relationships[static_cast<std::size_t>(index)].toMany)
        throw std::invalid_argument(entity_->name + "." + key + " is a to-many relationship");
    replaceRelation(index, value ? std::vector<ManagedObjectPtr>{value} : std::vector<ManagedObjectPtr>{});
}

std::vector<ManagedObjectPtr> ManagedObject::objects(const std::string& key) {
    int index = relationshipIndexOrThrow(key);
    if (!entity_->relationships[static_cast<std::size_t>(index)].toMany)
        throw std::invalid_argument(entity_->name + "." + key + " is a to-one relationship");
    return relation(index).objects;
}

void ManagedObject::setObjects(const std::string& key, const std::vector<ManagedObjectPtr>& values) {
    int index = relationshipIndexOrThrow(key);
    if (!entity_->relationships[static_cast<std::size_t>(index)].toMany)
        throw std::invalid_argument(entity_->name + "." + key + " is a to-one relationship");
    replaceRelation(index, values);
}

// A new object goes to the end. One that is already there keeps its place, yet the relationship is
// still recorded as changed.
void ManagedObject::addObject(const std::string& key, const ManagedObjectPtr& value) {
    auto current = objects(key);
    if (std::find(current.begin(), current.end(), value) == current.end())
        current.push_back(value);
    setObjects(key, current);
}

// The index counts positions after the object has been taken out, which lets this also move an
// object: in [a, b, c], inserting a at 2 gives [b, c] and then [b, c, a]. An index past the end
// appends.
void ManagedObject::insertObject(const std::string& key, const ManagedObjectPtr& value, std::size_t index) {
    auto current = objects(key);
    std::erase(current, value);
    current.insert(current.begin() + static_cast<std::ptrdiff_t>(std::min(index, current.size())), value);
    setObjects(key, current);
}

void ManagedObject::removeObject(const std::string& key, const ManagedObjectPtr& value) {
    auto current = objects(key);
    std::erase(current, value);
    setObjects(key, current);
}

// Replaces one side and updates only the objects that leave or join. With [a, b] held and [b, c,
// b] given, the list becomes [b, c]: a is detached, c is attached and b is not touched.
void ManagedObject::replaceRelation(int index, std::vector<ManagedObjectPtr> values) {
    const auto& description = entity_->relationships[static_cast<std::size_t>(index)];
    const auto* destination = context_ ? context_->model().entity(description.destination) : nullptr;
    if (!context_ || !destination)
        throw std::invalid_argument("the object is not in a context");
    std::vector<ManagedObjectPtr> unique;
    // The whole list is checked before either side is edited, so a refused object leaves the
    // relationships as they were. Repeats are dropped, keeping the first position.
    for (auto& v : values) {
        if (!v || v->context_ != context_)
            throw std::invalid_argument("objects of a relationship must belong to the same context");
        if (!v->entity_->isKindOf(*destination))
            throw std::invalid_argument(v->entity_->name + " is not a " + destination->name + " (" +
                                        entity_->name + "." + description.name + ")");
        if (std::find(unique.begin(), unique.end(), v) == unique.end())
            unique.push_back(v);
    }
    // A copy, because the calls below can edit relationships of this same object when an entity is
    // related to itself.
    auto old = relation(index).objects;
    for (auto& o : old)
        if (std::find(unique.begin(), unique.end(), o) == unique.end())
            o->detachInverse(o->entity_->indexOfRelationship(description.inverse), *this);
    for (auto& o : unique)
        if (std::find(old.begin(), old.end(), o) == old.end())
            o->attachInverse(o->entity_->indexOfRelationship(description.inverse), *this);
    relations_[static_cast<std::size_t>(index)].objects = std::move(unique);
    relations_[static_cast<std::size_t>(index)].loaded = true;
    changedRelations_.insert(index);
    markChanged();
}

// Edits this side only and never calls back to the other object, which keeps the two sides from
// updating each other without end. relation() loads the list first, so the removal works on the
// stored content.
void ManagedObject::detachInverse(int index, ManagedObject& other) {
    auto& r = relation(index);
    std::erase_if(r.objects, [&](const ManagedObjectPtr& o) { return o.get() == &other; });
    changedRelations_.insert(index);
    markChanged();
}

// The counterpart for an object that joins. Moving chapter c from book1 to book2 runs
// book2.replaceRelation, then c.attachInverse(book2), which has book1 drop c before c points to
// book2.
void ManagedObject::attachInverse(int index, ManagedObject& other) {
    const auto& description = entity_->relationships[static_cast<std::size_t>(index)];
    auto& r = relation(index);
    if (!description.toMany) {
        // A to-one holds one object: the one it held before loses this object from its side.
        if (!r.objects.empty() && r.objects.front().get() != &other) {
            // Holds its own reference, so the previous object stays alive while it is being
            // edited.
            auto previous = r.objects.front();
            previous->detachInverse(previous->entity_->indexOfRelationship(description.inverse), *this);
        }
        relations_[static_cast<std::size_t>(index)].objects = {other.shared_from_this()};
    } else if (std::none_of(r.objects.begin(), r.objects.end(),
                            [&](const ManagedObjectPtr& o) { return o.get() == &other; })) {
        r.objects.push_back(other.shared_from_this());
    }
    changedRelations_.insert(index);
    markChanged();
}

// Objects already marked deleted do not block, so an owner can go together with what it holds. The
// first denying relationship that still holds a live object throws; checking may load
// relationships from the store.
void ManagedObject::validateForDelete() {
    for (std::size_t i = 0; i < entity_->relationships.size(); ++i) {
        const auto& r = entity_->relationships[i];
        if (r.deleteRule != DeleteRule::deny)
            continue;
        auto& held = relation(static_cast<int>(i));
        bool any = std::any_of(held.objects.begin(), held.objects.end(),
                               [](const auto& o) { return !o->isDeleted(); });
        if (any)
            throw Error::cocoa(errors::validationRelationshipDeniedDelete,
                               "The operation couldn't be completed: " + entity_->name +
                                   " still has objects in " + r.name +
                                   ", whose delete rule denies the delete.",
                               {{errors::kValidationKeyErrorKey, r.name},
                                {errors::kValidationObjectErrorKey, id_.uriRepresentation()}});
    }
}

} // namespace platform::store
