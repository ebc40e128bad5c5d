#pragma once

#include "Platform/cloud/OperationConfiguration.hpp"

namespace marivolt {

// The time-outs of a cloud request, in seconds. requestTimeout bounds the wait for an answer,
// resourceTimeout the whole request; 0 < requestTimeout <= resourceTimeout always holds.
struct CloudKitRequestPolicy {
    double requestTimeout = 15;
    double resourceTimeout = 30;

    // The interactive pair (15 s, 30 s).
    CloudKitRequestPolicy() = default;
    // Stops the process (a programming error) when requestTimeout is not above 0 or exceeds
    // resourceTimeout, NaN included.
    CloudKitRequestPolicy(double requestTimeout, double resourceTimeout);

    // On-screen reads: catalog queries and records, trending, profile and screen fetches.
    static const CloudKitRequestPolicy interactive;
    // Media transfers (catalog media assets, downloads).
    static const CloudKitRequestPolicy transfer;

    bool operator==(const CloudKitRequestPolicy&) const = default;

    // A new operation configuration with these two time-outs and nothing else changed.
    platform::cloud::OperationConfiguration makeConfiguration() const {
        platform::cloud::OperationConfiguration configuration;
        configuration.timeoutIntervalForRequest = requestTimeout;
        configuration.timeoutIntervalForResource = resourceTimeout;
        return configuration;
    }
};

} // namespace marivolt
