#pragma once

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/cloud/QueryCursor.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/cloud/SqliteStatement.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::foundation {
class JsonTextWriter;
} // namespace platform::foundation

namespace platform::cloud {

namespace wire {
struct AssetCoding;
class CompactPageWriter;
} // namespace wire

struct CreationOrderWalk;
struct CategoryPopularityWalk;

// The storage under a database: one SQLite file holding every record (its archive plus one row
// per field value and list element for the queries) and a folder of asset files. Thread-safe;
// each call is one transaction.
class LocalEngine : public Engine {
public:
    // The version of the stored file's schema (PRAGMA user_version) this engine writes; a file
    // of an earlier version is migrated when it opens.
    static constexpr int kSchemaVersion = 5;

    // Stored assets live in `assetFolder`, named by their SHA-256 and kept once per content
    // (0444); records handed out name files of `fetchFolder` (default: "<name>.fetched" beside
    // the asset folder "<name>.assets") that belong to the caller. Opening sweeps that folder of
    // files older than a day.
    LocalEngine(
        std::filesystem::path databaseFile, std::filesystem::path assetFolder,
        std::function<Date()> now = [] { return Date::now(); }, std::filesystem::path fetchFolder = {});
    ~LocalEngine() override;
    LocalEngine(const LocalEngine&) = delete;
    LocalEngine& operator=(const LocalEngine&) = delete;

    // The record, or null when there is none.
    RecordPtr fetch(const RecordID& id, const DesiredKeys& desiredKeys = std::nullopt);
    // Saves one record for `user`; returns the record as now stored. Throws Error
    // (serverRecordChanged, unknownItem, permissionFailure, assetFileNotFound, invalidArguments).
    RecordPtr save(const Record& record, SavePolicy policy, const RecordID& user);
    // One page of a query (or of its continuation). `limit` is at least 1.
    QueryPage query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit);
    QueryPage query(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int limit);
    // The page after a position this engine's cursors hold, whoever kept it (a record server
    // rebuilds the position from the sealed cursor it handed out).
    QueryPage queryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit);
    // The same pages with their records written to `out` as wire::writeRecord writes the records
    // handed out (`assets` naming their assets), the page's records left empty: a record server's
    // answer, written from the stored bytes without making the records where RecordArchiveReader
    // can (always when assets are handed out as files of the fetch folder).
    QueryPage writePage(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                        foundation::JsonTextWriter& out, const wire::AssetCoding& assets);
    QueryPage writePageAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit,
                             foundation::JsonTextWriter& out, const wire::AssetCoding& assets);
    // The same pages onto a compact page (RecordArchiveReader::writeCompact where it can).
    QueryPage writePage(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                        wire::CompactPageWriter& out, const wire::AssetCoding& assets);
    QueryPage writePageAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit,
                             wire::CompactPageWriter& out, const wire::AssetCoding& assets);

    // Engine: every modify request is one transaction, so the change-tag checks and the writes
    // cannot interleave with another writer of the same file.
    std::vector<RecordResult> fetch(const std::vector<RecordID>& ids, const DesiredKeys& desiredKeys,
                                    const OperationConfiguration& configuration,
                                    const RecordProgress& progress = {}) override;
    ModifyResult modify(const ModifyRequest& request, const RecordID& user,
                        const OperationConfiguration& configuration = {},
                        const RecordProgress& progress = {}) override;
    QueryPage query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                    const OperationConfiguration& configuration) override;
    QueryPage query(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int limit,
                    const OperationConfiguration& configuration) override;
    std::optional<EngineAccount> account(const OperationConfiguration& configuration) override;

    // Syncs every commit to disk before it returns (a server acknowledges only durable writes).
    void setFullSynchronous();
    // Whether records handed back name files of the fetch folder (the default) or the stored
    // files themselves (a record server, which sends their content by digest).
    void setHandsOutAssets(bool enabled) { handsOutAssets_ = enabled; }
    // Removes the regular files of `folder` last written more than a day ago.
    static void sweep(const std::filesystem::path& folder);

    // Whether writes by a user other than a record's creator are refused (as the public database
    // does by default).
    void setCreatorOnlyWrites(bool enabled) { creatorOnlyWrites_ = enabled; }

    // Taken before a read, a mark equal to a later one says that the file held the same records
    // at both times: `ownChanges` counts the rows this engine's connection has inserted, updated
    // or deleted (rolled back too), `otherChanges` is SQLite's data_version, which moves with
    // every commit by another connection to the file.
    struct ChangeMark {
        std::int64_t ownChanges = 0;
        std::int64_t otherChanges = 0;
        bool operator==(const ChangeMark&) const = default;
    };
    ChangeMark changeMark();
    // A compact page after a position (writePageAfter) with the mark of the snapshot it is read
    // from, taken inside the page's own read transaction: the page is what the file held at that
    // mark, and the read takes the file's read lock once where a mark taken first took it twice.
    QueryPage writePageAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit,
                             wire::CompactPageWriter& out, const wire::AssetCoding& assets, ChangeMark& mark);

    const std::filesystem::path& assetFolder() const { return assetFolder_; }
    const std::filesystem::path& fetchFolder() const { return fetchFolder_; }
    std::size_t recordCount();
    // Hears the text of every statement the engine runs (tests check the plans SQLite makes).
    void observeStatements(std::function<void(const std::string&)> observer);

private:
    struct StoredRow {
        std::int64_t row = 0;
        RecordPtr record;
    };
    // Brings a file of an earlier schema up to date, in one transaction.
    void migrate();
    std::optional<StoredRow> loadLocked(const RecordID& id);
    // Where a page's records go as text (or as a compact page) rather than as records: one of
    // the two writers.
    struct PageText {
        foundation::JsonTextWriter* out;
        wire::CompactPageWriter* compact;
        const wire::AssetCoding& assets;
        ChangeMark* mark; // set to the mark of the page's snapshot, when given
    };
    // A page after a position written as `text` says, once the position is checked.
    QueryPage pageAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit,
                        const PageText& text);
    // The mark, with the engine's lock held.
    ChangeMark changeMarkLocked();
    QueryPage runQuery(std::shared_ptr<const Query> query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                       int limit, const QueryCursor::State* after, const PageText* text = nullptr);
    // `stored` hears of the bytes of the record's assets as they are stored (or found stored).
    using StoredBytes = std::function<void(std::uint64_t)>;
    RecordPtr saveLocked(const Record& record, SavePolicy policy, const RecordID& user,
                         std::vector<std::filesystem::path>& createdAssets,
                         std::vector<std::filesystem::path>& staleAssets, const StoredBytes& stored = {});
    // Deletes inside the open transaction; the record's asset files go to `assets` (removed
    // once the transaction commits). Throws unknownItem or permissionFailure.
    void removeLocked(const RecordID& id, const RecordID& user, std::vector<std::filesystem::path>& assets);
    // Hands (row, sort values) in answer order to the sink until it returns false or `want` rows
    // were offered.
    // A walk that reads each record's archive in its own statement hands it over too (else null),
    // which spares the page a lookup of the record by its row.
    // The sort values and the archive's bytes are the walk's, valid only during the call.
    using RowSink =
        std::function<bool(std::int64_t, std::span<const SqlValue>, const std::span<const std::uint8_t>*)>;
    void selectGeneral(const Query& query, const ZoneID& zone, int want, const QueryCursor::State* after,
                       const RowSink& take);
    // With `compactForms`, the stored bytes a walk hands the sink are the records' compact page
    // forms (empty where a record has none) rather than their archives.
    void selectByCreation(const CreationOrderWalk& walk, const Query& query, const ZoneID& zone, int want,
                          const QueryCursor::State* after, const RowSink& take, bool compactForms = false);
    void selectByCategory(const CategoryPopularityWalk& walk, const Query& query, const ZoneID& zone, int want,
                          const QueryCursor::State* after, const RowSink& take, bool compactForms = false);
    void selectBySingleField(const Query& query, const ZoneID& zone, int want,
                             const QueryCursor::State* after, const RowSink& take);
    void writeFieldsLocked(std::int64_t row, const Record& record);
    std::vector<std::filesystem::path>
    importAssets(Record& record, std::vector<std::filesystem::path>& created, const StoredBytes& stored);
    static RecordPtr applyDesiredKeys(RecordPtr record, const DesiredKeys& desiredKeys);
    // The record with each stored asset replaced by a file of the fetch folder.
    RecordPtr handOut(const RecordPtr& record);
    // The files no stored record refers to any more (all of them after a rollback).
    std::vector<std::filesystem::path> unreferencedLocked(const std::vector<std::filesystem::path>& files,
                                                          bool rolledBack);

    std::filesystem::path assetFolder_;
    std::filesystem::path fetchFolder_;
    std::function<Date()> now_;
    bool creatorOnlyWrites_ = true;
    bool handsOutAssets_ = true;
    std::uint64_t generation_;
    std::mutex mutex_; // guards connection_ and every statement made on it
    std::unique_ptr<SqliteConnection> connection_;
};

} // namespace platform::cloud
