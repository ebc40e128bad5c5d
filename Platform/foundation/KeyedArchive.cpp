/*
 * Turns objects and property-list values into the binary property list of a keyed archive, and
 * reads such data back into objects. Writing puts everything into one flat object table, where
 * entries name each other by index; encodedData then converts that table to libplist nodes and
 * bytes. Reading goes the other way: forReadingFrom checks and parses the bytes into the table,
 * and the decode calls follow references from the top dictionary. In memory a reference is a
 * one-member marker dictionary, which becomes a real UID value in the bytes. Both sides keep a
 * stack of open objects, so the keyed calls work on the innermost one.
 */
#include "Platform/foundation/KeyedArchive.hpp"

#include "Platform/foundation/Utf8.hpp"

#include <plist/plist.h>

#include <cmath>
#include <cstring>

namespace platform::foundation {

namespace {

// Bounds every recursion here, so deeply nested input ends in a KeyedArchiveError rather than an
// exhausted stack. Checks of the form depth > kMaxDepth start at 0 and so let levels 0 to 512
// through, while archiveObject allows 512 objects open at once.
constexpr int kMaxDepth = 512;

// Frees a node together with all its children, so a half-built tree is released when a conversion
// throws midway.
struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Builds the in-memory form of a reference: index 7 becomes a dictionary whose single member,
// archiveUIDKey, holds 7. archiveUID reads it back, so the two must agree on this shape.
PropertyList uidValue(std::uint64_t index) {
    PropertyList::Dictionary marker;
    marker.emplace(std::string(archiveUIDKey), static_cast<std::int64_t>(index));
    return marker;
}

// The archive's tree as the library's nodes; the UID markers become UID values.
plist_t toNode(const PropertyList& value, int depth) {
    // The caller owns the returned node: either it goes into a parent container, which takes it
    // over, or a Node holds it.
    if (depth > kMaxDepth) {
        throw KeyedArchiveError("the archive is nested too deeply");
    }
    // Has to come before the switch, because a marker is itself a dictionary and would otherwise
    // be written as a plain one, leaving the reference unreadable as a UID.
    if (auto uid = archiveUID(value)) {
        return plist_new_uid(*uid);
    }
    switch (value.type()) {
    case PropertyList::Type::Dictionary: {
        Node node(plist_new_dict());
        for (const auto& [key, member] : *value.dictionary()) {
            // libplist takes the key as a C string, so a key with an embedded NUL would be cut
            // short there and could then collide with another key.
            if (key.find('\0') != std::string::npos || !isValidUtf8(key)) {
                throw KeyedArchiveError("an archive key is not valid text");
            }
            plist_dict_set_item(node.get(), key.c_str(), toNode(member, depth + 1));
        }
        // release() hands the finished dictionary to the caller; until then the Node would free it
        // if a member's conversion threw.
        return node.release();
    }
    case PropertyList::Type::Array: {
        Node node(plist_new_array());
        for (const auto& element : *value.array()) {
            plist_array_append_item(node.get(), toNode(element, depth + 1));
        }
        return node.release();
    }
    case PropertyList::Type::String: {
        const auto& text = *value.string();
        // Same limit as for keys: "a", NUL, "b" would arrive in the archive as just "a", so it is
        // refused instead of shortened.
        if (text.find('\0') != std::string::npos || !isValidUtf8(text)) {
            throw KeyedArchiveError("an archived string is not valid text");
        }
        return plist_new_string(text.c_str());
    }
    case PropertyList::Type::Integer:
        return plist_new_uint(static_cast<std::uint64_t>(*value.integer()));
    case PropertyList::Type::Real:
        return plist_new_real(*value.real());
    case PropertyList::Type::Boolean:
        return plist_new_bool(*value.boolean() ? 1 : 0);
    case PropertyList::Type::Data:
        return plist_new_data(reinterpret_cast<const char*>(value.data()->data()), value.data()->size());
    // archivePropertyList turns a date into an object entry with a real under "NS.time", so the
    // tables it builds hold no inline dates; one that does turn up falls to the throw below.
    case PropertyList::Type::Date:
        break;
    }
    throw KeyedArchiveError("a date cannot be stored inline in an archive");
}

// Copies the node tree into PropertyList values, so the result does not depend on the nodes, which
// stay with the caller. UID nodes come back as markers, the mirror of toNode.
PropertyList fromNode(plist_t node, int depth) {
    if (depth > kMaxDepth) {
        throw KeyedArchiveError("the archive is nested too deeply");
    }
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        PropertyList::Dictionary out;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // The iterator is a separate heap block that the caller must free; the guard does so also
        // when a member's conversion throws.
        std::unique_ptr<void, decltype(&std::free)> guard(it, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t member = nullptr;
            plist_dict_next_item(node, it, &key, &member);
            // A null key is how the iteration reports its end.
            if (!key) {
                break;
            }
            std::string name(key);
            // The key string belongs to the caller and is freed as soon as it is copied, before
            // the checks and recursion below can throw. The member node still belongs to the
            // dictionary and must not be freed.
            std::free(key);
            if (!isValidUtf8(name)) {
                throw KeyedArchiveError("an archive key is not valid UTF-8");
            }
            out.insert_or_assign(std::move(name), fromNode(member, depth + 1));
        }
        return out;
    }
    case PLIST_ARRAY: {
        PropertyList::Array out;
        const std::uint32_t count = plist_array_get_size(node);
        out.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            out.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
        }
        return out;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // The pointer refers to memory inside the node, so the text is copied. Taking the length
        // from the library keeps embedded NULs, and a null pointer gives an empty string.
        std::string value(text ? text : "", text ? length : 0);
        if (!isValidUtf8(value)) {
            throw KeyedArchiveError("an archived string is not valid UTF-8");
        }
        return value;
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The cast keeps the 64 bits and reads them as signed, so 2^64 - 1 comes out as -1.
        return static_cast<std::int64_t>(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return Data(bytes, bytes ? length : 0);
    }
    case PLIST_UID: {
        std::uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return uidValue(v);
    }
    // Inline dates end here too, matching toNode, which does not write them.
    default:
        throw KeyedArchiveError("the archive holds a value of a kind archives do not use");
    }
}

// Class hierarchies written for the built-in kinds, the class itself first: classEntry takes the
// front as "$classname" and the whole list as "$classes". The first names must stay among those
// decodeBasic compares against, or archives written here could not be read back.
const std::vector<std::string> dictionaryClasses{"NSDictionary", "NSObject"};
const std::vector<std::string> arrayClasses{"NSArray", "NSObject"};
const std::vector<std::string> dataClasses{"NSData", "NSObject"};
const std::vector<std::string> dateClasses{"NSDate", "NSObject"};

} // namespace

// Tells a reference from ordinary data. Only a dictionary with exactly one member, archiveUIDKey,
// holding a non-negative integer counts: {key: 5} gives 5, while {key: -1} or the same dictionary
// with a second member gives nullopt.
std::optional<std::uint64_t> archiveUID(const PropertyList& value) {
    const auto* dictionary = value.dictionary();
    if (!dictionary || dictionary->size() != 1) {
        return std::nullopt;
    }
    const auto it = dictionary->find(archiveUIDKey);
    if (it == dictionary->end() || !it->second.integer() || *it->second.integer() < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*it->second.integer());
}

// MARK: archiving

KeyedArchiver::KeyedArchiver(bool requiresSecureCoding) : requiresSecureCoding_(requiresSecureCoding) {
    // Takes index 0, so real entries start at 1 and decodeReference can read index 0 as "no
    // object".
    objects_.push_back(std::string("$null"));
}

Data KeyedArchiver::archivedData(const ArchivableObject& root, bool requiringSecureCoding) {
    KeyedArchiver archiver(requiringSecureCoding);
    archiver.encodeRootObject(root);
    return archiver.encodedData();
}

PropertyList KeyedArchiver::uid(std::uint64_t index) const {
    return uidValue(index);
}

// Appending may move the whole table, so a reference or pointer to an entry must not be held
// across this call. That is why callers keep indexes and look the entry up again.
std::uint64_t KeyedArchiver::add(PropertyList entry) {
    objects_.push_back(std::move(entry));
    return objects_.size() - 1;
}

// Writes each distinct hierarchy once and reuses its index. The whole list is the lookup key, so
// two classes with the same name but different ancestors get separate entries. The list must not
// be empty, because front() is read.
std::uint64_t KeyedArchiver::classEntry(const std::vector<std::string>& names) {
    if (auto it = classes_.find(names); it != classes_.end()) {
        return it->second;
    }
    PropertyList::Array hierarchy(names.begin(), names.end());
    PropertyList::Dictionary entry;
    entry.emplace("$classname", names.front());
    entry.emplace("$classes", std::move(hierarchy));
    const auto index = add(std::move(entry));
    classes_.emplace(names, index);
    return index;
}

// The entry of the innermost object being encoded. The reference is good only until the next
// add(), so it is fetched afresh for each write.
PropertyList::Dictionary& KeyedArchiver::current() {
    if (encoding_.empty()) {
        throw KeyedArchiveError("no object is being encoded");
    }
    return *objects_[encoding_.back()].dictionary();
}

// Adds an entry for the object, lets the object fill it, and returns its index. Objects are not
// recognised when met again: encoding one twice makes two entries, and a cycle of objects runs
// until the depth limit throws.
std::uint64_t KeyedArchiver::archiveObject(const ArchivableObject& object) {
    auto names = object.archivedClassNames();
    if (names.empty()) {
        throw KeyedArchiveError("an archived object has no class name");
    }
    // Checked before anything is added, so a refused object leaves no entry of its own in the
    // table.
    if (requiresSecureCoding_ && !object.supportsSecureCoding()) {
        throw KeyedArchiveError(
            "This coder requires that archived objects support secure coding; the class \"" + names.front() +
            "\" does not");
    }
    if (encoding_.size() >= kMaxDepth) {
        throw KeyedArchiveError("the archived objects are nested too deeply");
    }
    // The entry is added before its content, so an object has a lower index than whatever it
    // encodes. For a root that encodes only a number, "$null" is 0, the root 1 and its class 2.
    const auto index = add(PropertyList::Dictionary{});
    encoding_.push_back(index);
    try {
        object.encodeWithCoder(*this);
    } catch (...) {
        // Keeps the stack in step: a parent that catches the exception is again the current object
        // and goes on writing to its own entry.
        encoding_.pop_back();
        throw;
    }
    encoding_.pop_back();
    const auto cls = classEntry(names);
    // Set after the object has encoded itself, so it replaces a "$class" member the object may
    // have written.
    objects_[index].dictionary()->insert_or_assign("$class", uid(cls));
    return index;
}

// Stores a value as table entries and returns the index of its outermost one. Containers hold
// references rather than nested values. With the root at 1, a first ["a", "a"] gives the array 2,
// "a" 3, references [3, 3] and the class NSArray 4.
std::uint64_t KeyedArchiver::archivePropertyList(const PropertyList& value, int depth) {
    if (depth > kMaxDepth) {
        throw KeyedArchiveError("the archived value is nested too deeply");
    }
    switch (value.type()) {
    case PropertyList::Type::String: {
        // Equal strings share one entry, dictionary keys included; numbers and booleans get a new
        // entry each time.
        if (auto it = strings_.find(*value.string()); it != strings_.end()) {
            return it->second;
        }
        const auto index = add(value);
        strings_.emplace(*value.string(), index);
        return index;
    }
    case PropertyList::Type::Integer:
    case PropertyList::Type::Real:
    case PropertyList::Type::Boolean:
        return add(value);
    case PropertyList::Type::Data: {
        const auto cls = classEntry(dataClasses);
        const auto index = add(PropertyList::Dictionary{});
        // Taken only after classEntry and add have run, since either may move the table. uid()
        // adds nothing, so the reference holds to the end of the case.
        auto& entry = *objects_[index].dictionary();
        entry.emplace("NS.bytes", value);
        entry.emplace("$class", uid(cls));
        return index;
    }
    case PropertyList::Type::Date: {
        const auto cls = classEntry(dateClasses);
        const auto index = add(PropertyList::Dictionary{});
        auto& entry = *objects_[index].dictionary();
        entry.emplace("NS.time", value.date()->timeIntervalSinceReferenceDate());
        entry.emplace("$class", uid(cls));
        return index;
    }
    case PropertyList::Type::Array: {
        const auto index = add(PropertyList::Dictionary{});
        PropertyList::Array references;
        // The references gather in a local array, because archiving each element grows the table
        // and would invalidate a reference to this array's entry.
        for (const auto& element : *value.array()) {
            references.push_back(uid(archivePropertyList(element, depth + 1)));
        }
        const auto cls = classEntry(arrayClasses);
        auto& entry = *objects_[index].dictionary();
        entry.emplace("NS.objects", std::move(references));
        entry.emplace("$class", uid(cls));
        return index;
    }
    case PropertyList::Type::Dictionary: {
        const auto index = add(PropertyList::Dictionary{});
        PropertyList::Array keys, values;
        for (const auto& [key, member] : *value.dictionary()) {
            // Keys and values are pushed in pairs, so position i in both lists belongs to the same
            // member; decodeBasic relies on the equal lengths and order.
            keys.push_back(uid(archivePropertyList(PropertyList(key), depth + 1)));
            values.push_back(uid(archivePropertyList(member, depth + 1)));
        }
        const auto cls = classEntry(dictionaryClasses);
        auto& entry = *objects_[index].dictionary();
        entry.emplace("NS.keys", std::move(keys));
        entry.emplace("NS.objects", std::move(values));
        entry.emplace("$class", uid(cls));
        return index;
    }
    }
    throw KeyedArchiveError("a value of no property-list kind");
}

void KeyedArchiver::encodeObject(const ArchivableObject& object, std::string_view key) {
    // Called first for its check alone: without it, entries would be added to the table before the
    // missing open object was noticed.
    current(); // an object must be open
    const auto index = archiveObject(object);
    // Looked up again, because archiving grew the table; the nested object has been popped by now,
    // so this is the parent's entry once more.
    current().insert_or_assign(std::string(key), uid(index));
}

// Stores even a single number as an entry of its own with a reference to it, unlike encodeBool,
// encodeInt64 and encodeDouble, which put the value straight into the open object. decodeObject
// reads both forms.
void KeyedArchiver::encodePropertyList(const PropertyList& value, std::string_view key) {
    current();
    const auto index = archivePropertyList(value, 0);
    current().insert_or_assign(std::string(key), uid(index));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
    current().insert_or_assign(std::string(key), value);
}

void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
    current().insert_or_assign(std::string(key), value);
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
    current().insert_or_assign(std::string(key), value);
}

// May be called more than once with different keys; the roots then share the object table with its
// strings and classes. A repeated key keeps the last root.
void KeyedArchiver::encodeRootObject(const ArchivableObject& root, std::string_view key) {
    const auto index = archiveObject(root);
    top_.insert_or_assign(std::string(key), uid(index));
}

// Builds the archive from copies of the tables, so it changes nothing in the archiver. The tree
// stays shallow however deep the objects were, as nesting is expressed by references.
Data KeyedArchiver::encodedData() const {
    PropertyList::Dictionary archive;
    archive.emplace("$archiver", "NSKeyedArchiver");
    archive.emplace("$version", std::int64_t{100000});
    archive.emplace("$top", top_);
    archive.emplace("$objects", objects_);
    Node root(toNode(archive, 0));
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &out, &length);
    if (!out) {
        throw KeyedArchiveError("the archive could not be written");
    }
    // The library allocated the buffer, so it is copied into Data and then freed here.
    Data bytes(out, length);
    std::free(out);
    return bytes;
}

// MARK: unarchiving

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::forReadingFrom(const Data& data) {
    const auto* text = reinterpret_cast<const char*>(data.data());
    // The size test comes first so that memcmp has eight bytes to read. The upper bound is there
    // because plist_from_bin takes a 32-bit length, and the cast below would silently shorten
    // anything larger.
    if (data.size() < 8 || std::memcmp(text, "bplist00", 8) != 0 ||
        data.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw KeyedArchiveError("the data is not a keyed archive (no binary property list)");
    }
    try {
        // Runs on the raw bytes before the library parses them; its error is rethrown as a
        // KeyedArchiveError, so callers have one type to catch.
        checkBinaryPropertyList(data.bytes(), {});
    } catch (const PropertyListError& error) {
        throw KeyedArchiveError(error.what());
    }
    plist_t parsed = nullptr;
    plist_from_bin(text, static_cast<std::uint32_t>(data.size()), &parsed);
    if (!parsed) {
        throw KeyedArchiveError("the keyed archive is malformed");
    }
    Node guard(parsed);
    const PropertyList root = fromNode(parsed, 0);
    const auto* archiver = root.find("$archiver");
    const auto* top = root.find("$top");
    const auto* objects = root.find("$objects");
    // "$version" must be present and an integer, but its value is not compared with anything.
    if (!archiver || !archiver->string() || *archiver->string() != "NSKeyedArchiver" || !top ||
        !top->dictionary() || !objects || !objects->array() || !root.find("$version") ||
        !root.find("$version")->integer()) {
        throw KeyedArchiveError("the data is not a keyed archive");
    }
    std::unique_ptr<KeyedUnarchiver> unarchiver(new KeyedUnarchiver());
    // From here on the table must stay unchanged: objectAt returns references into it, and
    // decoding_ holds pointers to its entries.
    unarchiver->objects_ = *objects->array();
    unarchiver->top_ = *top->dictionary();
    return unarchiver;
}

// Registers the class to make for an archived name; a second call with the same name replaces the
// first. Since decodeReference looks here first, a registration also overrides a built-in name
// such as "NSArray".
void KeyedUnarchiver::setClass(DecodableClass cls, const std::string& archivedName) {
    substitutions_.insert_or_assign(archivedName, std::move(cls));
}

// Either throws or records the message and returns an empty value, as the policy says. Only the
// first error is kept, since later ones often follow from it. An empty value is also what a
// missing key or "$null" gives, so only error_ tells them apart.
std::any KeyedUnarchiver::fail(const std::string& message) {
    if (policy_ == DecodingFailurePolicy::RaiseException) {
        throw KeyedArchiveError(message);
    }
    if (!error_) {
        error_ = message;
    }
    return {};
}

// Checks both that the value is a reference and that its index lies inside the table; with 4
// entries, index 4 is refused.
const PropertyList& KeyedUnarchiver::objectAt(const PropertyList& reference) const {
    const auto index = archiveUID(reference);
    if (!index || *index >= objects_.size()) {
        throw KeyedArchiveError("the archive refers to an object it does not hold");
    }
    return objects_[*index];
}

// A missing key gives an empty value without recording an error. Only KeyedArchiveError goes
// through fail(); other exceptions from a class's initWithCoder pass straight to the caller.
std::any KeyedUnarchiver::decodeTopLevelObject(std::string_view key) {
    const auto it = top_.find(key);
    if (it == top_.end()) {
        return {};
    }
    try {
        return decodeReference(it->second, 0);
    } catch (const KeyedArchiveError& error) {
        return fail(error.what());
    }
}

// Looks at the key alone, so it is true also when the member refers to "$null" and decodeObject
// would return an empty value.
bool KeyedUnarchiver::containsValue(std::string_view key) const {
    return !decoding_.empty() && decoding_.back()->contains(key);
}

std::any KeyedUnarchiver::decodeObject(std::string_view key) {
    if (decoding_.empty()) {
        return fail("no object is being decoded");
    }
    // Refers to the dictionary in the object table, not to the stack slot, so it stays valid when
    // nested decoding grows decoding_.
    const auto& entry = *decoding_.back();
    const auto it = entry.find(key);
    if (it == entry.end()) {
        return {};
    }
    try {
        if (!archiveUID(it->second)) {
            return it->second; // an inline value (number, boolean)
        }
        // depth_ is the level of the object now decoding, so the limit keeps counting through
        // nested initWithCoder calls instead of starting again at 0.
        return decodeReference(it->second, depth_ + 1);
    } catch (const KeyedArchiveError& error) {
        return fail(error.what());
    }
}

std::optional<PropertyList> KeyedUnarchiver::decodePropertyList(std::string_view key) {
    auto value = decodeObject(key);
    // Inline values and built-in classes arrive as a PropertyList. An object made by a registered
    // class has another type unless its initWithCoder returns a PropertyList, and gives nullopt,
    // as do a missing key and "$null".
    if (auto* plist = std::any_cast<PropertyList>(&value)) {
        return std::move(*plist);
    }
    return std::nullopt;
}

// Rebuilds a plain value from an entry of a built-in class, following references through the
// element helper. Registered classes are not consulted here, so a container whose elements are
// objects of other classes is refused by the final throw.
PropertyList KeyedUnarchiver::decodeBasic(const std::string& className, const PropertyList::Dictionary& entry,
                                          int depth) {
    if (depth > kMaxDepth) {
        throw KeyedArchiveError("the archive is nested too deeply");
    }
    const auto member = [&](const char* key) -> const PropertyList& {
        const auto it = entry.find(key);
        if (it == entry.end()) {
            throw KeyedArchiveError("an object of class " + className + " lacks \"" + key + "\"");
        }
        return it->second;
    };
    const auto element = [&](const PropertyList& reference) {
        const auto index = archiveUID(reference);
        if (!index) {
            throw KeyedArchiveError("an object of class " + className + " holds no reference");
        }
        // inProgress_ holds the indexes on the path now being decoded. If the array at index 2
        // lists 2 among its elements, the insert fails and the cycle is reported instead of
        // recursing.
        if (!inProgress_.insert(*index).second) {
            throw KeyedArchiveError("the archive refers to an object inside itself");
        }
        const auto& target = objectAt(reference);
        PropertyList out;
        if (const auto* nested = target.dictionary()) {
            const auto cls = nested->find("$class");
            if (cls == nested->end()) {
                throw KeyedArchiveError("an archived object has no class");
            }
            const auto* classEntry = objectAt(cls->second).find("$classname");
            if (!classEntry || !classEntry->string()) {
                throw KeyedArchiveError("an archived class has no name");
            }
            out = decodeBasic(*classEntry->string(), *nested, depth + 1);
        } else {
            out = target;
        }
        // Removed once decoded, so an object may be referred to repeatedly side by side: [3, 3]
        // decodes entry 3 twice, which is sharing and not a cycle.
        inProgress_.erase(*index);
        return out;
    };
    if (className == "NSDictionary" || className == "NSMutableDictionary") {
        const auto* keys = member("NS.keys").array();
        const auto* values = member("NS.objects").array();
        if (!keys || !values || keys->size() != values->size()) {
            throw KeyedArchiveError("a dictionary's keys and objects do not pair up");
        }
        PropertyList::Dictionary out;
        for (std::size_t i = 0; i < keys->size(); ++i) {
            const auto key = element((*keys)[i]);
            if (!key.string()) {
                throw KeyedArchiveError("a dictionary key is no string");
            }
            // If two keys decode to the same string, the later value wins.
            out.insert_or_assign(*key.string(), element((*values)[i]));
        }
        return out;
    }
    if (className == "NSArray" || className == "NSMutableArray") {
        const auto* values = member("NS.objects").array();
        if (!values) {
            throw KeyedArchiveError("an array's objects are no array");
        }
        PropertyList::Array out;
        for (const auto& reference : *values) {
            out.push_back(element(reference));
        }
        return out;
    }
    if (className == "NSData" || className == "NSMutableData") {
        const auto& bytes = member("NS.bytes");
        if (!bytes.data()) {
            throw KeyedArchiveError("a data object holds no bytes");
        }
        return bytes;
    }
    if (className == "NSDate") {
        const auto& time = member("NS.time");
        // Only a real is accepted, the form archivePropertyList writes; an integer, an infinity or
        // a NaN is refused.
        if (!time.real() || !std::isfinite(*time.real())) {
            throw KeyedArchiveError("a date holds no time");
        }
        return Date(*time.real());
    }
    if (className == "NSString" || className == "NSMutableString") {
        const auto& text = member("NS.string");
        if (!text.string()) {
            throw KeyedArchiveError("a string object holds no text");
        }
        return text;
    }
    throw KeyedArchiveError("cannot decode object of class (" + className +
                            "); the class is not known to this unarchiver");
}

// Decodes one reference by the kind of its target: "$null" gives an empty value, a non-dictionary
// is returned as it stands, and a dictionary is decoded by its class, registered or built in.
std::any KeyedUnarchiver::decodeReference(const PropertyList& reference, int depth) {
    if (depth > kMaxDepth) {
        throw KeyedArchiveError("the archive is nested too deeply");
    }
    const auto index = archiveUID(reference);
    // Throws when the value is no reference, so index is known to hold a value wherever it is
    // dereferenced below.
    const auto& target = objectAt(reference);
    if (index == 0u) {
        return {}; // "$null"
    }
    const auto* entry = target.dictionary();
    if (!entry) {
        return target; // an inline string or number
    }
    const auto cls = entry->find("$class");
    if (cls == entry->end()) {
        throw KeyedArchiveError("an archived object has no class");
    }
    const auto* classname = objectAt(cls->second).find("$classname");
    if (!classname || !classname->string()) {
        throw KeyedArchiveError("an archived class has no name");
    }
    const std::string& name = *classname->string();
    const auto substitution = substitutions_.find(name);
    if (substitution == substitutions_.end()) {
        // Puts the outermost container on the path before its elements are followed, so an element
        // that refers back to it is caught.
        inProgress_.insert(*index);
        auto value = decodeBasic(name, *entry, depth);
        inProgress_.erase(*index);
        return value;
    }
    const DecodableClass& decodable = substitution->second;
    // Applies to registered classes only; the built-in kinds were handled above without this
    // check.
    if (requiresSecureCoding_ && !decodable.supportsSecureCoding) {
        throw KeyedArchiveError("the class " + decodable.name + " (archived as " + name +
                                ") does not support secure coding");
    }
    if (!decodable.initWithCoder) {
        throw KeyedArchiveError("the class " + decodable.name + " cannot be decoded");
    }
    if (!inProgress_.insert(*index).second) {
        throw KeyedArchiveError("the archive refers to an object inside itself");
    }
    // Makes this entry the one that decodeObject and containsValue read while initWithCoder runs.
    decoding_.push_back(entry);
    const int outer = depth_;
    depth_ = depth;
    std::any value;
    try {
        value = decodable.initWithCoder(*this);
    } catch (...) {
        // Stack, depth and path are restored on failure as well as on success, because an
        // enclosing object may go on decoding its other members after fail() has recorded the
        // error.
        decoding_.pop_back();
        depth_ = outer;
        inProgress_.erase(*index);
        throw;
    }
    decoding_.pop_back();
    depth_ = outer;
    inProgress_.erase(*index);
    return value;
}

} // namespace platform::foundation
