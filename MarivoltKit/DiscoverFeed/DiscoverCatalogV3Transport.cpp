/*
 * Works out where the feed lives, builds its requests, fetches answers under a byte limit and
 * turns failures into short reason codes. Endpoints come from settings that are read on first use
 * and then kept for the life of the process. Both network fetchers end in boundedData(), which
 * streams a body and stops accepting it once it passes the limit; fallbackFetch() puts the
 * regional fallback in front of it. What they throw is given a stage and a reason by
 * transportFailure(), while from() does that for errors found in the content.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Transport.hpp"

#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"
#include "Platform/core/Cancellation.hpp"

#include <algorithm>
#include <cstdlib>

namespace marivolt {

using platform::foundation::Data;
using platform::foundation::URL;
using platform::net::URLRequest;
using platform::net::URLResponse;
using platform::net::URLSession;

namespace {

// Looks in the environment, then the user defaults, then takes the fallback. An empty value is
// passed over like a missing one, so it cannot produce an empty host.
std::string setting(std::string_view name, std::string_view fallback) {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str()); value && *value)
        return value;
    if (auto value = platform::foundation::UserDefaults::standard().string(key); value && !value->empty())
        return *value;
    return std::string(fallback);
}

DiscoverCatalogV3Endpoint endpointAt(std::string_view path) {
    auto url = URL::parse("https://" + DiscoverCatalogV3Endpoint::host() + std::string(path));
    // The host comes from a setting and may not form a URL. Throwing here names the bad value at
    // the point where it is first used.
    if (!url)
        throw std::invalid_argument("the Discover feed host is not a host name: " +
                                    DiscoverCatalogV3Endpoint::host());
    return DiscoverCatalogV3Endpoint{*url};
}

} // namespace

const std::string& DiscoverCatalogV3Endpoint::host() {
    // Evaluated once, on the first call, in a way the language makes thread-safe. A setting
    // changed after that has no effect until the process restarts.
    static const std::string value = setting(hostSetting, defaultHost);
    return value;
}

const std::string& DiscoverCatalogV3Endpoint::fallbackHost() {
    static const std::string value = setting(fallbackHostSetting, defaultFallbackHost);
    return value;
}

const DiscoverCatalogV3Endpoint& DiscoverCatalogV3Endpoint::production() {
    static const DiscoverCatalogV3Endpoint endpoint = endpointAt(productionPath);
    return endpoint;
}

const DiscoverCatalogV3Endpoint& DiscoverCatalogV3Endpoint::development() {
    static const DiscoverCatalogV3Endpoint endpoint = endpointAt(developmentPath);
    return endpoint;
}

const pelwarn::RegionalFallbackTransport::Configuration& DiscoverCatalogV3Endpoint::fallbackConfiguration() {
    // Built from the same host() that production() uses, so the fallback rules and the endpoint
    // agree on the host.
    static const pelwarn::RegionalFallbackTransport::Configuration configuration{
        host(), fallbackHost(), std::string(productionPath), "PelwarnKit.catalogFallbackUntil", 86400};
    return configuration;
}

URL DiscoverCatalogV3Endpoint::manifestURL() const {
    return baseURL.appendingPathComponent("catalog.json");
}

// Follows the same layout as the store: the document for a digest is sections/<digest>.json below
// the base.
URL DiscoverCatalogV3Endpoint::sectionURL(std::string_view sha256) const {
    return baseURL.appendingPathComponent("sections").appendingPathComponent(std::string(sha256) + ".json");
}

// ---- load errors ----------------------------------------------------------------------------

std::string_view DiscoverCatalogV3LoadError::rawValue(Stage stage) noexcept {
    switch (stage) {
    case Stage::manifest:
        return "manifest";
    case Stage::section:
        return "section";
    case Stage::cache:
        return "cache";
    case Stage::store:
        return "store";
    }
    // Reached only by a value outside the enumeration; it gives this noexcept function a defined
    // result.
    return "manifest";
}

std::optional<DiscoverCatalogV3LoadError::Stage>
DiscoverCatalogV3LoadError::stageFromRawValue(std::string_view raw) noexcept {
    // Compares against rawValue() instead of a second table, so the two directions cannot drift
    // apart. The match is exact: "cache" is found, "Cache" is not. A new stage must be added to
    // this list.
    for (auto stage : {Stage::manifest, Stage::section, Stage::cache, Stage::store}) {
        if (rawValue(stage) == raw)
            return stage;
    }
    return std::nullopt;
}

// text_ is built from stage_ and reason_, so both must be declared before it, as members are
// initialised in declaration order. A 404 on the manifest reads "manifest: http_404".
DiscoverCatalogV3LoadError::DiscoverCatalogV3LoadError(Stage stage, std::string reason)
    : stage_(stage), reason_(std::move(reason)), text_(std::string(rawValue(stage_)) + ": " + reason_) {}

// Tests from the most specific cause to the least: the size limit, a URL error code, cancellation,
// then "transport" for the rest. A URL error is reported by its code even if it stands for a
// cancelled transfer.
DiscoverCatalogV3LoadError DiscoverCatalogV3LoadError::transportFailure(Stage stage,
                                                                        const std::exception_ptr& error) {
    using Code = DiscoverCatalogV3::ValidationError::Code;
    try {
        std::rethrow_exception(error);
    } catch (const DiscoverCatalogV3Transport::ResponseTooLarge&) {
        // An oversized answer gets the same code as the matching validation failure, so the reason
        // does not depend on which check caught it.
        return {stage, std::string(DiscoverCatalogV3::ValidationError::rawValue(
                           stage == Stage::manifest ? Code::manifestSize : Code::sectionBytes))};
    } catch (...) {
    }
    if (auto code = pelwarn::RegionalFallbackTransport::urlErrorCode(error))
        return {stage, "url_" + std::to_string(-static_cast<long long>(*code))};
    try {
        std::rethrow_exception(error);
    } catch (const platform::core::CancellationError&) {
        return {stage, "cancelled"};
    } catch (...) {
        return {stage, "transport"};
    }
}

DiscoverCatalogV3LoadError DiscoverCatalogV3LoadError::from(Stage stage, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DiscoverCatalogV3::ValidationError& validation) {
        return {stage, std::string(DiscoverCatalogV3::ValidationError::rawValue(validation.code()))};
    } catch (const DiscoverCatalogV3LoadError& load) {
        // An error that already has a stage is passed on unchanged, and the stage argument is
        // ignored.
        return load;
    } catch (...) {
        return {stage, "invalid"};
    }
}

// ---- transport --------------------------------------------------------------------------------

namespace DiscoverCatalogV3Transport {

ResponseTooLarge::ResponseTooLarge(std::int64_t limit)
    : std::runtime_error("the response is larger than " + std::to_string(limit) + " bytes"), limit_(limit) {}

platform::net::URLSessionConfiguration makeSessionConfiguration() {
    platform::net::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = requestTimeout;
    configuration.timeoutIntervalForResource = resourceTimeout;
    return configuration;
}

std::shared_ptr<URLSession> makeSession() {
    return std::make_shared<URLSession>(makeSessionConfiguration());
}

platform::core::Task<Result> boundedData(URLRequest request, std::shared_ptr<URLSession> session,
                                         std::int64_t limit) {
    // A negative limit becomes 0, since casting it directly would give a huge cap. With 0, any
    // non-empty chunk is refused.
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    // Shared by both handlers and the coroutine, so the buffer lives as long as the last of them.
    auto body = std::make_shared<Data>();
    // The handlers run on the transfer's thread, one at a time, and only until the task resumes.
    URLSession::StreamHead head = [body, cap](const URLResponse& response) {
        if (auto length = response.value("Content-Length")) {
            char* end = nullptr;
            const unsigned long long announced = std::strtoull(length->c_str(), &end, 10);
            // The announced length is a hint for the reservation and nothing more. Text that is
            // not wholly a number is ignored, and the cap bounds the rest: 10000000 announced
            // under a limit of 1000 reserves 1000.
            if (end != length->c_str() && *end == '\0' && announced > 0)
                body->bytes().reserve(static_cast<std::size_t>(std::min<unsigned long long>(announced, cap)));
        }
    };
    URLSession::StreamChunk chunk = [body, cap, limit](const char* bytes, std::size_t count) {
        // Written as a subtraction because size plus count could overflow. It cannot go below
        // zero, since this same test keeps the body within the cap. With a cap of 1000 and 900
        // held, 100 more bytes pass and 101 throw.
        if (count > cap - body->size())
            throw ResponseTooLarge(limit);
        // Grow by doubling, but never past the limit.
        auto& storage = body->bytes();
        if (storage.size() + count > storage.capacity())
            storage.reserve(std::min(std::max(storage.capacity() * 2, storage.size() + count), cap));
        body->append(bytes, count);
    };
    URLResponse response = co_await session->stream(std::move(request), std::move(head), std::move(chunk));
    co_return Result{std::move(*body), std::move(response)};
}

Fetch directFetch(std::shared_ptr<URLSession> session) {
    return [session](URLRequest request, std::int64_t limit) {
        return boundedData(std::move(request), session, limit);
    };
}

namespace {

// A coroutine with its arguments by value, so the transport and everything it refers to stay in
// this frame until the answer arrives. Built in a plain function, the transport would be destroyed
// while its task was still running.
platform::core::Task<Result>
fetchThroughFallback(URLRequest request, std::int64_t limit, std::shared_ptr<URLSession> session,
                     platform::foundation::UserDefaults* defaults,
                     pelwarn::RegionalFallbackTransport::Now now,
                     pelwarn::RegionalFallbackTransport::Configuration configuration) {
    // The limit is bound here, so it applies to each attempt separately and not to their sum.
    pelwarn::RegionalFallbackTransport::Loader loader = [session, limit](URLRequest attempt) {
        return boundedData(std::move(attempt), session, limit);
    };
    pelwarn::RegionalFallbackTransport transport(std::move(configuration), session, *defaults, std::move(now),
                                                 std::move(loader));
    co_return co_await transport.data(std::move(request));
}

} // namespace

Fetch fallbackFetch(std::shared_ptr<URLSession> session, platform::foundation::UserDefaults& defaults,
                    pelwarn::RegionalFallbackTransport::Now now,
                    std::optional<pelwarn::RegionalFallbackTransport::Configuration> configuration) {
    // An empty clock means the real time; passing one lets a caller control the time the fallback
    // works with.
    if (!now)
        now = [] { return platform::foundation::Date::now(); };
    auto chosen = configuration ? *configuration : DiscoverCatalogV3Endpoint::fallbackConfiguration();
    // The defaults are held as a plain pointer, so they must outlive the returned function. The
    // configuration is copied into each call, which may therefore move from it.
    return [session, defaults = &defaults, now, chosen](URLRequest request, std::int64_t limit) {
        return fetchThroughFallback(std::move(request), limit, session, defaults, now, chosen);
    };
}

URLRequest manifestRequest(const DiscoverCatalogV3Endpoint& endpoint,
                           const std::optional<std::string>& etag) {
    URLRequest request(endpoint.manifestURL());
    request.timeoutInterval = requestTimeout;
    // An empty tag is sent as no tag. The loader checks for this header to decide whether a 304 is
    // acceptable, so it must be absent when there is nothing to compare.
    if (etag && !etag->empty())
        request.setValue(*etag, "If-None-Match");
    return request;
}

// Carries no entity tag: the URL already names the content by its digest, so a changed section has
// a different address.
URLRequest sectionRequest(const DiscoverCatalogV3Endpoint& endpoint, std::string_view sha256) {
    URLRequest request(endpoint.sectionURL(sha256));
    request.timeoutInterval = requestTimeout;
    return request;
}

} // namespace DiscoverCatalogV3Transport

} // namespace marivolt
