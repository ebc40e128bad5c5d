/*
 * Keeps records, their field values, assets and server keys in PostgreSQL, and answers queries a
 * page at a time. PostgresDatabase sets up the schema and gives each thread its own connection;
 * PostgresRecordStore works inside one container and sends its statements through guarded(). A
 * save writes the record's archive and, beside it, a fields row per scalar or list element:
 * queries search and sort by those rows and by columns of records, then build their results from
 * the archive. run() chooses one of four plans for a page, and they ask for one row more than the
 * limit to learn whether a cursor is due.
 */
#include "Platform/cloud/server/PostgresRecordStore.hpp"

#include "Platform/cloud/CreationOrderWalk.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/cloud/RecordArchiveReader.hpp"
#include "Platform/cloud/SqlPredicate.hpp"
#include "Platform/cloud/StoreRules.hpp"
#include "Platform/cloud/server/ServerLog.hpp"
#include "Platform/foundation/Json.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace platform::cloud::server {

namespace {

using wire::Json;

// Gives every PostgresDatabase a number of its own as the key into the per-thread connection maps.
// An object's address would not do: a database made where a destroyed one stood would pick up the
// old one's connections.
std::atomic<std::uint64_t> nextIdentity{1};

// Text is compared in byte order ("C"), so BEGINSWITH is an index range and orders equal
// SQLite's. "k" is the value's order key (storage::orderKey), "vt" a string's text for LIKE.
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS records (
    id BIGSERIAL PRIMARY KEY,
    container TEXT COLLATE "C" NOT NULL,
    zone TEXT COLLATE "C" NOT NULL,
    name TEXT COLLATE "C" NOT NULL,
    type TEXT COLLATE "C" NOT NULL,
    created DOUBLE PRECISION NOT NULL,
    modified DOUBLE PRECISION NOT NULL,
    tag BIGINT NOT NULL,
    creator TEXT COLLATE "C" NOT NULL,
    archive BYTEA NOT NULL,
    UNIQUE (container, zone, name)
);
CREATE INDEX IF NOT EXISTS records_by_type ON records (container, type, zone, id);
CREATE TABLE IF NOT EXISTS fields (
    rec BIGINT NOT NULL REFERENCES records (id) ON DELETE CASCADE,
    key TEXT COLLATE "C" NOT NULL,
    idx INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    k BYTEA NOT NULL,
    vt TEXT COLLATE "C",
    z TEXT COLLATE "C"
);
CREATE INDEX IF NOT EXISTS fields_by_value ON fields (key, k, kind, idx, rec);
CREATE INDEX IF NOT EXISTS fields_by_record ON fields (rec, key, idx);
CREATE TABLE IF NOT EXISTS assets (
    container TEXT COLLATE "C" NOT NULL,
    sha256 TEXT COLLATE "C" NOT NULL,
    size BIGINT NOT NULL,
    PRIMARY KEY (container, sha256)
);
CREATE TABLE IF NOT EXISTS users (
    name TEXT COLLATE "C" PRIMARY KEY,
    label TEXT NOT NULL,
    created DOUBLE PRECISION NOT NULL
);
CREATE TABLE IF NOT EXISTS enrolments (
    hash BYTEA PRIMARY KEY,
    "user" TEXT COLLATE "C" NOT NULL,
    expires DOUBLE PRECISION NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
    hash BYTEA PRIMARY KEY,
    "user" TEXT COLLATE "C" NOT NULL,
    created DOUBLE PRECISION NOT NULL
);
CREATE TABLE IF NOT EXISTS server_keys (
    name TEXT COLLATE "C" PRIMARY KEY,
    value BYTEA NOT NULL
);
CREATE TABLE IF NOT EXISTS asset_chunks (
    container TEXT COLLATE "C" NOT NULL,
    sha256 TEXT COLLATE "C" NOT NULL,
    n INTEGER NOT NULL,
    bytes BYTEA NOT NULL,
    PRIMARY KEY (container, sha256, n)
);
)SQL";

// Each scalar "fields" row also carries its record's container, type, zone and creation date, and
// "fields_by_match" orders one key's rows of one value by them, so a query requiring that value
// walks them in creation order (see CreationOrderWalk). A database of an earlier server gains the
// columns, their values and the indexes in the schema's one transaction.
constexpr const char* kMigration = R"SQL(
ALTER TABLE fields ADD COLUMN rcontainer TEXT COLLATE "C";
ALTER TABLE fields ADD COLUMN rtype TEXT COLLATE "C";
ALTER TABLE fields ADD COLUMN rzone TEXT COLLATE "C";
ALTER TABLE fields ADD COLUMN rcreated DOUBLE PRECISION;
UPDATE fields SET rcontainer = r.container, rtype = r.type, rzone = r.zone, rcreated = r.created
    FROM records r WHERE r.id = fields.rec;
CREATE INDEX fields_by_match ON fields (key, k, kind, rcontainer, rtype, rzone, rcreated DESC, rec)
    WHERE idx = -1;
CREATE INDEX records_by_created ON records (container, type, zone, created DESC, id);
)SQL";

// A query sorted by one field walks that field's scalar rows of one container, type and zone in
// value order, the ties by row as every sorted query breaks them: one index per direction, since
// a backward scan of the ascending one would give the ties in descending row order. Made after the
// migration (they need its columns); a database of a server before them gains them at its next
// start, in the schema's transaction.
constexpr const char* kSortIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS fields_by_sort ON fields (key, rcontainer, rtype, rzone, k, rec) WHERE idx = -1;
CREATE INDEX IF NOT EXISTS fields_by_sort_desc ON fields (key, rcontainer, rtype, rzone, k DESC, rec)
    WHERE idx = -1;
)SQL";

// The records keep the catalog's category (a scalar text of storage::kCategoryKey) and popularity
// (the order key of a scalar value of storage::kPopularityKey) as columns of their own, filled
// from their "fields" rows; one index orders a category's records by popularity, the records
// without one after them (as a missing value sorts descending), the ties by row. A database of an
// earlier server gains them in the schema's transaction.
constexpr const char* kCategoryColumns = R"SQL(
ALTER TABLE records ADD COLUMN category TEXT COLLATE "C";
ALTER TABLE records ADD COLUMN popularity BYTEA;
UPDATE records r SET category = f.vt FROM fields f
    WHERE f.rec = r.id AND f.key = 'categoryIdentifier' AND f.idx = -1 AND f.kind = 1;
UPDATE records r SET popularity = f.k FROM fields f
    WHERE f.rec = r.id AND f.key = 'popularityScore' AND f.idx = -1;
CREATE INDEX records_by_popularity ON records (container, type, zone, category, popularity DESC NULLS LAST, id);
)SQL";

// Fields rows go in statements of this many rows (PostgreSQL takes at most 65,535 parameters).
constexpr std::size_t kRowsPerInsert = 500;

// Without desired keys the same record object comes back, not a copy. A list that is present but
// empty gives a record with its system fields and no values.
RecordPtr applyDesiredKeys(RecordPtr record, const DesiredKeys& desiredKeys) {
    if (!desiredKeys)
        return record;
    auto trimmed = Record::make(record->recordType(), record->recordID());
    trimmed->setSystemFields(record->systemFields());
    // Keys the record does not hold are passed over: asking for "a" and "b" of a record that has
    // only "a" gives a record with "a".
    for (const auto& key : *desiredKeys)
        if (const auto* value = record->valueForKey(key))
            trimmed->storeFetchedValue(key, *value);
    return trimmed;
}

// Turns a null from the archive into an error, so callers can use the record without testing it.
RecordPtr unarchive(const std::vector<std::uint8_t>& bytes) {
    auto record = RecordArchive::unarchive(Data(bytes));
    if (!record)
        throw Error(Error::Code::internalError, "A stored record is unreadable");
    return record;
}

// Rolls back an open transaction unless it was committed.
class Transaction {
public:
    // If BEGIN throws, the object was never made and its destructor does not run, so no ROLLBACK
    // is sent for a transaction that did not start.
    explicit Transaction(PostgresConnection& connection) : connection_(connection) {
        connection_.execute("BEGIN");
    }
    ~Transaction() {
        if (!done_) {
            try {
                // ROLLBACK fails too when the connection is gone. The exception must stay in here:
                // one leaving a destructor ends the process.
                connection_.execute("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void commit() {
        // The flag is set only after COMMIT has succeeded. If COMMIT throws, the destructor still
        // sends a ROLLBACK and the connection is not left inside a transaction.
        connection_.execute("COMMIT");
        done_ = true;
    }
    void rollback() {
        // Unlike the destructor's rollback this one reports a failure by throwing, so a caller
        // does not announce a rollback that did not happen.
        connection_.execute("ROLLBACK");
        done_ = true;
    }

private:
    PostgresConnection& connection_;
    bool done_ = false;
};

// One row of a walk in its sort order: the record's row, its sort value and its archive.
struct SortedRow {
    // The records.id, which breaks ties between equal values and makes the order total.
    std::int64_t row;
    // The order key as bytes, or null for a record without the value. It goes into the cursor as
    // it is, so the next page can tell which part of the order it continues in.
    SqlValue value;
    std::vector<std::uint8_t> archive;
};

// A stored record onto the page: made and handed out, or written to the answer, straight from
// its archive's bytes where the archive's own reader can.
void addRecord(QueryPage& page, const std::vector<std::uint8_t>& archive, const DesiredKeys& desiredKeys,
               const PostgresRecordStore::PageOut& to) {
    // The compact writer comes first, then the JSON writer. Only with neither set does
    // page.records fill, so a caller that passes a writer gets back a page with at most a cursor
    // in it.
    if (to.compact) {
        // A false answer means the reader could not handle this archive; the record is then
        // unarchived whole, trimmed and written the slower way. This relies on the reader having
        // written nothing before it answers false.
        if (!RecordArchiveReader::writeCompact(archive, desiredKeys, *to.compact, to.assets))
            to.compact->record(*applyDesiredKeys(unarchive(archive), desiredKeys), to.assets);
        return;
    }
    if (!to.out) {
        page.records.push_back(applyDesiredKeys(unarchive(archive), desiredKeys));
        return;
    }
    if (!RecordArchiveReader::write(archive, desiredKeys, *to.out, to.assets))
        wire::writeRecord(*to.out, *applyDesiredKeys(unarchive(archive), desiredKeys), to.assets);
}

// The first `limit` of a walk's sorted rows as a page, with a cursor after the last of them when
// more follow.
QueryPage pageOfSortedRows(const std::vector<SortedRow>& rows, int limit, std::shared_ptr<const Query> query,
                           const ZoneID& zone, const DesiredKeys& desiredKeys, const void* engine,
                           const PostgresRecordStore::PageOut& to) {
    QueryPage page;
    // With a limit of 20 and 21 rows read, 20 are handed out and the cursor describes the row at
    // index 19. The extra row only shows that more follow; the next page reads it again as its
    // first.
    const std::size_t count = std::min(rows.size(), static_cast<std::size_t>(limit));
    for (std::size_t i = 0; i < count; ++i)
        addRecord(page, rows[i].archive, desiredKeys, to);
    if (rows.size() > count) {
        auto state = std::make_shared<QueryCursor::State>();
        state->query = std::move(query);
        state->zoneID = zone;
        // One value for the one field these plans sort by. queryAfter() refuses a cursor whose
        // number of values differs from the query's number of sort descriptors.
        state->lastSortValues = {rows[count - 1].value};
        state->lastRow = rows[count - 1].row;
        state->engine = engine;
        page.cursor = QueryCursor(std::move(state));
    }
    return page;
}

} // namespace

// Brings the database up to the present schema in one transaction: base tables, match columns,
// sort indexes, category columns. A failure anywhere undoes the lot, so the next start finds
// either the old state or the finished one.
PostgresDatabase::PostgresDatabase(std::string connectionString)
    : connectionString_(std::move(connectionString)), identity_(nextIdentity++) {
    // This is the constructing thread's own connection, which the thread goes on using afterwards.
    auto& made = connection();
    // Servers starting together create the schema one after another.
    made.execute("BEGIN");
    try {
        // The lock has to come before the first CREATE, since IF NOT EXISTS alone does not keep
        // two sessions creating the same table at once from colliding. It belongs to the
        // transaction, so COMMIT or ROLLBACK releases it. A second server waits here and then
        // finds the finished tables.
        made.execute("SELECT pg_advisory_xact_lock(7263541)");
        made.execute(kSchema);
        // The ALTER statements in kMigration would fail on a second run, so one of its columns is
        // looked up first. One is enough: the columns were committed together or not at all.
        auto migrated = made.query("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                                   "current_schema() AND table_name = 'fields' AND column_name = 'rcreated'",
                                   {});
        if (migrated.rows() == 0)
            made.execute(kMigration);
        made.execute(kSortIndexes);
        // A new database takes this path as well, because kSchema creates records without the two
        // columns; the UPDATE statements then find no rows to fill.
        auto columns = made.query("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                                  "current_schema() AND table_name = 'records' AND column_name = 'popularity'",
                                  {});
        if (columns.rows() == 0)
            made.execute(kCategoryColumns);
        made.execute("COMMIT");
    } catch (...) {
        // A failing ROLLBACK is swallowed so that the error which stopped the setup is the one
        // that reaches the caller.
        try {
            made.execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

// Each thread opens its connection on first use and keeps it until the thread ends, so no lock is
// needed and two threads do not mix statements in one transaction. The reference is for the
// calling thread and must not be passed to another.
PostgresConnection& PostgresDatabase::connection() {
    thread_local std::map<std::uint64_t, std::unique_ptr<PostgresConnection>> connections;
    auto& slot = connections[identity_];
    // If connecting throws, the slot stays empty and the thread's next call tries again.
    if (!slot)
        slot = std::make_unique<PostgresConnection>(connectionString_);
    return *slot;
}

// Returns one random key per name that all servers on this database agree on. Each caller offers a
// fresh value, the first insert wins, and everyone reads back the stored row. If server A inserts
// first, B's value is dropped and B returns A's. The size counts only for the caller that creates
// the key; later ones get the stored length.
std::vector<std::uint8_t> PostgresDatabase::sharedKey(const std::string& name, std::size_t size) {
    std::vector<std::uint8_t> made(size);
    // RAND_bytes returns 1 only on success. After any other result the buffer is not random and
    // must not become a key.
    if (RAND_bytes(made.data(), static_cast<int>(made.size())) != 1)
        throw std::runtime_error("no random bytes");
    auto& connection = this->connection();
    // The insert is committed before the SELECT runs, and on a conflict the other server's row is
    // there already, so the read below finds a row either way.
    connection.query("INSERT INTO server_keys (name, value) VALUES (?, ?) ON CONFLICT DO NOTHING",
                     {name, SqlValue(std::move(made))});
    return connection.query("SELECT value FROM server_keys WHERE name = ?", {name}).bytes(0, 0);
}

// Stores of different containers can share one database. This one keeps to its own: lookups of
// records and assets carry container_, and statements that go by row id use ids obtained that way.
// The clock is passed in, and save() takes its dates from it.
PostgresRecordStore::PostgresRecordStore(std::shared_ptr<PostgresDatabase> database, std::string container,
                                         std::function<Date()> now)
    : database_(std::move(database)), container_(std::move(container)), now_(std::move(now)) {}

// A container counts as held if it has a record or just an uploaded asset. The statement gives one
// row or none, and either EXISTS can stop at its first match.
bool PostgresDatabase::holdsContainer(const std::string& container) {
    return connection()
               .query("SELECT 1 WHERE EXISTS (SELECT 1 FROM records WHERE container = ?) OR "
                      "EXISTS (SELECT 1 FROM assets WHERE container = ?)",
                      {container, container})
               .rows() > 0;
}

// PostgreSQL's own message goes to the log alone, and the client gets a general text. A lost
// connection is tested first, so it is reported as unavailable even where the error is retryable
// too. Both temporary cases carry a retry delay; the last does not, as trying again would not help
// by itself.
Error serviceError(const PostgresError& error) {
    logServerFailure(std::string("PostgreSQL: ") + error.what());
    if (error.connectionLost())
        return Error(Error::Code::serviceUnavailable, "The database is unavailable; try again later")
            .withRetryAfter(1);
    if (error.retryable())
        return Error(Error::Code::zoneBusy, "The database is busy; try again later").withRetryAfter(1);
    return Error(Error::Code::internalError, "The database failed; the server's log says why");
}

template <class Work>
auto PostgresRecordStore::guarded(Work work) -> decltype(work(std::declval<PostgresConnection&>())) {
    // The connection is fetched inside the lambda, so failing to connect is answered in the same
    // way as a failing statement.
    return answeringAsService([&] { return work(database_->connection()); });
}

// Finds at most one row, since container, zone and name are unique together. With `lock` the
// caller must be inside a transaction, or the row lock ends with the statement. A missing row
// cannot be locked: two servers saving a new record at once both get nothing here, and the second
// INSERT then fails on the unique constraint, which modify() handles by running again.
std::optional<PostgresRecordStore::StoredRow> PostgresRecordStore::load(PostgresConnection& connection,
                                                                        const RecordID& id, bool lock) {
    auto rows =
        connection.query(std::string("SELECT id, archive FROM records WHERE container = ? AND zone = ? AND "
                                     "name = ?") +
                             (lock ? " FOR UPDATE" : ""),
                         {container_, storage::zoneKey(id.zoneID), id.recordName});
    if (rows.rows() == 0)
        return std::nullopt;
    return StoredRow{rows.integer(0, 0), unarchive(rows.bytes(0, 1))};
}

// Gives one result per id in the order asked, a repeated id getting one each time. A missing
// record is a null record with no error, so callers must test for it.
std::vector<RecordResult> PostgresRecordStore::fetch(const std::vector<RecordID>& ids,
                                                     const DesiredKeys& desiredKeys) {
    return guarded([&](PostgresConnection& connection) {
        std::vector<RecordResult> results;
        results.reserve(ids.size());
        for (const auto& id : ids) {
            auto row = load(connection, id, false);
            results.push_back({row ? applyDesiredKeys(row->record, desiredKeys) : nullptr, nullptr});
        }
        return results;
    });
}

// Must run inside a transaction: it holds the row lock from load(), and between deleting and
// inserting the fields rows the record would be found by the wrong queries. Returns the record as
// stored, with its new change tag and dates.
RecordPtr PostgresRecordStore::save(PostgresConnection& connection, const Record& record, SavePolicy policy,
                                    const RecordID& user) {
    // The row stays locked until the transaction ends: another server's save of the same record
    // waits here and then sees this one's change tag.
    auto existing = load(connection, record.recordID(), true);
    // The rules see the stored record, or null for a new one, and run before anything is written.
    // An Error thrown here is caught by modifyOnce() and refuses just this item.
    auto next = storeRules::nextRecord(record, existing ? existing->record.get() : nullptr, policy, user,
                                       now_(), true);
    const double now = next->modificationDate()->timeIntervalSinceReferenceDate();
    // The change tag is text in the record and a BIGINT in the table; std::stoll throws if it does
    // not start with a number.
    const std::int64_t tag = std::stoll(*next->recordChangeTag());
    auto archive = RecordArchive::archive(*next).bytes();
    std::int64_t row = 0;
    if (existing) {
        row = existing->row;
        // Creation date, creator and type are left alone, so those columns keep what the first
        // save wrote.
        connection.query("UPDATE records SET modified = ?, tag = ?, archive = ? WHERE id = ?",
                         {SqlValue(now), SqlValue(tag), SqlValue(std::move(archive)), SqlValue(row)});
        // The old rows are replaced as a whole rather than matched up. If a list went from three
        // elements to two, updating in place would leave the row with idx 2 behind and queries
        // would still find the dropped element.
        connection.query("DELETE FROM fields WHERE rec = ?", {SqlValue(row)});
    } else {
        // A new record gets the same moment as its creation and modification date. RETURNING hands
        // back the new id, which the fields rows below need.
        auto inserted = connection.query(
            "INSERT INTO records (container, zone, name, type, created, modified, tag, creator, archive) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
            {container_, storage::zoneKey(record.recordID().zoneID), record.recordID().recordName,
             record.recordType(), SqlValue(now), SqlValue(now), SqlValue(tag), user.recordName,
             SqlValue(std::move(archive))});
        row = inserted.integer(0, 0);
    }
    // The record's own columns as stored, so the rows' creation dates equal the record's exactly.
    auto own = connection.query("SELECT created FROM records WHERE id = ?", {SqlValue(row)});
    const SqlValue created = own.value(0, 0);
    const SqlValue zoneKey(storage::zoneKey(record.recordID().zoneID));
    // One row per value and list element, as the SQLite store keeps them.
    std::vector<SqlValue> values;
    // Counts whole rows, while `values` holds eleven entries for each. A full statement of 500
    // rows thus has 5,500 parameters, well under PostgreSQL's limit.
    std::size_t pending = 0;
    auto flush = [&] {
        // Nothing is pending for a record without fields, or when the number of rows is an exact
        // multiple of 500. An INSERT with nothing after VALUES would be a syntax error.
        if (pending == 0)
            return;
        std::string sql =
            "INSERT INTO fields (rec, key, idx, kind, k, vt, z, rcontainer, rtype, rzone, rcreated) VALUES ";
        // The eleven placeholders, the column list above and the eleven values appended by add()
        // must agree in number and order; a new column has to go into all three.
        for (std::size_t i = 0; i < pending; ++i)
            sql += i ? ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        connection.query(sql, values);
        values.clear();
        pending = 0;
    };
    // Queues one fields row. A list ["a", "b"] gives rows with idx 0 and 1, a plain value one row
    // with idx -1, which is the only kind the partial indexes cover. The zone column is filled for
    // references only and the text column for strings only; otherwise they stay null.
    auto add = [&](const std::string& key, std::int64_t index, const FieldValue& value) {
        SqlValue zone;
        if (const auto* reference = value.reference())
            zone = SqlValue(storage::zoneKey(reference->recordID.zoneID));
        SqlValue text;
        if (const auto* string = value.string())
            text = SqlValue(*string);
        values.insert(values.end(), {SqlValue(row), SqlValue(key), SqlValue(index),
                                     SqlValue(static_cast<std::int64_t>(storage::kindOf(value))),
                                     SqlValue(storage::orderKey(value)), std::move(text), std::move(zone),
                                     SqlValue(container_), SqlValue(next->recordType()), zoneKey, created});
        // A record with 1,201 rows is sent as 500, 500 and, from the last flush below, 201.
        if (++pending == kRowsPerInsert)
            flush();
    };
    for (const auto& [key, value] : next->fields()) {
        // An empty list adds no rows at all, so in a sort such a record counts as one without the
        // field, like any other record holding a list there.
        if (const auto* list = value.list()) {
            std::int64_t index = 0;
            for (const auto& element : *list)
                add(key, index++, element);
        } else {
            add(key, -1, value);
        }
    }
    flush();
    // These columns follow the same rule as the fill in kCategoryColumns: a popularity that is
    // missing or is a list becomes null. They are written on each save, since an update would
    // otherwise keep the category and popularity of the record before it.
    const FieldValue* popularity = next->valueForKey(storage::kPopularityKey);
    connection.query("UPDATE records SET category = ?, popularity = ? WHERE id = ?",
                     {storage::categoryColumn(*next),
                      popularity && !popularity->list() ? SqlValue(storage::orderKey(*popularity)) : SqlValue(),
                      SqlValue(row)});
    return next;
}

// The row is locked before the deletion rule is checked, so the record that was checked is the one
// deleted. Its fields rows go with it through ON DELETE CASCADE.
void PostgresRecordStore::remove(PostgresConnection& connection, const RecordID& id, const RecordID& user) {
    auto existing = load(connection, id, true);
    if (!existing)
        throw Error(Error::Code::unknownItem, "Record not found: " + id.description());
    storeRules::checkDeletion(*existing->record, user, true);
    connection.query("DELETE FROM records WHERE id = ?", {SqlValue(existing->row)});
}

// Makes one attempt at the whole request in one transaction. An Error refuses a single item and is
// noted in the result; a PostgresError passes through, the Transaction's destructor rolls back,
// and modify() decides whether to try again.
ModifyResult PostgresRecordStore::modifyOnce(PostgresConnection& connection, const ModifyRequest& request,
                                             const RecordID& user) {
    ModifyResult result;
    bool failed = false;
    Transaction transaction(connection);
    // Each item under a savepoint: a refused item leaves nothing behind. PostgreSQL's own
    // failures (a lost connection, a conflict to try again) end the whole transaction.
    auto item = [&](const std::function<void()>& write) -> ErrorPtr {
        // The savepoint name is used again for the next item, so it is released on both paths and
        // savepoints do not pile up over a long request.
        connection.execute("SAVEPOINT item");
        try {
            write();
            connection.execute("RELEASE SAVEPOINT item");
            return nullptr;
        } catch (const Error& error) {
            // After a failed statement PostgreSQL refuses further ones until this rollback. It
            // leaves the savepoint itself in place, which is why the release still follows.
            connection.execute("ROLLBACK TO SAVEPOINT item");
            connection.execute("RELEASE SAVEPOINT item");
            failed = true;
            return std::make_shared<const Error>(error);
        }
    };
    // Saves run before deletions, in the order given, and later items see what earlier ones wrote.
    // A record that is both saved and deleted in one request therefore ends up deleted.
    for (const auto& record : request.saves) {
        RecordPtr stored;
        auto error = item([&] { stored = save(connection, *record, request.policy, user); });
        result.saves.push_back({error ? nullptr : stored, error});
    }
    for (const auto& id : request.deletions)
        result.deletions.push_back(item([&] { remove(connection, id, user); }));
    // Without `atomically` the refused items are already undone by their savepoints, and the rest
    // is committed below. With it everything is undone, and items that had gone through must not
    // look saved: if the second of three saves is refused, it keeps its own error while the first
    // and third get batchRequestFailed and no record.
    if (failed && request.atomically) {
        transaction.rollback();
        auto batch =
            std::make_shared<const Error>(Error::Code::batchRequestFailed, "The batch request failed");
        for (auto& save : result.saves) {
            save.record = nullptr;
            if (!save.error)
                save.error = batch;
        }
        for (auto& deletion : result.deletions)
            if (!deletion)
                deletion = batch;
        return result;
    }
    // COMMIT can fail as well. Its error leaves before the result is returned, so no item is
    // reported as stored unless the commit went through.
    transaction.commit();
    return result;
}

ModifyResult PostgresRecordStore::modify(const ModifyRequest& request, const RecordID& user) {
    return guarded([&](PostgresConnection& connection) {
        // Each attempt builds its result from nothing, so the items of a failed attempt do not
        // linger. A lost connection is not tried again: it may have broken after COMMIT took
        // effect, and a second run would then apply the request twice.
        for (int attempt = 1;; ++attempt) {
            try {
                return modifyOnce(connection, request, user);
            } catch (const PostgresError& error) {
                // A serialisation failure or a record another server created first: the whole
                // request runs again (it then sees the other's write), a few times at most.
                if (!error.retryable() || error.connectionLost() || attempt >= kAttempts)
                    throw;
                // Waits 5 ms after the first attempt, 10 ms after the second and so on, giving the
                // competing transaction time to finish.
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
            }
        }
    });
}

QueryPage PostgresRecordStore::query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                                     int limit) {
    // The query is copied into shared ownership because the cursor of the page keeps it, possibly
    // long after the caller's own is gone. The null position asks for the first page.
    return run(std::make_shared<const Query>(query), zone, desiredKeys, limit, nullptr, PageOut{});
}

QueryPage PostgresRecordStore::queryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                          int limit) {
    // run() reads one remembered value per sort descriptor by its index, so a cursor with fewer
    // would be read past its end. The two writing variants below test the same.
    if (!position.query || position.lastSortValues.size() != position.query->sortDescriptors.size())
        throw Error(Error::Code::invalidArguments, "The query cursor is malformed");
    return run(position.query, position.zoneID, desiredKeys, limit, &position, PageOut{});
}

// Answers like query(), but the records go into `out` in page order and the returned page carries
// only the cursor, if there is one.
QueryPage PostgresRecordStore::writeQuery(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                                          int limit, foundation::JsonTextWriter& out,
                                          const wire::AssetCoding& assets) {
    return run(std::make_shared<const Query>(query), zone, desiredKeys, limit, nullptr, {&out, &assets});
}

QueryPage PostgresRecordStore::writeQueryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                               int limit, foundation::JsonTextWriter& out,
                                               const wire::AssetCoding& assets) {
    if (!position.query || position.lastSortValues.size() != position.query->sortDescriptors.size())
        throw Error(Error::Code::invalidArguments, "The query cursor is malformed");
    return run(position.query, position.zoneID, desiredKeys, limit, &position, {&out, &assets});
}

QueryPage PostgresRecordStore::writeCompactQuery(const Query& query, const ZoneID& zone,
                                                 const DesiredKeys& desiredKeys, int limit,
                                                 wire::CompactPageWriter& out, const wire::AssetCoding& assets) {
    // The JSON writer's place is left null and the compact writer takes the last one, which
    // addRecord() looks at first.
    return run(std::make_shared<const Query>(query), zone, desiredKeys, limit, nullptr, {nullptr, &assets, &out});
}

QueryPage PostgresRecordStore::writeCompactQueryAfter(const QueryCursor::State& position,
                                                      const DesiredKeys& desiredKeys, int limit,
                                                      wire::CompactPageWriter& out, const wire::AssetCoding& assets) {
    if (!position.query || position.lastSortValues.size() != position.query->sortDescriptors.size())
        throw Error(Error::Code::invalidArguments, "The query cursor is malformed");
    return run(position.query, position.zoneID, desiredKeys, limit, &position, {nullptr, &assets, &out});
}

// Checks the query and picks the plan. The choice is made anew for each page and the counts may
// have moved since the last, so plans that can serve the same query must agree on the order and on
// what a cursor holds; otherwise a page would skip or repeat records.
QueryPage PostgresRecordStore::run(std::shared_ptr<const Query> query, const ZoneID& zone,
                                   const DesiredKeys& desiredKeys, int limit,
                                   const QueryCursor::State* after, const PageOut& to) {
    // A cursor is taken from the last row handed out, at index count - 1. A limit of 0 would make
    // that -1.
    if (limit < 1)
        throw Error(Error::Code::invalidArguments, "The results limit must be at least 1");
    if (query->recordType.empty())
        throw Error(Error::Code::invalidArguments, "A query needs a record type");
    // These checks come before the first statement, so a refused query costs no database work.
    storeRules::requireFinite(query->predicate.root());
    for (const auto& sort : query->sortDescriptors)
        if (!storeRules::validSortKey(sort.key))
            throw Error(Error::Code::invalidArguments, "Cannot sort by \"" + sort.key + "\"");
    const auto& sorts = query->sortDescriptors;
    auto walk = CreationOrderWalk::plan(*query);
    // The walk is kept only if all its bounds are broad. reset() empties it, and the loop tests
    // that before it looks at the bounds again. A walk without bounds needs no counting.
    for (std::size_t bound = 0; walk && bound < walk->bounds.size(); ++bound) {
        // The count is given neither container nor zone. It only helps choose the cheaper plan and
        // has no say in which records match.
        SqlFragment count = walk->countStatement(bound, SqlDialect::postgres);
        auto counted = guarded(
            [&](PostgresConnection& connection) { return connection.query(count.sql, count.bindings); });
        if (counted.rows() == 0 || counted.integer(0, 0) < CreationOrderWalk::kBroadMatches)
            walk.reset(); // few matches: selecting and sorting them is cheaper
    }
    if (walk)
        return runWalk(*walk, std::move(query), zone, desiredKeys, limit, after, to);
    if (auto byCategory = CategoryPopularityWalk::plan(*query))
        return runCategoryWalk(*byCategory, std::move(query), zone, desiredKeys, limit, after, to);
    // Sorted by one field without a filter, or with a broad one: that field's index, checking the
    // filter per record; a narrow filter selects its few matches and sorts them.
    if (sorts.size() == 1 && Record::isValidFieldKey(sorts.front().key)) {
        // A query without a filter is broad by definition: the walk down the index takes the first
        // rows it meets.
        bool broad = query->predicate.root().kind == Predicate::Kind::alwaysTrue;
        if (!broad) {
            const auto bounds = CreationOrderWalk::boundingTerms(query->predicate);
            // A filter that offers no terms to count is taken as narrow and goes to the selecting
            // query below.
            broad = !bounds.empty();
            for (const auto* bound : bounds) {
                SqlFragment count = CreationOrderWalk::countRows(*bound, SqlDialect::postgres);
                auto counted = guarded(
                    [&](PostgresConnection& connection) { return connection.query(count.sql, count.bindings); });
                // One narrow term is enough to give up the walk: few records can pass the filter,
                // and the walk might read most of the index to find a page of them.
                if (counted.rows() == 0 || counted.integer(0, 0) < CreationOrderWalk::kBroadMatches) {
                    broad = false;
                    break;
                }
            }
        }
        if (broad)
            return runSortWalk(std::move(query), zone, desiredKeys, limit, after, to);
    }

    // The plan that serves any query. The inner SELECT names the sort expressions s0, s1 and so
    // on, and the outer one filters and orders by those names, which SQL does not allow in the
    // WHERE of the SELECT that defines them. Values are bound in the order their placeholders
    // appear in the text, so moving an append means moving its bind too.
    SqlFragment sql;
    sql.append("SELECT id, archive");
    for (std::size_t i = 0; i < sorts.size(); ++i)
        sql.append(", s" + std::to_string(i));
    sql.append(" FROM (SELECT r.id AS id, r.archive AS archive");
    std::vector<SortColumn> columns;
    // A sort column gives an expression for the select list and a join that belongs after FROM, so
    // the columns are kept for the second loop.
    for (std::size_t i = 0; i < sorts.size(); ++i) {
        columns.push_back(sortColumn(sorts[i], "j" + std::to_string(i), SqlDialect::postgres));
        sql.append(", " + columns.back().expression + " AS s" + std::to_string(i));
    }
    sql.append(" FROM records r");
    for (const auto& column : columns)
        sql.append(column.join);
    sql.append(" WHERE r.container = ");
    sql.bind(container_);
    sql.append(" AND r.type = ");
    sql.bind(query->recordType);
    sql.append(" AND r.zone = ");
    sql.bind(storage::zoneKey(zone));
    sql.append(" AND ");
    sql.append(compilePredicate(query->predicate, SqlDialect::postgres));
    sql.append(") AS q");
    if (after) {
        // Keyset continuation: rows strictly after the last one handed out, in sort order, with a
        // missing value before every value (as SQLite places it); the row number breaks ties.
        sql.append(" WHERE (FALSE");
        // One alternative per number of leading columns that equal the last row's. For s0
        // ascending and s1 descending after the values 5 and 7 at row 40: s0 > 5, or s0 = 5 and s1
        // < 7 or null, or s0 = 5 and s1 = 7 and id > 40. Without sorts only id > 40 remains.
        // Starting from FALSE and TRUE lets each term be added with a plain OR or AND.
        for (std::size_t i = 0; i <= sorts.size(); ++i) {
            sql.append(" OR (TRUE");
            for (std::size_t j = 0; j < i; ++j) {
                const SqlValue& last = after->lastSortValues[j];
                // In SQL nothing equals NULL, so a missing value needs IS NULL or the ties after
                // it would be lost.
                if (last.isNull()) {
                    sql.append(" AND s" + std::to_string(j) + " IS NULL");
                } else {
                    sql.append(" AND s" + std::to_string(j) + " = ");
                    sql.bind(last);
                }
            }
            if (i == sorts.size()) {
                sql.append(" AND id > ");
                sql.bind(after->lastRow);
            } else {
                std::string column = "s" + std::to_string(i);
                const SqlValue& last = after->lastSortValues[i];
                if (sorts[i].ascending) {
                    if (last.isNull()) {
                        // Missing values come first when ascending, so whatever has a value lies
                        // after the cursor. Other records without one are ties, left to the next
                        // alternatives.
                        sql.append(" AND " + column + " IS NOT NULL");
                    } else {
                        sql.append(" AND " + column + " > ");
                        sql.bind(last);
                    }
                } else if (last.isNull()) {
                    // Missing values come last when descending, so in this column nothing follows
                    // one; only the alternatives that compare ties can still match.
                    sql.append(" AND FALSE");
                } else {
                    // A comparison with a null column is not true, so the records without a value,
                    // which come after all others here, must be let in by name.
                    sql.append(" AND (" + column + " < ");
                    sql.bind(last);
                    sql.append(" OR " + column + " IS NULL)");
                }
            }
            sql.append(")");
        }
        sql.append(")");
    }
    sql.append(" ORDER BY ");
    // PostgreSQL's defaults are the other way round, nulls last ascending and first descending.
    // The order has to match the cursor conditions above.
    for (std::size_t i = 0; i < sorts.size(); ++i)
        sql.append("s" + std::to_string(i) +
                   (sorts[i].ascending ? " ASC NULLS FIRST, " : " DESC NULLS LAST, "));
    // The id is unique and ends the sort, so equal values have a fixed order from page to page.
    sql.append("id ASC LIMIT ");
    sql.bind(static_cast<std::int64_t>(limit + 1));

    auto rows =
        guarded([&](PostgresConnection& connection) { return connection.query(sql.sql, sql.bindings); });
    QueryPage page;
    const int count = std::min(rows.rows(), limit);
    for (int i = 0; i < count; ++i)
        addRecord(page, rows.bytes(i, 1), desiredKeys, to);
    if (rows.rows() > limit) {
        auto state = std::make_shared<QueryCursor::State>();
        // Only the pointer moves and the Query stays where it is, so `sorts`, which refers into
        // it, is still good for the loop below.
        state->query = std::move(query);
        state->zoneID = zone;
        // The first two columns are the id and the archive, so s0 is column 2, s1 column 3.
        for (std::size_t j = 0; j < sorts.size(); ++j)
            state->lastSortValues.push_back(rows.value(count - 1, static_cast<int>(j + 2)));
        state->lastRow = rows.integer(count - 1, 0);
        state->engine = this;
        page.cursor = QueryCursor(std::move(state));
    }
    return page;
}

// Runs one statement for each value the walk lists and merges their rows by creation date and row.
QueryPage PostgresRecordStore::runWalk(const CreationOrderWalk& walk, std::shared_ptr<const Query> query,
                                       const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                                       const QueryCursor::State* after, const PageOut& to) {
    struct Row {
        std::int64_t row;
        double created;
        std::vector<std::uint8_t> archive;
    };
    const CreationOrderWalk::Scope scope{SqlDialect::postgres, storage::zoneKey(zone), container_};
    std::vector<Row> rows;
    // A walk without a list of values still needs one pass.
    const std::size_t walks = std::max<std::size_t>(1, walk.values.size());
    guarded([&](PostgresConnection& connection) {
        // Each value is asked for limit + 1 rows, since the whole page may come from a single one.
        // With a limit of 10 and three values at most 33 rows are read, and 10 of them handed out.
        for (std::size_t value = 0; value < walks; ++value) {
            SqlFragment sql = walk.statement(*query, scope, value, after, limit + 1, true);
            auto result = connection.query(sql.sql, sql.bindings);
            for (int i = 0; i < result.rows(); ++i) {
                auto created = result.value(i, 1);
                rows.push_back(
                    {result.integer(i, 0),
                     std::holds_alternative<double>(created.value) ? std::get<double>(created.value) : 0.0,
                     result.bytes(i, 2)});
            }
        }
        return 0;
    });
    // The rows of a single statement already arrive in order; only rows of several need merging.
    if (walks > 1)
        std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            return walk.precedes(a.created, a.row, b.created, b.row);
        });
    QueryPage page;
    const int count = std::min(static_cast<int>(rows.size()), limit);
    for (int i = 0; i < count; ++i)
        addRecord(page, rows[static_cast<std::size_t>(i)].archive, desiredKeys, to);
    if (static_cast<int>(rows.size()) > limit) {
        auto state = std::make_shared<QueryCursor::State>();
        state->query = std::move(query);
        state->zoneID = zone;
        state->lastSortValues = {SqlValue(rows[static_cast<std::size_t>(count - 1)].created)};
        state->lastRow = rows[static_cast<std::size_t>(count - 1)].row;
        state->engine = this;
        page.cursor = QueryCursor(std::move(state));
    }
    return page;
}

QueryPage PostgresRecordStore::runCategoryWalk(const CategoryPopularityWalk& walk, std::shared_ptr<const Query> query,
                                               const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                                               const QueryCursor::State* after, const PageOut& to) {
    // Per category: the records with a popularity from the cursor's position on (an index range),
    // then those without one in row order, each part only when the one before ran short. The
    // categories' rows are merged in the same order (order keys compare bytewise, shorter first).
    const SqlFragment predicate = compilePerRecord(query->predicate, SqlDialect::postgres, walk.driver);
    const std::string zoneKey = storage::zoneKey(zone);
    // There are three cases: no pointer on a first page, a pointer to an order key while the
    // cursor is among records with a popularity, and a pointer to a null once it has passed them.
    const SqlValue* last = after ? &after->lastSortValues.front() : nullptr;
    using Row = SortedRow;
    std::vector<Row> rows;
    const auto want = static_cast<std::int64_t>(limit) + 1;
    guarded([&](PostgresConnection& connection) {
        for (const auto& category : walk.categories) {
            // Counted per category and not over the whole page, because the best rows may all lie
            // in the last category read.
            std::int64_t taken = 0;
            // Reads one part of a category and returns true when it ran short, that is, when the
            // next part is needed.
            auto part = [&](bool withValue) {
                SqlFragment sql;
                sql.append("SELECT r.id, r.popularity, r.archive FROM records r WHERE r.container = ");
                sql.bind(container_);
                sql.append(" AND r.type = ");
                sql.bind(query->recordType);
                sql.append(" AND r.zone = ");
                sql.bind(zoneKey);
                sql.append(" AND r.category = ");
                sql.bind(category);
                if (withValue && last) {
                    // The first bound is the index range; the second skips the ties handed out.
                    sql.append(" AND r.popularity <= ");
                    sql.bind(*last);
                    sql.append(" AND (r.popularity < ");
                    sql.bind(*last);
                    sql.append(" OR r.id > ");
                    sql.bind(after->lastRow);
                    sql.append(")");
                } else if (withValue) {
                    // Only a first page needs this condition: the bounds above already leave out
                    // null popularities, as no comparison with them is true.
                    sql.append(" AND r.popularity IS NOT NULL");
                } else {
                    sql.append(" AND r.popularity IS NULL");
                    // While the cursor is still on a popularity, none of the records without one
                    // has been handed out, so this part starts at its beginning.
                    if (last && last->isNull()) {
                        sql.append(" AND r.id > ");
                        sql.bind(after->lastRow);
                    }
                }
                sql.append(" AND ");
                sql.append(predicate);
                sql.append(" ORDER BY r.popularity DESC NULLS LAST, r.id ASC LIMIT ");
                // With a limit of 20 and 15 records that have a popularity, the second part is
                // asked for the 6 still wanted.
                sql.bind(want - taken);
                auto result = connection.query(sql.sql, sql.bindings);
                for (int i = 0; i < result.rows(); ++i) {
                    rows.push_back({result.integer(i, 0), result.value(i, 1), result.bytes(i, 2)});
                    ++taken;
                }
                return taken < want;
            };
            // A cursor on a null popularity has passed the records that have one, so the first
            // part is skipped. Otherwise the second part is read only if the first did not fill
            // the page.
            if (!(last && last->isNull()) && !part(true))
                continue;
            part(false);
        }
        return 0;
    });
    if (walk.categories.size() > 1)
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            // A null pointer stands for a record without a popularity.
            const auto* x = std::get_if<std::vector<std::uint8_t>>(&a.value.value);
            const auto* y = std::get_if<std::vector<std::uint8_t>>(&b.value.value);
            // Vectors of unsigned bytes compare as PostgreSQL compares BYTEA, so merging keeps the
            // order of the statements: {2} comes before {1, 9}, and {1, 9} before {1}.
            if (x && y && *x != *y)
                return *x > *y;
            if ((x == nullptr) != (y == nullptr))
                return x != nullptr; // records without a popularity last
            return a.row < b.row;
        });
    return pageOfSortedRows(rows, limit, std::move(query), zone, desiredKeys, this, to);
}

QueryPage PostgresRecordStore::runSortWalk(std::shared_ptr<const Query> query, const ZoneID& zone,
                                           const DesiredKeys& desiredKeys, int limit,
                                           const QueryCursor::State* after, const PageOut& to) {
    // The order is the selecting query's: the field's order key (a missing value before every
    // value ascending, after every value descending), then the row. Records holding the field come
    // from its index, the others in row order; the cursor's state is the same as that query's (the
    // last order key, or null, and the row), so either plan continues the other's pages.
    const SortDescriptor& sort = query->sortDescriptors.front();
    // For a filter that is always true the fragment stays empty, and the AND before it must be
    // left out as well.
    const bool filtered = query->predicate.root().kind != Predicate::Kind::alwaysTrue;
    const SqlFragment predicate =
        filtered ? compilePerRecord(query->predicate, SqlDialect::postgres) : SqlFragment();
    const std::string zoneKey = storage::zoneKey(zone);
    using Row = SortedRow;
    std::vector<Row> rows;
    const auto want = static_cast<std::size_t>(limit) + 1;
    // Adds a statement's rows to those already read and returns whether the page is still short.
    // Rows of the part without the field get a null value, which later tells the next page where
    // to go on.
    auto collect = [&](const SqlFragment& sql, bool withValue) {
        auto result =
            guarded([&](PostgresConnection& connection) { return connection.query(sql.sql, sql.bindings); });
        for (int i = 0; i < result.rows(); ++i)
            rows.push_back({result.integer(i, 0), withValue ? result.value(i, 1) : SqlValue(),
                            result.bytes(i, 2)});
        return rows.size() < want;
    };
    // The records holding the field, from `last` (an order key) and `lastRow` on.
    auto withValue = [&](const SqlValue* last, std::int64_t lastRow) {
        SqlFragment sql;
        // The condition idx = -1 leaves one row per record. It is written out rather than bound,
        // since PostgreSQL uses a partial index only where the statement is seen to imply the
        // index's condition.
        sql.append("SELECT d.rec, d.k, r.archive FROM fields d JOIN records r ON r.id = d.rec WHERE d.key = ");
        sql.bind(sort.key);
        sql.append(" AND d.idx = -1 AND d.rcontainer = ");
        sql.bind(container_);
        sql.append(" AND d.rtype = ");
        sql.bind(query->recordType);
        sql.append(" AND d.rzone = ");
        sql.bind(zoneKey);
        if (last) {
            // The first bound is the index range; the second skips the ties handed out.
            sql.append(sort.ascending ? " AND d.k >= " : " AND d.k <= ");
            sql.bind(*last);
            sql.append(sort.ascending ? " AND (d.k > " : " AND (d.k < ");
            sql.bind(*last);
            // Ties rise by row in both directions, so this comparison does not turn round with the
            // sort.
            sql.append(" OR d.rec > ");
            sql.bind(lastRow);
            sql.append(")");
        }
        if (filtered) {
            sql.append(" AND ");
            sql.append(predicate);
        }
        sql.append(sort.ascending ? " ORDER BY d.k ASC, d.rec ASC LIMIT " : " ORDER BY d.k DESC, d.rec ASC LIMIT ");
        // Asks only for what is missing. The number is at least 1, because a second part is run
        // only while the page is short.
        sql.bind(static_cast<std::int64_t>(want - rows.size()));
        return collect(sql, true);
    };
    // The records without the field (or with a list in it), in row order after `lastRow`.
    auto withoutValue = [&](std::int64_t lastRow) {
        SqlFragment sql;
        // The NULL fills the place of the order key, so the archive is column 2 in both statements
        // and collect() can read either.
        sql.append("SELECT r.id, NULL, r.archive FROM records r WHERE r.container = ");
        sql.bind(container_);
        sql.append(" AND r.type = ");
        sql.bind(query->recordType);
        sql.append(" AND r.zone = ");
        sql.bind(zoneKey);
        // Ids come from a BIGSERIAL and start at 1, so a lastRow of 0 means from the beginning.
        sql.append(" AND r.id > ");
        sql.bind(lastRow);
        sql.append(" AND NOT EXISTS (SELECT 1 FROM fields m WHERE m.rec = r.id AND m.key = ");
        sql.bind(sort.key);
        sql.append(" AND m.idx = -1)");
        if (filtered) {
            sql.append(" AND ");
            sql.append(predicate);
        }
        sql.append(" ORDER BY r.id ASC LIMIT ");
        sql.bind(static_cast<std::int64_t>(want - rows.size()));
        return collect(sql, false);
    };
    const SqlValue* last = after ? &after->lastSortValues.front() : nullptr;
    // True when the last page ended among the records without the field, whose remaining rows are
    // found by id alone.
    const bool inMissing = last && last->isNull();
    if (sort.ascending) {
        // Records without the field lead here. With a limit of 3 and two such records, the first
        // part gives 2 rows and the second is asked for 2 more: the page takes three, and the
        // fourth shows that a cursor is due.
        if (!after || inMissing) {
            if (withoutValue(after ? after->lastRow : 0))
                withValue(nullptr, 0);
        } else {
            // A cursor on a value has already passed the records without the field.
            withValue(last, after->lastRow);
        }
    } else if (!after || !inMissing) {
        // On a first page `last` is null and no bound is set. When the values run short, the
        // records without the field follow from their first one.
        if (withValue(last, after ? after->lastRow : 0))
            withoutValue(0);
    } else {
        // Only records without the field are left after this cursor, so nothing else is read.
        withoutValue(after->lastRow);
    }

    return pageOfSortedRows(rows, limit, std::move(query), zone, desiredKeys, this, to);
}

// Both functions hold a pointer to this store and query the database whenever they are called, so
// the coding must not be used after the store is gone.
wire::AssetCoding PostgresRecordStore::assetCoding() {
    // A stored record names an asset by its digest; the size is the assets row's.
    auto sizeOf = [this](const std::string& sha256) -> std::optional<std::uint64_t> {
        auto rows = guarded([&](PostgresConnection& connection) {
            return connection.query("SELECT size FROM assets WHERE container = ? AND sha256 = ?",
                                    {container_, sha256});
        });
        if (rows.rows() == 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(rows.integer(0, 0));
    };
    wire::AssetCoding coding;
    coding.encode = [sizeOf](const Asset& asset) {
        // The digest is the file name of the asset's URL, matching decode below, which makes an
        // asset whose path is the digest alone.
        auto sha256 = asset.fileURL.filename().string();
        // An asset without a row is written with size 0 and does not fail the whole answer.
        return Json{{"sha256", sha256}, {"size", sizeOf(sha256).value_or(0)}};
    };
    coding.decode = [sizeOf](const std::string& sha256, std::uint64_t size) {
        auto stored = sizeOf(sha256);
        // An asset has to be uploaded before a record can name it, and the size the client states
        // must be that of the stored one.
        if (!stored)
            throw Error(Error::Code::assetFileNotFound, "The asset " + sha256 + " was not uploaded");
        if (*stored != size)
            throw Error(Error::Code::invalidArguments, "The asset " + sha256 + " has another size");
        return Asset(std::filesystem::path(sha256));
    };
    return coding;
}

void PostgresRecordStore::putAsset(const std::string& sha256, std::string_view bytes) {
    guarded([&](PostgresConnection& connection) {
        // The asset row and its chunks commit together: a stored asset is whole or absent. A
        // second upload of the same content waits for the first and then stores nothing.
        Transaction transaction(connection);
        // The insert decides who stores the content: RETURNING gives a row to the upload that made
        // it and none on a conflict.
        auto made = connection.query("INSERT INTO assets (container, sha256, size) VALUES (?, ?, ?) ON "
                                     "CONFLICT DO NOTHING RETURNING size",
                                     {container_, sha256, SqlValue(static_cast<std::int64_t>(bytes.size()))});
        if (made.rows() == 1) {
            // Chunk n starts at n times kChunkBytes, which asset() relies on to find a byte.
            // Content of two and a half chunks gives n = 0, 1 and 2, the last one shorter. Empty
            // content gives an assets row and no chunks.
            for (std::size_t offset = 0, n = 0; offset < bytes.size();
                 offset += PostgresDatabase::kChunkBytes, ++n) {
                auto chunk = bytes.substr(offset, PostgresDatabase::kChunkBytes);
                connection.query("INSERT INTO asset_chunks (container, sha256, n, bytes) VALUES (?, ?, ?, ?)",
                                 {container_, sha256, SqlValue(static_cast<std::int64_t>(n)),
                                  SqlValue(std::vector<std::uint8_t>(chunk.begin(), chunk.end()))});
            }
        }
        transaction.commit();
        return 0;
    });
}

// Looks up only the size now; the bytes come through `read`. That function keeps its own copy of
// the digest but a pointer to this store, which must outlive it.
std::optional<StoredAsset> PostgresRecordStore::asset(const std::string& sha256) {
    auto rows = guarded([&](PostgresConnection& connection) {
        return connection.query("SELECT size FROM assets WHERE container = ? AND sha256 = ?",
                                {container_, sha256});
    });
    if (rows.rows() == 0)
        return std::nullopt;
    StoredAsset stored;
    stored.size = static_cast<std::uint64_t>(rows.integer(0, 0));
    // Streams chunk by chunk, each read as the HTTP layer asks for it.
    stored.read = [this, sha256](std::uint64_t offset, std::size_t length) {
        // A call returns bytes of one chunk only, so it may give fewer than asked for, and the
        // caller goes on from where they end. With a chunk size of C, offset C + 10 and length C
        // it reads chunk 1 from byte 10 and returns at most C - 10 bytes.
        const auto n = static_cast<std::int64_t>(offset / PostgresDatabase::kChunkBytes);
        auto chunk = guarded([&](PostgresConnection& connection) {
            return connection.query(
                "SELECT bytes FROM asset_chunks WHERE container = ? AND sha256 = ? AND n = ?",
                {container_, sha256, SqlValue(n)});
        });
        if (chunk.rows() == 0)
            return std::string();
        auto bytes = chunk.bytes(0, 0);
        auto start = static_cast<std::size_t>(offset % PostgresDatabase::kChunkBytes);
        // An offset at or past the end of a short last chunk gives an empty string, the same
        // answer as for a chunk that does not exist.
        if (start >= bytes.size())
            return std::string();
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                           bytes.begin() +
                               static_cast<std::ptrdiff_t>(std::min(bytes.size(), start + length)));
    };
    return stored;
}

} // namespace platform::cloud::server
