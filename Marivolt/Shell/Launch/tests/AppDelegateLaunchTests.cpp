// The two launch modes, the reopen and the "shareUsageData" observation, in this process on the
// manual clock.
#include "Marivolt/Shell/Launch/tests/AppDelegateFixture.hpp"

#include "Platform/foundation/SystemLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace marivolt::testing {
namespace {

using namespace std::chrono_literals;
using Policy = AppDelegate::ActivationPolicy;

// Each step of a plain launch leaves one trace in the harness: a count of 1 or a list with one
// element. A step that ran twice would fail here just as a missing one would.
TEST(AppDelegateLaunch, TheNormalLaunchShowsTheWindowAndRunsEachStepOnce) {
    DelegateHarness h;
    h.launch();
    EXPECT_EQ(h.menusInstalled, 1);
    ASSERT_EQ(h.crashReportDSNs.size(), 1u);
    EXPECT_NE(h.crashReportDSNs[0].find("b91e4f0c28da7b53e6c0a41f9d27e8c5@"), std::string::npos);
    // The value comes from the shared settings of a fresh suite, so this also pins down that
    // sharing is on until the user changes it.
    EXPECT_EQ(h.analyticsConfigured, (std::vector<bool>{true}));
    ASSERT_TRUE(h.delegate->windowController());
    EXPECT_TRUE(h.delegate->windowController()->window()->isVisible());
    EXPECT_EQ(h.updaterStarts, 1);
    EXPECT_EQ(h.boardKeys, (std::vector<std::string>{"7F3B9E21-6D4A-4C58-9B07-E1C2A4F86B3D"}));
    EXPECT_EQ(h.tracked, (std::vector<std::string>{"app_launched"}));
    EXPECT_EQ(h.noticeStarts, 1);
    EXPECT_FALSE(h.delegate->hasRecoveryQuit());
    EXPECT_TRUE(h.policies.empty()) << "the entry point chose the policy";

    // A reopen of a normal launch changes nothing and lets the platform's handling run.
    const auto* controller = h.delegate->windowController().get();
    EXPECT_TRUE(h.delegate->applicationShouldHandleReopen(true));
    EXPECT_EQ(h.delegate->windowController().get(), controller);
    EXPECT_EQ(h.updaterStarts, 1);
}

// With the offer taken up, the launch ends before the services container is asked for, so neither
// a window nor a launch event can follow.
TEST(AppDelegateLaunch, TheMoveOfferStopsTheLaunch) {
    DelegateHarness h;
    h.offersMove = true;
    h.launch();
    EXPECT_FALSE(h.delegate->windowController());
    EXPECT_EQ(h.servicesMade, 0);
    EXPECT_TRUE(h.tracked.empty());
}

TEST(AppDelegateLaunch, RecoveryLeftAloneQuitsAfterNinetySecondsWithoutAWindow) {
    DelegateHarness h({DelegateHarness::program, "--wallpaper-path-recovery"});
    h.launch();
    EXPECT_EQ(h.servicesMade, 1) << "the container is made for the wallpaper-path controller";
    EXPECT_FALSE(h.delegate->windowController());
    EXPECT_TRUE(h.delegate->hasRecoveryQuit());
    EXPECT_TRUE(h.tracked.empty());
    // One second short of the limit nothing may happen yet; the next step reaches exactly 90
    // seconds and the quit is due.
    h.clock_.advance(89s);
    h.runUntilIdle();
    EXPECT_EQ(h.terminations, 0);
    h.clock_.advance(1s);
    // The quit is handed to the main executor, so advancing the clock is followed by a drain
    // before the count is read.
    h.runUntilIdle();
    EXPECT_EQ(h.terminations, 1);
    EXPECT_FALSE(h.delegate->windowController());
}

TEST(AppDelegateLaunch, AReopenDuringRecoveryTurnsItIntoANormalLaunchThatKeepsRunning) {
    DelegateHarness h({DelegateHarness::program, "--wallpaper-path-recovery"});
    h.launch();
    // Well inside the ninety seconds, so the quit is still pending when the user reopens the
    // application.
    h.clock_.advance(10s);
    h.runUntilIdle();
    auto log = std::make_shared<platform::foundation::MemoryLogSink>();
    // The sink is shared by the process; it is swapped just around the reopen, so the log holds
    // that call's messages, and the previous sink is put back before the checks.
    auto previousSink = platform::foundation::SystemLog::setSink(log);
    EXPECT_FALSE(h.delegate->applicationShouldHandleReopen(false)) << "the reopen started the normal launch";
    platform::foundation::SystemLog::setSink(previousSink);
    const auto entries = log->entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const platform::foundation::LogEntry& entry) {
        return entry.message.find("Started by the user while recovering the wallpaper path in the "
                                  "background; showing the main window") != std::string::npos;
    })) << "the log tells why a background instance shows its window";
    // The background instance becomes a regular application, a change that a normal launch does
    // not make itself.
    EXPECT_EQ(h.policies, (std::vector<Policy>{Policy::regular}));
    EXPECT_GE(h.activations, 1);
    ASSERT_TRUE(h.delegate->windowController());
    EXPECT_TRUE(h.delegate->windowController()->window()->isVisible());
    EXPECT_FALSE(h.delegate->hasRecoveryQuit());
    // At 210 seconds in all the old deadline is long past, which proves that the quit was
    // cancelled and not merely hidden.
    h.clock_.advance(200s);
    h.runUntilIdle();
    EXPECT_EQ(h.terminations, 0);
    // A second reopen finds the normal launch done.
    EXPECT_TRUE(h.delegate->applicationShouldHandleReopen(true));
    // Still one policy change and, below, one launch event: the second reopen must not repeat the
    // switch.
    EXPECT_EQ(h.policies.size(), 1u);
    EXPECT_EQ(h.tracked, (std::vector<std::string>{"app_launched"}));
}

// A value after the argument, a longer word and a single dash each come close to the recovery
// argument, yet must give a normal launch with a window and no pending quit.
TEST(AppDelegateLaunch, TheRecoveryArgumentCountsOnlyAsAWholeElement) {
    for (const std::string argument :
         {"--wallpaper-path-recovery=1", "--wallpaper-path-recoveryx", "-wallpaper-path-recovery"}) {
        DelegateHarness h({DelegateHarness::program, argument});
        h.launch();
        EXPECT_TRUE(h.delegate->windowController()) << argument;
        EXPECT_FALSE(h.delegate->hasRecoveryQuit()) << argument;
    }
}

// A link that arrives in recovery mode needs a window, so it turns the instance into a normal
// launch and is then opened by it. The two cases differ in the display query: with it that display
// is selected, without it the tab opens with no selection.
TEST(AppDelegateLaunch, ALinkDuringRecoveryWaitsAndIsOpenedByTheNormalLaunch) {
    const std::string display = "5C1B2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D";
    struct Case {
        std::string url;
        std::optional<std::string> selection;
    };
    for (const auto& c : std::vector<Case>{{"marivolt://settings/displays?display=" + display, display},
                                           {"marivolt://settings/displays", std::nullopt}}) {
        DelegateHarness h({DelegateHarness::program, "--wallpaper-path-recovery"});
        h.launch();
        h.open({c.url});
        ASSERT_TRUE(h.delegate->windowController()) << c.url;
        // The link must be used up once opened; one left pending could be opened again later.
        EXPECT_FALSE(h.delegate->pendingDisplaySettingsLink());
        EXPECT_EQ(h.router().currentBaseRoute.get(), BrowserRoute::settings()) << c.url;
        EXPECT_EQ(h.router().requestedSettingsTab.get(), SettingsTab::displays);
        const auto selection = h.router().displaySettingsSelection.get();
        EXPECT_EQ(selection ? std::optional<std::string>(selection->uuidString()) : std::nullopt,
                  c.selection);
        // Past the ninety seconds again: a link, like a reopen, has to call off the recovery quit.
        h.clock_.advance(100s);
        h.runUntilIdle();
        EXPECT_EQ(h.terminations, 0);
    }
}

// The launch hands the current value to `configureAnalytics`; `setShareUsageData` is for changes
// after that. A repeat of the first value would look like a change made by the user.
TEST(AppDelegateLaunch, TurningUsageSharingOffIsHandedOnOnceWithoutTheLaunchValue) {
    DelegateHarness h;
    h.launch();
    // The condition is never true, so this simply keeps the executor running for 300 ms, time
    // enough for an unwanted delivery to show up.
    DelegateHarness::main().runUntil([] { return false; }, 300ms);
    EXPECT_TRUE(h.shareUsageChanges.empty()) << "the value read at launch is not delivered again";
    h.sharedSettings_.shareUsageData().set(false);
    EXPECT_TRUE(h.runUntil([&] { return !h.shareUsageChanges.empty(); }));
    EXPECT_EQ(h.shareUsageChanges, (std::vector<bool>{false}));
    // Turning it on again shows that the observation goes on after its first change.
    h.sharedSettings_.shareUsageData().set(true);
    EXPECT_TRUE(h.runUntil([&] { return h.shareUsageChanges.size() == 2; }));
    EXPECT_EQ(h.shareUsageChanges, (std::vector<bool>{false, true}));
}

// Closing the window normally ends the application. After an offered move it must not, and the
// harness's flag is set after the launch because the delegate asks when the window closes.
TEST(AppDelegateLaunch, ClosingTheMainWindowEndsTheApplicationUnlessTheMoveWasOffered) {
    for (const bool offered : {false, true}) {
        DelegateHarness h;
        h.launch();
        h.moveWasOffered = offered;
        h.delegate->windowController()->window()->close();
        h.runUntilIdle();
        EXPECT_EQ(h.terminations, offered ? 0 : 1) << offered;
    }
}

// The command changes the route of the shared router, so the editor opens in the existing main
// window.
TEST(AppDelegateLaunch, CreateNewMarivoltOpensTheEditor) {
    DelegateHarness h;
    h.launch();
    h.delegate->createNewMarivolt();
    EXPECT_EQ(h.router().currentBaseRoute.get(), BrowserRoute::editor());
}

} // namespace
} // namespace marivolt::testing
