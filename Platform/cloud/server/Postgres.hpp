#pragma once

#include "Platform/cloud/SqliteStatement.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace platform::cloud::server {

// A failure PostgreSQL reported: its SQLSTATE (empty when the connection itself failed), and
// whether the connection was lost (it is then made again before its next statement).
class PostgresError : public std::runtime_error {
public:
    PostgresError(const std::string& message, std::string sqlState, bool connectionLost)
        : std::runtime_error(message), sqlState_(std::move(sqlState)), connectionLost_(connectionLost) {}
    const std::string& sqlState() const { return sqlState_; }
    bool connectionLost() const { return connectionLost_; }
    // A serialisation failure, a deadlock or a unique key another transaction took first: the
    // transaction may be run again.
    bool retryable() const { return sqlState_ == "40001" || sqlState_ == "40P01" || sqlState_ == "23505"; }

private:
    std::string sqlState_;
    bool connectionLost_ = false;
};

// The rows of one statement, read in binary: int2/int4/int8, float8, text and bytea columns.
class PostgresResult {
public:
    explicit PostgresResult(pg_result* result) : result_(result, &clear) {}
    int rows() const;
    bool isNull(int row, int column) const;
    SqlValue value(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    std::string text(int row, int column) const;
    std::vector<std::uint8_t> bytes(int row, int column) const;

private:
    static void clear(pg_result* result);
    std::shared_ptr<pg_result> result_;
};

// One connection (each worker thread keeps its own). Every outside value is a parameter, sent in
// binary with its type: statements hold only fixed SQL and "?" placeholders.
class PostgresConnection {
public:
    explicit PostgresConnection(std::string connectionString);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // Runs fixed SQL without parameters (may hold several statements).
    void execute(const std::string& sql);
    PostgresResult query(const std::string& sql, const std::vector<SqlValue>& parameters = {});
    // Made again when the last statement found it lost.
    void reconnectIfLost();

private:
    [[noreturn]] void fail(pg_result* result, const std::string& what);
    std::string connectionString_;
    pg_conn* connection_ = nullptr;
    bool broken_ = false; // made again before the next statement
};

} // namespace platform::cloud::server
