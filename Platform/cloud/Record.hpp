#pragma once

#include "Platform/cloud/FieldValue.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace platform::cloud {

class Record;
using RecordPtr = std::shared_ptr<Record>;

// The fields of a record in ascending key order, kept in one array rather than a tree: a page of
// fetched records costs one allocation per record for its fields instead of a node per field, and
// is freed the same way. Records hold a handful to a few dozen fields, so an insert that moves the
// later entries costs less than the tree's node would. A pointer to a value stays valid until the
// record gains or loses a key (replacing a key's value keeps it).
class FieldMap {
public:
    using value_type = std::pair<std::string, FieldValue>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    const_iterator find(std::string_view key) const noexcept;
    bool contains(std::string_view key) const noexcept { return find(key) != end(); }
    std::size_t count(std::string_view key) const noexcept { return contains(key) ? 1 : 0; }
    // Throws std::out_of_range for a key the record does not hold.
    const FieldValue& at(std::string_view key) const;

    // Stores the value under the key, replacing one it held. A key after every held one (the
    // order engines and the wire hand fields out in) goes on the end without a search.
    void assign(std::string key, FieldValue value);
    // Puts the value on the end under a key the caller has found to be after every held one
    // (a reader of fields handed out in key order, which checks that order as it reads).
    void append(std::string key, FieldValue value) { entries_.emplace_back(std::move(key), std::move(value)); }
    // The same, the value built in place from what makes it (a text, a number, a list...).
    template <class Made> FieldValue& emplace(std::string_view key, Made&& made) {
        return entries_
            .emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<Made>(made)))
            .second;
    }
    // Removes the key; false when it was not held.
    bool erase(std::string_view key);
    void reserve(std::size_t count) { entries_.reserve(count); }

    bool operator==(const FieldMap&) const = default;

private:
    std::vector<value_type>::iterator lowerBound(std::string_view key) noexcept;
    std::vector<value_type> entries_;
};

// A record of the cloud database: its type, identifier, the system fields the server sets, and
// the field values by key. Records are shared (several wrappers may look at one record object)
// and take no lock: one thread at a time works on a record.
class Record {
public:
    // A new record named by a fresh upper-case UUID in the default zone.
    explicit Record(std::string recordType);
    Record(std::string recordType, RecordID recordID);

    static RecordPtr make(std::string recordType) { return std::make_shared<Record>(std::move(recordType)); }
    static RecordPtr make(std::string recordType, RecordID recordID) {
        return std::make_shared<Record>(std::move(recordType), std::move(recordID));
    }

    const std::string& recordType() const { return recordType_; }
    const RecordID& recordID() const { return recordID_; }

    // System fields: absent until the record has been saved to or fetched from a database.
    const std::optional<Date>& creationDate() const { return system_.creationDate; }
    const std::optional<Date>& modificationDate() const { return system_.modificationDate; }
    const std::optional<RecordID>& creatorUserRecordID() const { return system_.creatorUserRecordID; }
    const std::optional<RecordID>& lastModifiedUserRecordID() const { return system_.lastModifiedUserRecordID; }
    const std::optional<std::string>& recordChangeTag() const { return system_.recordChangeTag; }

    // The value under a key, or null when the record holds none.
    const FieldValue* valueForKey(std::string_view key) const;
    // Stores a value (marks the key changed). Throws std::invalid_argument for a key that is not
    // a valid field key or a list that nests or mixes kinds.
    void setValue(const std::string& key, FieldValue value);
    // Removes the value (marks the key changed, so a save clears it on the server).
    void removeValue(const std::string& key);
    // Stores a present value, removes the key for an absent one.
    void setOptionalValue(const std::string& key, std::optional<FieldValue> value) {
        value ? setValue(key, std::move(*value)) : removeValue(key);
    }

    std::vector<std::string> allKeys() const;
    const FieldMap& fields() const { return fields_; }
    // Keys set or removed since the record was made or last came back from a database.
    std::vector<std::string> changedKeys() const { return {changedKeys_.begin(), changedKeys_.end()}; }

    // An independent copy with the same identifier, system fields and change state.
    RecordPtr copy() const { return std::make_shared<Record>(*this); }

    // Field keys: 1 to 255 ASCII letters, digits and "_", starting with a letter, and none of the
    // names the system keeps for itself ("recordID", "creationDate", ...).
    static bool isValidFieldKey(std::string_view key);
    // Throws std::invalid_argument unless the value may be stored in a field.
    static void validateValue(const FieldValue& value);

    // Used by the engine and the archive: system fields and the change state.
    struct SystemFields {
        std::optional<Date> creationDate;
        std::optional<Date> modificationDate;
        std::optional<RecordID> creatorUserRecordID;
        std::optional<RecordID> lastModifiedUserRecordID;
        std::optional<std::string> recordChangeTag;
    };
    SystemFields systemFields() const { return system_; }
    void setSystemFields(const SystemFields& fields) { system_ = fields; }
    void setSystemFields(SystemFields&& fields) { system_ = std::move(fields); }
    // The system fields themselves, for a decoder that reads a fetched record's straight into
    // the record (no set of them built beside it, cleared and moved in).
    SystemFields& fetchedSystemFields() { return system_; }
    void setChangedKeys(std::set<std::string> keys) { changedKeys_ = std::move(keys); }
    void clearChangedKeys() { changedKeys_.clear(); }
    // Stores a value without marking the key changed (the engine rebuilding a record). Keys given
    // in ascending order (as the engines and the wire hand them out) each go on the end of the
    // fields, without a search; the key given as a temporary is moved in.
    void storeFetchedValue(const std::string& key, FieldValue value);
    void storeFetchedValue(std::string&& key, FieldValue value);
    // The same for a key after every key the record holds (checked by the caller).
    void appendFetchedValue(std::string&& key, FieldValue value) { fields_.append(std::move(key), std::move(value)); }
    // The same, the value built in place in the record's fields from what makes it; the stored
    // value, for the caller to check.
    template <class Made> FieldValue& emplaceFetchedValue(std::string_view key, Made&& made) {
        return fields_.emplace(key, std::forward<Made>(made));
    }
    // Room for this many fields, before a decoder stores them one by one.
    void reserveFields(std::size_t count) { fields_.reserve(count); }

private:
    std::string recordType_;
    RecordID recordID_;
    SystemFields system_;
    FieldMap fields_;
    std::set<std::string> changedKeys_;
};

} // namespace platform::cloud
