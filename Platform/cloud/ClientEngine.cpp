#include "Platform/cloud/ClientEngine.hpp"

#include "Platform/foundation/URL.hpp"

#include <arpa/inet.h>
#include <cmath>
#include <cstdlib>

namespace platform::cloud {

namespace {

using wire::Json;

// A malformed answer of the server (the request may or may not have been carried out).
[[noreturn]] void unreadable(const std::string& detail) {
    throw Error(Error::Code::internalError, "The record server's answer could not be read: " + detail);
}

bool isLoopback(const std::string& host) {
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

Error transportError(const net::URLError& error) {
    using C = net::URLErrorCode;
    std::string underlying = std::string(net::toString(error.urlCode())) + ": " + error.what();
    switch (error.urlCode()) {
    case C::timedOut:
        return Error(Error::Code::networkFailure, "The request timed out.")
            .withUserInfo("NSUnderlyingError", underlying);
    case C::cancelled:
        return Error(Error::Code::operationCancelled, "The operation was cancelled");
    case C::notConnectedToInternet:
    case C::cannotFindHost:
    case C::cannotConnectToHost:
    case C::dnsLookupFailed:
        return Error(Error::Code::networkUnavailable, "The record server cannot be reached")
            .withUserInfo("NSUnderlyingError", underlying);
    default:
        return Error(Error::Code::networkFailure, "The request to the record server failed")
            .withUserInfo("NSUnderlyingError", underlying);
    }
}

Error::Code codeOfStatus(int status) {
    switch (status) {
    case 401:
        return Error::Code::notAuthenticated;
    case 403:
        return Error::Code::permissionFailure;
    case 404:
        return Error::Code::unknownItem;
    case 409:
        return Error::Code::serverRecordChanged;
    case 413:
        return Error::Code::limitExceeded;
    case 429:
        return Error::Code::requestRateLimited;
    case 503:
        return Error::Code::serviceUnavailable;
    default:
        return status >= 500 ? Error::Code::internalError : Error::Code::serverRejectedRequest;
    }
}

std::optional<double> parseRetryAfter(const std::optional<std::string>& header) {
    if (!header || header->empty())
        return std::nullopt;
    char* end = nullptr;
    double seconds = std::strtod(header->c_str(), &end);
    if (end == header->c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

const Json& arrayMember(const Json& json, const char* key, std::size_t count) {
    const Json* found = foundation::json::find(json, key);
    if (!found || !found->is_array() || found->size() != count)
        unreadable(std::string("\"") + key + "\" does not hold " + std::to_string(count) + " results");
    return *found;
}

// One result of a fetch or a save: {"record": ...}, {"error": ...} or {} for a missing record.
RecordResult decodeResult(const Json& item) {
    if (!item.is_object())
        unreadable("a result is not an object");
    RecordResult result;
    if (const Json* record = foundation::json::find(item, "record"))
        result.record = wire::decodeRecord(*record);
    if (const Json* error = foundation::json::find(item, "error"))
        result.error = std::make_shared<const Error>(wire::decodeError(*error));
    return result;
}

} // namespace

bool ClientEngine::acceptsServerURL(const std::string& serverURL, std::string* reason) {
    auto url = foundation::URL::parse(serverURL);
    auto fail = [&](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    if (!url || !url->host() || url->host()->empty())
        return fail("\"" + serverURL + "\" is not a server URL");
    if (url->scheme() == "https")
        return true;
    if (url->scheme() != "http")
        return fail("the record server's URL must be https (or http on a loopback address)");
    if (!isLoopback(*url->host()))
        return fail("refusing to send requests in the clear to " + *url->host() +
                    ": use https, or http only on a loopback address");
    return true;
}

ClientEngine::ClientEngine(const std::string& serverURL, std::string containerIdentifier,
                           net::URLSessionConfiguration session)
    : containerIdentifier_(std::move(containerIdentifier)),
      session_(std::make_shared<net::URLSession>(std::move(session))) {
    std::string reason;
    if (!acceptsServerURL(serverURL, &reason))
        refusal_ = reason;
    if (auto url = foundation::URL::parse(serverURL); url && url->host())
        loopback_ = isLoopback(*url->host());
    std::string server = serverURL;
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    base_ = server + "/" + wire::kVersion + "/" + containerIdentifier_;
}

Json ClientEngine::decodeAnswer(int status, std::string_view body,
                                const std::optional<std::string>& retryAfter) {
    std::optional<Json> json;
    try {
        json = wire::parseBody(body);
    } catch (const Error&) {
    }
    if (status == 200) {
        if (!json || !json->is_object())
            unreadable("the body is not a JSON object");
        return std::move(*json);
    }
    auto retry = parseRetryAfter(retryAfter);
    const Json* carried = json ? foundation::json::find(*json, "error") : nullptr;
    if (carried) {
        Error error = [&] {
            try {
                return wire::decodeError(*carried);
            } catch (const Error& broken) {
                return Error(codeOfStatus(status), "The record server answered " + std::to_string(status))
                    .withUserInfo("ServerErrorDescription", broken.localizedDescription());
            }
        }();
        if (!error.retryAfterSeconds() && retry)
            error.withRetryAfter(*retry);
        throw error;
    }
    Error error(codeOfStatus(status), "The record server answered " + std::to_string(status));
    if (retry)
        error.withRetryAfter(*retry);
    throw error;
}

Json ClientEngine::send(const std::string& method, const std::string& path, const std::optional<Json>& body,
                        const OperationConfiguration& configuration) {
    if (refusal_)
        throw Error(Error::Code::badContainer, *refusal_);
    auto url = foundation::URL::parse(base_ + path);
    if (!url)
        throw Error(Error::Code::badContainer, "\"" + base_ + path + "\" is not a URL");
    net::URLRequest request(*url);
    request.httpMethod = method;
    request.timeoutInterval =
        std::min(configuration.timeoutIntervalForRequest, configuration.timeoutIntervalForResource);
    request.setValue("application/json", "Accept");
    // Compressing answers only pays across a network; gzip, since the server's brotli runs at its
    // slowest quality and costs more than it saves.
    request.setValue(loopback_ ? "identity" : "gzip", "Accept-Encoding");
    if (body) {
        try {
            request.httpBody = foundation::writeJsonData(*body, {.escapeSlashes = false});
        } catch (const foundation::JsonError& error) {
            throw Error(Error::Code::invalidArguments,
                        std::string("The request cannot be sent: ") + error.what());
        }
        request.setValue("application/json", "Content-Type");
    }
    std::pair<foundation::Data, net::URLResponse> answer;
    try {
        answer = session_->dataSync(request);
    } catch (const net::URLError& error) {
        throw transportError(error);
    }
    return decodeAnswer(answer.second.statusCode, answer.first.view(), answer.second.value("Retry-After"));
}

std::vector<RecordResult> ClientEngine::decodeFetchAnswer(const Json& json, std::size_t count) {
    const Json& results = arrayMember(json, "results", count);
    std::vector<RecordResult> out;
    out.reserve(count);
    for (const auto& item : results)
        out.push_back(decodeResult(item));
    return out;
}

ModifyResult ClientEngine::decodeModifyAnswer(const Json& json, std::size_t saves, std::size_t deletions) {
    ModifyResult result;
    for (const auto& item : arrayMember(json, "saves", saves)) {
        auto decoded = decodeResult(item);
        if (!decoded.record && !decoded.error)
            unreadable("a save has neither record nor error");
        result.saves.push_back(std::move(decoded));
    }
    for (const auto& item : arrayMember(json, "deletions", deletions))
        result.deletions.push_back(decodeResult(item).error);
    return result;
}

std::vector<RecordResult> ClientEngine::fetch(const std::vector<RecordID>& ids,
                                              const DesiredKeys& desiredKeys,
                                              const OperationConfiguration& configuration) {
    // A request names at most as many records as the server takes; longer lists go in turns.
    const std::size_t chunk = wire::Limits{}.maximumRecords;
    std::vector<RecordResult> results;
    results.reserve(ids.size());
    for (std::size_t start = 0; start < ids.size(); start += chunk) {
        std::size_t count = std::min(chunk, ids.size() - start);
        Json names = Json::array();
        for (std::size_t i = start; i < start + count; ++i)
            names.push_back(wire::encodeRecordID(ids[i]));
        Json body{{"recordIDs", std::move(names)}};
        if (desiredKeys)
            body["desiredKeys"] = wire::encodeDesiredKeys(desiredKeys);
        auto answer = send("POST", "/public/fetch", body, configuration);
        try {
            auto page = decodeFetchAnswer(answer, count);
            results.insert(results.end(), page.begin(), page.end());
        } catch (const Error& error) {
            if (error.code() == Error::Code::invalidArguments)
                unreadable(error.localizedDescription());
            throw;
        }
    }
    return results;
}

ModifyResult ClientEngine::modify(const ModifyRequest& request, const RecordID&,
                                  const OperationConfiguration& configuration) {
    Json saves = Json::array();
    for (const auto& record : request.saves)
        saves.push_back(wire::encodeRecord(*record));
    Json deletions = Json::array();
    for (const auto& id : request.deletions)
        deletions.push_back(wire::encodeRecordID(id));
    Json body{{"saves", std::move(saves)},
              {"deletions", std::move(deletions)},
              {"savePolicy", wire::savePolicyName(request.policy)},
              {"atomic", request.atomically}};
    auto answer = send("POST", "/public/modify", body, configuration);
    try {
        return decodeModifyAnswer(answer, request.saves.size(), request.deletions.size());
    } catch (const Error& error) {
        if (error.code() == Error::Code::invalidArguments)
            unreadable(error.localizedDescription());
        throw;
    }
}

QueryPage ClientEngine::decodePage(const Json& json, std::shared_ptr<const Query> query, const ZoneID& zone) {
    QueryPage page;
    try {
        const Json* records = foundation::json::find(json, "records");
        if (!records || !records->is_array())
            unreadable("\"records\" is missing");
        for (const auto& record : *records)
            page.records.push_back(wire::decodeRecord(record));
        if (const Json* cursor = foundation::json::find(json, "cursor"); cursor && !cursor->is_null()) {
            if (!cursor->is_string() || cursor->get<std::string>().empty())
                unreadable("the cursor is not text");
            auto state = std::make_shared<QueryCursor::State>();
            state->query = std::move(query);
            state->zoneID = zone;
            state->engine = this;
            state->sealed = cursor->get<std::string>();
            page.cursor = QueryCursor(std::move(state));
        }
    } catch (const Error& error) {
        if (error.code() == Error::Code::invalidArguments)
            unreadable(error.localizedDescription());
        throw;
    }
    return page;
}

QueryPage ClientEngine::query(const Query& query, const ZoneID& zone, const DesiredKeys& desiredKeys,
                              int limit, const OperationConfiguration& configuration) {
    Json body{{"query", wire::encodeQuery(query)}, {"zone", wire::encodeZone(zone)}, {"resultsLimit", limit}};
    if (desiredKeys)
        body["desiredKeys"] = wire::encodeDesiredKeys(desiredKeys);
    auto answer = send("POST", "/public/query", body, configuration);
    return decodePage(answer, std::make_shared<const Query>(query), zone);
}

QueryPage ClientEngine::query(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int limit,
                              const OperationConfiguration& configuration) {
    const auto& state = cursor.state();
    if (state.sealed.empty() || !state.query)
        throw Error(Error::Code::invalidArguments, "The query cursor belongs to another database");
    Json body{{"cursor", state.sealed}, {"resultsLimit", limit}};
    if (desiredKeys)
        body["desiredKeys"] = wire::encodeDesiredKeys(desiredKeys);
    auto answer = send("POST", "/public/query", body, configuration);
    return decodePage(answer, state.query, state.zoneID);
}

std::optional<EngineAccount> ClientEngine::account(const OperationConfiguration& configuration) {
    auto answer = send("GET", "/account", std::nullopt, configuration);
    EngineAccount account;
    const Json* status = foundation::json::find(answer, "status");
    if (!status || !status->is_number_integer())
        unreadable("the account has no status");
    account.status = status->get<int>();
    if (account.status < 0 || account.status > 4)
        unreadable("unknown account status");
    if (const Json* name = foundation::json::find(answer, "userRecordName"); name && name->is_string())
        account.userRecordName = name->get<std::string>();
    return account;
}

} // namespace platform::cloud
