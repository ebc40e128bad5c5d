/*
 * Runs the session tests without a screen or a user. A global environment creates the offscreen
 * application before the first test, and dialogs are recorded and answered through the main
 * executor. That executor moves only while a test drives it, so completions and coroutines go on
 * inside driveUntil or driveFor, on the calling thread.
 */
#include "MarivoltEditor/tests/session/SessionTestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace marivolt::test {

namespace {

class OffscreenApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because Qt keeps referring to argc and argv for as long as the application lives.
        static int argc = 1;
        static char name[] = "MarivoltEditorSessionTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    // Ended once the tests have run: Qt gives back its font database (and fontconfig's caches
    // with it) before the process's static objects go.
    void TearDown() override { platform::ui::Application::end(); }
};

// The initialiser registers the environment before main runs; GoogleTest then owns and deletes it.
[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(new OffscreenApplication());

} // namespace

void RecordingDialogPresenter::runAlert(const platform::ui::AlertRequest& request, platform::ui::Window*,
                                        std::function<void(long)> completion) {
    alerts.push_back(request);
    // Posted rather than called, so the completion runs in a later turn, after runAlert has
    // returned.
    platform::core::MainExecutor::shared().post(
        [completion] { completion(platform::ui::ModalResponse::firstButton); });
}

void RecordingDialogPresenter::runOpenPanel(
    const platform::ui::OpenPanelRequest& request, platform::ui::Window*,
    std::function<void(std::vector<std::filesystem::path>)> completion) {
    panels.push_back(request);
    // Copied now: a later change to panelAnswer does not alter this reply.
    auto answer = panelAnswer;
    platform::core::MainExecutor::shared().post([completion, answer] { completion(answer); });
}

PresenterScope::PresenterScope() {
    platform::ui::setDialogPresenter(presenter_);
}

PresenterScope::~PresenterScope() {
    platform::ui::setDialogPresenter(nullptr);
}

bool driveUntil(const std::function<bool()>& done, platform::core::ManualClock* clock, double seconds,
                std::chrono::milliseconds step) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto& main = platform::core::MainExecutor::shared();
    while (std::chrono::steady_clock::now() < deadline) {
        // Work runs before the check, and timers released by the clock's step run in the next
        // turn.
        main.runUntilIdle();
        if (done()) {
            return true;
        }
        if (clock) {
            clock->advance(step);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last turn, so work that became ready during the final sleep still counts.
    main.runUntilIdle();
    return done();
}

void driveFor(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        platform::core::MainExecutor::shared().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace marivolt::test
