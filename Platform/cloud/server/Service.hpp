#pragma once

#include "Platform/cloud/Wire.hpp"
#include "Platform/cloud/server/Accounts.hpp"
#include "Platform/cloud/server/CursorSeal.hpp"
#include "Platform/cloud/server/RecordStore.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace platform::cloud::server {

class PostgresDatabase;

// The system's own container, served by default.
inline constexpr const char* kSystemContainer = "iCloud.com.pelwarn.Marivolt";

struct ServiceSettings {
    // Holds the users, the cursor key and (without `postgres`) "<container>.sqlite" and
    // "<container>.assets/" per container.
    std::filesystem::path folder;
    // A PostgreSQL connection string: the records and assets of every container live there,
    // shared by every server given the same one. Empty: SQLite files in `folder`.
    std::string postgres;
    // The containers served even before they hold anything (their files are made by the first
    // signed-in write). Beyond these, only containers that already hold records are served.
    std::set<std::string> containers{kSystemContainer};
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

// One answer: HTTP status, body (JSON, or a query's compact page) and, for 503 and 429, the
// retry hint.
struct Answer {
    int status = 200;
    std::string body;
    std::optional<double> retryAfter;
    std::string_view contentType = "application/json";
};

// The record server's requests, independent of the HTTP library: "POST /v1/<container>/public/
// fetch|query|modify", "GET /v1/<container>/account" and "POST /v1/tokens" (an enrolment code
// for a token). `authorization` is the request's Authorization header ("Bearer <token>"): reads
// need none, writes need a valid one (or a development user), and a revoked or unknown token is
// refused with notAuthenticated at any request. `accept` is the request's Accept header: a query
// whose Accept lists wire::kCompactPageType is answered with the compact page, every other
// answer (and every error) is JSON. Every failure is answered as
// {"error": <the Error's JSON>} under the status of its class; the service stays usable after
// any input. Thread-safe.
class Service {
public:
    explicit Service(ServiceSettings settings);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    Answer handle(std::string_view method, std::string_view path, std::string_view body,
                  std::string_view authorization = {}, std::string_view accept = {});

    Accounts& accounts() { return accounts_; }

    // A stored asset ("GET /v1/<container>/assets/<sha256>", streamed by the HTTP layer with the
    // digest as its entity tag), or nullopt. Throws Error when the store fails.
    std::optional<StoredAsset> asset(std::string_view container, std::string_view sha256);

    // The answer that carries an error.
    static Answer errorAnswer(const Error& error);

    // Whether a request may go on to send its body, decided from its request line and headers
    // alone: nullopt, or the refusal to answer at once (and close the connection, the body
    // unread). `declaredLength` is the body's Content-Length; `hasCredentials` whether an
    // Authorization header came. A body over its route's limit is limitExceeded (asset uploads
    // `maximumAssetBytes`, every other request `limits.maximumBodyBytes`); an asset upload
    // without credentials on a server without a development user is notAuthenticated.
    std::optional<Answer> refusalBeforeBody(std::string_view method, std::string_view path,
                                            std::uint64_t declaredLength, bool hasCredentials) const;

    // Whether a container name stands for one of the server's own files ("users" would be
    // "users.sqlite", the accounts): such names are never containers.
    static bool isReservedName(std::string_view container);

    const ServiceSettings& settings() const { return settings_; }

    // How many of the cursors it sealed last the service keeps, to open them without reading
    // their text again.
    static constexpr std::size_t kIssuedCursorsKept = 64;

    // Compact pages made ahead (see query()): at most this many are kept, each for at most
    // kPageAheadLifetime seconds and kPageAheadBytes bytes.
    static constexpr std::size_t kPagesAheadKept = 4;
    static constexpr double kPageAheadLifetime = 30;
    static constexpr std::size_t kPageAheadBytes = 8u * 1024 * 1024;
    // How many answers were a page made ahead (for tests and benchmarks).
    std::uint64_t pagesAheadServed() const;
    // Waits until no page ahead is still being made (for tests).
    void awaitPagesAhead();

private:
    // The store of a container this server serves. For a read, a served container that holds
    // nothing yet is answered by an empty store and no file is made; `forWrite` (a signed-in
    // writer's request) opens, and so creates, its store. Throws badContainer for any other name.
    RecordStore& engine(const std::string& container, bool forWrite = false);
    bool holdsContainer(const std::string& container);
    std::string writerFor(const std::optional<std::string>& user, const char* what) const;
    Answer fetch(RecordStore& engine, const wire::Json& request);
    Answer query(const std::string& container, const wire::Json& request, bool compact);
    Answer modify(RecordStore& engine, const wire::Json& request, const std::optional<std::string>& user);
    Answer account(const std::optional<std::string>& user) const;
    Answer tokens(std::string_view body);
    Answer putAsset(RecordStore& engine, std::string_view sha256, std::string_view body,
                    const std::optional<std::string>& user);
    // The token's user; nullopt without a token. Throws notAuthenticated for a bad token and
    // requestRateLimited past the token's budget.
    std::optional<std::string> authenticate(std::string_view authorization);
    std::string sealCursor(const std::string& container, const QueryCursor::State& state);
    QueryCursor::State openCursor(const std::string& container, const std::string& sealed);

    // A cursor this server sealed, with what its payload says, so that the request paging on
    // with it is answered without checking the tag and reading the payload again.
    struct IssuedCursor {
        std::string sealed;
        std::string container;
        double issued = 0;
        QueryCursor::State state; // the query, zone, sort values and row, no engine
        std::string queryText;    // the query as the payload holds it
    };
    // The cursor issued as `sealed`, when it is one of the last kIssuedCursorsKept.
    std::optional<IssuedCursor> issuedCursor(const std::string& sealed);
    // The payload's text of a query that one of the issued cursors holds, or none.
    std::optional<std::string> issuedQueryText(const Query* query);

    // The compact page after a cursor just sealed, made on the service's worker while the client
    // reads the page that cursor ended, and handed out when the request paging on with that
    // cursor asks for it in the same form and the store has not changed since it was read.
    struct PageAhead;
    void makePageAhead(std::string sealed, const std::string& container, RecordStore& store,
                       const QueryCursor::State& position, const DesiredKeys& desired, int limit);
    std::shared_ptr<PageAhead> takePageAhead(const std::string& sealed, const std::string& container,
                                             RecordStore& store, const DesiredKeys& desired, int limit);
    void dropPagesAhead(const std::string& container);
    void runPagesAhead();

    ServiceSettings settings_;
    std::shared_ptr<PostgresDatabase> postgres_; // with settings_.postgres
    CursorSeal seal_;
    Accounts accounts_;
    std::mutex mutex_; // guards engines_ and budgets_
    std::map<std::string, std::unique_ptr<RecordStore>> engines_;
    std::unique_ptr<RecordStore> absent_; // reads of served containers that hold nothing yet
    struct Budget {
        double windowStart = 0;
        int used = 0;
    };
    std::map<std::string, Budget> budgets_; // by user
    // The last cursors sealed, oldest first (none kept with MARIVOLT_CLOUDD_OPEN_EVERY_CURSOR=1).
    bool keepsIssuedCursors_ = true;
    std::mutex issuedMutex_;
    std::deque<IssuedCursor> issued_;
    // Pages ahead, oldest first (none with MARIVOLT_CLOUDD_NO_PAGES_AHEAD=1), and their worker,
    // started with the first one.
    bool makesPagesAhead_ = true;
    mutable std::mutex aheadMutex_;
    std::condition_variable aheadChanged_;
    std::deque<std::shared_ptr<PageAhead>> ahead_;
    std::uint64_t aheadServed_ = 0;
    bool aheadStopping_ = false;
    std::thread aheadWorker_;
};

} // namespace platform::cloud::server
