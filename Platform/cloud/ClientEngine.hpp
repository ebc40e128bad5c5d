#pragma once

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/net/URLSession.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::cloud {

// The client's sign-in with a record server: its token, kept in a private file (0600, in a 0700
// folder) and nowhere else: never in a log line, a URL or the defaults.
struct CloudCredentials {
    std::string server; // the server URL the token belongs to (it is sent to that server only)
    std::string token;
    std::string userRecordName;

    // "<configuration folder>/Marivolt/CloudToken.json".
    static std::filesystem::path defaultFile();
    // The credentials in `file`, or nullopt when there is none or it is unreadable.
    static std::optional<CloudCredentials> read(const std::filesystem::path& file);
    // Replaces the file at once (a private temporary file renamed over it).
    static void write(const std::filesystem::path& file, const CloudCredentials& credentials);
    // Exchanges a one-time enrolment code with the server for a token and keeps it in `file`.
    // Throws Error (notAuthenticated for a bad code, or a transport error).
    static CloudCredentials login(const std::string& server, const std::string& code,
                                  const std::filesystem::path& file,
                                  net::URLSessionConfiguration session = {});
    // Forgets the token; false when there was none.
    static bool logout(const std::filesystem::path& file);
};

// The engine of a database whose records a record server (marivolt-cloudd) holds: each call is
// one HTTP request with a JSON body under "/v1/<container>/". The server writes for its own
// signed-in user, so the `user` of modify() is not sent. A transport failure is
// networkUnavailable (3) when no connection could be made, else networkFailure (4), with the URL
// error's description under "NSUnderlyingError"; a time-out keeps "The request timed out.".
class ClientEngine : public Engine {
public:
    // `serverURL` is "https://host[:port]" or, on a loopback address only, "http://...". Any other
    // URL leaves the engine refusing every request with badContainer (5) before a byte is sent.
    // `tokenFile` holds the credentials sent with each request (see CloudCredentials).
    // Downloaded assets are handed out as files of `fetchFolder` (verified against their size and
    // digest first), swept of day-old files when the engine is made.
    ClientEngine(const std::string& serverURL, std::string containerIdentifier,
                 net::URLSessionConfiguration session = {}, std::filesystem::path tokenFile = {},
                 std::filesystem::path fetchFolder = {});
    ~ClientEngine() override;
    ClientEngine(const ClientEngine&) = delete;
    ClientEngine& operator=(const ClientEngine&) = delete;

    // Whether query pages are asked for in the compact form (wire::kCompactPageType) rather than
    // JSON; on by default. Either way the records are the same.
    void setCompactPages(bool compact) { compactPages_ = compact; }

    // Read-ahead of a query paged on with its cursor: when a request that carried a cursor gets a
    // page with a cursor of its own, the next page is asked for at once on the engine's worker
    // thread, and a request for exactly that cursor (the same desired keys, limit and time-outs)
    // takes its answer, waiting for it while it is still under way. At most one page ahead per
    // query; a page read ahead holds only its answer's bytes, which are read into records by the
    // request that takes them (so its errors are that request's, as if it had been sent then). It
    // is dropped unclaimed after readAheadLifetime, by a new query, by another request for its
    // cursor, and by any write (save or deletion) through a client engine of this process. On by
    // default; MARIVOLT_CLOUD_NO_READ_AHEAD=1 in the environment turns it off for every engine
    // made afterwards.
    void setReadAhead(bool on);
    bool readsAhead() const { return readAhead_; }
    static constexpr std::chrono::milliseconds kReadAheadLifetime{2000};
    // For tests: a shorter lifetime of unclaimed pages.
    void setReadAheadLifetime(std::chrono::milliseconds lifetime);
    // The pages read ahead that are held now (under way or answered), or only the answered ones.
    std::size_t readAheadsHeld(bool answeredOnly = false);
    // What became of the requests that carried a cursor while read-ahead was on, since the engine
    // was made: each is counted once, by how it was answered.
    struct ReadAheadCounts {
        std::uint64_t claimed = 0; // took the page read ahead for its cursor (answered or under way)
        std::uint64_t waited = 0; // of those, the ones that found it still under way
        std::uint64_t notHeld = 0; // found no page read ahead for its cursor
        std::uint64_t notBegun = 0; // found it, but not yet begun by the worker
        std::uint64_t otherRequest = 0; // found it asked for with other desired keys, limit or time-outs
        std::uint64_t written = 0; // found it, but a write came since it was asked for
        bool operator==(const ReadAheadCounts&) const = default;
    };
    ReadAheadCounts readAheadCounts();

    std::vector<RecordResult> fetch(const std::vector<RecordID>& ids, const DesiredKeys& desiredKeys,
                                    const OperationConfiguration& configuration,
                                    const RecordProgress& progress) override;
    ModifyResult modify(const ModifyRequest& request, const RecordID& user,
                        const OperationConfiguration& configuration, const RecordProgress& progress) override;
    QueryPage query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys, int limit,
                    const OperationConfiguration& configuration) override;
    QueryPage query(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int limit,
                    const OperationConfiguration& configuration) override;
    std::optional<EngineAccount> account(const OperationConfiguration& configuration) override;

    // Whether a server URL may be used: https, or http to a loopback address.
    static bool acceptsServerURL(const std::string& serverURL, std::string* reason = nullptr);

    // Reading answers (public for the fuzz target): the body of a successful answer as JSON, or
    // the Error an error answer carries (with Retry-After read into retryAfterSeconds).
    static wire::Json decodeAnswer(int status, std::string_view body,
                                   const std::optional<std::string>& retryAfter);
    static std::vector<RecordResult> decodeFetchAnswer(const wire::Json& json, std::size_t count,
                                                       const wire::AssetCoding* assets = nullptr);
    static ModifyResult decodeModifyAnswer(const wire::Json& json, std::size_t saves, std::size_t deletions,
                                           const wire::AssetCoding* assets = nullptr);

private:
    wire::Json send(const std::string& method, const std::string& path, const std::optional<wire::Json>& body,
                    const OperationConfiguration& configuration);
    // The token for this server, read again whenever the file changed.
    std::optional<std::string> token();
    // A request of this server with the common header fields (and the token).
    net::URLRequest request(const std::string& method, const std::string& path,
                            const OperationConfiguration& configuration);
    // One request with any body; the answer's status and bytes (transport failures throw Error).
    std::pair<foundation::Data, net::URLResponse> transfer(const std::string& method, const std::string& path,
                                                           std::optional<foundation::Data> body,
                                                           const std::string& contentType,
                                                           const OperationConfiguration& configuration,
                                                           std::string_view accept = {},
                                                           const std::atomic<bool>* cancelled = nullptr);
    // Assets of a save: uploaded unless the server has them, then sent by digest; with
    // `progress`, the bytes of the record being written are reported.
    struct TransferProgress {
        RecordID id;
        std::uint64_t total = 0;
        std::uint64_t finished = 0;
        const RecordProgress* report = nullptr;
        void add(std::uint64_t done) const;
    };
    wire::AssetCoding uploads(const OperationConfiguration& configuration,
                              std::shared_ptr<TransferProgress> progress = nullptr);
    // Assets of an answer: downloaded, checked against size and digest, handed out; with
    // `progress`, the bytes of the record being read are reported.
    wire::AssetCoding downloads(const OperationConfiguration& configuration,
                                std::shared_ptr<TransferProgress> progress = nullptr);
    // A query's answer is read straight from its text into records (wire::readPage); an answer
    // that reader declines is read as one JsonDocument, its records decoded from the nodes.
    using Answer = std::pair<foundation::Data, net::URLResponse>;
    // The page a read-ahead may follow: what the request that carried the cursor asked for.
    struct NextPage {
        const DesiredKeys& desiredKeys;
        int limit;
    };
    QueryPage sendQuery(const wire::Json& body, std::shared_ptr<const Query> query, const ZoneID& zone,
                        const OperationConfiguration& configuration);
    // A query's answer as a page (or the error it carries); with `next`, the page after it is read
    // ahead when this one has a cursor.
    QueryPage readQueryAnswer(Answer answer, std::shared_ptr<const Query> query, const ZoneID& zone,
                              const OperationConfiguration& configuration, const NextPage* next);
    QueryPage readJsonAnswer(const Answer& answer, std::shared_ptr<const Query> query, const ZoneID& zone,
                             const OperationConfiguration& configuration);
    static wire::Json cursorQueryBody(const std::string& sealed, const DesiredKeys& desiredKeys, int limit);
    std::string_view queryAccept() const;

    struct ReadAhead;
    // Asks for the page after `sealed` on the worker; null when it is not (held already, or no
    // worker).
    std::shared_ptr<ReadAhead> startReadAhead(std::string sealed, const NextPage& next,
                                              const OperationConfiguration& configuration);
    // The answer read ahead for this request, or none (it is then sent as usual). Throws what the
    // transfer read ahead failed with, as the request's own transfer would have.
    std::optional<Answer> claimReadAhead(const std::string& sealed, const DesiredKeys& desiredKeys, int limit,
                                         const OperationConfiguration& configuration);
    void dropReadAhead(const std::shared_ptr<ReadAhead>& readAhead);
    void dropReadAheads();
    // Under readAheadMutex_: drops the answered pages past their lifetime.
    void expireReadAheads(std::chrono::steady_clock::time_point now);
    void runReadAheads();
    // Every write through a client engine of the process counts here, before and after it is sent:
    // a page read ahead across a change of the count is not handed out.
    static std::atomic<std::uint64_t>& writeCount();
    // A query's compact answer (wire::readCompactPage), asked for while compactPages_ holds.
    QueryPage readCompactPage(std::string_view body, std::shared_ptr<const Query> query, const ZoneID& zone,
                              const OperationConfiguration& configuration);
    QueryPage decodePage(const foundation::JsonNode& json, std::shared_ptr<const Query> query,
                         const ZoneID& zone, const OperationConfiguration& configuration);
    QueryCursor cursorFor(std::string sealed, std::shared_ptr<const Query> query, const ZoneID& zone);

    std::string containerIdentifier_;
    std::string server_; // without a trailing "/"
    std::string base_;   // "<server>/v1/<container>"
    std::filesystem::path tokenFile_;
    std::filesystem::path fetchFolder_;
    std::mutex tokenMutex_; // guards the cached credentials
    struct CachedToken {
        std::int64_t modified = -1;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        std::optional<std::string> token;
    } cached_;
    std::optional<std::string> refusal_;
    bool loopback_ = false;
    bool compactPages_ = true;
    std::atomic<bool> readAhead_{true};
    std::shared_ptr<net::URLSession> session_;

    std::mutex readAheadMutex_; // guards what follows
    std::condition_variable readAheadChanged_;
    std::chrono::milliseconds readAheadLifetime_ = kReadAheadLifetime;
    std::vector<std::shared_ptr<ReadAhead>> readAheads_; // held, oldest first
    std::deque<std::shared_ptr<ReadAhead>> readAheadQueue_; // not yet begun
    ReadAheadCounts readAheadCounts_;
    bool readAheadStopping_ = false;
    std::thread readAheadWorker_; // started with the first read-ahead
};

} // namespace platform::cloud
