#pragma once

#include "Platform/cloud/FieldValue.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cloud {

class Record;
using RecordPtr = std::shared_ptr<Record>;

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
    const std::optional<Date>& creationDate() const { return creationDate_; }
    const std::optional<Date>& modificationDate() const { return modificationDate_; }
    const std::optional<RecordID>& creatorUserRecordID() const { return creatorUserRecordID_; }
    const std::optional<RecordID>& lastModifiedUserRecordID() const { return lastModifiedUserRecordID_; }
    const std::optional<std::string>& recordChangeTag() const { return recordChangeTag_; }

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
    const std::map<std::string, FieldValue, std::less<>>& fields() const { return fields_; }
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
    SystemFields systemFields() const;
    void setSystemFields(const SystemFields& fields);
    void setChangedKeys(std::set<std::string> keys) { changedKeys_ = std::move(keys); }
    void clearChangedKeys() { changedKeys_.clear(); }
    // Stores a value without marking the key changed (the engine rebuilding a record). Keys given
    // in ascending order (as the engines and the wire hand them out) each go in at the end of
    // the map, without a search from its root; the key given as a temporary is moved in.
    void storeFetchedValue(const std::string& key, FieldValue value);
    void storeFetchedValue(std::string&& key, FieldValue value);

private:
    std::string recordType_;
    RecordID recordID_;
    std::optional<Date> creationDate_;
    std::optional<Date> modificationDate_;
    std::optional<RecordID> creatorUserRecordID_;
    std::optional<RecordID> lastModifiedUserRecordID_;
    std::optional<std::string> recordChangeTag_;
    std::map<std::string, FieldValue, std::less<>> fields_;
    std::set<std::string> changedKeys_;
};

} // namespace platform::cloud
