/*
 * Runs SQL over one SQLite connection and reuses prepared statements between runs. A
 * SqliteStatement takes an idle compiled statement with the same text from its connection, or
 * prepares a new one, and its destructor hands it back, so the connection must outlive its
 * statements. In between, the caller binds parameters, steps to a row and reads that row's
 * columns. SQLite failures that are detected become std::runtime_error.
 */
#include "Platform/cloud/SqliteStatement.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::cloud {

// Leaves a regular file with mode 0600 at the path, whether made here or already there; existing
// contents are kept.
void SqliteConnection::createPrivate(const std::filesystem::path& file) {
    // O_EXCL makes the existence check and the creation one step, so EEXIST reliably separates an
    // existing file from a real failure.
    int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The umask can only remove bits from the mode given to open, so fchmod sets exactly 0600.
    if (descriptor >= 0) {
        ::fchmod(descriptor, 0600);
        ::close(descriptor);
        return;
    }
    if (errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
    struct stat status {};
    // lstat does not follow links, so a symbolic link fails the regular-file test below instead of
    // passing as its target.
    if (::lstat(file.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
    if (!S_ISREG(status.st_mode))
        throw std::system_error(EINVAL, std::generic_category(), file.string() + " is not a regular file");
    // The mask includes the setuid, setgid and sticky bits: 0644 or 04600 is changed, while an
    // exact 0600 skips the chmod.
    if ((status.st_mode & 07777) != 0600 && ::chmod(file.c_str(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make " + file.string() + " private");
}

namespace {

// The text is the connection's latest error, so call this before another SQLite call on it can
// replace the message.
[[noreturn]] void throwSqlite(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

} // namespace

SqliteConnection::SqliteConnection(const std::string& path) {
    // NOMUTEX leaves out SQLite's own locking, and the statement cache has none either: threads
    // must not use one connection at the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle that owns the message, so it is copied
        // before the close. The destructor does not run when a constructor throws.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open cloud database " + path + ": " + message);
    }
    // A locked database is retried for up to 5000 milliseconds before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
}

SqliteConnection::~SqliteConnection() {
    // sqlite3_close refuses to close while prepared statements remain, so the cached ones go
    // first.
    for (auto& [sql, statement] : cached_)
        sqlite3_finalize(statement);
    sqlite3_close(db_);
}

// Removes the entry it returns, so two live statements with the same text never share a cursor or
// bindings; the second prepares its own.
sqlite3_stmt* SqliteConnection::takeCached(const std::string& sql) {
    for (auto it = cached_.begin(); it != cached_.end(); ++it)
        if (it->first == sql) {
            sqlite3_stmt* statement = it->second;
            cached_.erase(it);
            return statement;
        }
    return nullptr;
}

void SqliteConnection::giveBack(std::string sql, sqlite3_stmt* statement) {
    // Reset, so that it holds no read transaction open, and unbound, so that it keeps no value.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // Entries leave on use and return at the back, so the front one is the longest unused and is
    // dropped when the cache is full.
    if (cached_.size() == kCachedStatements) {
        sqlite3_finalize(cached_.front().second);
        cached_.erase(cached_.begin());
    }
    cached_.emplace_back(std::move(sql), statement);
}

void SqliteConnection::execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error("SQL failed: " + text);
    }
}

std::int64_t SqliteConnection::lastInsertRowID() const {
    return sqlite3_last_insert_rowid(db_);
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, const std::string& sql)
    : connection_(connection), sql_(sql), statement_(connection.takeCached(sql)) {
    if (connection.observer_)
        connection.observer_(sql);
    if (statement_)
        return;
    // The persistent flag tells SQLite that the statement will be kept for long, as the cache
    // does.
    if (sqlite3_prepare_v3(connection.handle(), sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        throwSqlite(connection.handle(), "cannot prepare statement");
    }
}

SqliteStatement::~SqliteStatement() {
    if (statement_)
        connection_.giveBack(std::move(sql_), statement_);
}

// Indexes start at 1. SQLITE_TRANSIENT makes SQLite copy text and blobs, so the value may be
// destroyed before the step.
void SqliteStatement::bind(int index, const SqlValue& value) {
    int rc = SQLITE_OK;
    switch (value.value.index()) {
    case 0:
        rc = sqlite3_bind_null(statement_, index);
        break;
    case 1:
        rc = sqlite3_bind_int64(statement_, index, std::get<1>(value.value));
        break;
    case 2:
        rc = sqlite3_bind_double(statement_, index, std::get<2>(value.value));
        break;
    case 3: {
        const auto& text = std::get<3>(value.value);
        rc = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
        break;
    }
    case 4: {
        const auto& bytes = std::get<4>(value.value);
        // An empty vector's data() may be null, which SQLite would bind as NULL: an empty value
        // is a zero-length blob.
        static const std::uint8_t none = 0;
        rc = sqlite3_bind_blob(statement_, index, bytes.empty() ? &none : bytes.data(),
                               static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        throwSqlite(connection_.handle(), "cannot bind parameter");
}

void SqliteStatement::bindAll(const std::vector<SqlValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i + 1), values[i]);
}

// True means a row is ready for the column readers; false means the statement has finished.
bool SqliteStatement::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwSqlite(connection_.handle(), "statement failed");
}

// Parameters read as NULL afterwards, so bind them again before the next step.
void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(statement_);
}

// Chooses by the type stored in this row, not the column's declared type.
SqlValue SqliteStatement::column(int index) const {
    switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER:
        return SqlValue(static_cast<std::int64_t>(sqlite3_column_int64(statement_, index)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(statement_, index));
    case SQLITE_TEXT:
        return SqlValue(columnText(index));
    case SQLITE_BLOB:
        return SqlValue(columnBlob(index));
    default:
        return SqlValue();
    }
}

// SQLite converts other types here and NULL reads as 0; columnIsNull tells them apart.
std::int64_t SqliteStatement::columnInt(int index) const {
    return sqlite3_column_int64(statement_, index);
}
double SqliteStatement::columnDouble(int index) const {
    return sqlite3_column_double(statement_, index);
}

std::string SqliteStatement::columnText(int index) const {
    // The text call comes first because it may convert the value, and the size must be that of the
    // converted form. Using the size keeps embedded zero bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    int size = sqlite3_column_bytes(statement_, index);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// SQL NULL and a zero-length blob both come back empty.
std::vector<std::uint8_t> SqliteStatement::columnBlob(int index) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
    int size = sqlite3_column_bytes(statement_, index);
    return bytes ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>();
}

// Points into SQLite's memory without copying: use it before the next step, reset or conversion of
// the column, and before the statement is destroyed.
std::span<const std::uint8_t> SqliteStatement::columnBlobView(int index) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
    int size = sqlite3_column_bytes(statement_, index);
    return bytes ? std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(size)) : std::span<const std::uint8_t>();
}

bool SqliteStatement::columnIsNull(int index) const {
    return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

} // namespace platform::cloud
