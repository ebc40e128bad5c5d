#pragma once

#include "Platform/cloud/Engine.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/net/URLSession.hpp"

#include <memory>
#include <optional>
#include <string>

namespace platform::cloud {

// The engine of a database whose records a record server (marivolt-cloudd) holds: each call is
// one HTTP request with a JSON body under "/v1/<container>/". The server writes for its own
// signed-in user, so the `user` of modify() is not sent. A transport failure is
// networkUnavailable (3) when no connection could be made, else networkFailure (4), with the URL
// error's description under "NSUnderlyingError"; a time-out keeps "The request timed out.".
class ClientEngine : public Engine {
public:
    // `serverURL` is "https://host[:port]" or, on a loopback address only, "http://...". Any other
    // URL leaves the engine refusing every request with badContainer (5) before a byte is sent.
    ClientEngine(const std::string& serverURL, std::string containerIdentifier,
                 net::URLSessionConfiguration session = {});

    std::vector<RecordResult> fetch(const std::vector<RecordID>& ids, const DesiredKeys& desiredKeys,
                                    const OperationConfiguration& configuration) override;
    ModifyResult modify(const ModifyRequest& request, const RecordID& user,
                        const OperationConfiguration& configuration) override;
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
    static std::vector<RecordResult> decodeFetchAnswer(const wire::Json& json, std::size_t count);
    static ModifyResult decodeModifyAnswer(const wire::Json& json, std::size_t saves, std::size_t deletions);

private:
    wire::Json send(const std::string& method, const std::string& path, const std::optional<wire::Json>& body,
                    const OperationConfiguration& configuration);
    QueryPage decodePage(const wire::Json& json, std::shared_ptr<const Query> query, const ZoneID& zone);

    std::string base_; // "<server>/v1/<container>"
    std::string containerIdentifier_;
    std::optional<std::string> refusal_;
    bool loopback_ = false;
    std::shared_ptr<net::URLSession> session_;
};

} // namespace platform::cloud
