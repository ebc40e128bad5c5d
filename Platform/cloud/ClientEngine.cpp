/*
 * Carries record calls to an HTTP server and turns its answers back into records, results and
 * errors. Calls go through `request`, which checks the URL and adds the token, and `transfer`;
 * `decodeAnswer` throws for any status but 200. Asset bytes travel apart from the records:
 * uploaded while a save is encoded, downloaded while an answer is decoded. A cursor query may take
 * a page that a worker thread fetched ahead; those pages are guarded by `readAheadMutex_`, and a
 * write count shared by the process's engines shows whether a page is older than a write.
 */
#include "Platform/cloud/ClientEngine.hpp"

#include "Platform/cloud/CompactPage.hpp"

#include "Platform/cloud/LocalEngine.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/JsonStream.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UUID.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

// Sorts transport failures into three codes: cancelled, server not reachable, and everything else
// as a network failure. The transport's own text goes into the user info, so the message stays
// general while the cause can still be logged.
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

// A failed asset download. A body of another length than the record's is a modified asset, as a
// digest that does not match; a full disk is final until space is made (no retry hint); a cut
// connection is worth another try, which resumes where this one stopped.
Error assetTransferError(const net::URLError& failure, const std::string& sha256) {
    using C = net::URLErrorCode;
    std::string underlying = std::string(net::toString(failure.urlCode())) + ": " + failure.what();
    switch (failure.urlCode()) {
    case C::dataLengthExceedsMaximum:
        return Error(Error::Code::assetFileModified,
                     "The downloaded asset " + sha256 + " is longer than its size")
            .withUserInfo("NSUnderlyingError", underlying);
    case C::cannotDecodeContentData:
        return Error(Error::Code::assetFileModified,
                     "The downloaded asset " + sha256 + " does not have the length of its record")
            .withUserInfo("NSUnderlyingError", underlying);
    case C::cannotWriteToFile:
        return Error(Error::Code::internalError,
                     "The disk is full: the asset " + sha256 + " cannot be saved. Make space and try again.")
            .withUserInfo("NSUnderlyingError", underlying);
    case C::networkConnectionLost:
        return Error(Error::Code::networkFailure, "The connection to the record server was lost")
            .withUserInfo("NSUnderlyingError", underlying)
            .withRetryAfter(1);
    default:
        return transportError(failure);
    }
}

// Used when an answer carries no error object that can be decoded. Since 200 is handled before,
// whatever else is unlisted counts as a failure: 502 gives `internalError`, while 400 or 302 gives
// `serverRejectedRequest`.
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

// Reads the header as a number of seconds and takes nothing else. "120" gives 120; "5s" is refused
// because text is left over, and a date because no number starts it. `strtod` also accepts "inf"
// and "nan", which the finite check turns away.
std::optional<double> parseRetryAfter(const std::optional<std::string>& header) {
    if (!header || header->empty())
        return std::nullopt;
    char* end = nullptr;
    double seconds = std::strtod(header->c_str(), &end);
    if (end == header->c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

// Results are matched to what was asked by their position, so an array of another length cannot be
// assigned to the request and the answer is refused as a whole. The reference points into `json`,
// which must outlive its use.
const Json& arrayMember(const Json& json, const char* key, std::size_t count) {
    const Json* found = foundation::json::find(json, key);
    if (!found || !found->is_array() || found->size() != count)
        unreadable(std::string("\"") + key + "\" does not hold " + std::to_string(count) + " results");
    return *found;
}

// One result of a fetch or a save: {"record": ...}, {"error": ...} or {} for a missing record. A
// record whose asset cannot be had (a download that fails or does not match its digest) is that
// record's error.
RecordResult decodeResult(const Json& item, const wire::AssetCoding* assets) {
    if (!item.is_object())
        unreadable("a result is not an object");
    RecordResult result;
    if (const Json* record = foundation::json::find(item, "record")) {
        try {
            result.record = wire::decodeRecord(*record, assets);
        } catch (const Error& error) {
            // `invalidArguments` from decoding means that the server's JSON has the wrong form. It
            // is passed on so that `fetch` and `modify` can refuse the whole answer, while another
            // error, such as a failed download, stays with this record and leaves its neighbours
            // usable.
            if (error.code() == Error::Code::invalidArguments)
                throw;
            result.error = std::make_shared<const Error>(error);
            return result;
        }
    }
    // Checked even after a record was decoded, so a result can hold both. If the item has neither,
    // both stay empty, which callers read as a missing record.
    if (const Json* error = foundation::json::find(item, "error"))
        result.error = std::make_shared<const Error>(wire::decodeError(*error, assets));
    return result;
}

// The bytes of the assets a fetched record's JSON names (for its progress).
std::uint64_t assetBytes(const Json& item) {
    std::uint64_t total = 0;
    auto add = [&](const Json& value) {
        const Json* type = foundation::json::find(value, "type");
        const Json* content = foundation::json::find(value, "value");
        if (type && content && *type == "asset")
            total += foundation::json::valueOr<std::uint64_t>(*content, "size", 0);
    };
    const Json* record = foundation::json::find(item, "record");
    const Json* fields = record ? foundation::json::find(*record, "fields") : nullptr;
    if (!fields || !fields->is_object())
        return 0;
    for (const auto& [key, value] : fields->items()) {
        add(value);
        const Json* type = foundation::json::find(value, "type");
        const Json* list = foundation::json::find(value, "value");
        if (type && *type == "list" && list && list->is_array())
            for (const auto& element : *list)
                add(element);
    }
    return total;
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

std::filesystem::path CloudCredentials::defaultFile() {
    return foundation::Paths::configuration() / "Marivolt" / "CloudToken.json";
}

// Gives nothing for a file that is missing, is a symbolic link, cannot be opened, is not a JSON
// object or lacks the server or token, so callers see one case: not logged in. An absent user
// record name is let through as an empty string.
std::optional<CloudCredentials> CloudCredentials::read(const std::filesystem::path& file) {
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return std::nullopt;
    std::string text;
    char buffer[1024];
    ssize_t count;
    // Bounds what is held in memory: once 65536 bytes or more have been gathered, the next block
    // read is dropped and the loop ends.
    while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0 && text.size() < 65536)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(descriptor);
    auto json = foundation::tryParseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    CloudCredentials credentials;
    credentials.server = foundation::json::valueOr<std::string>(*json, "server", "");
    credentials.token = foundation::json::valueOr<std::string>(*json, "token", "");
    credentials.userRecordName = foundation::json::valueOr<std::string>(*json, "userRecordName", "");
    if (credentials.server.empty() || credentials.token.empty())
        return std::nullopt;
    return credentials;
}

// Replaces the file as a whole: the text goes to a new file in the same folder, is flushed, and is
// then renamed over the old one. A reader such as `token` finds either the old credentials or the
// new ones, not a half-written mixture. Failures are thrown as `std::system_error`.
void CloudCredentials::write(const std::filesystem::path& file, const CloudCredentials& credentials) {
    auto folder = file.parent_path();
    // `create_directories` returns true only when it made the folder, so a folder that already
    // exists keeps the permissions its owner chose.
    if (std::filesystem::create_directories(folder))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    // It lies beside the target because a rename cannot cross file systems, and the UUID keeps two
    // writers from sharing one temporary file.
    auto temporary = folder / ("." + file.filename().string() + "." + foundation::UUID().uuidString());
    // The mode is given at creation, so there is no moment at which others could open the token's
    // file. `O_EXCL` fails rather than reuse a file that is already there.
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
    std::string text = foundation::writeJson(Json{{"server", credentials.server},
                                                  {"token", credentials.token},
                                                  {"userRecordName", credentials.userRecordName}},
                                             {.escapeSlashes = false});
    // `fsync` comes before the rename, so that after a crash the final name does not stand for
    // contents that never reached the disk.
    bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        // Kept before `unlink`, which may set `errno` itself.
        int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "cannot write " + file.string());
    }
}

// Exchanges a login code for a token and stores the token before returning it. The URL is checked
// first, so the code is not sent to an address that the engine itself would refuse. Server and
// transport failures arrive as `Error`, a file that cannot be written as `std::system_error`.
CloudCredentials CloudCredentials::login(const std::string& server, const std::string& code,
                                         const std::filesystem::path& file,
                                         net::URLSessionConfiguration session) {
    std::string reason;
    if (!ClientEngine::acceptsServerURL(server, &reason))
        throw Error(Error::Code::badContainer, reason);
    std::string base = server;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    auto url = foundation::URL::parse(base + "/" + wire::kVersion + "/tokens");
    if (!url)
        throw Error(Error::Code::badContainer, "\"" + server + "\" is not a server URL");
    net::URLRequest request(*url);
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.httpBody = foundation::writeJsonData(Json{{"code", code}});
    std::pair<foundation::Data, net::URLResponse> answer;
    try {
        // The login has a session of its own, used for this one request and then dropped.
        answer = net::URLSession(std::move(session)).dataSync(request);
    } catch (const net::URLError& error) {
        throw transportError(error);
    }
    auto json = ClientEngine::decodeAnswer(answer.second.statusCode, answer.first.view(),
                                           answer.second.value("Retry-After"));
    CloudCredentials credentials;
    credentials.server = base;
    credentials.token = foundation::json::valueOr<std::string>(json, "token", "");
    credentials.userRecordName = foundation::json::valueOr<std::string>(json, "userRecordName", "");
    // Checked before the file is written, so an incomplete answer leaves earlier credentials in
    // place.
    if (credentials.token.empty() || credentials.userRecordName.empty())
        unreadable("the server gave no token");
    write(file, credentials);
    return credentials;
}

// Removes the local file and sends nothing to the server. Running engines notice at their next
// request, when `token` no longer finds the file. False means that there was no file or that it
// could not be removed.
bool CloudCredentials::logout(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::remove(file, error);
}

// Called for every request, so it compares the file's time, inode and size and reads the contents
// only when one of them changed. A login or logout by another process thus takes effect without a
// restart. The mutex is held throughout, as requests may be made from several threads.
std::optional<std::string> ClientEngine::token() {
    struct stat status {};
    std::lock_guard lock(tokenMutex_);
    if (::stat(tokenFile_.c_str(), &status) != 0) {
        // Forgets the old stamps as well, so a file that comes back is read again even if its
        // stamps are the same as before.
        cached_ = {};
        return std::nullopt;
    }
    // Time in nanoseconds, so that two writes within one second differ: 2 s and 5 ns give
    // 2000000005. The inode helps further, since `CloudCredentials::write` puts a new file in
    // place of the old one.
    std::int64_t modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    if (modified != cached_.modified || status.st_ino != cached_.inode || status.st_size != cached_.size) {
        cached_.modified = modified;
        cached_.inode = status.st_ino;
        cached_.size = status.st_size;
        // The outcome is kept even when it is no token, so an unusable file is not read again
        // until it changes.
        auto credentials = CloudCredentials::read(tokenFile_);
        // A token goes only to the server it was issued by.
        cached_.token =
            credentials && credentials->server == server_ ? std::optional(credentials->token) : std::nullopt;
    }
    return cached_.token;
}

// A page asked for ahead of its request: the request's parameters, to match the request that
// takes it, and, once the transfer has ended, its answer or the error it failed with.
struct ClientEngine::ReadAhead {
    std::string sealed; // the cursor the page follows
    DesiredKeys desiredKeys;
    int limit = 0;
    OperationConfiguration configuration; // its time-outs; `cancelled` is the flag below
    std::uint64_t writes = 0; // writeCount() when it was begun
    // Atomic, because it is set by threads that do not hold the mutex and read by the transfer
    // while that runs.
    std::atomic<bool> cancelled{false};
    // Under the engine's readAheadMutex_:
    bool begun = false;
    // Set in the same locked section as the answer or failure, so whoever sees it true under the
    // mutex may read both.
    bool ended = false;
    // Start of the page's lifetime; it has a meaning only once `ended` is set.
    std::chrono::steady_clock::time_point answeredAt;
    std::optional<Answer> answer;
    std::exception_ptr failure;
};

// Does not throw for an unacceptable server URL. The refusal is kept and thrown by `request`, so
// an engine can be built from any configuration and its calls then fail with `badContainer`. The
// read-ahead worker is not started here but with the first page to read ahead.
ClientEngine::ClientEngine(const std::string& serverURL, std::string containerIdentifier,
                           net::URLSessionConfiguration session, std::filesystem::path tokenFile,
                           std::filesystem::path fetchFolder)
    : containerIdentifier_(std::move(containerIdentifier)),
      tokenFile_(tokenFile.empty() ? CloudCredentials::defaultFile() : std::move(tokenFile)),
      fetchFolder_(std::move(fetchFolder)), session_(std::make_shared<net::URLSession>(std::move(session))) {
    std::string reason;
    if (!acceptsServerURL(serverURL, &reason))
        refusal_ = reason;
    // Decides in `request` whether answers are asked for compressed.
    if (auto url = foundation::URL::parse(serverURL); url && url->host())
        loopback_ = isLoopback(*url->host());
    std::string server = serverURL;
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    server_ = server;
    base_ = server + "/" + wire::kVersion + "/" + containerIdentifier_;
    if (fetchFolder_.empty())
        fetchFolder_ = foundation::Paths::caches() / "Marivolt" / "CloudFetched" / containerIdentifier_;
    std::error_code error;
    // Uses the overloads that report errors instead of throwing: a cache folder that cannot be
    // made matters only once an asset is downloaded. As with the credentials, permissions are set
    // only on a folder made here.
    if (std::filesystem::create_directories(fetchFolder_, error))
        std::filesystem::permissions(fetchFolder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    LocalEngine::sweep(fetchFolder_);
    const char* noReadAhead = std::getenv("MARIVOLT_CLOUD_NO_READ_AHEAD");
    // Only the exact value "1" turns reading ahead off; an empty value or "true" leaves it on.
    readAhead_ = !(noReadAhead && std::string_view(noReadAhead) == "1");
}

// The worker uses this object's members, so it has to end before they are destroyed. Cancelling
// the held pages cuts short a transfer that would otherwise delay the join until it finished or
// timed out.
ClientEngine::~ClientEngine() {
    {
        // Set under the mutex, so the worker cannot check the flag, miss the change and then go to
        // sleep past the notification. The lock is released before the join, because the worker
        // needs it to leave its loop.
        std::lock_guard lock(readAheadMutex_);
        readAheadStopping_ = true;
        for (const auto& ahead : readAheads_)
            ahead->cancelled = true;
    }
    readAheadChanged_.notify_all();
    if (readAheadWorker_.joinable())
        readAheadWorker_.join();
}

// Returns only for status 200 and throws for everything else, so callers can use the result
// without looking at the status. An error object in the body is preferred to the bare status, as
// it says more.
Json ClientEngine::decodeAnswer(int status, std::string_view body,
                                const std::optional<std::string>& retryAfter) {
    std::optional<Json> json;
    // A body that does not parse is no failure yet: behind a 502 there may be a proxy's HTML page,
    // and the status still tells what happened. Only a 200 needs the JSON.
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
        // If the carried error itself cannot be decoded, the status picks the code and the
        // decoding problem is added to the user info, so the server's failure is not hidden behind
        // a parsing one.
        Error error = [&] {
            try {
                return wire::decodeError(*carried);
            } catch (const Error& broken) {
                return Error(codeOfStatus(status), "The record server answered " + std::to_string(status))
                    .withUserInfo("ServerErrorDescription", broken.localizedDescription());
            }
        }();
        // A retry hint in the body wins; the header fills in only when the body has none.
        if (!error.retryAfterSeconds() && retry)
            error.withRetryAfter(*retry);
        throw error;
    }
    Error error(codeOfStatus(status), "The record server answered " + std::to_string(status));
    if (retry)
        error.withRetryAfter(*retry);
    throw error;
}

// Builds what the engine's calls have in common: address, time-out, token and headers. The refusal
// of the constructor is thrown first, before the token is read, so neither token nor data goes to
// a server URL that was not accepted.
net::URLRequest ClientEngine::request(const std::string& method, const std::string& path,
                                      const OperationConfiguration& configuration) {
    if (refusal_)
        throw Error(Error::Code::badContainer, *refusal_);
    auto url = foundation::URL::parse(base_ + path);
    if (!url)
        throw Error(Error::Code::badContainer, "\"" + base_ + path + "\" is not a URL");
    net::URLRequest request(*url);
    request.httpMethod = method;
    // The request has a single time-out, so the stricter of the two limits applies: 60 s per
    // request and 20 s per resource give 20 s.
    request.timeoutInterval =
        std::min(configuration.timeoutIntervalForRequest, configuration.timeoutIntervalForResource);
    request.setValue("application/json", "Accept");
    // Looked up anew for each request. Without a token the request still goes out, and the server
    // decides whether it needs one.
    if (auto bearer = token())
        request.setValue("Bearer " + *bearer, "Authorization");
    // Compressing answers only pays across a network; gzip, since the server's brotli runs at its
    // slowest quality and costs more than it saves.
    request.setValue(loopback_ ? "identity" : "gzip", "Accept-Encoding");
    return request;
}

// Sends one request and returns its answer whatever the status; only transport failures are
// thrown, already turned into `Error`. Judging the status is left to the caller, since `uploads`
// treats a failed HEAD as a normal outcome.
std::pair<foundation::Data, net::URLResponse>
ClientEngine::transfer(const std::string& method, const std::string& path,
                       std::optional<foundation::Data> body, const std::string& contentType,
                       const OperationConfiguration& configuration, std::string_view accept,
                       const std::atomic<bool>* cancelled) {
    auto made = request(method, path, configuration);
    // An empty `accept` keeps the JSON type that `request` has set.
    if (!accept.empty())
        made.setValue(std::string(accept), "Accept");
    if (body) {
        made.httpBody = std::move(*body);
        made.setValue(contentType, "Content-Type");
    }
    try {
        return session_->dataSync(made, cancelled);
    } catch (const net::URLError& error) {
        throw transportError(error);
    }
}

namespace {

// A value that JSON cannot express comes from the caller's own data, so it is reported as
// `invalidArguments`, and before anything has been sent.
foundation::Data requestBody(const Json& body) {
    try {
        return foundation::writeJsonData(body, {.escapeSlashes = false});
    } catch (const foundation::JsonError& error) {
        throw Error(Error::Code::invalidArguments,
                    std::string("The request cannot be sent: ") + error.what());
    }
}

} // namespace

// The plain exchange, JSON out and JSON back, used by fetches, writes and the account. Queries
// call `transfer` themselves, because their answer may be a compact page that `decodeAnswer` would
// not take.
Json ClientEngine::send(const std::string& method, const std::string& path, const std::optional<Json>& body,
                        const OperationConfiguration& configuration) {
    std::optional<foundation::Data> bytes;
    if (body)
        bytes = requestBody(*body);
    auto answer = transfer(method, path, std::move(bytes), "application/json", configuration);
    return decodeAnswer(answer.second.statusCode, answer.first.view(), answer.second.value("Retry-After"));
}

// One counter for the engines of the process, so a write through one engine also outdates pages
// that another has read ahead. A page notes the count when it is asked for and is handed out only
// if the count is still the same. `modify` raises it twice, before and after its request.
std::atomic<std::uint64_t>& ClientEngine::writeCount() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

// The flag changes first, so a query starting after it reads nothing ahead; then the pages already
// held are dropped and running transfers told to stop. The worker thread stays and sleeps.
void ClientEngine::setReadAhead(bool on) {
    readAhead_ = on;
    if (!on)
        dropReadAheads();
}

void ClientEngine::setReadAheadLifetime(std::chrono::milliseconds lifetime) {
    {
        std::lock_guard lock(readAheadMutex_);
        readAheadLifetime_ = lifetime;
    }
    // The worker may be asleep until an expiry worked out from the old lifetime; waking it makes
    // it reckon with the new one.
    readAheadChanged_.notify_all();
}

// Expired pages are removed first and so do not count. Neither does a page that a request has
// claimed, even while that request still waits for it, since claiming takes it off the list.
std::size_t ClientEngine::readAheadsHeld(bool answeredOnly) {
    std::lock_guard lock(readAheadMutex_);
    expireReadAheads(std::chrono::steady_clock::now());
    if (!answeredOnly)
        return readAheads_.size();
    return static_cast<std::size_t>(std::count_if(readAheads_.begin(), readAheads_.end(),
                                                  [](const auto& ahead) { return ahead->ended; }));
}

ClientEngine::ReadAheadCounts ClientEngine::readAheadCounts() {
    std::lock_guard lock(readAheadMutex_);
    return readAheadCounts_;
}

// Shared by the worker and the direct request, so a page read ahead was asked for with the very
// body that the request would have sent.
Json ClientEngine::cursorQueryBody(const std::string& sealed, const DesiredKeys& desiredKeys, int limit) {
    Json body{{"cursor", sealed}, {"resultsLimit", limit}};
    if (desiredKeys)
        body["desiredKeys"] = wire::encodeDesiredKeys(desiredKeys);
    return body;
}

// Queues the page that follows `sealed` for the worker. Null means that nothing was queued: the
// engine is stopping, the cursor is already held, or no thread could be started. The caller
// carries on in each case, as reading ahead only saves time.
std::shared_ptr<ClientEngine::ReadAhead> ClientEngine::startReadAhead(std::string sealed, const NextPage& next,
                                                                      const OperationConfiguration& configuration) {
    // Pages held at once: one per query paged on, for the few queries a screen pages side by side.
    constexpr std::size_t kMostHeld = 8;
    auto ahead = std::make_shared<ReadAhead>();
    ahead->sealed = std::move(sealed);
    ahead->desiredKeys = next.desiredKeys;
    ahead->limit = next.limit;
    ahead->configuration = configuration;
    // The page gets a cancel flag of its own, because the caller's flag belongs to a request that
    // may be over before the worker starts. The flag lives in the page, which the worker keeps
    // alive through its shared pointer.
    ahead->configuration.cancelled = &ahead->cancelled;
    // Noted before the page is queued, so a write that begins after this point makes the counts
    // differ.
    ahead->writes = writeCount().load();
    {
        std::lock_guard lock(readAheadMutex_);
        if (readAheadStopping_)
            return nullptr;
        // A cursor handed back twice is read ahead once.
        for (const auto& held : readAheads_)
            if (held->sealed == ahead->sealed)
                return nullptr;
        if (readAheads_.size() >= kMostHeld) {
            // New pages are added at the back, so the front is the oldest. With eight held, a
            // ninth pushes out the first: its flag stops a transfer under way, and taking it off
            // the queue keeps one from starting.
            auto oldest = readAheads_.front();
            oldest->cancelled = true;
            readAheads_.erase(readAheads_.begin());
            std::erase(readAheadQueue_, oldest);
        }
        if (!readAheadWorker_.joinable()) {
            // Without a worker the request is answered as usual, only not read ahead.
            try {
                // The mutex is held here and the worker's first act is to take it, so the thread
                // sees the lists only after this page has been added.
                readAheadWorker_ = std::thread([this] { runReadAheads(); });
            } catch (const std::system_error&) {
                return nullptr;
            }
        }
        readAheads_.push_back(ahead);
        readAheadQueue_.push_back(ahead);
    }
    readAheadChanged_.notify_all();
    return ahead;
}

// Also called for a page that was pushed out or claimed in the meantime; the erasures then find
// nothing. The flag is set without waiting for the mutex, to stop a running transfer as early as
// possible.
void ClientEngine::dropReadAhead(const std::shared_ptr<ReadAhead>& ahead) {
    ahead->cancelled = true;
    std::lock_guard lock(readAheadMutex_);
    std::erase(readAheads_, ahead);
    std::erase(readAheadQueue_, ahead);
}

void ClientEngine::dropReadAheads() {
    std::lock_guard lock(readAheadMutex_);
    // The worker may still be in the transfer of one of these. It holds its own pointer to the
    // page, so clearing the lists is harmless to it, and its answer goes away with the page.
    for (const auto& ahead : readAheads_)
        ahead->cancelled = true;
    readAheads_.clear();
    readAheadQueue_.clear();
}

// The caller must hold `readAheadMutex_`. Pages without an answer yet do not expire, as their
// lifetime starts with the answer: one answered at second 100 with a lifetime of 30 s goes from
// second 130 on.
void ClientEngine::expireReadAheads(std::chrono::steady_clock::time_point now) {
    std::erase_if(readAheads_, [&](const std::shared_ptr<ReadAhead>& ahead) {
        return ahead->ended && now - ahead->answeredAt >= readAheadLifetime_;
    });
}

// The worker thread's loop, which makes one transfer at a time in the order pages were queued. It
// holds the mutex except while it sleeps or transfers, so requests can claim and drop pages during
// a transfer.
void ClientEngine::runReadAheads() {
    std::unique_lock lock(readAheadMutex_);
    while (!readAheadStopping_) {
        expireReadAheads(std::chrono::steady_clock::now());
        if (readAheadQueue_.empty()) {
            // Asleep until the next answered page would expire, or until there is work.
            std::optional<std::chrono::steady_clock::time_point> expiry;
            for (const auto& ahead : readAheads_)
                if (ahead->ended && (!expiry || ahead->answeredAt + readAheadLifetime_ < *expiry))
                    expiry = ahead->answeredAt + readAheadLifetime_;
            if (expiry)
                readAheadChanged_.wait_until(lock, *expiry);
            else
                readAheadChanged_.wait(lock);
            // Whatever ended the wait (work, an expiry, a new lifetime, the destructor or a
            // spurious wake-up), the loop starts over and looks at everything afresh.
            continue;
        }
        auto ahead = std::move(readAheadQueue_.front());
        readAheadQueue_.pop_front();
        // Set before the lock is released. From here on a matching request waits for this transfer
        // instead of sending its own.
        ahead->begun = true;
        lock.unlock();
        std::optional<Answer> answer;
        std::exception_ptr failure;
        try {
            // Reads the page without the lock, which works because cursor, keys, limit and
            // configuration are not changed once the page is queued.
            answer = transfer("POST", "/public/query",
                              requestBody(cursorQueryBody(ahead->sealed, ahead->desiredKeys, ahead->limit)),
                              "application/json", ahead->configuration, queryAccept(), &ahead->cancelled);
        } catch (...) {
            // An exception leaving a thread's function would end the process. It is kept instead
            // and thrown by the request that claims the page.
            failure = std::current_exception();
        }
        lock.lock();
        // Answer, failure, `ended` and the time are set under one lock, and the notification wakes
        // a request waiting in `claimReadAhead`. A page dropped meanwhile is filled in as well,
        // but nobody reads it.
        ahead->answer = std::move(answer);
        ahead->failure = failure;
        ahead->ended = true;
        ahead->answeredAt = std::chrono::steady_clock::now();
        readAheadChanged_.notify_all();
    }
}

// Gives the answer of the page read ahead for this cursor, waiting if its transfer is under way.
// Nothing is returned when there is no such page or it does not fit, and the caller then sends the
// request itself. It throws if the claimed transfer failed or the caller cancelled.
std::optional<ClientEngine::Answer> ClientEngine::claimReadAhead(const std::string& sealed,
                                                                 const DesiredKeys& desiredKeys, int limit,
                                                                 const OperationConfiguration& configuration) {
    std::unique_lock lock(readAheadMutex_);
    if (readAheads_.empty()) {
        ++readAheadCounts_.notHeld;
        return std::nullopt;
    }
    expireReadAheads(std::chrono::steady_clock::now());
    auto found = std::find_if(readAheads_.begin(), readAheads_.end(),
                              [&](const auto& ahead) { return ahead->sealed == sealed; });
    if (found == readAheads_.end()) {
        ++readAheadCounts_.notHeld;
        return std::nullopt;
    }
    // Taken or not, the page is this request's only: a second request for the cursor reads anew.
    auto ahead = std::move(*found);
    readAheads_.erase(found);
    OperationConfiguration asked = configuration;
    // The two configurations point at different cancel flags by design, so the page's flag is
    // copied over to keep that difference from deciding the comparison; time-outs and the rest
    // must still agree.
    asked.cancelled = ahead->configuration.cancelled;
    const bool matches = ahead->desiredKeys == desiredKeys && ahead->limit == limit &&
                         ahead->configuration == asked && ahead->writes == writeCount().load();
    // A page still waiting in the queue may stand behind other transfers, so sending the request
    // here is quicker than waiting for its turn.
    if (!matches || !ahead->begun) {
        // Another request than the one read ahead, or one the worker has not begun: sent here.
        if (ahead->writes != writeCount().load())
            ++readAheadCounts_.written;
        else if (!matches)
            ++readAheadCounts_.otherRequest;
        else
            ++readAheadCounts_.notBegun;
        // Stops the transfer if it is already running for other parameters; the worker would
        // otherwise finish a page that no request can claim any more.
        ahead->cancelled = true;
        std::erase(readAheadQueue_, ahead);
        return std::nullopt;
    }
    const bool underWay = !ahead->ended;
    // Nothing notifies the condition variable when the caller's flag changes, so with a flag the
    // wait wakes every 10 ms to look at it. Without one it sleeps until notified.
    const auto* callerCancelled = configuration.cancelled;
    auto cancelledHere = [&] { return callerCancelled && callerCancelled->load(); };
    while (!ahead->ended && !cancelledHere()) {
        if (callerCancelled)
            readAheadChanged_.wait_for(lock, std::chrono::milliseconds(10));
        else
            readAheadChanged_.wait(lock);
    }
    // Checked before the answer is looked at: if the page arrives and the caller cancels at about
    // the same time, the cancellation wins.
    if (cancelledHere()) {
        // The request's cancellation stops the transfer it waits on, and ends as its own would.
        ahead->cancelled = true;
        throw transportError(net::URLError(net::URLErrorCode::cancelled, "The transfer was cancelled"));
    }
    // A write begun since the page was asked for (by this engine or another of the process) makes
    // it older than the writer's own change.
    if (ahead->writes != writeCount().load()) {
        ++readAheadCounts_.written;
        return std::nullopt;
    }
    // Counted before the failure is looked at, so a claimed page whose transfer failed is in this
    // count too. `waited` covers the claims that found the transfer still running.
    ++readAheadCounts_.claimed;
    readAheadCounts_.waited += underWay ? 1 : 0;
    // The failure reaches the caller as if its own transfer had failed; the request is not sent a
    // second time.
    if (ahead->failure)
        std::rethrow_exception(ahead->failure);
    return std::move(ahead->answer);
}

std::string_view ClientEngine::queryAccept() const {
    // The compact page is asked for first; a server that does not know it answers JSON.
    static const std::string kCompactAccept = std::string(wire::kCompactPageType) + ", application/json;q=0.5";
    // The view points at a static string and stays valid after the return. Empty means that
    // compact pages are off, and `transfer` then asks for plain JSON.
    return compactPages_ ? std::string_view(kCompactAccept) : std::string_view{};
}

// Sends the first page of a query. It passes no `next`, so nothing is read ahead after a first
// page; that begins once a cursor has been used and paging is under way.
QueryPage ClientEngine::sendQuery(const Json& body, std::shared_ptr<const Query> query, const ZoneID& zone,
                                  const OperationConfiguration& configuration) {
    auto answer = transfer("POST", "/public/query", requestBody(body), "application/json", configuration,
                           queryAccept(), configuration.cancelled);
    return readQueryAnswer(std::move(answer), std::move(query), zone, configuration, nullptr);
}

// Turns a query answer into a page, in whichever of the two forms the server chose, and starts
// reading the following page ahead if `next` is given. First pages, cursor pages and claimed pages
// all end here, so they are read alike.
QueryPage ClientEngine::readQueryAnswer(Answer answer, std::shared_ptr<const Query> query, const ZoneID& zone,
                                        const OperationConfiguration& configuration, const NextPage* next) {
    // With any status but 200 `decodeAnswer` throws, so the code below sees successful answers
    // only.
    if (answer.second.statusCode != 200)
        decodeAnswer(answer.second.statusCode, answer.first.view(), answer.second.value("Retry-After"));
    next = readAhead_ ? next : nullptr;
    if (compactPages_) {
        if (auto type = answer.second.value("Content-Type"); type && wire::isCompactPageType(*type)) {
            // The next page is asked for before this one is read: the server answers it while
            // the records are made here. Whatever refuses this page drops it again.
            std::shared_ptr<ReadAhead> ahead;
            // The cursor is picked out of the raw page without decoding its records, which is what
            // lets the next request start this early.
            if (next)
                if (auto cursor = wire::compactPageCursor(answer.first.view()))
                    ahead = startReadAhead(std::string(*cursor), *next, configuration);
            QueryPage page;
            try {
                page = readCompactPage(answer.first.view(), std::move(query), zone, configuration);
            } catch (...) {
                if (ahead)
                    dropReadAhead(ahead);
                throw;
            }
            // The fully read page has the last word: if it has no cursor, or another than the one
            // picked out early, the page being fetched would not be asked for.
            if (ahead && (!page.cursor || page.cursor->state().sealed != ahead->sealed))
                dropReadAhead(ahead);
            return page;
        }
    }
    // A JSON answer gives its cursor only once it has been read, so reading ahead starts after the
    // records are made.
    QueryPage page = readJsonAnswer(answer, query, zone, configuration);
    if (next && page.cursor)
        startReadAhead(page.cursor->state().sealed, *next, configuration);
    return page;
}

QueryPage ClientEngine::readJsonAnswer(const Answer& answer, std::shared_ptr<const Query> query,
                                       const ZoneID& zone, const OperationConfiguration& configuration) {
    // The records are read straight from the text as it streams, by one reader per thread kept
    // from page to page. Whatever that reader does not take (records with assets, which are
    // downloaded as they are decoded, or any answer it would not read as the document below does)
    // is read from the document's nodes, which gives the records or the error.
    // An unusually large answer gets a reader of its own, so a thread does not keep its memory.
    constexpr std::size_t kKeptReaderBytes = std::size_t{4} << 20;
    {
        // The limit is 4 MiB, or 4194304 bytes. An answer of exactly that size still uses the kept
        // reader, and one byte more gets its own, which is freed at the end of the block.
        thread_local foundation::JsonStreamReader kept;
        std::unique_ptr<foundation::JsonStreamReader> own;
        foundation::JsonStreamReader& stream = answer.first.size() <= kKeptReaderBytes
                                                   ? kept
                                                   : *(own = std::make_unique<foundation::JsonStreamReader>());
        thread_local wire::StreamedPage streamed;
        // `query` is moved from only after the reader has succeeded. When it declines the answer,
        // the pointer is still there for `decodePage` below.
        if (wire::readPage(answer.first.view(), stream, streamed)) {
            QueryPage page;
            page.records = std::move(streamed.records);
            if (streamed.cursor)
                page.cursor = cursorFor(std::move(*streamed.cursor), std::move(query), zone);
            return page;
        }
    }
    // One document per thread, kept from page to page: a fresh one would allocate its parser,
    // its padded copy of the text and its node table again for every page, and grow the table by
    // copying it as the page's nodes go in. Nothing read stays in use after decodePage, which
    // copies what the records keep. An unusually large answer gets a document of its own, so a
    // thread does not keep its memory.
    thread_local foundation::JsonDocument kept;
    std::unique_ptr<foundation::JsonDocument> own;
    foundation::JsonDocument& document = answer.first.size() <= kKeptReaderBytes
                                             ? kept
                                             : *(own = std::make_unique<foundation::JsonDocument>());
    const foundation::JsonNode* root = document.tryRead(answer.first.view());
    if (!root || !root->is_object())
        unreadable("the body is not a JSON object");
    return decodePage(*root, std::move(query), zone, configuration);
}

// Reads the compact form, with the same asset downloads and the same meaning of errors as
// `decodePage`, so callers need not know which form was sent.
QueryPage ClientEngine::readCompactPage(std::string_view body, std::shared_ptr<const Query> query,
                                        const ZoneID& zone, const OperationConfiguration& configuration) {
    // Records with assets download them as they are read, as from the JSON answer.
    wire::StreamedPage read;
    auto coding = downloads(configuration);
    try {
        wire::readCompactPage(body, read, &coding);
    } catch (const Error& error) {
        // The decoder reports bad input as `invalidArguments`, but here the input came from the
        // server. Passed on unchanged, it would tell the caller that its own query was wrong.
        if (error.code() == Error::Code::invalidArguments)
            unreadable(error.localizedDescription());
        throw;
    }
    QueryPage page;
    page.records = std::move(read.records);
    if (read.cursor)
        page.cursor = cursorFor(std::move(*read.cursor), std::move(query), zone);
    return page;
}

// `done` counts the bytes of the file under way and `finished` those of the files before it: 300
// finished and 100 done of 800 give 0.5. With a total of 0 nothing is reported, which also avoids
// the division, and the cap holds if a file grew after it was measured.
void ClientEngine::TransferProgress::add(std::uint64_t done) const {
    if (report && *report && total > 0)
        (*report)(id, std::min(1.0, static_cast<double>(finished + done) / static_cast<double>(total)));
}

// Makes the coding that uploads each asset while its record is encoded and puts digest and size in
// its place in the JSON. The lambda holds `this` and so must not outlive the engine. Any failure
// is thrown out of the encoding, which ends the save before its records are sent.
wire::AssetCoding ClientEngine::uploads(const OperationConfiguration& configuration,
                                        std::shared_ptr<TransferProgress> progress) {
    // Lives as long as the coding, so for one request: a file named by several records is hashed
    // and sent once, and later uses take the stored JSON.
    auto known = std::make_shared<std::map<std::filesystem::path, Json>>();
    wire::AssetCoding coding;
    coding.encode = [this, known, configuration, progress](const Asset& asset) -> Json {
        // A file this request already sent counts as done at once.
        auto finish = [&](const Json& sent) {
            if (progress) {
                // Moves the whole size to the finished part and reports with 0 bytes under way, so
                // an asset that needed no upload still advances the progress.
                progress->finished += foundation::json::valueOr<std::uint64_t>(sent, "size", 0);
                progress->add(0);
            }
            return sent;
        };
        if (auto it = known->find(asset.fileURL); it != known->end())
            return finish(it->second);
        std::error_code error;
        if (!std::filesystem::is_regular_file(asset.fileURL, error))
            throw Error(Error::Code::assetFileNotFound, "Asset file not found: " + asset.fileURL.string());
        std::string digest;
        std::uint64_t size = 0;
        try {
            size = std::filesystem::file_size(asset.fileURL);
            // The digest is the asset's address on the server, so the file has to be read through
            // once before it is known whether an upload is needed.
            digest = foundation::Sha256::hashFile(asset.fileURL).hexString();
        } catch (const std::exception& failure) {
            throw Error(Error::Code::assetFileNotFound,
                        "Asset file could not be read: " + asset.fileURL.string() + ": " + failure.what());
        }
        // Uploaded only when the server lacks it (repeating it would be harmless), read from the
        // file as it goes.
        auto head = transfer("HEAD", "/assets/" + digest, std::nullopt, {}, configuration);
        // Any answer but 200 leads to the upload, not just 404. If the cause is another, such as a
        // missing login, the PUT meets it too and its answer carries the error.
        if (head.second.statusCode != 200) {
            auto put = request("PUT", "/assets/" + digest, configuration);
            put.setValue("application/octet-stream", "Content-Type");
            std::pair<foundation::Data, net::URLResponse> answer;
            net::URLSession::Progress report;
            if (progress)
                report = [progress](std::uint64_t done, std::uint64_t) { progress->add(done); };
            try {
                answer = session_->uploadSync(put, asset.fileURL, {}, report);
            } catch (const net::URLError& failure) {
                if (failure.urlCode() == net::URLErrorCode::fileDoesNotExist)
                    throw Error(Error::Code::assetFileNotFound,
                                "Asset file not found: " + asset.fileURL.string());
                throw transportError(failure);
            }
            // Called for its exception: an upload that was not accepted must end the save, or the
            // record would name an asset the server does not have.
            decodeAnswer(answer.second.statusCode, answer.first.view(), answer.second.value("Retry-After"));
        }
        return finish((*known)[asset.fileURL] = Json{{"sha256", digest}, {"size", size}});
    };
    return coding;
}

// Makes the coding that downloads an asset whenever a record being decoded names one, and returns
// it as a local file. It holds `this`, so it must not outlive the engine. Errors are thrown into
// the decoding: a fetch keeps them with the one record, a query page fails as a whole.
wire::AssetCoding ClientEngine::downloads(const OperationConfiguration& configuration,
                                          std::shared_ptr<TransferProgress> progress) {
    wire::AssetCoding coding;
    coding.decode = [this, configuration, progress](const std::string& sha256, std::uint64_t size) -> Asset {
        net::URLSession::Progress report;
        // Without a listener or a known total, `report` stays empty and no progress is worked out
        // during the transfer.
        if (progress && progress->report && *progress->report && progress->total > 0)
            report = [progress](std::uint64_t done, std::uint64_t) {
                auto fraction =
                    static_cast<double>(progress->finished + done) / static_cast<double>(progress->total);
                (*progress->report)(progress->id, std::min(1.0, fraction));
            };
        std::error_code error;
        // Done for every download, since the folder may have been deleted while the engine was
        // running. A failure here shows when the file is written.
        std::filesystem::create_directories(fetchFolder_, error);
        // Each hand-out has a file of its own, so two records with the same asset do not share
        // one, and changing or removing one copy leaves the other intact.
        auto file = fetchFolder_ / (foundation::UUID().uuidString() + "-" + sha256);
        net::URLSession::ResumableDownload download;
        download.file = file;
        // Bytes of a transfer that was cut off wait beside the hand-outs; the next fetch of the
        // asset asks only for the rest. The digest is the entity tag (assets never change).
        download.partialFile = fetchFolder_ / (sha256 + ".partial");
        download.entityTag = "\"" + sha256 + "\"";
        download.expectedLength = size;
        // The record's size is also the upper bound, so a longer answer is cut off instead of
        // filling the disk.
        download.maximumBytes = size;
        std::string received; // the digest of the handed-over file, taken as it was written
        download.sha256 = &received;
        net::URLResponse response;
        try {
            response = session_->resumableDownloadSync(request("GET", "/assets/" + sha256, configuration),
                                                       download, configuration.cancelled, report);
        } catch (const net::URLError& failure) {
            throw assetTransferError(failure, sha256);
        }
        // Removes the downloaded file before throwing, so refused bytes do not stay in the folder
        // under a finished name.
        auto refuse = [&](Error::Code code, const std::string& why) {
            std::filesystem::remove(file, error);
            throw Error(code, why);
        };
        // 206 is the answer to a resumed transfer, in which the server sends only the rest of the
        // file.
        if (response.statusCode != 200 && response.statusCode != 206)
            refuse(Error::Code::assetNotAvailable, "The asset " + sha256 + " cannot be downloaded");
        // A content address is only as good as its check: nothing is handed out unless the bytes
        // are the ones named.
        bool matches = false;
        try {
            // The length is compared first, as that is cheap, and the digest was already taken
            // during the transfer, so the file is not read a second time.
            matches = std::filesystem::file_size(file) == size && received == sha256;
        } catch (const std::exception& failure) {
            refuse(Error::Code::assetNotAvailable,
                   std::string("The downloaded asset cannot be read: ") + failure.what());
        }
        if (!matches)
            refuse(Error::Code::assetFileModified,
                   "The downloaded asset " + sha256 + " does not match its digest");
        return Asset(file);
    };
    return coding;
}

// Gives one result per requested record, in the order of the request. A count that differs from
// the array's length makes the whole answer unreadable.
std::vector<RecordResult> ClientEngine::decodeFetchAnswer(const Json& json, std::size_t count,
                                                          const wire::AssetCoding* assets) {
    const Json& results = arrayMember(json, "results", count);
    std::vector<RecordResult> out;
    out.reserve(count);
    for (const auto& item : results)
        out.push_back(decodeResult(item, assets));
    return out;
}

ModifyResult ClientEngine::decodeModifyAnswer(const Json& json, std::size_t saves, std::size_t deletions,
                                              const wire::AssetCoding* assets) {
    ModifyResult result;
    for (const auto& item : arrayMember(json, "saves", saves)) {
        auto decoded = decodeResult(item, assets);
        // For a fetch an empty object stands for a missing record, but a save must have ended in
        // one way or the other, so here it makes the answer unreadable.
        if (!decoded.record && !decoded.error)
            unreadable("a save has neither record nor error");
        result.saves.push_back(std::move(decoded));
    }
    // A deletion has no record to return; a null entry means that it carried no error. The entries
    // stay in the order of the request.
    for (const auto& item : arrayMember(json, "deletions", deletions))
        result.deletions.push_back(decodeResult(item, assets).error);
    return result;
}

// Result i belongs to `ids[i]`, duplicates included, since each part is checked for its length and
// appended in order. With a limit of 200, 450 ids would go as 200, 200 and 50. An empty list sends
// nothing, and if one request fails the call throws and the earlier parts are lost.
std::vector<RecordResult> ClientEngine::fetch(const std::vector<RecordID>& ids,
                                              const DesiredKeys& desiredKeys,
                                              const OperationConfiguration& configuration,
                                              const RecordProgress& progress) {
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
            const Json& items = arrayMember(answer, "results", count);
            auto state = std::make_shared<TransferProgress>();
            // Points at the caller's callback without copying it. That is enough because the
            // downloads happen inside this call, and the coding does not outlive it.
            state->report = &progress;
            auto coding = downloads(configuration, state);
            for (std::size_t i = 0; i < count; ++i) {
                // Set before the record is decoded, as its downloads run during `decodeResult` and
                // report against these values.
                state->id = ids[start + i];
                state->total = assetBytes(items[i]);
                state->finished = 0;
                results.push_back(decodeResult(items[i], &coding));
            }
        } catch (const Error& error) {
            // `decodeResult` lets this code through for records of the wrong form. The fault lies
            // in the server's answer and not in the ids, so it becomes an unreadable answer.
            if (error.code() == Error::Code::invalidArguments)
                unreadable(error.localizedDescription());
            throw;
        }
    }
    return results;
}

// Runs in three steps: encode the records, which uploads their assets; send the one write request;
// decode the results, which may download assets again. A missing or unsendable asset throws in the
// first step, before the server has been asked to change any record.
ModifyResult ClientEngine::modify(const ModifyRequest& request, const RecordID&,
                                  const OperationConfiguration& configuration,
                                  const RecordProgress& progress) {
    Json saves = Json::array();
    std::shared_ptr<TransferProgress> state;
    if (progress) {
        state = std::make_shared<TransferProgress>();
        state->report = &progress;
    }
    auto upload = uploads(configuration, state);
    for (const auto& record : request.saves) {
        if (state) {
            // The record's share: the bytes of every asset it names, sent or found on the server.
            state->id = record->recordID();
            state->finished = 0;
            state->total = 0;
            for (const auto& [key, value] : record->fields()) {
                auto add = [&](const FieldValue& element) {
                    const auto* asset = element.asset();
                    std::error_code error;
                    // On failure `file_size` returns the largest value of its type, so the error
                    // is looked at before adding. A missing file counts as 0 here and is reported
                    // properly when the record is encoded.
                    auto size = asset ? std::filesystem::file_size(asset->fileURL, error) : 0;
                    state->total += error ? 0 : size;
                };
                add(value);
                if (const auto* list = value.list())
                    for (const auto& element : *list)
                        add(element);
            }
        }
        // The uploads happen in this call, one asset after the other, with the progress state set
        // just above for this record.
        saves.push_back(wire::encodeRecord(*record, &upload));
    }
    Json deletions = Json::array();
    for (const auto& id : request.deletions)
        deletions.push_back(wire::encodeRecordID(id));
    Json body{{"saves", std::move(saves)},
              {"deletions", std::move(deletions)},
              {"savePolicy", wire::savePolicyName(request.policy)},
              {"atomic", request.atomically}};
    // Pages read ahead before or during the write are older than it: none is handed out after it.
    struct WriteMark {
        ClientEngine& engine;
        explicit WriteMark(ClientEngine& engine) : engine(engine) {
            // Raised before the pages are dropped. A page that took the old count and is added
            // just after the drop is then still recognised as outdated when it is claimed.
            ++writeCount();
            engine.dropReadAheads();
        }
        // Covers pages asked for during the write: with a count of 4 before it, such a page notes
        // 5, and the count is 6 afterwards, so it is refused. Being in the destructor, this also
        // happens when the request throws, since the server may have carried out the write all the
        // same.
        ~WriteMark() { ++writeCount(); }
    };
    std::optional<Json> answer;
    {
        // The block ends the mark as soon as the answer is there. Decoding and asset downloads
        // come after it and do not lengthen the time in which pages read ahead are refused.
        WriteMark mark(*this);
        answer = send("POST", "/public/modify", body, configuration);
    }
    try {
        auto coding = downloads(configuration);
        return decodeModifyAnswer(*answer, request.saves.size(), request.deletions.size(), &coding);
    } catch (const Error& error) {
        if (error.code() == Error::Code::invalidArguments)
            unreadable(error.localizedDescription());
        throw;
    }
}

// A cursor carries what its next page needs: the query and zone, which later cursors pass on, and
// the server's opaque text, which is sent back unchanged. The engine is set as a plain `this`, so
// a cursor does not keep its engine alive.
QueryCursor ClientEngine::cursorFor(std::string sealed, std::shared_ptr<const Query> query, const ZoneID& zone) {
    auto state = std::make_shared<QueryCursor::State>();
    state->query = std::move(query);
    state->zoneID = zone;
    state->engine = this;
    state->sealed = std::move(sealed);
    return QueryCursor(std::move(state));
}

// Reads a page from the document form when the streaming reader has declined it. One record that
// cannot be decoded, or whose asset cannot be downloaded, fails the whole page, as a page has no
// place for an error per record.
QueryPage ClientEngine::decodePage(const foundation::JsonNode& json, std::shared_ptr<const Query> query,
                                   const ZoneID& zone, const OperationConfiguration& configuration) {
    QueryPage page;
    auto coding = downloads(configuration);
    try {
        const foundation::JsonNode* records = foundation::json::find(json, "records");
        if (!records || !records->is_array())
            unreadable("\"records\" is missing");
        for (const auto& record : *records)
            page.records.push_back(wire::decodeRecord(record, &coding));
        // A missing or null cursor marks the last page. An empty one is refused here because
        // `query` takes an empty `sealed` for a cursor of another database.
        if (const auto* cursor = foundation::json::find(json, "cursor"); cursor && !cursor->is_null()) {
            if (!cursor->is_string() || cursor->get<std::string>().empty())
                unreadable("the cursor is not text");
            page.cursor = cursorFor(cursor->get<std::string>(), std::move(query), zone);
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
    // A new query: the pages read ahead for the ones before it are not going to be asked for.
    if (readAhead_)
        dropReadAheads();
    Json body{{"query", wire::encodeQuery(query)}, {"zone", wire::encodeZone(zone)}, {"resultsLimit", limit}};
    if (desiredKeys)
        body["desiredKeys"] = wire::encodeDesiredKeys(desiredKeys);
    // The query is copied into a shared object, since the cursors of this and later pages refer to
    // it after the caller's reference is gone.
    return sendQuery(body, std::make_shared<const Query>(query), zone, configuration);
}

// Continues a query, with a page read ahead if one fits and otherwise with a request of its own.
// Keys and limit may differ from the page before; a page read ahead with the old ones is then
// passed over.
QueryPage ClientEngine::query(const QueryCursor& cursor, const DesiredKeys& desiredKeys, int limit,
                              const OperationConfiguration& configuration) {
    const auto& state = cursor.state();
    if (state.sealed.empty() || !state.query)
        throw Error(Error::Code::invalidArguments, "The query cursor belongs to another database");
    // Assumes that the page after this one will be asked for with the same keys and limit, which
    // is what it is read ahead with.
    const NextPage next{desiredKeys, limit};
    auto answer = readAhead_ ? claimReadAhead(state.sealed, desiredKeys, limit, configuration) : std::nullopt;
    // Also reached when a claimed page was outdated by a write during the wait, so the answer then
    // comes from after the write began.
    if (!answer)
        answer = transfer("POST", "/public/query", requestBody(cursorQueryBody(state.sealed, desiredKeys, limit)),
                          "application/json", configuration, queryAccept(), configuration.cancelled);
    return readQueryAnswer(std::move(*answer), state.query, state.zoneID, configuration, &next);
}

// The status must be an integer from 0 to 4; anything else makes the answer unreadable instead of
// passing an unknown state on. The user record name may be missing or not text, and the account is
// then returned without it.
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
