/*
 * Token bucket: a line that passes costs one token, elapsed time earns tokens back, and lines held
 * back are counted until the next one that passes reports them.
 */
#include "Platform/ipc/LogRateLimit.hpp"

#include <algorithm>
#include <utility>

namespace platform::ipc {

LogRateLimit::LogRateLimit(std::uint32_t burst, Clock::duration interval)
    : burst_(std::max<std::uint32_t>(burst, 1)), interval_(interval), tokens_(burst_) {}

std::optional<std::uint64_t> LogRateLimit::admit(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (last_ && now > *last_ && interval_.count() > 0) {
        // With a 1 s interval, 2.5 s earn 2.5 tokens, capped at the burst.
        const double earned = std::chrono::duration<double>(now - *last_) / interval_;
        tokens_ = std::min<double>(burst_, tokens_ + earned);
    }
    if (!last_ || now > *last_) {
        last_ = now;
    }
    if (tokens_ < 1.0) {
        ++held_;
        return std::nullopt;
    }
    tokens_ -= 1.0;
    return std::exchange(held_, 0);
}

} // namespace platform::ipc
