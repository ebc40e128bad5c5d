/*
 * Turns object values into property lists and back, with file descriptors carried in a list beside
 * them. Encoding walks the value recursively; what a property list cannot say directly becomes a
 * dictionary with a marker key that begins with "$", and a surface becomes an index into the
 * descriptor list. Decoding reads the same shapes back and checks strings, numbers, data,
 * containers and objects against a set of allowed class names before building them. Both
 * directions share one nesting limit and refuse by throwing PayloadRefused.
 */
#include "Platform/host/PayloadCoding.hpp"

// GCC 12 reports the property-list variants built below as maybe uninitialised (a known false
// positive of std::variant moves).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace platform::host {

using foundation::PropertyList;

namespace {

// The outermost value has depth 0 and depth 32 is still accepted, so a number inside 32 nested
// arrays passes and one inside 33 is refused. The limit also ends the encoding of an object that
// would refer back to itself.
constexpr int kMaxDepth = 32;

PropertyList tagged(const char* key, PropertyList value) {
    PropertyList::Dictionary dictionary;
    dictionary.emplace(key, std::move(value));
    return dictionary;
}

// Appends to `descriptors` as it goes; those added before a throw stay in the list.
PropertyList encodeValue(const objc::Value& value, std::vector<ipc::FileDescriptor>& descriptors, int depth) {
    if (depth > kMaxDepth) {
        throw PayloadRefused("the payload nests too deep");
    }
    // One overload for each kind of value. `depth` is that of the value being visited, and nested
    // values are encoded at depth + 1.
    struct Visitor {
        std::vector<ipc::FileDescriptor>& descriptors;
        int depth;
        PropertyList operator()(const objc::Nil&) const { return tagged("$nil", true); }
        PropertyList operator()(bool value) const { return value; }
        PropertyList operator()(std::int64_t value) const { return value; }
        // Tagged to keep its type: a bare integer would be decoded as a 64-bit one.
        PropertyList operator()(const objc::UInt32& value) const { return tagged("$u32", value.value); }
        PropertyList operator()(double value) const { return value; }
        PropertyList operator()(const std::string& value) const { return value; }
        PropertyList operator()(const objc::Size& value) const {
            return tagged("$size", PropertyList::Array{value.width, value.height});
        }
        PropertyList operator()(const objc::EnumCase& value) const {
            return PropertyList::Dictionary{{"$enum", value.type}, {"case", value.name}};
        }
        PropertyList operator()(const objc::Surface& value) const {
            // A surface without a descriptor travels as nil and is therefore decoded as nil, not
            // as an empty surface.
            if (value.descriptor() < 0) {
                return tagged("$nil", true);
            }
            // A duplicate goes into the list, so the surface keeps its own descriptor. The index
            // is the place just filled: with two descriptors already there, the new one is 2.
            descriptors.push_back(ipc::FileDescriptor::duplicate(value.descriptor()));
            return tagged("$surface", std::int64_t(descriptors.size() - 1));
        }
        PropertyList operator()(const objc::Array& values) const {
            PropertyList::Array array;
            for (const auto& element : values) {
                array.push_back(encodeValue(element, descriptors, depth + 1));
            }
            return array;
        }
        PropertyList operator()(const objc::StructureRef& structure) const {
            if (!structure) {
                return tagged("$nil", true);
            }
            // An array of label and value pairs, not a dictionary, so the order of the fields and
            // repeated labels survive.
            PropertyList::Array fields;
            for (const auto& [label, field] : structure->fields) {
                PropertyList::Dictionary entry;
                entry.emplace("label", label);
                entry.emplace("value", encodeValue(field, descriptors, depth + 1));
                fields.push_back(std::move(entry));
            }
            PropertyList::Dictionary encoded;
            encoded.emplace("$struct", structure->type);
            encoded.emplace("fields", std::move(fields));
            return encoded;
        }
        PropertyList operator()(const objc::DictionaryRef& dictionary) const {
            if (!dictionary) {
                return tagged("$nil", true);
            }
            PropertyList::Dictionary entries;
            for (const auto& [key, entry] : dictionary->entries) {
                entries.emplace(key, encodeValue(entry, descriptors, depth + 1));
            }
            // The entries sit one level below the marker. Without that, a dictionary with a key of
            // its own such as "$nil" or "$class" would be decoded as something else.
            return tagged("$dict", std::move(entries));
        }
        PropertyList operator()(const objc::ObjectRef& object) const {
            if (!object) {
                return tagged("$nil", true);
            }
            PropertyList::Array ivars;
            for (const auto& [name, field] : object->storedProperties()) {
                PropertyList::Dictionary entry;
                entry.emplace("name", name);
                entry.emplace("value", encodeValue(field, descriptors, depth + 1));
                ivars.push_back(std::move(entry));
            }
            PropertyList::Dictionary encoded;
            encoded.emplace("$class", object->className());
            encoded.emplace("ivars", std::move(ivars));
            return encoded;
        }
    };
    return std::visit(Visitor{descriptors, depth}, value.storage);
}

// Holds references only, so it must not outlive the arguments of PayloadCoder::decode(), which
// uses it as a temporary.
struct Decoder {
    const std::vector<ipc::FileDescriptor>& descriptors;
    const AllowedClasses& allowed;
    const objc::ClassRegistry& registry;

    // Called before the value in question is built, so a class that is not allowed costs no more
    // than the lookup of its name.
    void require(std::string_view className) const {
        if (!allowed.contains(className)) {
            throw PayloadRefused("the class " + std::string(className) + " is not allowed here");
        }
    }

    // This and the two helpers below return references into the property list being decoded, and
    // throw when the key or the expected type is not there.
    static const PropertyList& member(const PropertyList::Dictionary& dictionary, const char* key) {
        auto it = dictionary.find(key);
        if (it == dictionary.end()) {
            throw PayloadRefused(std::string("a payload lacks its \"") + key + "\"");
        }
        return it->second;
    }
    static const std::string& text(const PropertyList& plist, const char* what) {
        if (!plist.string()) {
            throw PayloadRefused(std::string("a payload's ") + what + " is no text");
        }
        return *plist.string();
    }
    static const PropertyList::Array& array(const PropertyList& plist, const char* what) {
        if (!plist.array()) {
            throw PayloadRefused(std::string("a payload's ") + what + " is no array");
        }
        return *plist.array();
    }

    // `inObject` is false at the top, is passed on unchanged by arrays and dictionaries, and
    // becomes true for instance variables and structure fields. An array with a size in it is thus
    // refused at the top level but accepted as an instance variable.
    objc::Value decode(const PropertyList& plist, bool inObject, int depth) const {
        if (depth > kMaxDepth) {
            throw PayloadRefused("the payload nests too deep");
        }
        switch (plist.type()) {
        case PropertyList::Type::String:
            require("NSString");
            return *plist.string();
        case PropertyList::Type::Integer:
            require("NSNumber");
            return *plist.integer();
        case PropertyList::Type::Real:
            require("NSNumber");
            return *plist.real();
        case PropertyList::Type::Boolean:
            require("NSNumber");
            return *plist.boolean();
        case PropertyList::Type::Data:
            require("NSData");
            // The length is given explicitly, so zero bytes are kept. The result is a string like
            // any other: encoding it again gives a String, not Data.
            return std::string(reinterpret_cast<const char*>(plist.data()->data()), plist.data()->size());
        case PropertyList::Type::Array: {
            // Checked before the elements, so even an empty array needs NSArray to be allowed.
            require("NSArray");
            objc::Array values;
            for (const auto& element : *plist.array()) {
                values.push_back(decode(element, inObject, depth + 1));
            }
            return values;
        }
        case PropertyList::Type::Date:
            throw PayloadRefused("a date is no payload");
        case PropertyList::Type::Dictionary:
            break;
        }
        const auto& dictionary = *plist.dictionary();
        // The marker's presence is enough; its value is not read and no class has to be allowed.
        // The markers are tested in a fixed order, so a dictionary with several is read by the
        // first that matches.
        if (dictionary.contains("$nil")) {
            return objc::Nil{};
        }
        if (auto it = dictionary.find("$u32"); it != dictionary.end()) {
            require("NSNumber");
            const auto number = it->second.integer();
            // 4294967295 is the largest accepted value. Without the check 4294967296 would be cut
            // to 0 by the conversion below.
            if (!number || *number < 0 || *number > 0xFFFFFFFFll) {
                throw PayloadRefused("a 32-bit number out of range");
            }
            return objc::UInt32{std::uint32_t(*number)};
        }
        if (auto it = dictionary.find("$dict"); it != dictionary.end()) {
            require("NSDictionary");
            const auto* entries = it->second.dictionary();
            if (!entries) {
                throw PayloadRefused("a dictionary payload holds no dictionary");
            }
            std::map<std::string, objc::Value, std::less<>> values;
            for (const auto& [key, entry] : *entries) {
                // Keys are taken as plain data here, even those that begin with "$"; only the
                // entries are decoded.
                values.emplace(key, decode(entry, inObject, depth + 1));
            }
            return objc::Dictionary::make(std::move(values));
        }
        if (auto it = dictionary.find("$class"); it != dictionary.end()) {
            const auto& name = text(it->second, "class");
            // The permission comes before the registry: a class that is not allowed is not even
            // looked up. One that is allowed can still be missing from this process's registry,
            // which is refused separately.
            require(name);
            auto cls = registry.lookUp(name);
            if (!cls) {
                throw PayloadRefused("the class " + name + " is unknown in this process");
            }
            auto object = objc::Object::makeBare(cls);
            for (const auto& ivar : array(member(dictionary, "ivars"), "instance variables")) {
                const auto* entry = ivar.dictionary();
                if (!entry) {
                    throw PayloadRefused("an instance variable is no dictionary");
                }
                // Name and value are both required in each entry. The value is decoded as being
                // inside an object, which opens the value types below to it.
                object->set(text(member(*entry, "name"), "instance variable name"),
                            decode(member(*entry, "value"), true, depth + 1));
            }
            return object;
        }
        // Sizes, enumeration cases, surfaces and structures are handled only past this point, that
        // is, within an object's variables. A dictionary without a known marker ends here too when
        // it is outside an object.
        if (!inObject) {
            throw PayloadRefused("a value type outside an object, or a dictionary of no payload's shape");
        }
        if (auto it = dictionary.find("$size"); it != dictionary.end()) {
            const auto& pair = array(it->second, "size");
            if (pair.size() != 2 || !pair[0].real() || !pair[1].real()) {
                throw PayloadRefused("a size is not two doubles");
            }
            return objc::Size{*pair[0].real(), *pair[1].real()};
        }
        if (auto it = dictionary.find("$enum"); it != dictionary.end()) {
            return objc::EnumCase{text(it->second, "enumeration"), text(member(dictionary, "case"), "case")};
        }
        if (auto it = dictionary.find("$surface"); it != dictionary.end()) {
            const auto index = it->second.integer();
            // The sign is tested before the conversion to an unsigned size. With two descriptors
            // passed, 0 and 1 are valid, provided the descriptor there is open.
            if (!index || *index < 0 || std::size_t(*index) >= descriptors.size() ||
                !descriptors[std::size_t(*index)].isValid()) {
                throw PayloadRefused("a surface names no passed descriptor");
            }
            // The passed list is const and keeps its descriptors, so each surface gets a duplicate
            // of its own, also when two surfaces name the same index. F_DUPFD_CLOEXEC keeps the
            // duplicate from being inherited by programs started later.
            const int fd = ::fcntl(descriptors[std::size_t(*index)].get(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                throw PayloadRefused("a surface's descriptor cannot be kept");
            }
            return objc::Surface::adopt(fd);
        }
        if (auto it = dictionary.find("$struct"); it != dictionary.end()) {
            std::vector<std::pair<std::string, objc::Value>> fields;
            for (const auto& field : array(member(dictionary, "fields"), "fields")) {
                const auto* entry = field.dictionary();
                if (!entry) {
                    throw PayloadRefused("a field is no dictionary");
                }
                // Fields are appended in the order of the array, the order in which the encoder
                // wrote them.
                fields.emplace_back(text(member(*entry, "label"), "field label"),
                                    decode(member(*entry, "value"), true, depth + 1));
            }
            return objc::Structure::make(text(it->second, "structure"), std::move(fields));
        }
        // Reached by a dictionary inside an object that has none of the markers: ordinary
        // dictionaries have to come wrapped in "$dict".
        throw PayloadRefused("a dictionary of no payload's shape");
    }
};

} // namespace

AllowedClasses basicAllowedClasses() {
    AllowedClasses classes;
    for (const auto name : objc::basicClassNames) {
        classes.emplace(name);
    }
    return classes;
}

AllowedClasses allowedClasses(std::initializer_list<std::string_view> names) {
    // The given names are added to the basic ones, so a caller lists only the classes particular
    // to its message.
    auto classes = basicAllowedClasses();
    for (const auto name : names) {
        classes.emplace(name);
    }
    return classes;
}

PropertyList PayloadCoder::encode(const objc::Value& value, std::vector<ipc::FileDescriptor>& descriptors) {
    // Indices count from the start of `descriptors`, including what it held before the call, so
    // decode() needs the whole list in the same order.
    return encodeValue(value, descriptors, 0);
}

objc::Value PayloadCoder::decode(const PropertyList& plist,
                                 const std::vector<ipc::FileDescriptor>& descriptors,
                                 const AllowedClasses& allowed, const objc::ClassRegistry& registry) {
    // Starts outside any object, so a bare size, enumeration case, surface or structure is refused
    // as the whole payload.
    return Decoder{descriptors, allowed, registry}.decode(plist, false, 0);
}

} // namespace platform::host
