#include "Platform/cloud/LocalEngine.hpp"

#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/CreationOrderWalk.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/cloud/RecordArchiveReader.hpp"
#include "Platform/cloud/SqlPredicate.hpp"
#include "Platform/cloud/StoreRules.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/UUID.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::cloud {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> nextGeneration{1};

constexpr const char* kSchema = R"SQL(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
PRAGMA case_sensitive_like = ON;
CREATE TABLE IF NOT EXISTS records (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    zone TEXT NOT NULL,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    created REAL NOT NULL,
    modified REAL NOT NULL,
    tag INTEGER NOT NULL,
    creator TEXT NOT NULL,
    archive BLOB NOT NULL,
    UNIQUE (zone, name)
);
CREATE INDEX IF NOT EXISTS records_by_type ON records (type, zone, id);
CREATE TABLE IF NOT EXISTS fields (
    rec INTEGER NOT NULL REFERENCES records (id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    idx INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    v,
    z TEXT
);
CREATE INDEX IF NOT EXISTS fields_by_value ON fields (key, v, kind, idx, rec);
CREATE INDEX IF NOT EXISTS fields_by_record ON fields (rec, key, idx);
CREATE INDEX IF NOT EXISTS fields_by_sort ON fields (key, idx, v, rec);
)SQL";

// Schema version 2 (PRAGMA user_version): each scalar "fields" row carries its record's type,
// zone and creation date, so a query requiring a value walks that value's rows in creation order
// (see CreationOrderWalk), and the records have an index in creation order. One transaction: a
// file left by a process killed half-way is still at version 0 and migrates again.
constexpr int kSchemaVersion = LocalEngine::kSchemaVersion;
constexpr const char* kMigration = R"SQL(
ALTER TABLE fields ADD COLUMN rtype TEXT;
ALTER TABLE fields ADD COLUMN rzone TEXT;
ALTER TABLE fields ADD COLUMN rcreated REAL;
UPDATE fields SET rtype = r.type, rzone = r.zone, rcreated = r.created FROM records r WHERE r.id = fields.rec;
CREATE INDEX fields_by_match ON fields (key, v, kind, rtype, rzone, rcreated DESC, rec) WHERE idx = -1;
CREATE INDEX records_by_created ON records (type, zone, created DESC, id);
PRAGMA user_version = 2;
)SQL";

// Schema version 3: the records keep the catalog's category and popularity as columns of their
// own (see storage::kCategoryKey), filled from their "fields" rows, and an index orders one
// category's records by popularity (made by the fourth schema's migration, which follows in the
// same transaction). Run after the second schema's migration, in its transaction.
constexpr const char* kMigrationToThree = R"SQL(
ALTER TABLE records ADD COLUMN category;
ALTER TABLE records ADD COLUMN popularity;
UPDATE records SET
    category = (SELECT f.v FROM fields f INDEXED BY fields_by_record
                WHERE f.rec = records.id AND f.key = 'categoryIdentifier' AND f.idx = -1 AND f.kind = 1),
    popularity = (SELECT f.v FROM fields f INDEXED BY fields_by_record
                  WHERE f.rec = records.id AND f.key = 'popularityScore' AND f.idx = -1);
PRAGMA user_version = 3;
)SQL";

// Schema version 4: the two indexes one category's pages walk carry each record's archive, so a
// page is read from the index alone instead of looking up every record's row by its number. The
// archive is the index's last column: the row before it is unique, so it is never compared. It
// costs a copy of each archive per index (see the README's decisions).
constexpr const char* kMigrationToFour = R"SQL(
CREATE INDEX records_page_by_created ON records (type, zone, category, created DESC, id, archive);
DROP INDEX IF EXISTS records_by_popularity;
CREATE INDEX records_by_popularity ON records (type, zone, category, popularity DESC, id, archive);
PRAGMA user_version = 4;
)SQL";

// Schema version 5: each record keeps beside its archive the bytes a compact query page holds of
// it (what RecordArchiveReader::writeCompact writes of the archive with every field), so the
// record server's pages are copies of stored bytes rather than a transcoding of each archive;
// `appendStoredRecord` trims them to a page's desired keys. The column is null where the archive
// has no such form of its own (a record holding an asset, whose form names the asset's size at
// the time it is handed out, or one the fast reader leaves to the library): those pages
// transcode the archive as before. Two indexes carry the bytes for one category's pages, as the
// archives' indexes do. The trigger keeps a writer that does not know the column (an engine of an
// earlier schema) from leaving bytes of an older archive behind: an archive written without new
// bytes clears them. The column is filled between the two statements (fillCompactForms).
constexpr const char* kMigrationToFiveColumn = R"SQL(
ALTER TABLE records ADD COLUMN compact BLOB;
)SQL";
constexpr const char* kMigrationToFive = R"SQL(
CREATE INDEX records_compact_by_created ON records (type, zone, category, created DESC, id, compact);
CREATE INDEX records_compact_by_popularity ON records (type, zone, category, popularity DESC, id, compact);
CREATE TRIGGER records_compact_follows_archive AFTER UPDATE OF archive ON records
    WHEN NEW.compact IS NOT NULL AND NEW.compact IS OLD.compact
BEGIN
    UPDATE records SET compact = NULL WHERE id = NEW.id;
END;
PRAGMA user_version = 5;
)SQL";

// The compact page's bytes of a stored archive, with every field and its changed keys, or null
// where the archive is left to be transcoded on each page (see the fifth schema).
SqlValue compactForm(std::span<const std::uint8_t> archive) {
    std::string page;
    wire::CompactPageWriter writer(page);
    const std::size_t header = page.size();
    try {
        if (!RecordArchiveReader::writeCompact(archive, std::nullopt, writer, nullptr))
            return SqlValue();
    } catch (const std::exception&) {
        return SqlValue();
    }
    return SqlValue(std::vector<std::uint8_t>(page.begin() + static_cast<std::ptrdiff_t>(header), page.end()));
}

// Fills the fifth schema's column from every record's archive, a batch of rows at a time.
void fillCompactForms(SqliteConnection& connection) {
    constexpr std::int64_t kBatch = 2000;
    SqliteStatement read(connection, "SELECT id, archive FROM records WHERE id > ? ORDER BY id LIMIT ?");
    SqliteStatement write(connection, "UPDATE records SET compact = ? WHERE id = ?");
    std::vector<std::pair<std::int64_t, SqlValue>> batch;
    for (std::int64_t after = std::numeric_limits<std::int64_t>::min();;) {
        batch.clear();
        read.reset();
        read.bindAll({SqlValue(after), SqlValue(kBatch)});
        while (read.step())
            batch.emplace_back(read.columnInt(0), compactForm(read.columnBlobView(1)));
        for (auto& [row, form] : batch) {
            if (form.isNull())
                continue;
            write.reset();
            write.bindAll({std::move(form), SqlValue(row)});
            write.step();
        }
        if (static_cast<std::int64_t>(batch.size()) < kBatch)
            return;
        after = batch.back().first;
    }
}

int schemaVersion(SqliteConnection& connection) {
    SqliteStatement statement(connection, "PRAGMA user_version");
    statement.step();
    return static_cast<int>(statement.columnInt(0));
}

// Runs a statement group as one transaction, rolled back when it throws.
class Transaction {
public:
    explicit Transaction(SqliteConnection& connection) : connection_(connection) {
        connection_.execute("BEGIN IMMEDIATE");
    }
    ~Transaction() {
        if (!committed_) {
            try {
                connection_.execute("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void commit() {
        connection_.execute("COMMIT");
        committed_ = true;
    }

private:
    SqliteConnection& connection_;
    bool committed_ = false;
};

// Reads of one call under one snapshot: a page's statements (the sorted pass, then each record's
// archive) share one read transaction instead of taking and dropping the file's read lock per
// statement, and see the same state of the file.
class ReadTransaction {
public:
    // As prepared statements, which the connection keeps: a page's transaction then costs no
    // parsing.
    explicit ReadTransaction(SqliteConnection& connection) : connection_(connection) {
        SqliteStatement(connection_, "BEGIN").step();
    }
    ~ReadTransaction() {
        try {
            SqliteStatement(connection_, "COMMIT").step();
        } catch (...) {
        }
    }

private:
    SqliteConnection& connection_;
};

template <class Visit> void forEachAsset(const Record& record, Visit visit) {
    for (const auto& [key, value] : record.fields()) {
        if (const auto* asset = value.asset())
            visit(asset->fileURL);
        else if (const auto* list = value.list())
            for (const auto& element : *list)
                if (const auto* asset = element.asset())
                    visit(asset->fileURL);
    }
}

void removeFiles(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

// Copies `source` to a new file `target`, reporting the bytes written so far.
void copyReporting(const fs::path& source, const fs::path& target,
                   const std::function<void(std::uint64_t)>& copied, std::error_code& error) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error.assign(errno, std::generic_category());
        return;
    }
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        error.assign(errno, std::generic_category());
        ::close(in);
        return;
    }
    std::vector<char> buffer(1u << 20);
    while (!error) {
        auto count = ::read(in, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            error.assign(errno, std::generic_category());
        if (count <= 0)
            break;
        for (ssize_t done = 0; done < count && !error;) {
            auto written = ::write(out, buffer.data() + done, static_cast<std::size_t>(count - done));
            if (written < 0 && errno != EINTR)
                error.assign(errno, std::generic_category());
            done += written > 0 ? written : 0;
        }
        if (!error && copied)
            copied(static_cast<std::uint64_t>(count));
    }
    ::close(in);
    if (::close(out) != 0 && !error)
        error.assign(errno, std::generic_category());
}

bool isInside(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    auto parent = fs::weakly_canonical(file, error).parent_path();
    return !error && parent == fs::weakly_canonical(folder, error);
}

// The bytes of the assets a save stores (files outside the engine's asset folder).
std::uint64_t importedBytes(const Record& record, const fs::path& assetFolder) {
    std::uint64_t total = 0;
    forEachAsset(record, [&](const fs::path& file) {
        std::error_code error;
        auto size = fs::file_size(file, error);
        if (!error && !isInside(file, assetFolder))
            total += size;
    });
    return total;
}

std::string sortDirection(const SortDescriptor& descriptor) {
    return descriptor.ascending ? " ASC" : " DESC";
}

} // namespace

LocalEngine::LocalEngine(fs::path databaseFile, fs::path assetFolder, std::function<Date()> now,
                         fs::path fetchFolder)
    : assetFolder_(std::move(assetFolder)),
      fetchFolder_(fetchFolder.empty()
                       ? assetFolder_.parent_path() / (assetFolder_.stem().string() + ".fetched")
                       : std::move(fetchFolder)),
      now_(std::move(now)), generation_(nextGeneration++) {
    if (fs::create_directories(databaseFile.parent_path()))
        fs::permissions(databaseFile.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(assetFolder_);
    fs::permissions(assetFolder_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(fetchFolder_);
    fs::permissions(fetchFolder_, fs::perms::owner_all, fs::perm_options::replace);
    // Files a failed download or a forgetful caller left behind do not pile up.
    sweep(fetchFolder_);
    // Create the file private before SQLite opens it: its journal files take the file's mode.
    // Only a file that did not exist is opened here: closing a descriptor of a file that SQLite
    // holds open in this process would drop every POSIX lock the process has on it.
    SqliteConnection::createPrivate(databaseFile);
    connection_ = std::make_unique<SqliteConnection>(databaseFile.string());
    // Pages are read from the file's mapping rather than copied in by a read call each: a page of
    // results visits records all over the file, more than the page cache holds. The mapping
    // grows with the file up to this size (address space, not memory).
    connection_->execute("PRAGMA mmap_size = 1073741824");
    connection_->execute(kSchema);
    migrate();
}

void LocalEngine::migrate() {
    if (schemaVersion(*connection_) >= kSchemaVersion)
        return;
    // Another process opening the file at the same time waits for this transaction and then
    // finds the file migrated.
    Transaction transaction(*connection_);
    const int version = schemaVersion(*connection_);
    if (version >= kSchemaVersion)
        return;
    if (version != 0 && version != 2 && version != 3 && version != 4)
        throw Error(Error::Code::internalError, "The record store's schema version " +
                                                    std::to_string(version) + " is unknown to this engine");
    if (version == 0)
        connection_->execute(kMigration);
    if (version < 3)
        connection_->execute(kMigrationToThree);
    if (version < 4)
        connection_->execute(kMigrationToFour);
    connection_->execute(kMigrationToFiveColumn);
    fillCompactForms(*connection_);
    connection_->execute(kMigrationToFive);
    transaction.commit();
}

LocalEngine::~LocalEngine() = default;

void LocalEngine::observeStatements(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(mutex_);
    connection_->observeStatements(std::move(observer));
}

std::size_t LocalEngine::recordCount() {
    std::lock_guard lock(mutex_);
    SqliteStatement statement(*connection_, "SELECT COUNT(*) FROM records");
    statement.step();
    return static_cast<std::size_t>(statement.columnInt(0));
}

std::optional<LocalEngine::StoredRow> LocalEngine::loadLocked(const RecordID& id) {
    SqliteStatement statement(*connection_, "SELECT id, archive FROM records WHERE zone = ? AND name = ?");
    statement.bindAll({storage::zoneKey(id.zoneID), id.recordName});
    if (!statement.step())
        return std::nullopt;
    StoredRow row;
    row.row = statement.columnInt(0);
    row.record = RecordArchive::unarchive(Data(statement.columnBlob(1)));
    if (!row.record)
        throw Error(Error::Code::internalError, "stored record " + id.description() + " is unreadable");
    return row;
}

RecordPtr LocalEngine::applyDesiredKeys(RecordPtr record, const DesiredKeys& desiredKeys) {
    if (!desiredKeys)
        return record;
    auto trimmed = Record::make(record->recordType(), record->recordID());
    trimmed->setSystemFields(record->systemFields());
    for (const auto& key : *desiredKeys)
        if (const auto* value = record->valueForKey(key))
            trimmed->storeFetchedValue(key, *value);
    return trimmed;
}

RecordPtr LocalEngine::fetch(const RecordID& id, const DesiredKeys& desiredKeys) {
    RecordPtr record;
    {
        std::lock_guard lock(mutex_);
        auto row = loadLocked(id);
        if (!row)
            return nullptr;
        record = applyDesiredKeys(row->record, desiredKeys);
    }
    return handOut(record);
}

std::vector<fs::path> LocalEngine::importAssets(Record& record, std::vector<fs::path>& created,
                                                const StoredBytes& stored) {
    std::vector<fs::path> kept;
    auto import = [&](const Asset& asset) -> Asset {
        std::error_code error;
        if (isInside(asset.fileURL, assetFolder_) && fs::is_regular_file(asset.fileURL, error)) {
            kept.push_back(fs::weakly_canonical(asset.fileURL));
            return asset;
        }
        if (!fs::is_regular_file(asset.fileURL, error))
            throw Error(Error::Code::assetFileNotFound, "Asset file not found: " + asset.fileURL.string());
        // Stored once per content, named by its SHA-256, read-only: equal files share one copy.
        std::string digest;
        try {
            digest = foundation::Sha256::hashFile(asset.fileURL).hexString();
        } catch (const std::exception& failure) {
            throw Error(Error::Code::assetFileNotFound,
                        "Asset file could not be read: " + asset.fileURL.string() + ": " + failure.what());
        }
        fs::path target = assetFolder_ / digest;
        if (fs::exists(target, error)) {
            if (stored)
                stored(fs::file_size(target, error));
        } else {
            fs::path partial = assetFolder_ / ("." + digest + "." + foundation::UUID().uuidString());
            copyReporting(asset.fileURL, partial, stored, error);
            if (!error)
                fs::permissions(partial,
                                fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                                fs::perm_options::replace, error);
            if (!error)
                fs::rename(partial, target, error);
            if (error) {
                std::error_code ignored;
                fs::remove(partial, ignored);
                throw Error(Error::Code::assetFileNotFound,
                            "Asset file could not be copied: " + asset.fileURL.string() + ": " +
                                error.message());
            }
            created.push_back(target);
        }
        kept.push_back(fs::weakly_canonical(target));
        return Asset(target);
    };
    for (const auto& key : record.allKeys()) {
        const FieldValue* value = record.valueForKey(key);
        if (const auto* asset = value->asset()) {
            record.storeFetchedValue(key, FieldValue(import(*asset)));
        } else if (const auto* list = value->list()) {
            bool hasAsset = false;
            for (const auto& element : *list)
                hasAsset = hasAsset || element.asset();
            if (!hasAsset)
                continue;
            FieldValue::List imported;
            for (const auto& element : *list)
                imported.push_back(element.asset() ? FieldValue(import(*element.asset())) : element);
            record.storeFetchedValue(key, FieldValue(std::move(imported)));
        }
    }
    return kept;
}

void LocalEngine::writeFieldsLocked(std::int64_t row, const Record& record) {
    SqliteStatement remove(*connection_, "DELETE FROM fields WHERE rec = ?");
    remove.bind(1, SqlValue(row));
    remove.step();
    // The record's own columns as stored, so the rows' creation dates equal the record's exactly.
    SqliteStatement own(*connection_, "SELECT type, zone, created FROM records WHERE id = ?");
    own.bind(1, SqlValue(row));
    if (!own.step())
        throw Error(Error::Code::internalError, "A stored record vanished while it was written");
    const SqlValue type = own.column(0);
    const SqlValue zone = own.column(1);
    const SqlValue created = own.column(2);
    SqliteStatement insert(*connection_,
                           "INSERT INTO fields (rec, key, idx, kind, v, z, rtype, rzone, rcreated) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto add = [&](const std::string& key, std::int64_t index, const FieldValue& value) {
        insert.reset();
        SqlValue referenceZone;
        if (const auto* reference = value.reference())
            referenceZone = SqlValue(storage::zoneKey(reference->recordID.zoneID));
        insert.bindAll({SqlValue(row), SqlValue(key), SqlValue(index),
                        SqlValue(static_cast<std::int64_t>(storage::kindOf(value))),
                        storage::columnValue(value), referenceZone, type, zone, created});
        insert.step();
    };
    for (const auto& [key, value] : record.fields()) {
        if (const auto* list = value.list()) {
            std::int64_t index = 0;
            for (const auto& element : *list)
                add(key, index++, element);
        } else {
            add(key, -1, value);
        }
    }
    SqliteStatement columns(*connection_, "UPDATE records SET category = ?, popularity = ? WHERE id = ?");
    columns.bindAll({storage::categoryColumn(record), storage::popularityColumn(record), SqlValue(row)});
    columns.step();
}

RecordPtr LocalEngine::save(const Record& record, SavePolicy policy, const RecordID& user) {
    ModifyRequest request;
    request.saves = {record.copy()};
    request.policy = policy;
    auto result = modify(request, user);
    if (result.saves.front().error)
        throw *result.saves.front().error;
    return result.saves.front().record;
}

LocalEngine::ChangeMark LocalEngine::changeMark() {
    std::lock_guard lock(mutex_);
    return changeMarkLocked();
}

LocalEngine::ChangeMark LocalEngine::changeMarkLocked() {
    SqliteStatement version(*connection_, "PRAGMA data_version");
    ChangeMark mark;
    if (version.step())
        mark.otherChanges = version.columnInt(0);
    mark.ownChanges = sqlite3_total_changes64(connection_->handle());
    return mark;
}

void LocalEngine::setFullSynchronous() {
    std::lock_guard lock(mutex_);
    connection_->execute("PRAGMA synchronous = FULL");
}

std::optional<EngineAccount> LocalEngine::account(const OperationConfiguration&) {
    return std::nullopt; // the container's settings are the account
}

std::vector<RecordResult> LocalEngine::fetch(const std::vector<RecordID>& ids, const DesiredKeys& desiredKeys,
                                             const OperationConfiguration&, const RecordProgress&) {
    std::vector<RecordResult> results;
    results.reserve(ids.size());
    {
        std::lock_guard lock(mutex_);
        ReadTransaction snapshot(*connection_);
        for (const auto& id : ids) {
            auto row = loadLocked(id);
            results.push_back({row ? applyDesiredKeys(row->record, desiredKeys) : nullptr, nullptr});
        }
    }
    for (auto& result : results)
        if (result.record)
            result.record = handOut(result.record);
    return results;
}

ModifyResult LocalEngine::modify(const ModifyRequest& request, const RecordID& user,
                                 const OperationConfiguration&, const RecordProgress& progress) {
    ModifyResult result;
    result.saves.reserve(request.saves.size());
    result.deletions.reserve(request.deletions.size());
    std::vector<fs::path> createdAssets;
    std::vector<fs::path> staleAssets;
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        Transaction transaction(*connection_);
        // Each item runs under a savepoint of the one transaction: a refused item leaves nothing
        // behind, and an atomic request that saw a refusal rolls the whole transaction back.
        auto item = [&](const std::function<void(std::vector<fs::path>&, std::vector<fs::path>&)>& write)
            -> ErrorPtr {
            std::vector<fs::path> created;
            std::vector<fs::path> stale;
            connection_->execute("SAVEPOINT item");
            try {
                write(created, stale);
                connection_->execute("RELEASE item");
                createdAssets.insert(createdAssets.end(), created.begin(), created.end());
                staleAssets.insert(staleAssets.end(), stale.begin(), stale.end());
                return nullptr;
            } catch (const Error& error) {
                connection_->execute("ROLLBACK TO item");
                connection_->execute("RELEASE item");
                // Files it stored may be another item's content too: they go only if unreferenced.
                staleAssets.insert(staleAssets.end(), created.begin(), created.end());
                failed = true;
                return std::make_shared<const Error>(error);
            } catch (...) {
                removeFiles(created);
                removeFiles(createdAssets);
                throw;
            }
        };
        for (const auto& record : request.saves) {
            RecordPtr stored;
            // The record's share of the bytes its assets copy into the store.
            StoredBytes reportBytes;
            std::uint64_t total = progress ? importedBytes(*record, assetFolder_) : 0;
            std::uint64_t done = 0;
            if (total > 0)
                reportBytes = [&](std::uint64_t bytes) {
                    done += bytes;
                    progress(record->recordID(),
                             std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
                };
            auto error = item([&](auto& created, auto& stale) {
                stored = saveLocked(*record, request.policy, user, created, stale, reportBytes)->copy();
            });
            result.saves.push_back({error ? nullptr : stored, error});
        }
        for (const auto& id : request.deletions)
            result.deletions.push_back(item([&](auto&, auto& stale) { removeLocked(id, user, stale); }));

        if (failed && request.atomically) {
            // Nothing is written: the refused items keep their errors, the others fail with the batch.
            removeFiles(unreferencedLocked(createdAssets, true));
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
            return result; // the transaction rolls back
        }
        staleAssets = unreferencedLocked(staleAssets, false);
        try {
            transaction.commit();
        } catch (...) {
            removeFiles(createdAssets);
            throw;
        }
    }
    removeFiles(staleAssets);
    for (auto& save : result.saves)
        if (save.record)
            save.record = handOut(save.record);
    return result;
}

std::vector<fs::path> LocalEngine::unreferencedLocked(const std::vector<fs::path>& files, bool rolledBack) {
    std::set<fs::path> unique(files.begin(), files.end());
    if (rolledBack)
        return {unique.begin(), unique.end()};
    std::vector<fs::path> out;
    SqliteStatement used(*connection_, "SELECT 1 FROM fields WHERE kind = ? AND v = ? LIMIT 1");
    const auto kind = static_cast<std::int64_t>(storage::kindOf(FieldValue(Asset())));
    for (const auto& file : unique) {
        used.reset();
        used.bindAll({SqlValue(kind), storage::columnValue(FieldValue(Asset(file)))});
        if (!used.step())
            out.push_back(file);
    }
    return out;
}

RecordPtr LocalEngine::handOut(const RecordPtr& record) {
    // The caller gets files of its own (hard links of the stored files, copies across file
    // systems): moving or deleting one never removes the stored asset.
    auto link = [&](const Asset& asset) -> Asset {
        if (!isInside(asset.fileURL, assetFolder_))
            return asset;
        std::error_code error;
        fs::create_directories(fetchFolder_, error);
        fs::path target =
            fetchFolder_ / (foundation::UUID().uuidString() + "-" + asset.fileURL.filename().string());
        fs::create_hard_link(asset.fileURL, target, error);
        if (error) {
            error.clear();
            fs::copy_file(asset.fileURL, target, fs::copy_options::none, error);
        }
        if (error)
            throw Error(Error::Code::assetNotAvailable, "The asset " + asset.fileURL.filename().string() +
                                                            " cannot be handed out: " + error.message());
        // A fresh hand-out is not swept (the stored file shares the time; it does not matter there).
        fs::last_write_time(target, fs::file_time_type::clock::now(), error);
        return Asset(target);
    };
    bool hasAsset = false;
    forEachAsset(*record, [&](const fs::path&) { hasAsset = true; });
    if (!hasAsset || !handsOutAssets_)
        return record;
    auto out = record->copy();
    for (const auto& [key, value] : record->fields()) {
        if (const auto* asset = value.asset()) {
            out->storeFetchedValue(key, FieldValue(link(*asset)));
        } else if (const auto* list = value.list()) {
            FieldValue::List linked;
            bool changed = false;
            for (const auto& element : *list) {
                changed = changed || element.asset();
                linked.push_back(element.asset() ? FieldValue(link(*element.asset())) : element);
            }
            if (changed)
                out->storeFetchedValue(key, FieldValue(std::move(linked)));
        }
    }
    out->setChangedKeys({});
    return out;
}

void LocalEngine::sweep(const fs::path& folder) {
    std::error_code error;
    auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        auto status = it->symlink_status(statError);
        if (statError || !fs::is_regular_file(status))
            continue;
        if (it->last_write_time(statError) < cutoff && !statError)
            fs::remove(it->path(), statError);
    }
}

RecordPtr LocalEngine::saveLocked(const Record& record, SavePolicy policy, const RecordID& user,
                                  std::vector<fs::path>& createdAssets, std::vector<fs::path>& staleAssets,
                                  const StoredBytes& stored) {
    auto existing = loadLocked(record.recordID());
    RecordPtr next = storeRules::nextRecord(record, existing ? existing->record.get() : nullptr, policy, user,
                                            now_(), creatorOnlyWrites_);
    Date now = *next->modificationDate();
    std::int64_t tag = std::stoll(*next->recordChangeTag());
    auto kept = importAssets(*next, createdAssets, stored);
    if (existing) {
        std::set<fs::path> keep(kept.begin(), kept.end());
        forEachAsset(*existing->record, [&](const fs::path& file) {
            std::error_code error;
            auto canonical = fs::weakly_canonical(file, error);
            if (!keep.count(canonical) && isInside(file, assetFolder_))
                staleAssets.push_back(file);
        });
    }

    Data archive = RecordArchive::archive(*next);
    std::int64_t row = 0;
    if (existing) {
        SqliteStatement update(*connection_,
                               "UPDATE records SET modified = ?, tag = ?, archive = ?, compact = ? WHERE id = ?");
        update.bindAll({now.timeIntervalSinceReferenceDate(), SqlValue(tag), SqlValue(archive.bytes()),
                        compactForm(archive.bytes()), SqlValue(existing->row)});
        update.step();
        row = existing->row;
    } else {
        SqliteStatement insert(
            *connection_, "INSERT INTO records (zone, name, type, created, modified, tag, creator, archive, compact) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bindAll({storage::zoneKey(record.recordID().zoneID), record.recordID().recordName,
                        record.recordType(), now.timeIntervalSinceReferenceDate(),
                        now.timeIntervalSinceReferenceDate(), SqlValue(tag), user.recordName,
                        SqlValue(archive.bytes()), compactForm(archive.bytes())});
        insert.step();
        row = connection_->lastInsertRowID();
    }
    writeFieldsLocked(row, *next);
    return next;
}

void LocalEngine::removeLocked(const RecordID& id, const RecordID& user, std::vector<fs::path>& assets) {
    auto existing = loadLocked(id);
    if (!existing)
        throw Error(Error::Code::unknownItem, "Record not found: " + id.description());
    storeRules::checkDeletion(*existing->record, user, creatorOnlyWrites_);
    SqliteStatement statement(*connection_, "DELETE FROM records WHERE id = ?");
    statement.bind(1, SqlValue(existing->row));
    statement.step();
    forEachAsset(*existing->record, [&](const fs::path& file) {
        if (isInside(file, assetFolder_))
            assets.push_back(file);
    });
}

QueryPage LocalEngine::query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                             int limit) {
    return runQuery(std::make_shared<const Query>(query), zone, desiredKeys, limit, nullptr);
}

QueryPage LocalEngine::query(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int limit) {
    const auto& state = cursor.state();
    if (state.engine != this || state.engineGeneration != generation_ || !state.query)
        throw Error(Error::Code::invalidArguments, "The query cursor belongs to another database");
    return runQuery(state.query, state.zoneID, desiredKeys, limit, &state);
}

QueryPage LocalEngine::queryAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                  int limit) {
    if (!position.query || position.lastSortValues.size() != position.query->sortDescriptors.size())
        throw Error(Error::Code::invalidArguments, "The query cursor is malformed");
    return runQuery(position.query, position.zoneID, desiredKeys, limit, &position);
}

QueryPage LocalEngine::pageAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys, int limit,
                                 const PageText& text) {
    if (!position.query || position.lastSortValues.size() != position.query->sortDescriptors.size())
        throw Error(Error::Code::invalidArguments, "The query cursor is malformed");
    return runQuery(position.query, position.zoneID, desiredKeys, limit, &position, &text);
}

QueryPage LocalEngine::writePage(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                                 int limit, foundation::JsonTextWriter& out, const wire::AssetCoding& assets) {
    const PageText text{&out, nullptr, assets, nullptr};
    return runQuery(std::make_shared<const Query>(query), zone, desiredKeys, limit, nullptr, &text);
}

QueryPage LocalEngine::writePageAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                      int limit, foundation::JsonTextWriter& out, const wire::AssetCoding& assets) {
    return pageAfter(position, desiredKeys, limit, PageText{&out, nullptr, assets, nullptr});
}

QueryPage LocalEngine::writePage(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                                 int limit, wire::CompactPageWriter& out, const wire::AssetCoding& assets) {
    const PageText text{nullptr, &out, assets, nullptr};
    return runQuery(std::make_shared<const Query>(query), zone, desiredKeys, limit, nullptr, &text);
}

QueryPage LocalEngine::writePageAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                      int limit, wire::CompactPageWriter& out, const wire::AssetCoding& assets) {
    return pageAfter(position, desiredKeys, limit, PageText{nullptr, &out, assets, nullptr});
}

QueryPage LocalEngine::writePageAfter(const QueryCursor::State& position, const DesiredKeys& desiredKeys,
                                      int limit, wire::CompactPageWriter& out, const wire::AssetCoding& assets,
                                      ChangeMark& mark) {
    return pageAfter(position, desiredKeys, limit, PageText{nullptr, &out, assets, &mark});
}

QueryPage LocalEngine::query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                             int limit, const OperationConfiguration&) {
    return this->query(query, zone, desiredKeys, limit);
}

QueryPage LocalEngine::query(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int limit,
                             const OperationConfiguration&) {
    return this->query(cursor, desiredKeys, limit);
}

void LocalEngine::selectGeneral(const Query& query, const ZoneID& zone, int want,
                                const QueryCursor::State* after, const RowSink& take) {
    const auto& sorts = query.sortDescriptors;
    SqlFragment sql;
    sql.append("SELECT id");
    for (std::size_t i = 0; i < sorts.size(); ++i) {
        sql.append(", s");
        sql.append(std::to_string(i));
    }
    sql.append(" FROM (SELECT r.id AS id");
    std::vector<SortColumn> columns;
    for (std::size_t i = 0; i < sorts.size(); ++i) {
        columns.push_back(sortColumn(sorts[i], std::string("j").append(std::to_string(i))));
        sql.append(", " + columns.back().expression + " AS s" + std::to_string(i));
    }
    sql.append(" FROM records r");
    for (const auto& column : columns)
        sql.append(column.join);
    sql.append(" WHERE r.type = ");
    sql.bind(query.recordType);
    sql.append(" AND r.zone = ");
    sql.bind(storage::zoneKey(zone));
    sql.append(" AND ");
    sql.append(compilePredicate(query.predicate));
    sql.append(") AS q");

    if (after) {
        // Keyset continuation: rows strictly after the last one handed out, in sort order (a
        // missing value sorts before every value; the row number breaks ties).
        sql.append(" WHERE (0");
        for (std::size_t i = 0; i <= sorts.size(); ++i) {
            sql.append(" OR (1");
            for (std::size_t j = 0; j < i; ++j) {
                sql.append(" AND s");
                sql.append(std::to_string(j));
                sql.append(" IS ");
                sql.bind(after->lastSortValues[j]);
            }
            if (i == sorts.size()) {
                sql.append(" AND id > ");
                sql.bind(after->lastRow);
            } else {
                std::string column = "s";
                column.append(std::to_string(i));
                const SqlValue& last = after->lastSortValues[i];
                if (sorts[i].ascending) {
                    if (last.isNull()) {
                        sql.append(" AND " + column + " IS NOT NULL");
                    } else {
                        sql.append(" AND " + column + " > ");
                        sql.bind(last);
                    }
                } else {
                    if (last.isNull()) {
                        sql.append(" AND 0");
                    } else {
                        sql.append(" AND (" + column + " < ");
                        sql.bind(last);
                        sql.append(" OR " + column + " IS NULL)");
                    }
                }
            }
            sql.append(")");
        }
        sql.append(")");
    }
    sql.append(" ORDER BY ");
    for (std::size_t i = 0; i < sorts.size(); ++i) {
        sql.append("s");
        sql.append(std::to_string(i));
        sql.append(sortDirection(sorts[i]));
        sql.append(", ");
    }
    sql.append("id ASC LIMIT ");
    sql.bind(static_cast<std::int64_t>(want));

    SqliteStatement statement(*connection_, sql.sql);
    statement.bindAll(sql.bindings);
    while (statement.step()) {
        std::vector<SqlValue> values;
        for (std::size_t i = 0; i < sorts.size(); ++i)
            values.push_back(statement.column(static_cast<int>(i + 1)));
        if (!take(statement.columnInt(0), values, nullptr))
            return;
    }
}

void LocalEngine::selectBySingleField(const Query& query, const ZoneID& zone, int want,
                                      const QueryCursor::State* after, const RowSink& take) {
    // Records holding the sort field come in index order of (value, row); records without it
    // (a missing value sorts first) in row order. Each page reads only what it hands out.
    const SortDescriptor& sort = query.sortDescriptors.front();
    SqlFragment predicate = compilePerRecord(query.predicate, SqlDialect::sqlite);
    int taken = 0;
    auto withValue = [&](const SqlValue* lastValue, std::int64_t lastRow) {
        SqlFragment sql;
        sql.append("SELECT f.rec, f.v FROM fields f INDEXED BY fields_by_sort JOIN records r ON r.id = f.rec "
                   "WHERE f.key = ");
        sql.bind(sort.key);
        sql.append(" AND f.idx = -1 AND r.type = ");
        sql.bind(query.recordType);
        sql.append(" AND r.zone = ");
        sql.bind(storage::zoneKey(zone));
        sql.append(" AND ");
        sql.append(predicate);
        if (lastValue) {
            // The first bound is the index range, so a deep page starts at its position; the
            // second skips the ties handed out.
            sql.append(sort.ascending ? " AND f.v >= " : " AND f.v <= ");
            sql.bind(*lastValue);
            sql.append(sort.ascending ? " AND (f.v > " : " AND (f.v < ");
            sql.bind(*lastValue);
            sql.append(" OR f.rec > ");
            sql.bind(lastRow);
            sql.append(")");
        }
        sql.append(sort.ascending ? " ORDER BY f.v ASC, f.rec ASC LIMIT "
                                  : " ORDER BY f.v DESC, f.rec ASC LIMIT ");
        sql.bind(static_cast<std::int64_t>(want - taken));
        SqliteStatement statement(*connection_, sql.sql);
        statement.bindAll(sql.bindings);
        while (statement.step()) {
            ++taken;
            const SqlValue value = statement.column(1);
            if (!take(statement.columnInt(0), std::span<const SqlValue>(&value, 1), nullptr))
                return false;
        }
        return taken < want;
    };
    auto withoutValue = [&](std::int64_t lastRow) {
        SqlFragment sql;
        sql.append("SELECT r.id FROM records r WHERE r.type = ");
        sql.bind(query.recordType);
        sql.append(" AND r.zone = ");
        sql.bind(storage::zoneKey(zone));
        sql.append(" AND r.id > ");
        sql.bind(lastRow);
        sql.append(
            " AND NOT EXISTS (SELECT 1 FROM fields f INDEXED BY fields_by_record WHERE f.rec = r.id AND "
            "f.key = ");
        sql.bind(sort.key);
        sql.append(" AND f.idx = -1) AND ");
        sql.append(predicate);
        sql.append(" ORDER BY r.id LIMIT ");
        sql.bind(static_cast<std::int64_t>(want - taken));
        SqliteStatement statement(*connection_, sql.sql);
        statement.bindAll(sql.bindings);
        while (statement.step()) {
            ++taken;
            const SqlValue none;
            if (!take(statement.columnInt(0), std::span<const SqlValue>(&none, 1), nullptr))
                return false;
        }
        return taken < want;
    };
    const SqlValue* lastValue = after ? &after->lastSortValues.front() : nullptr;
    bool inMissing = lastValue && lastValue->isNull();
    if (sort.ascending) {
        if (!after || inMissing) {
            if (!withoutValue(after ? after->lastRow : 0))
                return;
            withValue(nullptr, 0);
        } else {
            withValue(lastValue, after->lastRow);
        }
    } else {
        if (!after || !inMissing) {
            if (!withValue(after ? lastValue : nullptr, after ? after->lastRow : 0))
                return;
            withoutValue(0);
        } else {
            withoutValue(after->lastRow);
        }
    }
}

void LocalEngine::selectByCategory(const CategoryPopularityWalk& walk, const Query& query, const ZoneID& zone, int want,
                                   const QueryCursor::State* after, const RowSink& take, bool compactForms) {
    // One category's records come in the index's order: popularity descending, records without
    // a popularity (a missing value sorts first, so last here) after them, ties by row. Each part
    // below is such a range of the index. One category's parts run one after the other, each only
    // when the one before it ran short; the parts of several categories are one statement, each
    // part at most `want` rows, merged by SQLite's own ordering of the values.
    const SqlFragment predicate = compilePerRecord(query.predicate, SqlDialect::sqlite, walk.driver);
    const SqlValue* last = after ? &after->lastSortValues.front() : nullptr;
    auto part = [&](const std::string& category, const SqlFragment& bound, std::int64_t limit, bool withArchive) {
        SqlFragment sql;
        if (withArchive && compactForms)
            sql.append("SELECT r.id AS id, r.popularity AS p, r.compact AS a FROM records r "
                       "INDEXED BY records_compact_by_popularity WHERE r.type = ");
        else
            sql.append(withArchive ? "SELECT r.id AS id, r.popularity AS p, r.archive AS a FROM records r "
                                     "INDEXED BY records_by_popularity WHERE r.type = "
                                   : "SELECT r.id AS id, r.popularity AS p FROM records r "
                                     "INDEXED BY records_by_popularity WHERE r.type = ");
        sql.bind(query.recordType);
        sql.append(" AND r.zone = ");
        sql.bind(storage::zoneKey(zone));
        sql.append(" AND r.category = ");
        sql.bind(category);
        sql.append(bound);
        sql.append(" AND ");
        sql.append(predicate);
        sql.append(" ORDER BY r.popularity DESC, r.id ASC LIMIT ");
        sql.bind(limit);
        return sql;
    };
    SqlFragment none;
    SqlFragment withoutPopularity;
    withoutPopularity.append(" AND r.popularity IS NULL");
    if (last && last->isNull()) {
        withoutPopularity.append(" AND r.id > ");
        withoutPopularity.bind(after->lastRow);
    }
    SqlFragment range;
    if (last && !last->isNull()) {
        // The first bound is the index range, so a deep page starts at its position; the second
        // skips the ties handed out.
        range.append(" AND r.popularity <= ");
        range.bind(*last);
        range.append(" AND (r.popularity < ");
        range.bind(*last);
        range.append(" OR r.id > ");
        range.bind(after->lastRow);
        range.append(")");
    }
    // The parts of one category in order: the whole index order on a first page; after a value,
    // the rest of the values, then the records without one; after those, the rest of them.
    std::vector<const SqlFragment*> bounds;
    if (!last)
        bounds = {&none};
    else if (!last->isNull())
        bounds = {&range, &withoutPopularity};
    else
        bounds = {&withoutPopularity};
    int taken = 0;
    auto run = [&](const SqlFragment& sql, bool withArchive) {
        SqliteStatement statement(*connection_, sql.sql);
        statement.bindAll(sql.bindings);
        while (statement.step()) {
            ++taken;
            std::span<const std::uint8_t> archive;
            if (withArchive)
                archive = statement.columnBlobView(2);
            const SqlValue value = statement.column(1);
            if (!take(statement.columnInt(0), std::span<const SqlValue>(&value, 1), withArchive ? &archive : nullptr))
                return false;
        }
        return taken < want;
    };
    if (walk.categories.size() == 1) {
        for (const auto* bound : bounds)
            if (!run(part(walk.categories.front(), *bound, want - taken, true), true))
                return;
        return;
    }
    SqlFragment merged;
    for (const auto& category : walk.categories)
        for (const auto* bound : bounds) {
            merged.append(merged.sql.empty() ? "SELECT id, p FROM (" : " UNION ALL SELECT id, p FROM (");
            merged.append(part(category, *bound, want, false));
            merged.append(")");
        }
    merged.append(" ORDER BY p DESC, id ASC LIMIT ");
    merged.bind(static_cast<std::int64_t>(want));
    run(merged, false);
}

void LocalEngine::selectByCreation(const CreationOrderWalk& walk, const Query& query, const ZoneID& zone,
                                   int want, const QueryCursor::State* after, const RowSink& take,
                                   bool compactForms) {
    struct Row {
        std::int64_t row;
        SqlValue created;
    };
    const CreationOrderWalk::Scope scope{SqlDialect::sqlite, storage::zoneKey(zone), std::nullopt};
    std::vector<Row> rows;
    const std::size_t walks = std::max<std::size_t>(1, walk.values.size());
    // One walk is the page itself, in order: its rows go to the sink as they are stepped to, each
    // with its archive (the row is at hand). Merged walks read more rows than they hand out, so
    // their archives are read afterwards.
    if (walks == 1) {
        SqlFragment sql = walk.statement(query, scope, 0, after, want, true, compactForms);
        SqliteStatement statement(*connection_, sql.sql);
        statement.bindAll(sql.bindings);
        while (statement.step()) {
            const SqlValue created = statement.column(1);
            const std::span<const std::uint8_t> archive = statement.columnBlobView(2);
            if (!take(statement.columnInt(0), std::span<const SqlValue>(&created, 1), &archive))
                return;
        }
        return;
    }
    for (std::size_t value = 0; value < walks; ++value) {
        SqlFragment sql = walk.statement(query, scope, value, after, want, false);
        SqliteStatement statement(*connection_, sql.sql);
        statement.bindAll(sql.bindings);
        while (statement.step())
            rows.push_back({statement.columnInt(0), statement.column(1)});
    }
    // Each walk is in order; merged, the first `want` rows are the page.
    auto number = [](const SqlValue& value) {
        if (const auto* real = std::get_if<double>(&value.value))
            return *real;
        if (const auto* integer = std::get_if<std::int64_t>(&value.value))
            return static_cast<double>(*integer);
        return 0.0;
    };
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        return walk.precedes(number(a.created), a.row, number(b.created), b.row);
    });
    for (auto& row : rows)
        if (!take(row.row, std::span<const SqlValue>(&row.created, 1), nullptr))
            return;
}

QueryPage LocalEngine::runQuery(std::shared_ptr<const Query> query, const ZoneID& zone,
                                const DesiredKeys& desiredKeys, int limit, const QueryCursor::State* after,
                                const PageText* text) {
    if (limit < 1)
        throw Error(Error::Code::invalidArguments, "The results limit must be at least 1");
    if (query->recordType.empty())
        throw Error(Error::Code::invalidArguments, "A query needs a record type");
    storeRules::requireFinite(query->predicate.root());
    for (const auto& sort : query->sortDescriptors)
        if (!storeRules::validSortKey(sort.key))
            throw Error(Error::Code::invalidArguments, "Cannot sort by \"" + sort.key + "\"");

    const auto& sorts = query->sortDescriptors;
    QueryPage page;
    std::lock_guard lock(mutex_);
    ReadTransaction snapshot(*connection_);
    // Inside the transaction, data_version is that of the snapshot the statements below read.
    if (text && text->mark)
        *text->mark = changeMarkLocked();
    // Written as a compact page, a record is copied from its stored compact form where it has one
    // (trimmed to the desired keys); the walks then hand over those forms rather than archives.
    // Assets handed out as files of their own make every record anew, as below.
    const bool compactForms = text && text->compact && !handsOutAssets_;
    // The sorted pass reads row numbers and sort values only; the page's archives come after.
    std::vector<std::int64_t> rows;
    std::vector<SqlValue> lastValues;
    // The archives handed over by the walk, one after another in one buffer (where each end is).
    std::vector<std::uint8_t> archiveBytes;
    std::vector<std::size_t> archiveEnds;
    bool allArchives = true;
    bool more = false;
    auto take = [&](std::int64_t row, std::span<const SqlValue> values, const std::span<const std::uint8_t>* archive) {
        if (static_cast<int>(rows.size()) == limit) {
            more = true;
            return false;
        }
        rows.push_back(row);
        lastValues.assign(values.begin(), values.end()); // in the room of the row before
        if (archive) {
            archiveBytes.insert(archiveBytes.end(), archive->begin(), archive->end());
            archiveEnds.push_back(archiveBytes.size());
        } else {
            allArchives = false;
        }
        return true;
    };
    // A query sorted by creation date walks a creation-order index (CreationOrderWalk); one sorted
    // by a field without a filter, or with a broad one, walks that field's index page by page;
    // any other selects its matches first and sorts them.
    bool unfiltered = query->predicate.root().kind == Predicate::Kind::alwaysTrue;
    // A filter is broad when each of its bounding terms matches many rows: walking the sort order
    // and checking each record then passes few records per record handed out.
    auto broad = [&](const std::vector<const Predicate::Node*>& bounds) {
        for (const auto* bound : bounds) {
            SqlFragment count = CreationOrderWalk::countRows(*bound, SqlDialect::sqlite);
            SqliteStatement statement(*connection_, count.sql);
            statement.bindAll(count.bindings);
            if (!statement.step() || statement.columnInt(0) < CreationOrderWalk::kBroadMatches)
                return false; // few matches: selecting and sorting them is cheaper
        }
        return !bounds.empty();
    };
    auto walk = CreationOrderWalk::plan(*query);
    if (walk && !walk->bounds.empty() && !broad(walk->bounds))
        walk.reset();
    auto byCategory = walk ? std::nullopt : CategoryPopularityWalk::plan(*query);
    if (byCategory)
        selectByCategory(*byCategory, *query, zone, limit + 1, after, take, compactForms);
    else if (walk)
        selectByCreation(*walk, *query, zone, limit + 1, after, take, compactForms);
    else if (sorts.size() == 1 && Record::isValidFieldKey(sorts.front().key) &&
             (unfiltered || broad(CreationOrderWalk::boundingTerms(query->predicate))))
        selectBySingleField(*query, zone, limit + 1, after, take);
    else
        selectGeneral(*query, zone, limit + 1, after, take);
    std::int64_t lastRow = rows.empty() ? 0 : rows.back();
    // Written as text, a record goes from its stored bytes to the answer without being made,
    // unless its assets are handed out as files of their own (the record is then made and linked).
    const bool direct = text && !handsOutAssets_;
    auto add = [&](std::span<const std::uint8_t> archive) {
        if (direct && (text->out ? RecordArchiveReader::write(archive, desiredKeys, *text->out, &text->assets)
                                 : RecordArchiveReader::writeCompact(archive, desiredKeys, *text->compact,
                                                                     &text->assets)))
            return;
        auto record = RecordArchive::unarchive(Data(archive.data(), archive.size()));
        if (!record)
            throw Error(Error::Code::internalError, "A stored record is unreadable");
        auto handed = handOut(applyDesiredKeys(std::move(record), desiredKeys));
        if (text && text->out)
            wire::writeRecord(*text->out, *handed, &text->assets);
        else if (text)
            text->compact->record(*handed, &text->assets);
        else
            page.records.push_back(std::move(handed));
    };
    // A record's stored compact form onto the page; false where it has none (or the bytes are not
    // one whole record) and its archive is to be written instead.
    auto copied = [&](std::span<const std::uint8_t> form) {
        return !form.empty() &&
               wire::appendStoredRecord(
                   *text->compact, std::string_view(reinterpret_cast<const char*>(form.data()), form.size()),
                   desiredKeys);
    };
    if (compactForms) {
        // The walk's bytes are compact forms; a record without one is written from its archive.
        std::optional<SqliteStatement> archiveOf;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::span<const std::uint8_t> form;
            if (allArchives) {
                form = std::span<const std::uint8_t>(archiveBytes).subspan(begin, archiveEnds[i] - begin);
                begin = archiveEnds[i];
            }
            if (allArchives && copied(form))
                continue;
            if (!archiveOf)
                archiveOf.emplace(*connection_, "SELECT archive, compact FROM records WHERE id = ?");
            archiveOf->reset();
            archiveOf->bind(1, SqlValue(rows[i]));
            if (archiveOf->step() && (allArchives || !copied(archiveOf->columnBlobView(1))))
                add(archiveOf->columnBlobView(0));
        }
    } else if (allArchives) {
        std::size_t begin = 0;
        for (const std::size_t end : archiveEnds) {
            add(std::span<const std::uint8_t>(archiveBytes).subspan(begin, end - begin));
            begin = end;
        }
    } else {
        SqliteStatement load(*connection_, "SELECT archive FROM records WHERE id = ?");
        for (auto row : rows) {
            load.reset();
            load.bind(1, SqlValue(row));
            if (load.step())
                add(load.columnBlobView(0));
        }
    }
    if (more) {
        auto state = std::make_shared<QueryCursor::State>();
        state->query = std::move(query);
        state->zoneID = zone;
        state->lastSortValues = std::move(lastValues);
        state->lastRow = lastRow;
        state->engine = this;
        state->engineGeneration = generation_;
        page.cursor = QueryCursor(std::move(state));
    }
    return page;
}

} // namespace platform::cloud
