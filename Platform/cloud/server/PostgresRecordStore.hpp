#pragma once

#include "Platform/cloud/server/Postgres.hpp"
#include "Platform/cloud/server/RecordStore.hpp"

#include <functional>
#include <memory>
#include <string>

namespace platform::cloud {
struct CreationOrderWalk;
struct CategoryPopularityWalk;
}

namespace platform::cloud::server {

// The record server's database on PostgreSQL, shared by every container and by every server
// given the same connection string. Each thread keeps one connection of its own; one lost is
// made again at the thread's next request.
class PostgresDatabase {
public:
    static constexpr int kChunkBytes = 1 << 20; // assets are stored in chunks of 1 MiB

    // Connects once and creates the schema when it is missing. Throws PostgresError.
    explicit PostgresDatabase(std::string connectionString);

    // This thread's connection.
    PostgresConnection& connection();
    // The secret of that name all servers of the database share, made (`size` random bytes) by
    // the first that asks.
    std::vector<std::uint8_t> sharedKey(const std::string& name, std::size_t size);
    const std::string& connectionString() const { return connectionString_; }
    // Whether the database holds a record or an asset of the container. Throws PostgresError.
    bool holdsContainer(const std::string& container);

private:
    std::string connectionString_;
    std::uint64_t identity_;
};

// The service's error for a failure of PostgreSQL: a lost connection (or a database that is
// away) is serviceUnavailable and a transaction to run again zoneBusy, both with a retry-after;
// anything else is internalError. PostgreSQL's own message (it may name the server's socket) goes
// to the log, not to the client.
Error serviceError(const PostgresError& error);

// Runs `work`, answering PostgreSQL's failures as the service's (serviceError).
template <class Work> auto answeringAsService(Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const PostgresError& error) {
        throw serviceError(error);
    }
}

// One container's records and assets in a PostgreSQL database: the same rows as the SQLite
// store (the record's archive, one row per field value and list element) with byte-ordered sort
// keys, so both stores answer every query with the same records in the same order; assets by
// digest in chunks. A modify is one transaction whose change-tag checks lock the rows they read;
// a serialisation failure is tried again a few times, then answered as zoneBusy; a lost
// connection is serviceUnavailable, both with a retry-after.
class PostgresRecordStore : public RecordStore {
public:
    static constexpr int kAttempts = 4;

    PostgresRecordStore(std::shared_ptr<PostgresDatabase> database, std::string container,
                        std::function<Date()> now);

    std::vector<RecordResult> fetch(const std::vector<RecordID>& ids,
                                    const DesiredKeys& desiredKeys) override;
    ModifyResult modify(const ModifyRequest& request, const RecordID& user) override;
    QueryPage query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                    int limit) override;
    QueryPage queryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                         int limit) override;
    // Pages written from the stored archives' bytes (RecordArchiveReader::write).
    QueryPage writeQuery(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                         foundation::JsonTextWriter& out, const wire::AssetCoding& assets) override;
    QueryPage writeQueryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit,
                              foundation::JsonTextWriter& out, const wire::AssetCoding& assets) override;
    QueryPage writeCompactQuery(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                                wire::CompactPageWriter& out, const wire::AssetCoding& assets) override;
    QueryPage writeCompactQueryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit,
                                     wire::CompactPageWriter& out, const wire::AssetCoding& assets) override;
    wire::AssetCoding assetCoding() override;
    void putAsset(const std::string& sha256, std::string_view bytes) override;
    std::optional<StoredAsset> asset(const std::string& sha256) override;

    // Where a page's records go: made and handed out (no writer), or written to an answer (as
    // JSON text, or onto a compact page).
    struct PageOut {
        foundation::JsonTextWriter* out = nullptr;
        const wire::AssetCoding* assets = nullptr;
        wire::CompactPageWriter* compact = nullptr;
    };

private:
    struct StoredRow {
        std::int64_t row = 0;
        RecordPtr record;
    };
    std::optional<StoredRow> load(PostgresConnection& connection, const RecordID& id, bool lock);
    ModifyResult modifyOnce(PostgresConnection& connection, const ModifyRequest& request,
                            const RecordID& user);
    RecordPtr save(PostgresConnection& connection, const Record& record, SavePolicy policy,
                   const RecordID& user);
    void remove(PostgresConnection& connection, const RecordID& id, const RecordID& user);
    // A query sorted by creation date, as one walk (or a merge of walks) of a creation-order index.
    QueryPage runWalk(const CreationOrderWalk& walk, std::shared_ptr<const Query> query, const ZoneID& zone,
                      const DesiredKeys& desiredKeys, int limit, const QueryCursor::State* after,
                      const PageOut& to);
    // A query sorted by one field, as a walk of that field's index ("fields_by_sort", or
    // "fields_by_sort_desc" descending) and of the records without the field.
    QueryPage runSortWalk(std::shared_ptr<const Query> query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                          int limit, const QueryCursor::State* after, const PageOut& to);
    // A query sorted by popularity within one of a few categories, as a walk per category of the
    // records' index "records_by_popularity".
    QueryPage runCategoryWalk(const CategoryPopularityWalk& walk, std::shared_ptr<const Query> query,
                              const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                              const QueryCursor::State* after, const PageOut& to);
    QueryPage run(std::shared_ptr<const Query> query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                  int limit, const QueryCursor::State* after, const PageOut& to);
    // Runs `work` on this thread's connection, answering PostgreSQL's failures as the service's.
    template <class Work> auto guarded(Work work) -> decltype(work(std::declval<PostgresConnection&>()));

    std::shared_ptr<PostgresDatabase> database_;
    std::string container_;
    std::function<Date()> now_;
};

} // namespace platform::cloud::server
