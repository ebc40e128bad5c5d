/*
 * Turns a playback failure into a log line and a warning alert, with at most one alert current at
 * a time. Both free functions end in the shared presenter, which queues each alert and opens the
 * front one only when none is current. Closing an alert posts the step to the next one, so the
 * queue drains over several turns of the main executor.
 */
#include "Marivolt/PlaylistsScreen/PlaybackViewRuntime.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Alert.hpp"

namespace marivolt {

void presentPlaybackError(const std::exception& error) {
    PlaybackErrorPresenter::shared().present(error);
}

// A null pointer presents nothing. Rethrowing is how the exception behind the pointer is reached;
// one not derived from std::exception is reported as "unknown error".
void presentPlaybackError(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        presentPlaybackError(failure);
    } catch (...) {
        presentPlaybackError(std::runtime_error("unknown error"));
    }
}

PlaybackErrorPresenter& PlaybackErrorPresenter::shared() {
    static PlaybackErrorPresenter presenter;
    return presenter;
}

std::string PlaybackErrorPresenter::description(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const pelwarn::LocalizedError*>(&error))
        return localized->localizedDescription();
    return error.what();
}

std::string PlaybackErrorPresenter::recoverySuggestion(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const pelwarn::LocalizedError*>(&error))
        return localized->recoverySuggestion().value_or("");
    return {};
}

void PlaybackErrorPresenter::present(const std::exception& error) {
    // The line is written before the alert exists, so it is there while the alert is shown.
    pelwarn::AppLogger::error("Failed to play marivolt: " + std::string(error.what()), "PlaybackViewRuntime",
                              "presentPlaybackError(_:)", 78);
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->alertStyle = platform::ui::Alert::Style::warning;
    alert->messageText = description(error);
    alert->informativeText = recoverySuggestion(error);
    alert->addButton("OK");
    pending_.push_back(std::move(alert));
    // current_ stays set until the posted showNext runs, so a failure arriving between the
    // dismissal and that turn joins the queue instead of opening a second alert.
    if (!current_)
        showNext();
}

void PlaybackErrorPresenter::showNext() {
    if (pending_.empty()) {
        // Clearing current_ lets the next present open its alert at once.
        current_.reset();
        return;
    }
    current_ = pending_.front();
    pending_.pop_front();
    current_->show([this](long) {
        // The next alert opens on a later turn, after this one has gone from the screen.
        platform::core::MainExecutor::shared().post([this] { showNext(); });
    });
}

} // namespace marivolt
