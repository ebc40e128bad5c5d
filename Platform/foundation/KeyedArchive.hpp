#pragma once

// Keyed archives of object graphs, in the other system's keyed-archive form: a binary property
// list {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID},
// "$objects": ["$null", ...]}. Every object is an entry of "$objects" referred to by UID values;
// an object's entry is a dictionary of its own keys plus "$class", a UID of its class entry
// {"$classname": name, "$classes": [name, superclasses..., "NSObject"]}. Strings, numbers and
// booleans are stored inline in "$objects"; dictionaries, arrays, data and dates as the objects of
// the basic classes ("NS.keys"/"NS.objects", "NS.objects", "NS.bytes", "NS.time").
//
// UID values exist only inside archives: the property lists of the rest of the system (and the
// defaults suites) never hold them. While an archive is read, a UID is held as a one-entry
// dictionary under `archiveUIDKey`, a key no property list can carry (it starts with NUL).

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class KeyedArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view archiveUIDKey{"\0UID", 4};

/// Every coder; a keyed archiver or unarchiver is one kind. Code that needs a keyed coder checks
/// with dynamic_cast.
class Coder {
public:
    virtual ~Coder() = default;
};

/// An object that archives itself (the other system's coding protocol).
class ArchivableObject {
public:
    virtual ~ArchivableObject() = default;
    /// The class name recorded for it, then its superclasses, ending with "NSObject".
    virtual std::vector<std::string> archivedClassNames() const = 0;
    virtual bool supportsSecureCoding() const { return false; }
    virtual void encodeWithCoder(Coder& coder) const = 0;
};

class KeyedArchiver : public Coder {
public:
    explicit KeyedArchiver(bool requiresSecureCoding);
    /// Archives `root` under the key "root". Throws KeyedArchiveError: a class that does not
    /// support secure coding when it is required, or a value the format cannot hold.
    static Data archivedData(const ArchivableObject& root, bool requiringSecureCoding);

    bool requiresSecureCoding() const { return requiresSecureCoding_; }

    /// Entries of the object being encoded.
    void encodeObject(const ArchivableObject& object, std::string_view key);
    /// A property-list tree, archived as objects of the basic classes.
    void encodePropertyList(const PropertyList& value, std::string_view key);
    /// An encodable value: `value.propertyListValue()` (which may throw; nothing is stored then)
    /// archived as a property-list tree.
    template <class T> void encodeEncodable(const T& value, std::string_view key) {
        encodePropertyList(value.propertyListValue(), key);
    }
    void encodeBool(bool value, std::string_view key);
    void encodeInt64(std::int64_t value, std::string_view key);
    void encodeDouble(double value, std::string_view key);

    /// Encodes `root` under `key` of "$top".
    void encodeRootObject(const ArchivableObject& root, std::string_view key = "root");
    /// The archive's bytes (binary property list). Throws KeyedArchiveError.
    Data encodedData() const;

private:
    PropertyList uid(std::uint64_t index) const;
    std::uint64_t add(PropertyList entry);
    std::uint64_t classEntry(const std::vector<std::string>& names);
    std::uint64_t archiveObject(const ArchivableObject& object);
    std::uint64_t archivePropertyList(const PropertyList& value, int depth);
    PropertyList::Dictionary& current();

    bool requiresSecureCoding_ = false;
    PropertyList::Array objects_;
    PropertyList::Dictionary top_;
    std::map<std::string, std::uint64_t, std::less<>> strings_;
    std::map<std::vector<std::string>, std::uint64_t> classes_;
    std::vector<std::uint64_t> encoding_; // the objects whose entries are being written
};

class KeyedUnarchiver;

/// A class an unarchiver can make: its name, whether it supports secure coding, and how it
/// reads an instance from the unarchiver (positioned on the instance's entries). The result is
/// whatever the class's objects are in the caller's world; an empty value means it failed.
struct DecodableClass {
    std::string name;
    bool supportsSecureCoding = false;
    std::function<std::any(KeyedUnarchiver& coder)> initWithCoder;
};

enum class DecodingFailurePolicy { RaiseException, SetErrorAndReturn };

class KeyedUnarchiver : public Coder {
public:
    /// Throws KeyedArchiveError when the bytes are no keyed archive (binary property lists only).
    static std::unique_ptr<KeyedUnarchiver> forReadingFrom(const Data& data);

    void setRequiresSecureCoding(bool required) { requiresSecureCoding_ = required; }
    bool requiresSecureCoding() const { return requiresSecureCoding_; }
    void setDecodingFailurePolicy(DecodingFailurePolicy policy) { policy_ = policy; }
    /// Objects archived under `archivedName` are made by `cls` (class-name substitution).
    void setClass(DecodableClass cls, const std::string& archivedName);

    /// Decodes the object under `key` of "$top" ("root" for archives of one root object).
    std::any decodeTopLevelObject(std::string_view key = "root");
    /// Within an object being decoded: the value under `key`. Objects of the basic classes and
    /// inline values come back as a PropertyList, others as their class makes them; an absent
    /// key as an empty value. A failure throws KeyedArchiveError under RaiseException, else
    /// records the error and gives an empty value.
    std::any decodeObject(std::string_view key);
    /// decodeObject as a property list (none when absent or not one).
    std::optional<PropertyList> decodePropertyList(std::string_view key);
    bool containsValue(std::string_view key) const;

    /// The first failure recorded under SetErrorAndReturn.
    const std::optional<std::string>& error() const { return error_; }
    void finishDecoding() { finished_ = true; }

private:
    KeyedUnarchiver() = default;
    std::any decodeReference(const PropertyList& reference, int depth);
    std::any fail(const std::string& message);
    PropertyList decodeBasic(const std::string& className, const PropertyList::Dictionary& entry, int depth);
    const PropertyList& objectAt(const PropertyList& reference) const;

    PropertyList::Array objects_;
    PropertyList::Dictionary top_;
    std::map<std::string, DecodableClass, std::less<>> substitutions_;
    bool requiresSecureCoding_ = true;
    DecodingFailurePolicy policy_ = DecodingFailurePolicy::RaiseException;
    std::optional<std::string> error_;
    bool finished_ = false;
    std::vector<const PropertyList::Dictionary*> decoding_; // the entries of the objects being decoded
    std::set<std::uint64_t> inProgress_;                    // against cycles
    int depth_ = 0;
};

/// The UID a value of an archive read back holds, or none.
std::optional<std::uint64_t> archiveUID(const PropertyList& value);

} // namespace platform::foundation
