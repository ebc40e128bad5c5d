#pragma once

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/net/URLSession.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

    // Whether query pages are asked for in the compact form (wire::kCompactPageType) rather than
    // JSON; on by default. Either way the records are the same.
    void setCompactPages(bool compact) { compactPages_ = compact; }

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
                                                           std::string_view accept = {});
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
    QueryPage sendQuery(const wire::Json& body, std::shared_ptr<const Query> query, const ZoneID& zone,
                        const OperationConfiguration& configuration);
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
    std::shared_ptr<net::URLSession> session_;
};

} // namespace platform::cloud
