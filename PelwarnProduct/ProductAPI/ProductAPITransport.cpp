/*
 * Sends product API requests through a regional-fallback transport and rewords time-outs for the
 * user. shared() builds its one instance from the configured hosts and the environment on first
 * use and keeps those settings from then on. data() finds out before sending whether the fallback
 * transport handles the request, and lets mapError replace a failure only if it does.
 */
#include "PelwarnProduct/ProductAPI/ProductAPITransport.hpp"

#include "PelwarnProduct/ProductAPI/API.hpp"
#include "PelwarnProduct/ProductAPI/APIError.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace pelwarn {

namespace net = platform::net;

net::URLSessionConfiguration ProductAPITransport::sessionConfiguration() {
    net::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = 15;
    configuration.timeoutIntervalForResource = 30;
    configuration.reusesConnections = false; // ephemeral: nothing kept between requests
    configuration.maximumResponseBytes = kDefaultMaximumReplyBytes;
    if (const char* limit = std::getenv("MARIVOLT_PRODUCT_MAX_REPLY_BYTES")) {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(limit, limit + std::strlen(limit), value);
        // The whole text must be a positive number: "1048576" is taken, while "16MB" (parsing
        // stops at the M), "0", an empty value and one too large for 64 bits leave the default in
        // force.
        if (error == std::errc() && *end == '\0' && value > 0)
            configuration.maximumResponseBytes = value;
    }
    if (const char* bundle = std::getenv("MARIVOLT_PRODUCT_CA_BUNDLE"); bundle && *bundle)
        configuration.additionalTrustedCertificatesFile = std::filesystem::path(bundle);
    return configuration;
}

ProductAPITransport& ProductAPITransport::shared() {
    static ProductAPITransport instance = [] {
        const auto& hosts = ProductHosts::current();
        RegionalFallbackTransport::Configuration configuration{
            .primaryHost = hosts.productAPIHost,
            .fallbackHost = hosts.productAPIFallbackHost,
            .pathPrefix = "/v1/",
            .preferenceKey = kPreferenceKey,
            .preferenceDuration = 86400,
        };
        return ProductAPITransport(std::make_shared<RegionalFallbackTransport>(
            configuration, std::make_shared<net::URLSession>(sessionConfiguration()),
            platform::foundation::UserDefaults::standard(),
            [] { return platform::foundation::Date::now(); }));
    }();
    return instance;
}

std::exception_ptr ProductAPITransport::mapError(const std::exception_ptr& error) {
    if (RegionalFallbackTransport::urlErrorCode(error) == net::URLErrorCode::timedOut) {
        return std::make_exception_ptr(APIError(
            "The request timed out. Check any network, antivirus, or content filter and try again."));
    }
    return error;
}

platform::core::Task<RegionalFallbackTransport::Result>
ProductAPITransport::data(net::URLRequest request) const {
    // Asked before the send, because the request is moved into it and cannot be examined
    // afterwards.
    const bool handled = transport_->handles(request);
    std::exception_ptr failure;
    try {
        co_return co_await transport_->data(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    // A time-out of a request the fallback transport does not handle goes on as the original
    // exception.
    std::rethrow_exception(handled ? mapError(failure) : failure);
}

} // namespace pelwarn
