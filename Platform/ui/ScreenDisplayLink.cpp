/*
 * Drives a target from a repeating timer whose interval comes from the frame rate range and the
 * screen's refresh rate. Adding the link to the run loop stores the clock and starts the timer;
 * changing the range while running replaces it. Invalidation, also done by the destructor, is
 * final.
 */
#include "Platform/ui/ScreenDisplayLink.hpp"

#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform::ui {

ScreenDisplayLink::ScreenDisplayLink(std::uint32_t displayID, std::string screenName, double refreshRate,
                                     std::function<void()> target)
    : displayID_(displayID), screenName_(std::move(screenName)),
      refreshRate_(refreshRate > 0 && std::isfinite(refreshRate) ? refreshRate : 60),
      target_(std::make_shared<Target>(Target{true, std::move(target)})) {}

ScreenDisplayLink::~ScreenDisplayLink() {
    invalidate();
}

double ScreenDisplayLink::framesPerSecond() const {
    double rate = range_.preferred > 0 ? range_.preferred : refreshRate_;
    if (range_.maximum > 0)
        rate = std::min(rate, range_.maximum);
    // Applied after the maximum, so the minimum wins if they conflict; the screen's rate still
    // caps both. At 60 Hz, a preferred 30 with a minimum of 48 gives 48, and a minimum of 90 gives
    // 60.
    if (range_.minimum > 0)
        rate = std::max(rate, range_.minimum);
    return std::clamp(rate, 1.0, refreshRate_);
}

void ScreenDisplayLink::setPreferredFrameRateRange(FrameRateRange range) {
    // Setting an equal range again must not restart the timer, which would push the next tick
    // back.
    if (range == range_)
        return;
    range_ = range;
    if (running_)
        schedule();
}

void ScreenDisplayLink::addToMainRunLoop(core::Clock& clock) {
    if (!valid_ || running_)
        return;
    clock_ = &clock;
    running_ = true;
    schedule();
}

void ScreenDisplayLink::schedule() {
    timer_.cancel();
    const auto interval = std::chrono::duration_cast<core::Clock::Duration>(
        std::chrono::duration<double>(1.0 / framesPerSecond()));
    std::weak_ptr<Target> weak = target_;
    timer_ = core::postRepeating(
        core::MainExecutor::shared(), interval,
        [weak] {
            // The link may be invalidated (or gone) between the timer and this work.
            if (auto target = weak.lock(); target && target->alive)
                target->call();
        },
        *clock_);
}

void ScreenDisplayLink::invalidate() {
    if (!valid_)
        return;
    valid_ = false;
    running_ = false;
    target_->alive = false;
    timer_.cancel();
    timer_ = {};
}

} // namespace platform::ui
