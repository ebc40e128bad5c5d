/*
 * Describes the entities of a store and works out how their relationships are kept in tables. A
 * model is built with addEntity() and then finalized, which links parents, copies inherited
 * properties down, checks inverses and picks the storage of each relationship. The index maps,
 * parents, roots and subentities that the lookups use are empty until then. A registry guarded by
 * a mutex maps model names to makers and keeps the finalized model after its first use.
 */
#include "Platform/store/Model.hpp"

#include <cctype>
#include <mutex>
#include <stdexcept>

namespace platform::store {

int EntityDescription::indexOfAttribute(const std::string& attribute) const {
    auto it = attributeIndex.find(attribute);
    return it == attributeIndex.end() ? -1 : it->second;
}

int EntityDescription::indexOfRelationship(const std::string& relationshipName) const {
    auto it = relationshipIndex.find(relationshipName);
    return it == relationshipIndex.end() ? -1 : it->second;
}

// The pointer leads into the entity's own vector, so it holds only while that vector does not
// grow. Null means the name is unknown.
const RelationshipDescription* EntityDescription::relationship(const std::string& relationshipName) const {
    int index = indexOfRelationship(relationshipName);
    return index < 0 ? nullptr : &relationships[static_cast<std::size_t>(index)];
}

std::vector<const EntityDescription*> EntityDescription::selfAndDescendants() const {
    std::vector<const EntityDescription*> out{this};
    // Walks by index because the list grows while it is read, which would invalidate iterators.
    // The result is breadth first: the entity, its children, then their children.
    for (std::size_t i = 0; i < out.size(); ++i)
        for (auto* sub : out[i]->subentities)
            out.push_back(sub);
    return out;
}

// An entity is a kind of itself. The comparison is by address, so an entity of the same name in
// another model does not match.
bool EntityDescription::isKindOf(const EntityDescription& other) const {
    for (auto* entity = this; entity; entity = entity->parent)
        if (entity == &other)
            return true;
    return false;
}

ManagedObjectModel::ManagedObjectModel(std::string name, std::int64_t version)
    : name_(std::move(name)), version_(version) {
    if (version_ < 1)
        throw std::invalid_argument("a model version starts at 1");
}

// Each entity is allocated on its own, so the returned reference stays valid while more are added.
// The parent is given by name and looked up only in finalize(), so it may be added later than its
// children.
EntityDescription& ManagedObjectModel::addEntity(std::string entityName, std::string parent) {
    if (finalized_)
        throw std::logic_error("the model is finalized");
    auto entity = std::make_unique<EntityDescription>();
    entity->name = std::move(entityName);
    entity->parentName = std::move(parent);
    entities_.push_back(std::move(entity));
    return *entities_.back();
}

void ManagedObjectModel::addMigrationStep(MigrationStep step) {
    steps_.push_back(std::move(step));
}

const EntityDescription* ManagedObjectModel::entity(const std::string& entityName) const {
    for (const auto& entity : entities_)
        if (entity->name == entityName)
            return entity.get();
    return nullptr;
}

namespace {

// Accepts 1 to 64 letters, digits and underscores, not starting with a digit: "_id" passes, "1st"
// and "a-b" do not. The casts to unsigned char matter, since the ctype functions are undefined for
// negative values.
bool isPlainName(const std::string& name) {
    if (name.empty() || name.size() > 64 ||
        !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_'))
            return false;
    return true;
}

void fail(const std::string& message) {
    throw std::invalid_argument("model: " + message);
}

} // namespace

// Runs in passes, each relying on the one before being complete for all entities: names, parents,
// inherited properties, then storage. A second call returns at once, which keeps properties from
// being added twice.
void ManagedObjectModel::finalize() {
    if (finalized_)
        return;
    std::map<std::string, EntityDescription*> byName;
    for (auto& entity : entities_) {
        // Names become table and column names: only plain identifiers are accepted.
        if (!isPlainName(entity->name) || !byName.emplace(entity->name, entity.get()).second)
            fail("bad or duplicate entity name \"" + entity->name + "\"");
        for (const auto& a : entity->ownAttributes)
            if (!isPlainName(a.name) || a.name.rfind("Z_", 0) == 0)
                fail("bad attribute name \"" + a.name + "\"");
        for (const auto& r : entity->ownRelationships)
            if (!isPlainName(r.name) || r.name.rfind("Z_", 0) == 0)
                fail("bad relationship name \"" + r.name + "\"");
    }
    for (auto& entity : entities_) {
        if (entity->parentName.empty())
            continue;
        auto it = byName.find(entity->parentName);
        if (it == byName.end() || it->second == entity.get())
            fail("unknown parent \"" + entity->parentName + "\" of " + entity->name);
        entity->parent = it->second;
        it->second->subentities.push_back(entity.get());
    }
    for (auto& entity : entities_) {
        std::vector<const EntityDescription*> chain;
        for (const EntityDescription* e = entity.get(); e; e = e->parent) {
            // A chain without a cycle has at most as many members as there are entities, so a
            // longer one must repeat. Two entities that are each other's parent reach a chain of
            // 3, and 3 > 2 fails.
            if (chain.size() > entities_.size())
                fail("the parents of " + entity->name + " form a cycle");
            chain.insert(chain.begin(), e);
        }
        entity->root = chain.front();
        // The chain runs from the root down, so inherited properties come first and keep their
        // index in each descendant. With two attributes in the root and one in the child, the
        // child has 0 and 1 from the root and its own at 2.
        for (auto* e : chain) {
            for (const auto& a : e->ownAttributes) {
                // Attributes and relationships share one set of names, and a child cannot
                // redeclare a property of an ancestor.
                if (entity->attributeIndex.count(a.name) || entity->relationshipIndex.count(a.name))
                    fail("duplicate property " + a.name + " in " + entity->name);
                entity->attributeIndex[a.name] = static_cast<int>(entity->attributes.size());
                entity->attributes.push_back(a);
            }
            for (const auto& r : e->ownRelationships) {
                if (entity->attributeIndex.count(r.name) || entity->relationshipIndex.count(r.name))
                    fail("duplicate property " + r.name + " in " + entity->name);
                entity->relationshipIndex[r.name] = static_cast<int>(entity->relationships.size());
                entity->relationships.push_back(r);
            }
        }
    }
    // Check the inverses and decide how each pair is stored.
    for (auto& entity : entities_) {
        for (auto& r : entity->relationships) {
            auto destination = byName.find(r.destination);
            if (destination == byName.end())
                fail("unknown destination " + r.destination + " of " + entity->name + "." + r.name);
            const RelationshipDescription* inverse = destination->second->relationship(r.inverse);
            // The inverse must name this relationship and lead to this entity or an ancestor of
            // it, as an inherited copy still has an inverse that points to the declaring entity.
            if (!inverse || inverse->inverse != r.name || !entity->isKindOf(*byName.at(inverse->destination)))
                fail(entity->name + "." + r.name + " needs an inverse that points back");
            if (!r.toMany)
                r.ordered = false;
            // Tests toMany as well, because the inverse may not have been visited yet and a to-one
            // can still carry an ordered flag at this point.
            bool inverseOrdered = inverse->toMany && inverse->ordered;
            if (r.ordered && inverseOrdered)
                fail(entity->name + "." + r.name + ": both sides ordered is not supported");
            // The entity that declares a relationship names the storage, so that inherited copies
            // agree with the declaring entity.
            const EntityDescription* declaring = entity.get();
            while (declaring->parent && declaring->parent->relationship(r.name))
                declaring = declaring->parent;
            const EntityDescription* inverseDeclaring = destination->second;
            while (inverseDeclaring->parent && inverseDeclaring->parent->relationship(r.inverse))
                inverseDeclaring = inverseDeclaring->parent;
            // Gives both sides the same answer to which one comes first, whatever order they are
            // visited in. For a one-to-one pair Person.passport and Passport.person, "Passport"
            // sorts first, so its column "person" holds the key and Person.passport reads through
            // that column.
            bool selfFirst = std::make_pair(declaring->name, r.name) <
                             std::make_pair(inverseDeclaring->name, inverse->name);
            if (!r.toMany) {
                // Every to-one is a foreign key, except the second side of a one-to-one pair.
                if (inverse->toMany || selfFirst) {
                    r.storage = RelationshipDescription::Storage::foreignKey;
                    r.column = r.name;
                } else {
                    r.storage = RelationshipDescription::Storage::inverseForeignKey;
                    r.column = inverse->name;
                }
            } else if (!inverse->toMany && !r.ordered) {
                r.storage = RelationshipDescription::Storage::inverseForeignKey;
                r.column = inverse->name;
            } else {
                // An ordered to-many keeps its order in a link table of its own (its to-one inverse
                // still has its foreign key); an unordered many-to-many pair shares one.
                r.storage = RelationshipDescription::Storage::linkTable;
                // An ordered side owns its table; otherwise the first side of the pair does. For
                // unordered Post.tags and Tag.posts, "Post" sorts first, so both sides arrive at
                // the table "Post_tags". If Tag.posts were ordered, both would use "Tag_posts".
                r.ownsLink = r.ordered || (!inverseOrdered && selfFirst);
                r.table = r.ownsLink ? declaring->name + "_" + r.name
                                     : inverseDeclaring->name + "_" + inverse->name;
            }
        }
    }
    finalized_ = true;
}

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::function<std::shared_ptr<ManagedObjectModel>()>> makers;
    std::map<std::string, std::shared_ptr<const ManagedObjectModel>> made;
};

// Created on first use, so models can be registered during static initialization whatever the
// order of the source files.
Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

void ManagedObjectModel::registerModel(const std::string& modelName,
                                       std::function<std::shared_ptr<ManagedObjectModel>()> make) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.makers[modelName] = std::move(make);
    // Drops the model built by the earlier maker, so the next lookup uses the new one. Code that
    // already holds the old model keeps it alive through its shared pointer.
    r.made.erase(modelName);
}

void ManagedObjectModel::unregisterModel(const std::string& modelName) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.makers.erase(modelName);
    r.made.erase(modelName);
}

// Builds the model on first request and then hands out the same instance; an unregistered name
// gives null. The maker runs with the registry locked, so it must not call the registry functions
// itself.
std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::named(const std::string& modelName) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.made.find(modelName); it != r.made.end())
        return it->second;
    auto maker = r.makers.find(modelName);
    if (maker == r.makers.end())
        return nullptr;
    auto model = maker->second();
    model->finalize();
    // Stored only after finalize() has succeeded. If the maker or finalize() throws, nothing is
    // kept and the next call starts afresh.
    r.made[modelName] = model;
    return model;
}

} // namespace platform::store
