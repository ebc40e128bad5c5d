#pragma once

#include <atomic>

namespace platform::cloud {

// The time limits of one request: the request time-out bounds the wait for an answer, the
// resource time-out the whole request. A request that would take longer fails with
// networkFailure ("The request timed out.").
struct OperationConfiguration {
    double timeoutIntervalForRequest = 60;
    double timeoutIntervalForResource = 7 * 24 * 3600;
    // Set by a fetch operation for its own run: asset transfers in flight stop when the flag
    // turns true (the operation was cancelled). Null: nothing stops them.
    const std::atomic<bool>* cancelled = nullptr;

    bool operator==(const OperationConfiguration&) const = default;
};

} // namespace platform::cloud
