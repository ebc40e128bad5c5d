#pragma once

// How the main application tells the user that a wallpaper failed to play: the failure is logged
// ("Failed to play marivolt: <description>") and then shown in the standard error alert (the
// error's description, its recovery suggestion when it has one, one "OK" button). The alert never
// waits in a nested event loop: failures that come while one alert is on screen queue up and are
// shown one after the other, each after the previous one was dismissed. Main thread only.

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <string>

namespace platform::ui {
class Alert;
}

namespace marivolt {

// Logs the failure and shows (or queues) its alert.
void presentPlaybackError(const std::exception& error);
void presentPlaybackError(std::exception_ptr error);

// The queue of playback error alerts behind presentPlaybackError.
class PlaybackErrorPresenter {
public:
    static PlaybackErrorPresenter& shared();

    // What an error's alert says: its description and, for the system's own errors, the
    // recovery suggestion.
    static std::string description(const std::exception& error);
    static std::string recoverySuggestion(const std::exception& error);

    void present(const std::exception& error);
    // The alert on screen, or null.
    std::shared_ptr<platform::ui::Alert> currentAlert() const { return current_; }
    // Alerts waiting behind the one on screen.
    std::size_t pendingCount() const { return pending_.size(); }

private:
    void showNext();

    std::shared_ptr<platform::ui::Alert> current_;
    std::deque<std::shared_ptr<platform::ui::Alert>> pending_;
};

} // namespace marivolt
