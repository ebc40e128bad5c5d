#pragma once

namespace platform::cloud {

// The time limits of one request: the request time-out bounds the wait for an answer, the
// resource time-out the whole request. A request that would take longer fails with
// networkFailure ("The request timed out.").
struct OperationConfiguration {
    double timeoutIntervalForRequest = 60;
    double timeoutIntervalForResource = 7 * 24 * 3600;

    bool operator==(const OperationConfiguration&) const = default;
};

} // namespace platform::cloud
