/*
 * Issues and checks user credentials over one of two backends: a SQLite connection guarded by a
 * mutex, or PostgreSQL when postgres_ is set. addUser stores a user with an enrolment code,
 * exchange swaps the code for a token, and userForToken maps the token to its user until revoke
 * deletes it. Codes and tokens appear in clear only in return values; the tables hold their
 * hashes, so a lookup hashes the presented text again. The methods test postgres_ first and return
 * from that branch, so connection_ is used only on the SQLite path.
 */
#include "Platform/cloud/server/Accounts.hpp"

#include "Platform/cloud/server/PostgresRecordStore.hpp"

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::cloud::server {

namespace {

// Run at each start on SQLite, hence IF NOT EXISTS. WAL lets readers go on while another process
// writes, FULL syncs each commit so that a used code stays used after a power loss, and the busy
// timeout waits up to 5000 ms for a lock before failing.
constexpr const char* kSchema = R"SQL(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = FULL;
PRAGMA busy_timeout = 5000;
CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, label TEXT NOT NULL, created REAL NOT NULL);
CREATE TABLE IF NOT EXISTS enrolments (hash BLOB PRIMARY KEY, user TEXT NOT NULL, expires REAL NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (hash BLOB PRIMARY KEY, user TEXT NOT NULL, created REAL NOT NULL);
)SQL";

foundation::Data randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // A failed call may leave the buffer as it was, here all zeros, so any result but 1 must throw
    // or the codes and tokens would be predictable.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes");
    return foundation::Data(std::move(bytes));
}

// The URL alphabet without padding: 32 bytes give 44 base64 characters, the last an "=", so a
// token has 43.
std::string base64url(const foundation::Data& data) {
    std::string text = data.base64EncodedString();
    for (auto& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// Without a salt the same secret gives the same bytes, which is what lets the hash be the primary
// key that exchange and userForToken look up.
SqlValue digest(std::string_view secret) {
    return SqlValue(foundation::Sha256::hash(secret).bytes());
}

} // namespace

Accounts::Accounts(const std::filesystem::path& folder, std::function<foundation::Date()> now)
    : now_(std::move(now)) {
    auto file = folder / kFileName;
    // Must come before the connection is opened, since SQLite would create a missing file itself
    // with its default permissions.
    SqliteConnection::createPrivate(file);
    connection_ = std::make_unique<SqliteConnection>(file.string());
    connection_->execute(kSchema);
}

// connection_ stays null and kSchema is not run, so the tables must exist in the database before
// the first call.
Accounts::Accounts(std::shared_ptr<PostgresDatabase> database, std::function<foundation::Date()> now)
    : now_(std::move(now)), postgres_(std::move(database)) {}

Accounts::~Accounts() = default;

Accounts::Enrolment Accounts::addUser(const std::string& label) {
    Enrolment enrolment;
    // The name is an underscore and 32 hex digits, independent of the label, so two users may have
    // the same label.
    enrolment.userRecordName = "_" + randomBytes(16).hexString();
    enrolment.code = randomBytes(16).hexString();
    if (postgres_) {
        answeringAsService([&] {
            auto& connection = postgres_->connection();
            // Both rows go in together, so a failure cannot leave a user without an enrolment
            // code.
            connection.execute("BEGIN");
            try {
                connection.query("INSERT INTO users (name, label, created) VALUES (?, ?, ?)",
                                 {enrolment.userRecordName, label, now_().timeIntervalSinceReferenceDate()});
                // "user" is a reserved word in PostgreSQL and must be quoted there; the SQLite
                // statements can use it bare.
                connection.query("INSERT INTO enrolments (hash, \"user\", expires) VALUES (?, ?, ?)",
                                 {digest(enrolment.code), enrolment.userRecordName,
                                  now_().timeIntervalSinceReferenceDate() + kEnrolmentSeconds});
                connection.execute("COMMIT");
            } catch (...) {
                connection.execute("ROLLBACK");
                throw;
            }
        });
        return enrolment;
    }
    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock at once. If another process holds it too long, the failure
    // comes here, outside the try, where there is no transaction to roll back.
    connection_->execute("BEGIN IMMEDIATE");
    try {
        SqliteStatement user(*connection_, "INSERT INTO users (name, label, created) VALUES (?, ?, ?)");
        user.bindAll({enrolment.userRecordName, label, now_().timeIntervalSinceReferenceDate()});
        user.step();
        SqliteStatement code(*connection_, "INSERT INTO enrolments (hash, user, expires) VALUES (?, ?, ?)");
        code.bindAll({digest(enrolment.code), enrolment.userRecordName,
                      now_().timeIntervalSinceReferenceDate() + kEnrolmentSeconds});
        code.step();
        connection_->execute("COMMIT");
    } catch (...) {
        connection_->execute("ROLLBACK");
        throw;
    }
    return enrolment;
}

std::optional<Accounts::Issued> Accounts::exchange(std::string_view code) {
    // Issued codes have 32 characters, so longer input up to 256 just finds no row, and anything
    // beyond that is refused before it is hashed.
    if (code.empty() || code.size() > 256)
        return std::nullopt;
    if (postgres_) {
        // Used up by its first exchange: the row is taken by the first of two servers.
        return answeringAsService([&]() -> std::optional<Issued> {
            auto& connection = postgres_->connection();
            connection.execute("BEGIN");
            try {
                // Deleting and reading in one statement leaves no gap between check and use: a
                // second transaction waits for the row lock and then gets no rows.
                auto found = connection.query(
                    "DELETE FROM enrolments WHERE hash = ? RETURNING \"user\", expires", {digest(code)});
                // The row count is tested first because value needs a row to read. The limit
                // itself still counts as valid: a code made at 1000 expires at 87400, so it works
                // at 87400 and is refused at 87401.
                if (found.rows() == 0 ||
                    now_().timeIntervalSinceReferenceDate() > std::get<double>(found.value(0, 1).value)) {
                    connection.execute("COMMIT"); // an expired code goes too
                    return std::nullopt;
                }
                // The token is stored in the transaction that deletes the code, so if the insert
                // fails the rollback brings the code back for another try.
                Issued issued{base64url(randomBytes(32)), found.text(0, 0)};
                connection.query(
                    "INSERT INTO tokens (hash, \"user\", created) VALUES (?, ?, ?)",
                    {digest(issued.token), issued.userRecordName, now_().timeIntervalSinceReferenceDate()});
                connection.execute("COMMIT");
                return issued;
            } catch (...) {
                connection.execute("ROLLBACK");
                throw;
            }
        });
    }
    std::lock_guard lock(mutex_);
    // The write lock is needed before the SELECT: it keeps another process from reading the same
    // code between this SELECT and the DELETE, which would give two tokens for one code.
    connection_->execute("BEGIN IMMEDIATE");
    try {
        SqliteStatement find(*connection_, "SELECT user, expires FROM enrolments WHERE hash = ?");
        find.bind(1, digest(code));
        if (!find.step()) {
            connection_->execute("ROLLBACK");
            return std::nullopt;
        }
        std::string user = find.columnText(0);
        double expires = find.columnDouble(1);
        // Deleted before the expiry is tested, so both outcomes below commit the removal.
        SqliteStatement used(*connection_, "DELETE FROM enrolments WHERE hash = ?");
        used.bind(1, digest(code));
        used.step();
        if (now_().timeIntervalSinceReferenceDate() > expires) {
            connection_->execute("COMMIT"); // an expired code goes too
            return std::nullopt;
        }
        Issued issued{base64url(randomBytes(32)), user};
        SqliteStatement token(*connection_, "INSERT INTO tokens (hash, user, created) VALUES (?, ?, ?)");
        token.bindAll({digest(issued.token), user, now_().timeIntervalSinceReferenceDate()});
        token.step();
        connection_->execute("COMMIT");
        return issued;
    } catch (...) {
        connection_->execute("ROLLBACK");
        throw;
    }
}

// The age of a token is not looked at: it works until its row is deleted.
std::optional<std::string> Accounts::userForToken(std::string_view token) {
    if (token.empty() || token.size() > 256)
        return std::nullopt;
    if (postgres_) {
        return answeringAsService([&]() -> std::optional<std::string> {
            auto found =
                postgres_->connection().query("SELECT \"user\" FROM tokens WHERE hash = ?", {digest(token)});
            if (found.rows() == 0)
                return std::nullopt;
            return found.text(0, 0);
        });
    }
    std::lock_guard lock(mutex_);
    SqliteStatement find(*connection_, "SELECT user FROM tokens WHERE hash = ?");
    find.bind(1, digest(token));
    if (!find.step())
        return std::nullopt;
    return find.columnText(0);
}

int Accounts::revoke(const std::string& userRecordName) {
    if (postgres_)
        return answeringAsService([&] {
            // RETURNING 1 gives one row for each deleted token, so the row count is the number
            // revoked; a user without tokens gives 0.
            return postgres_->connection()
                .query("DELETE FROM tokens WHERE \"user\" = ? RETURNING 1", {userRecordName})
                .rows();
        });
    std::lock_guard lock(mutex_);
    // Counted before the delete, while the rows are still there. COUNT(*) gives a row even when no
    // token matches, so the result of step needs no test.
    SqliteStatement count(*connection_, "SELECT COUNT(*) FROM tokens WHERE user = ?");
    count.bind(1, userRecordName);
    count.step();
    int revoked = static_cast<int>(count.columnInt(0));
    SqliteStatement remove(*connection_, "DELETE FROM tokens WHERE user = ?");
    remove.bind(1, userRecordName);
    remove.step();
    return revoked;
}

std::vector<Accounts::User> Accounts::users() {
    if (postgres_) {
        auto list = answeringAsService([&] {
            // The count is a subquery and not a join, so users without tokens are listed with 0.
            // Ordering by name as well keeps the order stable when two users were created at the
            // same moment.
            return postgres_->connection().query(
                "SELECT name, label, (SELECT COUNT(*) FROM tokens t WHERE t.\"user\" = u.name) FROM users u "
                "ORDER BY created, name");
        });
        std::vector<User> out;
        for (int i = 0; i < list.rows(); ++i)
            out.push_back({list.text(i, 0), list.text(i, 1), static_cast<int>(list.integer(i, 2))});
        return out;
    }
    std::lock_guard lock(mutex_);
    SqliteStatement list(*connection_,
                         "SELECT name, label, (SELECT COUNT(*) FROM tokens t WHERE t.user = u.name) "
                         "FROM users u ORDER BY created, name");
    std::vector<User> out;
    while (list.step())
        out.push_back({list.columnText(0), list.columnText(1), static_cast<int>(list.columnInt(2))});
    return out;
}

} // namespace platform::cloud::server
