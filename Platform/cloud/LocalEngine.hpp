#pragma once

#include "Platform/cloud/Error.hpp"
#include "Platform/cloud/QueryCursor.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/cloud/SqliteStatement.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::cloud {

// How a save treats a record the server already holds.
enum class SavePolicy {
    // Only when the record's change tag matches the server's; else serverRecordChanged.
    ifServerRecordUnchanged = 0,
    // Writes the changed keys whatever the server holds.
    changedKeys = 1,
    // Replaces every field whatever the server holds.
    allKeys = 2,
};

// Which fields a fetch or query hands back: absent for all, an empty list for none (identifiers,
// types and system fields only), or the listed keys.
using DesiredKeys = std::optional<std::vector<std::string>>;

// One page of query results, in answer order, and the cursor when more records match.
struct QueryPage {
    std::vector<RecordPtr> records;
    std::optional<QueryCursor> cursor;
};

// The storage under a database: one SQLite file holding every record (its archive plus one row
// per field value and list element for the queries) and a folder of asset files. Thread-safe;
// each call is one transaction.
class LocalEngine {
public:
    LocalEngine(
        std::filesystem::path databaseFile, std::filesystem::path assetFolder,
        std::function<Date()> now = [] { return Date::now(); });
    ~LocalEngine();
    LocalEngine(const LocalEngine&) = delete;
    LocalEngine& operator=(const LocalEngine&) = delete;

    // The record, or null when there is none.
    RecordPtr fetch(const RecordID& id, const DesiredKeys& desiredKeys = std::nullopt);
    // Saves for `user`; returns the record as now stored. Throws Error (serverRecordChanged,
    // unknownItem, permissionFailure, assetFileNotFound, invalidArguments).
    RecordPtr save(const Record& record, SavePolicy policy, const RecordID& user);
    // Saves several records in one transaction; each item succeeds or fails alone.
    std::vector<RecordResult> saveBatch(const std::vector<RecordPtr>& records, SavePolicy policy,
                                        const RecordID& user);
    // Deletes; false when there was no such record. Throws permissionFailure for another user's record.
    bool remove(const RecordID& id, const RecordID& user);
    // One page of a query (or of its continuation). `limit` is at least 1.
    QueryPage query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit);
    QueryPage query(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int limit);

    // Whether writes by a user other than a record's creator are refused (as the public database
    // does by default).
    void setCreatorOnlyWrites(bool enabled) { creatorOnlyWrites_ = enabled; }

    const std::filesystem::path& assetFolder() const { return assetFolder_; }
    std::size_t recordCount();

private:
    struct StoredRow {
        std::int64_t row = 0;
        RecordPtr record;
    };
    std::optional<StoredRow> loadLocked(const RecordID& id);
    QueryPage runQuery(std::shared_ptr<const Query> query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                       int limit, const QueryCursor::State* after);
    RecordPtr saveLocked(const Record& record, SavePolicy policy, const RecordID& user,
                         std::vector<std::filesystem::path>& createdAssets,
                         std::vector<std::filesystem::path>& staleAssets);
    // Hands (row, sort values) in answer order to the sink until it returns false or `want` rows
    // were offered.
    using RowSink = std::function<bool(std::int64_t, std::vector<SqlValue>)>;
    void selectGeneral(const Query& query, const ZoneID& zone, int want, const QueryCursor::State* after,
                       const RowSink& take);
    void selectBySingleField(const Query& query, const ZoneID& zone, int want,
                             const QueryCursor::State* after, const RowSink& take);
    void writeFieldsLocked(std::int64_t row, const Record& record);
    std::vector<std::filesystem::path> importAssets(Record& record,
                                                    std::vector<std::filesystem::path>& created);
    static RecordPtr applyDesiredKeys(RecordPtr record, const DesiredKeys& desiredKeys);

    std::filesystem::path assetFolder_;
    std::function<Date()> now_;
    bool creatorOnlyWrites_ = true;
    std::uint64_t generation_;
    std::mutex mutex_; // guards connection_ and every statement made on it
    std::unique_ptr<SqliteConnection> connection_;
};

} // namespace platform::cloud
