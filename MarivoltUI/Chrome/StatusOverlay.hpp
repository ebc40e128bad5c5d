#pragma once

// The main window's transient status message: `StatusOverlay` holds the one message on screen
// (an optional symbol, progress and text with a style), which any part of the application drives
// on the main executor; `StatusOverlayView` draws it over the whole window.

#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <optional>
#include <string>

namespace marivolt {

enum class StatusStyle { success, error, warning, info };

struct StatusContent {
    std::optional<std::string> symbol;
    std::optional<float> progress;
    std::optional<std::string> message;
    StatusStyle style = StatusStyle::info;
    bool operator==(const StatusContent&) const = default;
};

// The progress `show` stores and the view draws: above 1 is 1, and anything not at least 0
// (negative, NaN) is 0.
float clampedStatusProgress(float progress);

class StatusOverlay : public platform::reactive::ObservableObject,
                      public std::enable_shared_from_this<StatusOverlay> {
public:
    static constexpr double autoDismissSeconds = 2.5;

    // The automatic dismissal sleeps on `clock`.
    explicit StatusOverlay(platform::core::Clock& clock = platform::core::defaultClock()) : clock_(clock) {}
    ~StatusOverlay();
    StatusOverlay(const StatusOverlay&) = delete;
    StatusOverlay& operator=(const StatusOverlay&) = delete;

    platform::reactive::Published<std::optional<StatusContent>> content{*this, std::nullopt};

    // Replaces what is shown at once (the progress clamped), cancels a pending dismissal and,
    // with `autoDismiss`, starts a main-executor task that clears the content 2.5 s later unless
    // it is cancelled first. Main executor only.
    void show(std::optional<std::string> symbol, std::optional<float> progress,
              std::optional<std::string> message, StatusStyle style, bool autoDismiss);
    // Cancels a pending dismissal and clears the content (publishing even when already clear).
    void dismiss();
    // The progress of the message shown, stored as given (the view clamps what it draws);
    // nothing when nothing is shown. A pending dismissal is left as it is.
    void updateProgress(float progress);

    bool hasPendingDismissal() const {
        return dismissTask_ && !dismissTask_->isCancelled() && !dismissTask_->isDone();
    }

private:
    void cancelDismissal();

    platform::core::Clock& clock_;
    std::optional<platform::core::TaskHandle<void>> dismissTask_;
    // What a pending task reaches the holder through; cleared when the holder goes.
    std::shared_ptr<StatusOverlay*> self_ = std::make_shared<StatusOverlay*>(this);
};

} // namespace marivolt
