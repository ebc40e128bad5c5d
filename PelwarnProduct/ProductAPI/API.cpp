/*
 * Works out which hosts the product talks to and builds its request URLs from them. Each setting
 * is taken from the environment, then the user defaults, then a built-in value, and is checked
 * before use. The first call of `current()` fixes the result for the process, and the base URL is
 * kept as well, so a setting changed later has no effect until the next start.
 */
#include "PelwarnProduct/ProductAPI/API.hpp"

#include "Platform/foundation/UserDefaults.hpp"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace pelwarn {

namespace foundation = platform::foundation;

// Must match the spelling `apiFromRawValue` accepts, which is compared exactly: "Prod" gives none.
std::string rawValue(API) {
    return "prod";
}

std::optional<API> apiFromRawValue(std::string_view raw) {
    if (raw == "prod")
        return API::prod;
    return std::nullopt;
}

std::string rawValue(APIEndpoint) {
    return "getAnnouncements";
}

std::optional<APIEndpoint> apiEndpointFromRawValue(std::string_view raw) {
    if (raw == "getAnnouncements")
        return APIEndpoint::getAnnouncements;
    return std::nullopt;
}

namespace {

// A host name as a setting may give it: letters, digits, "-", "." and an optional ":port".
bool plausibleHost(const std::string& host) {
    // 253 is the length limit of a DNS name; a port's characters count towards it here.
    if (host.empty() || host.size() > 253)
        return false;
    for (char c : host) {
        // The cast is needed because `std::isalnum` is undefined for negative values, which a
        // plain `char` may hold. A slash or "@" is refused, so a host cannot carry a path or user
        // part into the URL.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':'))
            return false;
    }
    return true;
}

// A variable that is set but empty counts as not set, so the next source is asked.
std::optional<std::string> nonEmpty(std::optional<std::string> value) {
    if (value && value->empty())
        return std::nullopt;
    return value;
}

} // namespace

ProductHosts ProductHosts::read(const std::function<std::optional<std::string>(const char*)>& environment,
                                const std::function<std::optional<std::string>(const char*)>& defaults) {
    // With an empty variable and a filled default, the default is used. The result is not empty as
    // long as the built-in value is not.
    auto setting = [&](const char* variable, const char* key, const char* builtIn) {
        if (auto v = nonEmpty(environment(variable)))
            return *v;
        if (auto v = nonEmpty(defaults(key)))
            return *v;
        return std::string(builtIn);
    };
    ProductHosts hosts;
    hosts.productAPIHost =
        setting("MARIVOLT_PRODUCT_API_HOST", "PelwarnKit.productAPIHost", "api.pelwarn.invalid");
    hosts.productAPIFallbackHost =
        setting("MARIVOLT_PRODUCT_API_FALLBACK_HOST", "PelwarnKit.productAPIFallbackHost",
                "api-fallback.pelwarn.invalid");
    hosts.feedbackBackendURL = setting("MARIVOLT_FEEDBACK_BACKEND_URL", "PelwarnKit.feedbackBackendURL",
                                       "https://feedback.pelwarn.invalid/");
    // A setting that would not form the URLs falls back to the built-in name.
    if (!plausibleHost(hosts.productAPIHost))
        hosts.productAPIHost = "api.pelwarn.invalid";
    if (!plausibleHost(hosts.productAPIFallbackHost))
        hosts.productAPIFallbackHost = "api-fallback.pelwarn.invalid";
    // This setting is a whole URL, so it is parsed instead of going through `plausibleHost`; one
    // with a scheme other than "https" is replaced.
    auto base = foundation::URL::parse(hosts.feedbackBackendURL);
    if (!base || base->scheme() != "https" || base->host().value_or("").empty())
        hosts.feedbackBackendURL = "https://feedback.pelwarn.invalid/";
    // `functionURL` appends the name directly, so the base has to end in a slash.
    if (hosts.feedbackBackendURL.back() != '/')
        hosts.feedbackBackendURL += '/';
    return hosts;
}

const ProductHosts& ProductHosts::current() {
    static const ProductHosts hosts = read(
        [](const char* name) -> std::optional<std::string> {
            if (const char* v = std::getenv(name))
                return std::string(v);
            return std::nullopt;
        },
        [](const char* key) { return foundation::UserDefaults::standard().string(key); });
    return hosts;
}

const foundation::URL& apiBaseURL() {
    static const foundation::URL url = [] {
        auto parsed = foundation::URL::parse("https://" + ProductHosts::current().productAPIHost + "/v1");
        // An exception leaves the static uninitialised, so the next call tries again.
        if (!parsed)
            throw std::logic_error("the product API host does not form a URL");
        return *parsed;
    }();
    return url;
}

foundation::URL endpointURL(APIEndpoint) {
    return *foundation::URL::parse(apiBaseURL().absoluteString() + "/announcements");
}

foundation::URL functionURL(std::string_view function) {
    // A base ending in "/v2/" and the name "send" give a URL ending in "/v2/send".
    auto url = foundation::URL::parse(ProductHosts::current().feedbackBackendURL + std::string(function));
    if (!url)
        throw std::invalid_argument("not a feedback function name: " + std::string(function));
    return *url;
}

} // namespace pelwarn
