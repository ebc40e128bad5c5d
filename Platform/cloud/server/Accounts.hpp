#pragma once

#include "Platform/cloud/SqliteStatement.hpp"
#include "Platform/foundation/Date.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cloud::server {

class PostgresDatabase;

// The record server's users and their tokens, in "<folder>/users.sqlite" (0600). A user has a
// stable random record name and a label. The administrator adds a user and gets a one-time
// enrolment code valid for a day; a client exchanges the code once for a token (32 random bytes).
// Codes and tokens are kept only as their SHA-256, so the store never holds one that works.
// Thread-safe; the file may be shared with the administrator's commands while the server runs.
// With PostgreSQL the same tables live in that database, shared by every server given it.
class Accounts {
public:
    static constexpr double kEnrolmentSeconds = 24 * 3600;
    // The users' database in the server's folder (with its "-wal" and "-shm" files).
    static constexpr const char* kFileName = "users.sqlite";

    explicit Accounts(
        const std::filesystem::path& folder,
        std::function<foundation::Date()> now = [] { return foundation::Date::now(); });
    explicit Accounts(
        std::shared_ptr<PostgresDatabase> database,
        std::function<foundation::Date()> now = [] { return foundation::Date::now(); });
    ~Accounts();

    struct Enrolment {
        std::string userRecordName;
        std::string code;
    };
    Enrolment addUser(const std::string& label);

    struct Issued {
        std::string token;
        std::string userRecordName;
    };
    // The token for a valid, unused code (the code is used up), or nullopt.
    std::optional<Issued> exchange(std::string_view code);
    // The user of a token that was issued and not revoked.
    std::optional<std::string> userForToken(std::string_view token);
    // Revokes every token of a user; how many there were.
    int revoke(const std::string& userRecordName);

    struct User {
        std::string recordName;
        std::string label;
        int tokens = 0;
    };
    std::vector<User> users();

private:
    std::function<foundation::Date()> now_;
    std::mutex mutex_;
    std::unique_ptr<SqliteConnection> connection_;
    std::shared_ptr<PostgresDatabase> postgres_; // instead of connection_
};

} // namespace platform::cloud::server
