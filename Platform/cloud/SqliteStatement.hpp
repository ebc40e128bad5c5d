#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::cloud {

// A value bound to, or read from, an SQL statement.
struct SqlValue {
    std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>> value;

    SqlValue() = default;
    SqlValue(std::int64_t number) : value(number) {}
    SqlValue(double number) : value(number) {}
    SqlValue(std::string text) : value(std::move(text)) {}
    SqlValue(std::vector<std::uint8_t> bytes) : value(std::move(bytes)) {}

    bool isNull() const { return value.index() == 0; }
};

// The engine's connection: one SQLite database file, opened with foreign keys on. Failures throw
// std::runtime_error with SQLite's message.
class SqliteConnection {
public:
    explicit SqliteConnection(const std::string& path);
    ~SqliteConnection();

    // Makes `file` an empty 0600 file when nothing stands there, before SQLite opens it (its
    // journal files take the file's mode); an existing file is left unopened and only made
    // private. Opening and closing a file that a connection of this process holds would drop
    // every POSIX lock the process has on it, so SQLite's locking would no longer hold against
    // other processes. Throws std::system_error (also for a link or anything but a file).
    static void createPrivate(const std::filesystem::path& file);
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void execute(const std::string& sql);
    sqlite3* handle() const { return db_; }
    std::int64_t lastInsertRowID() const;
    // Hears the text of each statement made on this connection (for tests of query plans).
    void observeStatements(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

private:
    friend class SqliteStatement;
    std::function<void(const std::string&)> observer_;

    // Statements done with, reset and unbound, by their text: the engine runs the same few
    // statements for every page, and preparing one costs as much as running it.
    static constexpr std::size_t kCachedStatements = 32;
    sqlite3_stmt* takeCached(const std::string& sql);
    void giveBack(std::string sql, sqlite3_stmt* statement);

    sqlite3* db_ = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> cached_;
};

// A prepared statement. Every outside value reaches SQLite through bind(), never through the text.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, const SqlValue& value);
    void bindAll(const std::vector<SqlValue>& values);
    // Steps once; true while a row is available.
    bool step();
    void reset();

    int columnCount() const;
    SqlValue column(int index) const;
    std::int64_t columnInt(int index) const;
    double columnDouble(int index) const;
    std::string columnText(int index) const;
    std::vector<std::uint8_t> columnBlob(int index) const;
    // The same bytes as SQLite holds them, valid until the statement steps, resets or ends.
    std::span<const std::uint8_t> columnBlobView(int index) const;
    bool columnIsNull(int index) const;

private:
    SqliteConnection& connection_;
    std::string sql_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace platform::cloud
