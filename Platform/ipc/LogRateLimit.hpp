#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace platform::ipc {

/// Keeps a stream of like log lines (refused peers, say) to a bounded rate, so a peer cannot flood
/// the log: a burst of lines passes, then one line per interval. A line that passes learns how many
/// were held back since the previous one, so nothing goes unmentioned.
class LogRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogRateLimit(std::uint32_t burst = 10, Clock::duration interval = std::chrono::seconds(1));

    /// nullopt when the line at `now` is held back; else the number of lines held back before it.
    std::optional<std::uint64_t> admit(Clock::time_point now = Clock::now());

private:
    const std::uint32_t burst_;
    const Clock::duration interval_;
    std::mutex mutex_; // guards the fields below
    double tokens_;
    std::optional<Clock::time_point> last_;
    std::uint64_t held_ = 0;
};

} // namespace platform::ipc
