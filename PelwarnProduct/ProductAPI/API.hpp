#pragma once

// The two web services of the product: the product API (notices) and the feedback backend (the
// board's functions). Their hosts are settings, read once: the environment first
// (MARIVOLT_PRODUCT_API_HOST, MARIVOLT_PRODUCT_API_FALLBACK_HOST, MARIVOLT_FEEDBACK_BACKEND_URL),
// then the standard defaults ("PelwarnKit.productAPIHost", "PelwarnKit.productAPIFallbackHost",
// "PelwarnKit.feedbackBackendURL"), then built-in names under ".invalid", so a machine without
// a backend of its own reaches nothing.

#include "Platform/foundation/URL.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelwarn {

/// The product backend environment: one case, handed on by callers; no URL depends on it.
enum class API { prod };

std::string rawValue(API api);
std::optional<API> apiFromRawValue(std::string_view raw);

/// The product API's calls; the raw value is the call's identity, not its path.
enum class APIEndpoint { getAnnouncements };

std::string rawValue(APIEndpoint endpoint);
std::optional<APIEndpoint> apiEndpointFromRawValue(std::string_view raw);

/// The hosts in force (settings as above).
struct ProductHosts {
    std::string productAPIHost;
    std::string productAPIFallbackHost;
    /// "https://host/" or "https://host:port/prefix/": always ends in "/".
    std::string feedbackBackendURL;

    static const ProductHosts& current();
    /// The same rules over a given environment lookup and defaults (tests).
    static ProductHosts read(const std::function<std::optional<std::string>(const char*)>& environment,
                             const std::function<std::optional<std::string>(const char*)>& defaults);
};

/// "https://" + the product API host + "/v1", made once.
const platform::foundation::URL& apiBaseURL();
/// The base URL with the endpoint's path component appended ("/v1/announcements").
platform::foundation::URL endpointURL(APIEndpoint endpoint);
/// The feedback backend's base URL followed directly by the function name.
platform::foundation::URL functionURL(std::string_view function);

} // namespace pelwarn
