// The playback error alert: logged first, then shown; a second failure waits for the first alert.
#include "Marivolt/PlaylistsScreen/PlaybackViewRuntime.hpp"

#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace marivolt {
namespace {

using namespace std::chrono_literals;
namespace foundation = platform::foundation;

// The one application of the executable, on Qt's offscreen platform.
inline void ensureTestApplication() {
    // The fixture's constructor calls this for each test, so every call after the first must leave
    // the existing application alone.
    if (platform::ui::Application::exists())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, because a Qt application needs its argc and argv to stay valid for as long as it
    // exists.
    static int argc = 1;
    static char name[] = "MarivoltTests";
    static char* argv[] = {name, nullptr};
    // The platform variable has to be set before this call, since Qt chooses its platform plugin
    // while the application is being constructed.
    platform::ui::Application::make(argc, argv);
    platform::ui::test::endApplicationAfterTests();
}

// Carries a description and a recovery suggestion with different texts, so the test can tell which
// one fills the alert's message and which its informative text.
struct UnreadableVideo : pelwarn::LocalizedError {
    UnreadableVideo() : pelwarn::LocalizedError("The wallpaper’s video could not be read.") {}
    std::optional<std::string> recoverySuggestion() const override {
        return std::string("Download the wallpaper again.");
    }
};

class PlaybackErrorTest : public ::testing::Test {
protected:
    PlaybackErrorTest() {
        ensureTestApplication();
        // Each test has its own empty memory sink, so line counts start at zero; the sink it
        // replaces is kept for the destructor to put back.
        previous_ = foundation::SystemLog::setSink(sink_);
    }
    ~PlaybackErrorTest() override {
        // Nothing stays queued for the next test.
        auto& presenter = PlaybackErrorPresenter::shared();
        // Pressing a button may bring up the next waiting alert once the executor has run, so this
        // repeats until none is current. The limit of ten rounds keeps an alert that never closes
        // from hanging the run.
        for (int i = 0; i < 10 && presenter.currentAlert(); ++i) {
            presenter.currentAlert()->pressButton(0);
            platform::core::MainExecutor::shared().runUntilIdle();
        }
        foundation::SystemLog::setSink(previous_);
    }
    // Counts log entries, not occurrences: an entry holding the prefix twice still counts once.
    int failureLines() const {
        int count = 0;
        for (const auto& entry : sink_->entries())
            if (entry.message.find("Failed to play marivolt: ") != std::string::npos)
                ++count;
        return count;
    }

    std::shared_ptr<foundation::MemoryLogSink> sink_ = std::make_shared<foundation::MemoryLogSink>();
    std::shared_ptr<foundation::LogSink> previous_;
};

TEST_F(PlaybackErrorTest, TheLineIsLoggedBeforeTheAlertAndTheAlertCarriesTheErrorsTexts) {
    presentPlaybackError(UnreadableVideo());
    EXPECT_EQ(failureLines(), 1);
    bool found = false;
    for (const auto& entry : sink_->entries())
        if (entry.message.find("Failed to play marivolt: The wallpaper’s video could not be read.") !=
            std::string::npos) {
            found = true;
            EXPECT_EQ(entry.type, foundation::LogType::error);
        }
    EXPECT_TRUE(found);
    auto alert = PlaybackErrorPresenter::shared().currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isShown());
    EXPECT_EQ(alert->messageText, "The wallpaper’s video could not be read.");
    EXPECT_EQ(alert->informativeText, "Download the wallpaper again.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
}

TEST_F(PlaybackErrorTest, TwoFailuresShowTwoAlertsOneAfterTheOther) {
    auto& presenter = PlaybackErrorPresenter::shared();
    // One failure is passed as an exception pointer and the other as an exception object, so both
    // ways of calling are covered.
    presentPlaybackError(std::make_exception_ptr(std::runtime_error("first")));
    presentPlaybackError(std::runtime_error("second"));
    // Both are logged at once; only the first alert is on screen.
    EXPECT_EQ(failureLines(), 2);
    auto first = presenter.currentAlert();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->messageText, "first");
    // The alert on screen is not part of the pending count: two failures give one shown and one
    // waiting.
    EXPECT_EQ(presenter.pendingCount(), 1u);
    // Running all queued work shows that the second alert does not replace the first while that
    // one is still open.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(presenter.currentAlert(), first);

    first->pressButton(0);
    EXPECT_FALSE(first->isShown());
    // The wait also ends if no alert is current, which is why the pointer is asserted before its
    // text is read.
    platform::core::MainExecutor::shared().runUntil([&] { return presenter.currentAlert() != first; }, 2s);
    auto second = presenter.currentAlert();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->messageText, "second");
    EXPECT_TRUE(second->isShown());
    second->pressButton(0);
    platform::core::MainExecutor::shared().runUntil([&] { return !presenter.currentAlert(); }, 2s);
    EXPECT_FALSE(presenter.currentAlert());
    EXPECT_EQ(presenter.pendingCount(), 0u);
}

} // namespace
} // namespace marivolt
