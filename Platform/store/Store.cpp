/*
 * Opens or creates a store, brings its schema up to the model and hands out connections to it.
 * prepare() reads the version of an existing file first, without writing, and then refuses,
 * accepts or migrates the store; schema changes share one transaction with the new version number.
 * open() next works out the layout of each root table from the same column list that the tables
 * are made from. One anchor connection stays with the store, while connect() makes further ones.
 * Contexts are held weakly, and each save is passed on to the others.
 */
#include "Platform/store/Store.hpp"

#include "Platform/foundation/UUID.hpp"
#include "Platform/store/Context.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::store {

namespace fs = std::filesystem;

namespace {

Error posixError(int code, const std::string& path) {
    return Error(
        errors::kPOSIXDomain, code,
        {{errors::kLocalizedDescriptionKey, std::string(std::strerror(code))}, {errors::kFilePathKey, path}});
}

// A failure while opening: the platform's open error around the SQLite or POSIX cause. A file that
// SQLite does not take for a database, or finds malformed, is reported as a corrupt file.
Error openError(const Error& cause, const std::string& path) {
    std::map<std::string, UserInfoValue> info{{errors::kFilePathKey, path},
                                              {errors::kUnderlyingErrorKey, std::make_shared<Error>(cause)}};
    auto sqliteCode = cause.sqliteCode();
    if (sqliteCode)
        info[errors::kSQLiteErrorKey] = *sqliteCode;
    if (sqliteCode && (*sqliteCode == SQLITE_NOTADB || *sqliteCode == SQLITE_CORRUPT)) {
        info[errors::kLocalizedFailureReasonKey] =
            std::string("The file is not a valid store: ") + cause.localizedDescription();
        return Error::cocoa(errors::fileReadCorruptFile,
                            "The file \"" + fs::path(path).filename().string() +
                                "\" couldn't be opened because it isn't in the correct format.",
                            std::move(info));
    }
    // Other causes, such as the SQLITE_CANTOPEN that storedVersion throws, get the general open
    // error with the cause's own text as the reason.
    info[errors::kLocalizedFailureReasonKey] = cause.localizedDescription();
    return Error::cocoa(errors::persistentStoreOpen, "The persistent store couldn't be opened.",
                        std::move(info));
}

// SQLite gives a new database a user_version of 0, so 0 is read throughout as "no model has been
// written yet".
std::int64_t userVersion(SqlConnection& connection) {
    SqlStatement statement(connection, "PRAGMA user_version");
    return statement.step() ? statement.columnInt(0) : 0;
}

// Creates the folders that are missing (0700) and the file (0600), so SQLite never makes them
// with the process's default mode; the WAL and shared-memory files take the database's mode.
void createFile(const fs::path& file) {
    // Walks upwards from the file's folder and inserts at the front, so the outermost missing
    // folder is made first. For /a/b/c/x.db with only /a present the list is /a/b, /a/b/c. A
    // relative path ends the walk when the parent becomes empty.
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path folder = file.parent_path(); !folder.empty() && !fs::exists(folder, ec);
         folder = folder.parent_path())
        missing.insert(missing.begin(), folder);
    // EEXIST is accepted because another process may have made the folder since the walk above.
    for (const auto& folder : missing)
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw posixError(errno, folder.string());
    // O_EXCL makes creation and the test for existence one step. A file that appeared in the
    // meantime is left as it is, with its own mode, and counts as success.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return;
        throw posixError(errno, file.string());
    }
    ::close(fd);
}

// The model version of an existing file, read without writing anything: from the header when no
// write-ahead log is pending (so nothing, not even a companion file, is made for a store that is
// then refused), else through SQLite. A file that is not a database fails as SQLite would.
std::int64_t storedVersion(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error::sqlite(SQLITE_CANTOPEN,
                            std::string("unable to open database file: ") + std::strerror(errno));
    // The header of an SQLite database is its first 100 bytes, which hold the format's name at the
    // start and the user version further on.
    unsigned char header[100];
    ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    // An empty file is a valid, still unwritten database for SQLite, so it is treated as new.
    if (got == 0)
        return 0;
    // A file that is no database is refused before SQLite could touch its companions.
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0)
        throw Error::sqlite(SQLITE_NOTADB, "file is not a database");
    // A write-ahead log that is not empty may hold a newer first page than the file itself, so the
    // header could show an old version. Only SQLite can combine the two. When there is no log,
    // file_size sets `ec` and the header is used.
    std::error_code ec;
    auto walSize = fs::file_size(path + "-wal", ec);
    if (!ec && walSize > 0) {
        SqlConnection probe(path, SqlConnection::Mode::readOnly);
        return userVersion(probe);
    }
    return static_cast<std::int32_t>((std::uint32_t(header[60]) << 24) | (std::uint32_t(header[61]) << 16) |
                                     (std::uint32_t(header[62]) << 8) | std::uint32_t(header[63]));
}

bool tableExists(SqlConnection& connection, const std::string& table) {
    SqlStatement statement(connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    statement.bind(1, table);
    return statement.step();
}

std::map<std::string, std::string> columnsOf(SqlConnection& connection, const std::string& table) {
    std::map<std::string, std::string> columns;
    SqlStatement statement(connection, "SELECT name, type FROM pragma_table_info(?)");
    statement.bind(1, table);
    while (statement.step())
        columns[statement.columnText(0)] = statement.columnText(1);
    return columns;
}

// One column as both CREATE TABLE and ALTER TABLE write it. `definition` is either empty or starts
// with its own space, as it is joined directly to the type.
struct ColumnSpec {
    std::string name;
    std::string type;       // declared type
    std::string definition; // the rest after the type
};

// The columns of a root entity's table: every attribute and every foreign key of the entity and
// of its sub-entities.
std::vector<ColumnSpec> columnsFor(const ManagedObjectModel& model, const EntityDescription& root) {
    std::vector<ColumnSpec> columns;
    // Each entity's lists already include what it inherits, so the same name comes up again for
    // every sub-entity. The set keeps one column for each name.
    std::set<std::string> seen;
    for (const auto* entity : root.selfAndDescendants()) {
        for (const auto& a : entity->attributes) {
            if (!seen.insert(a.name).second)
                continue;
            std::string type = PersistentStore::columnType(a.type);
            // SQLite refuses to add a NOT NULL column without a default that is not NULL. With
            // this one, rows that exist already read 0 in a new scalar column.
            columns.push_back({a.name, type, a.isScalar() ? " NOT NULL DEFAULT 0" : ""});
        }
        for (const auto& r : entity->relationships) {
            // The storage test stands first so that a relationship kept elsewhere never enters its
            // column name in the set.
            if (r.storage != RelationshipDescription::Storage::foreignKey || !seen.insert(r.column).second)
                continue;
            // The key refers to the root's table because that is where the rows of sub-entities
            // live. The lookup relies on a finalized model, in which every destination is known.
            const auto* destination = model.entity(r.destination)->root;
            columns.push_back(
                {r.column, "INTEGER", " REFERENCES " + quoteIdentifier(destination->name) + "(Z_PK)"});
        }
    }
    return columns;
}

// Brings the schema up to the model by additive changes: missing tables, columns and link tables
// are created. A column whose declared type changed cannot be inferred: it needs a written step
// (`typeChangesAllowed`), else the migration fails.
void applyAdditiveChanges(SqlConnection& connection, const ManagedObjectModel& model,
                          bool typeChangesAllowed) {
    for (const auto& entity : model.entities()) {
        if (entity->parent)
            continue;
        auto columns = columnsFor(model, *entity);
        const std::string table = quoteIdentifier(entity->name);
        if (!tableExists(connection, entity->name)) {
            // AUTOINCREMENT keeps the key of a deleted row from being given to a later one, so an
            // old key cannot come to mean a different object.
            std::string sql =
                "CREATE TABLE " + table + " (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, Z_ENT TEXT NOT NULL";
            for (const auto& c : columns)
                sql += ", " + quoteIdentifier(c.name) + " " + c.type + c.definition;
            connection.execute(sql + ")");
            connection.execute("CREATE INDEX " + quoteIdentifier(entity->name + "_Z_ENT") + " ON " + table +
                               " (Z_ENT)");
        } else {
            // Columns the model no longer has are left in place. Types are compared as declared
            // text: integer64 to boolean passes, as both are INTEGER, but integer64 to doubleType
            // is INTEGER against REAL and needs a written step. When such changes are allowed, the
            // column is left untouched for the step to convert.
            auto existing = columnsOf(connection, entity->name);
            for (const auto& c : columns) {
                auto it = existing.find(c.name);
                if (it == existing.end())
                    connection.execute("ALTER TABLE " + table + " ADD COLUMN " + quoteIdentifier(c.name) +
                                       " " + c.type + c.definition);
                else if (it->second != c.type && !typeChangesAllowed)
                    throw Error::cocoa(
                        errors::inferredMappingModel,
                        "Can't find or automatically infer mapping model for migration",
                        {{errors::kLocalizedFailureReasonKey,
                          "The type of " + entity->name + "." + c.name + " changed from " + it->second +
                              " to " + c.type + "; that needs a written migration step."}});
            }
        }
        // Runs for new and existing tables alike, so a foreign key just added by ALTER TABLE gets
        // its index too. Looking for REFERENCES tells keys from integer attributes, which share
        // the type.
        for (const auto& c : columns)
            if (c.type == "INTEGER" && c.definition.find("REFERENCES") != std::string::npos)
                connection.execute("CREATE INDEX IF NOT EXISTS " +
                                   quoteIdentifier(entity->name + "_" + c.name) + " ON " + table + " (" +
                                   quoteIdentifier(c.name) + ")");
    }
    // Going through own relationships visits an inherited one just once, at the entity that
    // declares it. Both sides of a pair name the same table, so only the owner's side creates it.
    for (const auto& entity : model.entities())
        for (const auto& r : entity->ownRelationships) {
            const auto* full = entity->relationship(r.name);
            if (full->storage != RelationshipDescription::Storage::linkTable || !full->ownsLink)
                continue;
            const std::string link = quoteIdentifier(full->table);
            // The primary key admits a pair once and serves lookups by owner. Lookups by target
            // cannot use it, as `target` is its second column, hence the separate index.
            connection.execute("CREATE TABLE IF NOT EXISTS " + link +
                               " (owner INTEGER NOT NULL, target INTEGER NOT NULL, position INTEGER NOT NULL,"
                               " PRIMARY KEY (owner, target))");
            connection.execute("CREATE INDEX IF NOT EXISTS " + quoteIdentifier(full->table + "_target") +
                               " ON " + link + " (target)");
        }
}

} // namespace

// These strings are also what applyAdditiveChanges compares with the types in an existing file, so
// changing one makes the columns of existing stores look as if their type had changed. Dates are
// REAL because sqlValueOf writes them as seconds.
std::string PersistentStore::columnType(AttributeType type) {
    switch (type) {
    case AttributeType::string:
        return "TEXT";
    case AttributeType::integer64:
    case AttributeType::boolean:
        return "INTEGER";
    case AttributeType::doubleType:
    case AttributeType::date:
        return "REAL";
    case AttributeType::binaryData:
        return "BLOB";
    }
    return "BLOB";
}

std::shared_ptr<PersistentStore> PersistentStore::open(std::shared_ptr<const ManagedObjectModel> model,
                                                       const PersistentStoreDescription& description) {
    std::shared_ptr<PersistentStore> store(new PersistentStore());
    store->model_ = std::move(model);
    store->description_ = description;
    // Must be set before prepare(), which builds the name of an in-memory database from it. Each
    // open makes a new identifier, so two in-memory stores do not share data.
    store->identifier_ = foundation::UUID().uuidString();
    store->prepare();
    for (const auto& entity : store->model_->entities()) {
        if (entity->parent)
            continue;
        TableLayout layout;
        // `layout.index` counts from the first column after these two, so the column with index 0
        // is result column 2 of the select list.
        layout.selectList = "t.Z_PK, t.Z_ENT";
        for (const auto& column : columnsFor(*store->model_, *entity)) {
            layout.index[column.name] = static_cast<int>(layout.columns.size());
            layout.columns.push_back(column.name);
            layout.selectList += ", t." + quoteIdentifier(column.name);
        }
        store->layouts_[entity.get()] = std::move(layout);
    }
    // Gives each entity, for the attribute at position i, its place in the shared root table. If
    // the table has name, age, owner, size and a sub-entity's attributes are name, age, size, its
    // list is 0, 1, 3.
    for (const auto& entity : store->model_->entities()) {
        const auto& layout = store->layouts_.at(entity->root);
        auto& columns = store->attributeColumns_[entity.get()];
        for (const auto& attribute : entity->attributes)
            columns.push_back(layout.index.at(attribute.name));
    }
    return store;
}

void PersistentStore::prepare() {
    const auto& d = description_;
    if (d.type != PersistentStoreDescription::sqliteType &&
        d.type != PersistentStoreDescription::inMemoryType)
        throw Error::cocoa(errors::persistentStoreInvalidType, "Unknown store type \"" + d.type + "\".");
    if (!d.url && d.type == PersistentStoreDescription::sqliteType)
        throw Error::cocoa(errors::persistentStoreOpen, "The store description has no URL.");
    // An SQLite store at /dev/null counts as in memory too, and so never reaches the file checks
    // below.
    inMemory_ = d.type == PersistentStoreDescription::inMemoryType || !d.url || *d.url == "/dev/null";
    const std::string path = d.url ? d.url->string() : std::string("/dev/null");
    const auto version = model_->version();

    if (inMemory_) {
        // The memdb file system: one database in memory shared by every connection that names it,
        // with ordinary locking (a busy writer makes readers wait, as on disk).
        connectionPath_ = "file:/platform-store-" + identifier_ + "?vfs=memdb";
        // A shared memdb database vanishes when its last connection closes. The anchor keeps the
        // data alive while no context is connected.
        anchor_ = std::make_unique<SqlConnection>(connectionPath_, SqlConnection::Mode::readWrite);
        anchor_->execute("BEGIN IMMEDIATE");
        // The database is new and has no columns whose type could differ, so no type change needs
        // to be allowed.
        applyAdditiveChanges(*anchor_, *model_, false);
        anchor_->execute("PRAGMA user_version = " + std::to_string(version));
        anchor_->execute("COMMIT");
        return;
    }

    connectionPath_ = path;
    try {
        // The version is read without writing anything, so a store of a newer model stays as it is.
        std::error_code missing;
        bool exists = fs::exists(path, missing);
        // A missing file keeps version 0, the same as an empty one, and so takes the path of a new
        // store.
        std::int64_t found = 0;
        if (exists)
            found = storedVersion(path);
        if (found > version)
            throw Error::cocoa(
                errors::persistentStoreIncompatibleVersionHash,
                "The model used to open the store is incompatible with the one used to create the store.",
                {{errors::kLocalizedFailureReasonKey,
                  "The store was made by a newer version (model version " + std::to_string(found) +
                      ") than this one knows (model version " + std::to_string(version) + ")."},
                 {errors::kLocalizedRecoverySuggestionKey, "Use a newer version of the application."},
                 {errors::kStoreModelVersionKey, found},
                 {errors::kModelVersionKey, version},
                 {errors::kFilePathKey, path}});
        if (d.isReadOnly) {
            // A read-only connection can neither create nor migrate, so anything but an exact
            // match is refused. With the file at 2 and the model at 3, even automatic migration
            // does not help.
            if (!exists || found != version)
                throw Error::cocoa(errors::persistentStoreOpen,
                                   "A read-only store must exist at the model's version.",
                                   {{errors::kFilePathKey, path}});
            anchor_ = std::make_unique<SqlConnection>(path, SqlConnection::Mode::readOnly);
            return;
        }
        // Version 0 is left out because filling an empty store is no migration and needs no
        // permission.
        if (found != 0 && found < version && !d.shouldMigrateStoreAutomatically)
            throw Error::cocoa(
                errors::persistentStoreIncompatibleVersionHash,
                "The model used to open the store is incompatible with the one used to create the store.",
                {{errors::kStoreModelVersionKey, found}, {errors::kModelVersionKey, version}});
        if (!exists)
            createFile(path);
        anchor_ = std::make_unique<SqlConnection>(path, SqlConnection::Mode::readWrite);
        // The journal mode cannot be switched to WAL inside a transaction, so this precedes BEGIN.
        // It is recorded in the file, whereas `synchronous` belongs to the connection and is set
        // again in connect().
        anchor_->execute("PRAGMA journal_mode = WAL");
        anchor_->execute("PRAGMA synchronous = NORMAL");
        if (found == version)
            return;
        // Every step, written or inferred, in one transaction: a failure leaves the old store.
        anchor_->execute("BEGIN IMMEDIATE");
        try {
            // The version was read before the write lock was held, and another process may have
            // migrated the store since. BEGIN IMMEDIATE holds that lock, so from here on the
            // number cannot change.
            if (userVersion(*anchor_) != found)
                throw Error::cocoa(errors::migration, "The store changed while it was being migrated.");
            // Steps count when they start at or after the stored version and before the model's:
            // from 2 to 4, those from 2 and 3 do, those from 1 and 4 do not. One such step is
            // enough to allow type changes and to do without inference.
            bool written = false;
            for (const auto& step : model_->migrationSteps())
                if (found != 0 && step.fromVersion >= found && step.fromVersion < version)
                    written = true;
            if (found != 0 && !written && !d.shouldInferMappingModelAutomatically)
                throw Error::cocoa(errors::migrationMissingMappingModel,
                                   "Can't find mapping model for migration");
            applyAdditiveChanges(*anchor_, *model_, written);
            if (found != 0) {
                // The model is shared and const, so a copy is sorted. Steps then run by rising
                // version whatever order they were added in, and the stable sort keeps that order
                // among steps with the same `fromVersion`.
                auto steps = model_->migrationSteps();
                std::stable_sort(steps.begin(), steps.end(),
                                 [](const auto& a, const auto& b) { return a.fromVersion < b.fromVersion; });
                for (const auto& step : steps)
                    if (step.fromVersion >= found && step.fromVersion < version)
                        step.run(*anchor_);
            }
            anchor_->execute("PRAGMA user_version = " + std::to_string(version));
            anchor_->execute("COMMIT");
        } catch (const Error& error) {
            // The rollback comes first so that the old store is back before the error leaves. A
            // Cocoa error passes through as it is, while one of another domain, such as an SQLite
            // failure in a step, becomes the cause of a migration error, which the outer handler
            // then leaves alone.
            anchor_->execute("ROLLBACK");
            if (error.domain() == errors::kCocoaDomain)
                throw;
            throw Error::cocoa(errors::migration, "The store could not be migrated.",
                               {{errors::kUnderlyingErrorKey, std::make_shared<Error>(error)},
                                {errors::kLocalizedFailureReasonKey, error.localizedDescription()}});
        }
    } catch (const Error& error) {
        // Closes the connection, so a store that failed to open holds no file or lock.
        anchor_.reset();
        if (error.domain() == errors::kCocoaDomain)
            throw;
        throw openError(error, path);
    }
}

std::unique_ptr<SqlConnection> PersistentStore::connect() const {
    auto mode = description_.isReadOnly ? SqlConnection::Mode::readOnly : SqlConnection::Mode::readWrite;
    auto connection = std::make_unique<SqlConnection>(connectionPath_, mode);
    // Text comparisons are exact: LIKE (BEGINSWITH, CONTAINS) is case-sensitive, as the
    // predicates' operators without options are.
    connection->execute("PRAGMA case_sensitive_like = ON");
    // `synchronous` is not stored in the file, so each new connection must ask for it; the WAL
    // mode set by prepare() is.
    if (!inMemory_ && !description_.isReadOnly)
        connection->execute("PRAGMA synchronous = NORMAL");
    return connection;
}

void PersistentStore::addContext(const std::shared_ptr<ManagedObjectContext>& context) {
    std::lock_guard lock(mutex_);
    // Expired entries are dropped on each addition, which keeps the list from growing with
    // contexts that are long gone.
    std::erase_if(contexts_, [](const auto& weak) { return weak.expired(); });
    contexts_.push_back(context);
}

void PersistentStore::didSave(const ManagedObjectContext* source, const SaveChanges& changes) {
    std::vector<std::shared_ptr<ManagedObjectContext>> targets;
    {
        // The lock covers only the collecting. The contexts are called after it is released, so
        // one that calls addContext from storeDidSave does not deadlock, and the shared pointers
        // in `targets` keep them alive until then. The source is skipped because the changes are
        // its own.
        std::lock_guard lock(mutex_);
        for (const auto& weak : contexts_)
            if (auto context = weak.lock(); context && context.get() != source)
                targets.push_back(std::move(context));
    }
    for (const auto& context : targets)
        context->storeDidSave(changes);
}

} // namespace platform::store
