#pragma once

#include "Platform/cloud/Wire.hpp"
#include "Platform/cloud/server/Accounts.hpp"
#include "Platform/cloud/server/CursorSeal.hpp"
#include "Platform/cloud/server/RecordStore.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cloud::server {

class PostgresDatabase;

struct ServiceSettings {
    // Holds the users, the cursor key and (without `postgres`) "<container>.sqlite" and
    // "<container>.assets/" per container.
    std::filesystem::path folder;
    // A PostgreSQL connection string: the records and assets of every container live there,
    // shared by every server given the same one. Empty: SQLite files in `folder`.
    std::string postgres;
    // A development server's user: requests without a token act for this user. Empty: every
    // write needs a token, and the token's user is the writer.
    std::string developmentUser;
    // Requests one token may make per minute (0: no budget); beyond it requestRateLimited (429).
    int requestsPerMinute = 0;
    wire::Limits limits;
    // The largest asset one request may upload.
    std::size_t maximumAssetBytes = 1024u * 1024 * 1024;
    // Seconds a cursor stays valid after it was handed out.
    double cursorLifetime = 24 * 3600;
    std::function<Date()> now = [] { return Date::now(); };
};

// One answer: HTTP status, JSON body and, for 503 and 429, the retry hint.
struct Answer {
    int status = 200;
    std::string body;
    std::optional<double> retryAfter;
};

// The record server's requests, independent of the HTTP library: "POST /v1/<container>/public/
// fetch|query|modify", "GET /v1/<container>/account" and "POST /v1/tokens" (an enrolment code
// for a token). `authorization` is the request's Authorization header ("Bearer <token>"): reads
// need none, writes need a valid one (or a development user), and a revoked or unknown token is
// refused with notAuthenticated at any request. Every failure is answered as
// {"error": <the Error's JSON>} under the status of its class; the service stays usable after
// any input. Thread-safe.
class Service {
public:
    explicit Service(ServiceSettings settings);

    Answer handle(std::string_view method, std::string_view path, std::string_view body,
                  std::string_view authorization = {});

    Accounts& accounts() { return accounts_; }

    // A stored asset ("GET /v1/<container>/assets/<sha256>", streamed by the HTTP layer with the
    // digest as its entity tag), or nullopt. Throws Error when the store fails.
    std::optional<StoredAsset> asset(std::string_view container, std::string_view sha256);

    // The answer that carries an error.
    static Answer errorAnswer(const Error& error);

    const ServiceSettings& settings() const { return settings_; }

private:
    RecordStore& engine(const std::string& container);
    Answer fetch(RecordStore& engine, const wire::Json& request);
    Answer query(const std::string& container, RecordStore& engine, const wire::Json& request);
    Answer modify(RecordStore& engine, const wire::Json& request, const std::optional<std::string>& user);
    Answer account(const std::optional<std::string>& user) const;
    Answer tokens(std::string_view body);
    Answer putAsset(RecordStore& engine, std::string_view sha256, std::string_view body,
                    const std::optional<std::string>& user);
    // The token's user; nullopt without a token. Throws notAuthenticated for a bad token and
    // requestRateLimited past the token's budget.
    std::optional<std::string> authenticate(std::string_view authorization);
    std::string sealCursor(const std::string& container, const QueryCursor::State& state);
    QueryCursor::State openCursor(const std::string& container, const std::string& sealed,
                                  RecordStore& engine);

    ServiceSettings settings_;
    std::shared_ptr<PostgresDatabase> postgres_; // with settings_.postgres
    CursorSeal seal_;
    Accounts accounts_;
    std::mutex mutex_; // guards engines_ and budgets_
    std::map<std::string, std::unique_ptr<RecordStore>> engines_;
    struct Budget {
        double windowStart = 0;
        int used = 0;
    };
    std::map<std::string, Budget> budgets_; // by user
};

} // namespace platform::cloud::server
