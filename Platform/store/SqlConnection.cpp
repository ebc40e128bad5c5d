/*
 * Wraps an SQLite connection and its prepared statements so that handles are released by
 * destructors and failed opens, prepares, binds and steps become exceptions. A statement is
 * prepared on a connection, bound from index 1, stepped until it returns false and read column by
 * column in between. It keeps a reference to its connection for error messages, so the connection
 * must outlive it.
 */
#include "Platform/store/SqlConnection.hpp"

#include <sqlite3.h>

namespace platform::store {

// A name such as a"b comes out as "a""b", so a quote inside it cannot end the identifier early.
std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

SqlConnection::SqlConnection(const std::string& path, Mode mode) {
    // The create flag goes with read-write mode only, so opening a missing file read-only fails
    // instead of making an empty one.
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX |
                (mode == Mode::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can return a handle even when opening fails. The message must be copied before
        // the close, and the close must happen here because the destructor does not run when a
        // constructor throws.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error::sqlite(rc, message);
    }
    // Later failures carry extended codes, such as SQLITE_CONSTRAINT_UNIQUE in place of
    // SQLITE_CONSTRAINT. A locked database is retried for up to 10 seconds before SQLITE_BUSY is
    // reported.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 10000);
}

SqlConnection::~SqlConnection() {
    if (db_)
        sqlite3_close_v2(db_);
}

void SqlConnection::fail(int resultCode) const {
    throw Error::sqlite(resultCode, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(resultCode));
}

void SqlConnection::execute(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The text belongs to SQLite, so it is copied before being freed.
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error::sqlite(rc, text);
    }
}

void SqlConnection::execute(const SqlFragment& fragment) {
    // Preparing compiles only the first statement of the text, unlike the plain string overload,
    // which runs several separated by semicolons. Rows are stepped through and dropped.
    SqlStatement statement(*this, fragment.sql);
    statement.bindAll(fragment.bindings);
    while (statement.step()) {
    }
}

std::int64_t SqlConnection::lastInsertRowID() const {
    return sqlite3_last_insert_rowid(db_);
}

SqlStatement::SqlStatement(SqlConnection& connection, const std::string& sql) : connection_(connection) {
    int rc = sqlite3_prepare_v2(connection.handle(), sql.c_str(), static_cast<int>(sql.size()), &statement_,
                                nullptr);
    if (rc != SQLITE_OK)
        connection.fail(rc);
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(statement_);
}

void SqlStatement::bind(int index, const SqlValue& value) {
    // SQLITE_TRANSIENT makes SQLite copy text and bytes, so `value` may be gone before the step.
    // An empty vector may have a null data pointer, which would bind NULL; the zero-length blob
    // keeps empty bytes distinct from absent ones.
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value))
        rc = sqlite3_bind_null(statement_, index);
    else if (auto* number = std::get_if<std::int64_t>(&value))
        rc = sqlite3_bind_int64(statement_, index, *number);
    else if (auto* real = std::get_if<double>(&value))
        rc = sqlite3_bind_double(statement_, index, *real);
    else if (auto* text = std::get_if<std::string>(&value))
        rc = sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()),
                               SQLITE_TRANSIENT);
    else if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value))
        rc = bytes->empty() ? sqlite3_bind_zeroblob(statement_, index, 0)
                            : sqlite3_bind_blob(statement_, index, bytes->data(),
                                                static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        connection_.fail(rc);
}

void SqlStatement::bindAll(const std::vector<SqlValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i + 1), values[i]);
}

bool SqlStatement::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    connection_.fail(rc);
}

void SqlStatement::reset() {
    sqlite3_reset(statement_);
    // A reset alone keeps the old bindings; clearing them makes a parameter that is not bound
    // again NULL.
    sqlite3_clear_bindings(statement_);
}

int SqlStatement::columnCount() const {
    return sqlite3_column_count(statement_);
}

SqlValue SqlStatement::column(int index) const {
    switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement_, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement_, index);
    case SQLITE_TEXT:
        return columnText(index);
    case SQLITE_BLOB: {
        // SQLite returns a null pointer for an empty blob; with a length of 0 the range is empty
        // and so is the vector.
        auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
        return std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(statement_, index));
    }
    default:
        return std::monostate{};
    }
}

std::int64_t SqlStatement::columnInt(int index) const {
    return sqlite3_column_int64(statement_, index);
}

std::string SqlStatement::columnText(int index) const {
    // The text is fetched before its length, because fetching may convert the value and change its
    // size. The length keeps embedded zero bytes. NULL reads as an empty string, so columnIsNull
    // is needed to tell them apart.
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)))
                : std::string();
}

bool SqlStatement::columnIsNull(int index) const {
    return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

} // namespace platform::store
