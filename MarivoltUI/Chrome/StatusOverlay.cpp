#include "MarivoltUI/Chrome/StatusOverlay.hpp"

#include "Platform/core/TaskCore.hpp"

#include <chrono>

namespace marivolt {

namespace core = platform::core;

float clampedStatusProgress(float progress) {
    if (progress > 1)
        progress = 1;
    if (!(progress >= 0))
        progress = 0;
    return progress;
}

namespace {

// Sleeps the dismissal's delay; a cancellation ends the sleep and is swallowed. Only a task that
// was not cancelled clears the content. `keep` holds the holder alive while it waits (when it is
// shared); `self` is cleared when the holder goes.
core::Task<void> dismissLater(std::shared_ptr<StatusOverlay*> self, std::shared_ptr<StatusOverlay> keep,
                              core::Clock* clock) {
    try {
        co_await core::sleepFor(std::chrono::duration_cast<core::Clock::Duration>(
                                    std::chrono::duration<double>(StatusOverlay::autoDismissSeconds)),
                                *clock);
    } catch (const core::CancellationError&) {
    }
    if (co_await core::taskIsCancelled())
        co_return;
    if (*self)
        (*self)->content = std::nullopt;
    (void)keep;
}

} // namespace

StatusOverlay::~StatusOverlay() {
    *self_ = nullptr;
    cancelDismissal();
}

void StatusOverlay::cancelDismissal() {
    if (dismissTask_) {
        dismissTask_->cancel();
        dismissTask_.reset();
    }
}

void StatusOverlay::show(std::optional<std::string> symbol, std::optional<float> progress,
                         std::optional<std::string> message, StatusStyle style, bool autoDismiss) {
    if (progress)
        progress = clampedStatusProgress(*progress);
    content = StatusContent{std::move(symbol), progress, std::move(message), style};
    cancelDismissal();
    if (autoDismiss) {
        dismissTask_ = core::spawnOnMain([self = self_, keep = weak_from_this().lock(), clock = &clock_] {
            return dismissLater(self, keep, clock);
        });
    }
}

void StatusOverlay::dismiss() {
    cancelDismissal();
    content = std::nullopt;
}

void StatusOverlay::updateProgress(float progress) {
    auto current = content.get();
    if (!current)
        return;
    current->progress = progress;
    content = current;
}

} // namespace marivolt
