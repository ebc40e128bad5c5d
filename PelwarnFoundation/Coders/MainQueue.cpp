/*
 * Delays work in two steps: the clock callback only posts it to the main executor.
 */
#include "PelwarnFoundation/Coders/MainQueue.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <chrono>

namespace pelwarn {

void runOnMainQueue(double delay, std::function<void()> work) {
    auto wait =
        std::chrono::duration_cast<platform::core::Clock::Duration>(std::chrono::duration<double>(delay));
    // The lambda is mutable so that it can move the captured work out.
    platform::core::defaultClock().callAfter(wait, [work = std::move(work)]() mutable {
        platform::core::MainExecutor::shared().post(std::move(work));
    });
}

} // namespace pelwarn
