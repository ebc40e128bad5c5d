#pragma once

// The HTTPS transport of one web API served from two regional hosts. Requests for the API go to
// the primary host; when it cannot be found, reached or spoken to over TLS, the same request goes
// to the fallback host. A good answer from the fallback host keeps it preferred (first in line)
// for a while, remembered in the user defaults. Every other request passes through unchanged.

#include "Platform/core/Task.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/net/URLSession.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace pelwarn {

class RegionalFallbackTransport {
public:
    using Result = std::pair<platform::foundation::Data, platform::net::URLResponse>;
    using Loader = std::function<platform::core::Task<Result>(platform::net::URLRequest)>;
    using Now = std::function<platform::foundation::Date()>;

    struct Configuration {
        std::string primaryHost;
        std::string fallbackHost;
        /// The API's path; one trailing "/" is ignored when matching.
        std::string pathPrefix;
        /// The defaults key of the remembered preference (a date: the fallback is preferred until then).
        std::string preferenceKey;
        /// Seconds a good fallback answer keeps the fallback host preferred.
        double preferenceDuration = 86400;

        bool operator==(const Configuration&) const = default;
    };

    /// Without a loader, requests are sent with `session`.
    RegionalFallbackTransport(Configuration configuration, std::shared_ptr<platform::net::URLSession> session,
                              platform::foundation::UserDefaults& defaults, Now now, Loader loader = nullptr);

    const Configuration& configuration() const { return configuration_; }
    const std::shared_ptr<platform::net::URLSession>& session() const { return session_; }

    /// Sends the request (on the shared pool), falling back to the other host as described above.
    /// HTTP statuses are answers, never errors.
    platform::core::Task<Result> data(platform::net::URLRequest request) const;

    /// Whether the request belongs to the API on the primary host (https only, exact host).
    bool handles(const platform::net::URLRequest& request) const;

    /// The URL error code of an error: a URLError's code, or the code of an error of the URL
    /// domain; nothing for any other error.
    static std::optional<platform::net::URLErrorCode> urlErrorCode(const std::exception_ptr& error);
    static std::optional<platform::net::URLErrorCode> urlErrorCode(const std::exception& error);

    /// The codes that send a request to the other host.
    static const std::set<platform::net::URLErrorCode>& fallbackErrorCodes();

private:
    platform::core::Task<Result> attempt(platform::net::URLRequest request, std::string host) const;
    bool fallbackPreferred() const;

    Configuration configuration_;
    std::shared_ptr<platform::net::URLSession> session_;
    platform::foundation::UserDefaults* defaults_;
    Now now_;
    Loader loader_;
};

} // namespace pelwarn
