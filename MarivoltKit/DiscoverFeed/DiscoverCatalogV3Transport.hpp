#pragma once

// Where the Discover feed lives, how its requests are read under a byte limit, the regional
// fallback between its two hosts, and DiscoverCatalogV3LoadError, the one failure of a feed load.
//
// The two hosts are deployment settings: the environment's MARIVOLT_DISCOVER_FEED_HOST and
// MARIVOLT_DISCOVER_FEED_FALLBACK_HOST, else the standard defaults' keys of the same names, else
// names under the reserved ".invalid" domain that never resolve (the loader then reports the feed
// unavailable and its caller uses the last good copy).

#include "PelwarnFoundation/Networking/RegionalFallbackTransport.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/net/URLSession.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace marivolt {

struct DiscoverCatalogV3Endpoint {
    platform::foundation::URL baseURL;

    static constexpr std::string_view productionPath = "/discover/v3/";
    static constexpr std::string_view developmentPath = "/discover/v3-dev/";
    static constexpr std::string_view hostSetting = "MARIVOLT_DISCOVER_FEED_HOST";
    static constexpr std::string_view fallbackHostSetting = "MARIVOLT_DISCOVER_FEED_FALLBACK_HOST";
    static constexpr std::string_view defaultHost = "discover.marivolt.invalid";
    static constexpr std::string_view defaultFallbackHost = "discover-fallback.marivolt.invalid";

    // The hosts as set for this deployment (read once).
    static const std::string& host();
    static const std::string& fallbackHost();

    // Made once on first use.
    static const DiscoverCatalogV3Endpoint& production();
    static const DiscoverCatalogV3Endpoint& development();
    // Whether a feed host is set for this deployment (the environment or the standard defaults).
    static bool isHostConfigured();
    // The feed kept in a folder ("catalog.json", "sections/"), as a file URL.
    static DiscoverCatalogV3Endpoint local(const std::filesystem::path& folder);
    // The feed the application reads: production() when a feed host is set, else the feed folder
    // made with the build beside the kit's bundle (production() when there is none either).
    static DiscoverCatalogV3Endpoint defaultEndpoint();
    // The folder of a local endpoint; nullopt for one over HTTPS.
    std::optional<std::filesystem::path> localFolder() const;
    static const pelwarn::RegionalFallbackTransport::Configuration& fallbackConfiguration();

    platform::foundation::URL manifestURL() const;
    platform::foundation::URL sectionURL(std::string_view sha256) const;

    bool operator==(const DiscoverCatalogV3Endpoint& other) const { return baseURL == other.baseURL; }
};

class DiscoverCatalogV3LoadError : public std::exception {
public:
    enum class Stage { manifest, section, cache, store };
    static std::string_view rawValue(Stage stage) noexcept;
    static std::optional<Stage> stageFromRawValue(std::string_view raw) noexcept;

    DiscoverCatalogV3LoadError(Stage stage, std::string reason);

    Stage stage() const noexcept { return stage_; }
    const std::string& reason() const noexcept { return reason_; }
    // "<stage>: <reason>"
    const std::string& description() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const DiscoverCatalogV3LoadError& other) const noexcept {
        return stage_ == other.stage_ && reason_ == other.reason_;
    }

    // A failure of a fetch: the byte limit, a URL error code ("url_" and the negated code), a
    // task's cancellation, anything else ("transport").
    static DiscoverCatalogV3LoadError transportFailure(Stage stage, const std::exception_ptr& error);
    // Any other failure: a validation code's raw value, a load error unchanged, else "invalid".
    static DiscoverCatalogV3LoadError from(Stage stage, const std::exception_ptr& error);

private:
    Stage stage_;
    std::string reason_;
    std::string text_;
};

namespace DiscoverCatalogV3Transport {

using Result = std::pair<platform::foundation::Data, platform::net::URLResponse>;
// A request and its byte limit in; the body and the response out. Called from several tasks at
// once; keeps no state of its own between calls.
using Fetch = std::function<platform::core::Task<Result>(platform::net::URLRequest, std::int64_t limit)>;

// The body would have run past `limit` bytes.
class ResponseTooLarge : public std::runtime_error {
public:
    explicit ResponseTooLarge(std::int64_t limit);
    std::int64_t limit() const noexcept { return limit_; }
    bool operator==(const ResponseTooLarge& other) const noexcept { return limit_ == other.limit_; }

private:
    std::int64_t limit_;
};

inline constexpr double requestTimeout = 15;
inline constexpr double resourceTimeout = 30;
inline constexpr std::int64_t manifestLimit = 65536;
inline constexpr std::int64_t sectionLimitCeiling = 600000;

// The feed session's settings: 15 s per request, 30 s per whole transfer. The platform's sessions
// keep no cache and persist nothing, and fail at once without a network, so there is nothing to
// set for caching or for waiting on connectivity.
platform::net::URLSessionConfiguration makeSessionConfiguration();
std::shared_ptr<platform::net::URLSession> makeSession();

// Reads the answer as it streams in and stops the transfer (dropping the connection) when the
// body would exceed `limit`: ResponseTooLarge. At most min(announced length, limit) is reserved
// ahead; the session's errors pass unchanged.
platform::core::Task<Result> boundedData(platform::net::URLRequest request,
                                         std::shared_ptr<platform::net::URLSession> session,
                                         std::int64_t limit);

// The bounded read over the session alone.
Fetch directFetch(std::shared_ptr<platform::net::URLSession> session);

// Every call goes through a new regional-fallback transport over the shared session and defaults,
// with the feed's fallback configuration (or `configuration`, for a test's hosts) and `now`.
Fetch fallbackFetch(
    std::shared_ptr<platform::net::URLSession> session, platform::foundation::UserDefaults& defaults,
    pelwarn::RegionalFallbackTransport::Now now = nullptr,
    std::optional<pelwarn::RegionalFallbackTransport::Configuration> configuration = std::nullopt);

// Answers the requests of a local endpoint from its folder, with the rules of the feed's HTTPS
// server (platform::cloud::FeedFolder): 200 with the quoted digest as "ETag", 304 for a matching
// "If-None-Match", 404 for a missing document or any URL that is not one of the folder's two
// kinds of document; the byte limit as in boundedData (ResponseTooLarge).
Fetch localFetch(std::filesystem::path folder);
// The fetch for an endpoint: the local fetch of a local endpoint's folder, else fallbackFetch
// over the session and the defaults.
Fetch defaultFetch(const DiscoverCatalogV3Endpoint& endpoint,
                   std::shared_ptr<platform::net::URLSession> session,
                   platform::foundation::UserDefaults& defaults);

// The manifest request (with "If-None-Match" when `etag` is given and not empty) and a section's.
platform::net::URLRequest manifestRequest(const DiscoverCatalogV3Endpoint& endpoint,
                                          const std::optional<std::string>& etag);
platform::net::URLRequest sectionRequest(const DiscoverCatalogV3Endpoint& endpoint, std::string_view sha256);

} // namespace DiscoverCatalogV3Transport

} // namespace marivolt
