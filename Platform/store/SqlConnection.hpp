#pragma once

#include "Platform/store/Error.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::store {

// A value bound to, or read from, a statement.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// A piece of SQL and its parameters: the text holds only fixed SQL and "?" placeholders, every
// value from outside travels in `bindings`.
struct SqlFragment {
    std::string sql;
    std::vector<SqlValue> bindings;

    void append(const std::string& text) { sql += text; }
    void append(const SqlFragment& other) {
        sql += other.sql;
        bindings.insert(bindings.end(), other.bindings.begin(), other.bindings.end());
    }
    void bind(SqlValue value) {
        sql += "?";
        bindings.push_back(std::move(value));
    }
};

// "name" with embedded quotes doubled: names of the model's tables and columns.
std::string quoteIdentifier(const std::string& name);

class SqlStatement;

// One SQLite connection. Every failure throws an Error of the NSSQLiteErrorDomain with SQLite's
// result code and message. Used by one thread at a time (its context's queue).
class SqlConnection {
public:
    enum class Mode { readWrite, readOnly };
    // `path` may be an SQLite URI ("file:...?mode=memory&cache=shared").
    SqlConnection(const std::string& path, Mode mode);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    void execute(const std::string& sql);
    void execute(const SqlFragment& fragment);
    std::int64_t lastInsertRowID() const;
    sqlite3* handle() const { return db_; }

    // The error of the last failure with `context` as its description's start.
    [[noreturn]] void fail(int resultCode) const;

private:
    sqlite3* db_ = nullptr;
};

class SqlStatement {
public:
    SqlStatement(SqlConnection& connection, const std::string& sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    void bind(int index, const SqlValue& value); // 1-based
    void bindAll(const std::vector<SqlValue>& values);
    bool step(); // true while a row is available
    void reset();

    int columnCount() const;
    SqlValue column(int index) const;
    std::int64_t columnInt(int index) const;
    std::string columnText(int index) const;
    bool columnIsNull(int index) const;

private:
    SqlConnection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace platform::store
