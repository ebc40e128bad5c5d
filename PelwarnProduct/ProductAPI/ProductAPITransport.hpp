#pragma once

#include "PelwarnFoundation/Networking/RegionalFallbackTransport.hpp"

#include <cstdint>
#include <exception>
#include <memory>

namespace pelwarn {

/// The product API's transport: the regional-fallback transport over a session of its own
/// (ephemeral, 15 s per request, 30 s per transfer, replies of at most `maximumReplyBytes`),
/// remembering a good fallback for a day under "PelwarnKit.productAPIFallbackUntil". A time-out of
/// a product API request reaches the caller as an APIError the user can act on.
class ProductAPITransport {
public:
    /// Settings of the shared instance: MARIVOLT_PRODUCT_CA_BUNDLE (PEM certificates trusted besides
    /// the system's) and MARIVOLT_PRODUCT_MAX_REPLY_BYTES (default 16 MB).
    static constexpr std::uint64_t kDefaultMaximumReplyBytes = 16ull * 1024 * 1024;
    static constexpr const char* kPreferenceKey = "PelwarnKit.productAPIFallbackUntil";

    explicit ProductAPITransport(std::shared_ptr<RegionalFallbackTransport> transport)
        : transport_(std::move(transport)) {}

    static ProductAPITransport& shared();
    /// The session settings of the shared instance, from the environment.
    static platform::net::URLSessionConfiguration sessionConfiguration();

    const RegionalFallbackTransport& transport() const { return *transport_; }

    /// Sends through the fallback transport; failures of requests it handles are mapped.
    platform::core::Task<RegionalFallbackTransport::Result> data(platform::net::URLRequest request) const;

    /// A time-out becomes APIError("The request timed out. Check any network, antivirus, or
    /// content filter and try again."); every other error stays as it is.
    static std::exception_ptr mapError(const std::exception_ptr& error);

private:
    std::shared_ptr<RegionalFallbackTransport> transport_;
};

} // namespace pelwarn
