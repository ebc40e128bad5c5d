// The Discover performance probe on the manual clock, over performance modes of the test's own:
// switched off it does and logs nothing; switched on, its heartbeat measures the main executor's
// lateness in exact milliseconds, and its summary line carries every figure and resets them.

#include "Marivolt/Discover/DiscoverPerfDiagnostics.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace marivolt;
namespace core = platform::core;
namespace fd = platform::foundation;
using namespace std::chrono_literals;
using Figures = DiscoverPerfDiagnostics::Figures;

namespace {

// Holds the probe, its clock and a log kept in memory. Time moves only when a test advances the
// clock, so lateness can be checked to the exact millisecond.
class DiscoverPerfDiagnosticsTest : public ::testing::Test {
protected:
    DiscoverPerfDiagnosticsTest() {
        previousThreshold_ = fd::SystemLog::threshold();
        fd::SystemLog::setThreshold(fd::LogType::debug);
        previousSink_ = fd::SystemLog::setSink(sink_);
    }
    ~DiscoverPerfDiagnosticsTest() override {
        // Lets go of the probe, then runs what its tasks still have queued while the clock and the
        // test's sink exist.
        diagnostics.reset();
        core::MainExecutor::shared().runUntilIdle();
        fd::SystemLog::setSink(previousSink_);
        fd::SystemLog::setThreshold(previousThreshold_);
    }

    // A probe over the mode `tokens` (separated by blanks).
    std::shared_ptr<DiscoverPerfDiagnostics> make(const std::string& tokens) {
        std::set<std::string> set;
        std::string rest = tokens;
        // Takes one token per blank. At a doubled blank the next blank is found at position 0 and
        // nothing is inserted, so no empty token gets in. The last token has no blank after it and
        // is added below; an empty string gives an empty set.
        for (std::size_t at; (at = rest.find(' ')) != std::string::npos; rest.erase(0, at + 1))
            if (at > 0)
                set.insert(rest.substr(0, at));
        if (!rest.empty())
            set.insert(rest);
        // The predicate carries its own copy of the set, so it stays valid after this method
        // returns. The unsplit string goes along too and shows up in the "started mode=" line. The
        // fixture keeps a reference besides the one returned, so a test that wants the probe gone
        // must release both.
        diagnostics = DiscoverPerfDiagnostics::make(
            {[set](std::string_view token) { return set.contains(std::string(token)); }, tokens, &clock});
        return diagnostics;
    }
    // The messages logged at info that carry the probe's prefix, from the prefix on.
    std::vector<std::string> lines() const {
        // Cutting each message at the prefix drops whatever stands before it, so tests can compare
        // whole lines. Prefixed messages of other levels are left out.
        std::vector<std::string> out;
        for (const auto& entry : sink_->entries()) {
            const auto at = entry.message.find(DiscoverPerfDiagnostics::kPrefix);
            if (at != std::string::npos && entry.type == fd::LogType::info)
                out.push_back(entry.message.substr(at));
        }
        return out;
    }
    // One heartbeat that runs `gap` after the previous one: the main executor is held back while
    // the clock moves on, then runs what came due.
    void heartbeatAfter(core::Clock::Duration gap) {
        // With draining on, advancing the clock runs each heartbeat at the moment it is due and no
        // lag arises. Held back, the heartbeat runs only after the clock has moved by the whole
        // gap, so a gap of 350 ms against the 100 ms interval is a lag of 250 ms. Draining is
        // switched on again for later advances.
        clock.setDrainsMainExecutor(false);
        clock.advance(gap);
        clock.setDrainsMainExecutor(true);
        core::MainExecutor::shared().runUntilIdle();
    }

    // Declared before the probe, which keeps a pointer to it, and so destroyed after it.
    core::ManualClock clock;
    std::shared_ptr<DiscoverPerfDiagnostics> diagnostics;

private:
    std::shared_ptr<fd::MemoryLogSink> sink_ = std::make_shared<fd::MemoryLogSink>();
    std::shared_ptr<fd::LogSink> previousSink_;
    fd::LogType previousThreshold_ = fd::LogType::default_;
};

TEST_F(DiscoverPerfDiagnosticsTest, WithoutItsTokensNothingRunsAndNothingIsLogged) {
    // Both are tokens the probe may meet in a mode, but neither switches it on.
    auto probe = make("nonLazyDiscoverShelves noCardPreview");
    EXPECT_FALSE(probe->enabled());
    EXPECT_FALSE(probe->isStressEnabled());
    probe->startMonitorIfNeeded();
    probe->recordBodyPass(DiscoverPerfDiagnostics::BodyKind::discover);
    probe->recordShelfVisibleCountChange();
    probe->recordShelfNavigation(true);
    probe->record(DiscoverPerfDiagnostics::Counter::stressCommands);
    // Gives any task that was started by mistake its first turn, so that its timer would show in
    // the count below.
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(clock.pendingTimerCount(), 0u) << "no heartbeat, no summary";
    // Several times the two-second summary interval, so a summary that was scheduled would have
    // come.
    clock.advance(10s);
    // Asking for a summary directly must stay silent too.
    probe->logSummary();
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(probe->monitorStarted());
    // The calls above were not merely left unlogged; they were not counted.
    EXPECT_EQ(probe->figures(), Figures{});
}

TEST_F(DiscoverPerfDiagnosticsTest, EitherTokenEnablesTheProbeAndOnlyTheStressTokenTheStressMode) {
    struct Case {
        const char* mode;
        bool enabled;
        bool stress;
    };
    // The stress token alone is enough to enable the probe, while the diagnose token leaves the
    // stress mode off. The empty mode covers a set without tokens.
    for (const auto& c : std::vector<Case>{{"stressDiscoverShelves", true, true},
                                           {"diagnoseDiscover", true, false},
                                           {"diagnoseDiscover stressDiscoverShelves", true, true},
                                           {"", false, false}}) {
        auto probe = make(c.mode);
        EXPECT_EQ(probe->enabled(), c.enabled) << c.mode;
        EXPECT_EQ(probe->isStressEnabled(), c.stress) << c.mode;
    }
}

// Starting must be repeatable. A second heartbeat would show as a second "started" line or as an
// extra timer in the counts below.
TEST_F(DiscoverPerfDiagnosticsTest, ASecondStartStartsNoSecondHeartbeat) {
    auto probe = make("diagnoseDiscover");
    probe->startMonitorIfNeeded();
    probe->startMonitorIfNeeded();
    // The heartbeat starts waiting on the clock only once its task has had a turn.
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(lines(), (std::vector<std::string>{"[DiscoverPerfDiagnostics] started mode=diagnoseDiscover"}));
    EXPECT_EQ(clock.pendingTimerCount(), 1u) << "one heartbeat waiting";
    // The first heartbeat comes due; it schedules a summary and waits for the next beat, hence two
    // timers.
    clock.advance(100ms);
    EXPECT_EQ(clock.pendingTimerCount(), 2u) << "the next heartbeat and the summary";
}

TEST_F(DiscoverPerfDiagnosticsTest, AProbeThatGoesLeavesNoTimerWaitingOnItsClock) {
    auto probe = make("diagnoseDiscover");
    probe->startMonitorIfNeeded();
    core::MainExecutor::shared().runUntilIdle();
    clock.advance(100ms);
    ASSERT_EQ(clock.pendingTimerCount(), 2u) << "the next heartbeat and the summary";
    // The test and the fixture each hold a reference, and the probe goes only when both are
    // released. Draining the executor then lets its tasks end and give up their timers.
    probe.reset();
    diagnostics.reset();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(clock.pendingTimerCount(), 0u) << "the heartbeat and the summary end with the probe";
    // The one line is the "started" message from before.
    EXPECT_EQ(lines().size(), 1u) << "and log nothing afterwards";
}

TEST_F(DiscoverPerfDiagnosticsTest, AHeartbeatLateBy1100MillisecondsCountsOneStallOfEachKind) {
    auto probe = make("diagnoseDiscover");
    probe->startMonitorIfNeeded();
    core::MainExecutor::shared().runUntilIdle();
    // Due after 100 ms and run after 1200 ms, the heartbeat is 1100 ms late. A lag of that size
    // counts in both stall figures, not just the higher one.
    heartbeatAfter(1200ms);
    const auto figures = probe->figures();
    EXPECT_EQ(figures.maxMainLagMS, 1100.0);
    EXPECT_EQ(figures.stallsOver250MS, 1);
    EXPECT_EQ(figures.stallsOver1000MS, 1);
}

// The heartbeat task starts on the main executor: its first turn can wait behind a long paint, and
// its first heartbeat behind another after the executor turned. Two lags, not one of both.
TEST_F(DiscoverPerfDiagnosticsTest, AWaitForTheFirstTurnAndALateFirstHeartbeatAreTwoLags) {
    auto probe = make("diagnoseDiscover");
    probe->startMonitorIfNeeded();
    // The executor was not drained after the start, so the task itself is still queued. Its wait
    // is measured from the start with no interval taken off: the full 247 ms.
    heartbeatAfter(247ms); // the task's first turn
    EXPECT_EQ(probe->figures().maxMainLagMS, 247.0);
    // 247 less the interval of 100 is 147, below the maximum so far. Added together, the two waits
    // would make 394 and count as a stall, which the checks below rule out.
    heartbeatAfter(247ms); // the first heartbeat, 147 ms late
    EXPECT_EQ(probe->figures().maxMainLagMS, 247.0);
    EXPECT_EQ(probe->figures().stallsOver250MS, 0);
    // On time, so it adds no lag and gives the next gap a clear starting point.
    heartbeatAfter(100ms);
    // 400 less 100 is 300: a new maximum and the first stall.
    heartbeatAfter(400ms);
    EXPECT_EQ(probe->figures().maxMainLagMS, 300.0);
    EXPECT_EQ(probe->figures().stallsOver250MS, 1);
}

TEST_F(DiscoverPerfDiagnosticsTest, ALagOf250MillisecondsIsAStallAnd249Point9IsNot) {
    auto probe = make("diagnoseDiscover");
    probe->startMonitorIfNeeded();
    core::MainExecutor::shared().runUntilIdle();
    // 350 less 100 is exactly 250, so the limit itself counts as a stall.
    heartbeatAfter(350ms);
    EXPECT_EQ(probe->figures().maxMainLagMS, 250.0);
    EXPECT_EQ(probe->figures().stallsOver250MS, 1);
    // 349.9 less 100 is 249.9, just under the limit, so the count stays at 1.
    heartbeatAfter(349'900us);
    EXPECT_EQ(probe->figures().stallsOver250MS, 1);
    EXPECT_EQ(probe->figures().stallsOver1000MS, 0);
    heartbeatAfter(100ms); // on time
    // The maximum survives a punctual beat. Only about 800 ms have passed in all, so no summary
    // has reset the figures yet.
    EXPECT_EQ(probe->figures().maxMainLagMS, 250.0);
    // The stall, and only it, has a line of its own as it happens.
    std::vector<std::string> stalls;
    // Picks out the stall lines, because the "started" line is in the log as well.
    for (const auto& line : lines())
        if (line.find("stall:") != std::string::npos)
            stalls.push_back(line);
    EXPECT_EQ(stalls, (std::vector<std::string>{"[DiscoverPerfDiagnostics] stall: mainLagMS=250.0"}));
}

TEST_F(DiscoverPerfDiagnosticsTest, TheSummaryLineCarriesEveryFigureInOrderAndTheRoundStartsAgain) {
    auto probe = make("diagnoseDiscover");
    using Kind = DiscoverPerfDiagnostics::BodyKind;
    using Counter = DiscoverPerfDiagnostics::Counter;
    // The three kinds get different counts, 2, 1 and 3, so figures that were swapped in the
    // summary would be noticed. The monitor is not started, which keeps the lag figures at zero
    // and the log free of a "started" line.
    probe->recordBodyPass(Kind::discover);
    probe->recordBodyPass(Kind::discover);
    probe->recordBodyPass(Kind::section);
    for (int i = 0; i < 3; ++i)
        probe->recordBodyPass(Kind::shelfCell);
    probe->record(Counter::heroProgressChanges);
    probe->record(Counter::heroEngagementChanges);
    probe->record(Counter::shelfScrollPositionChanges);
    probe->record(Counter::shelfScrollPositionWritesSuppressed);
    probe->record(Counter::shelfControlFrameUpdates);
    probe->record(Counter::stressCommands);
    probe->recordShelfVisibleCountChange();
    // Both calls count as commands, but only the one with true counts as a move, which gives 2 and
    // 1 in the summary.
    probe->recordShelfNavigation(true);
    probe->recordShelfNavigation(false);
    // The first recording schedules the summary at once, and the later ones join it.
    EXPECT_TRUE(probe->summaryScheduled());
    EXPECT_EQ(clock.pendingTimerCount(), 0u) << "the summary task has not started its wait yet";
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(clock.pendingTimerCount(), 1u) << "one summary for all of them";

    // The summary goes to standard output as well as to the log, so both are captured and
    // compared.
    testing::internal::CaptureStdout();
    // One millisecond short of the two seconds: nothing may appear yet.
    clock.advance(1999ms);
    EXPECT_TRUE(lines().empty());
    clock.advance(1ms);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string expected =
        "[DiscoverPerfDiagnostics] summary: shelfLayout=lazy shelfControls=state shelfScrollPosition=reader "
        "mainMaxLagMS=0.0 stallsOver250MS=0 stallsOver1000MS=0 discoverBodyPasses=2 sectionBodyPasses=1 "
        "shelfCellBodyPasses=3 heroProgressChanges=1 heroEngagementChanges=1 shelfScrollPositionChanges=1 "
        "shelfScrollPositionWritesSuppressed=1 shelfVisibleCountChanges=1 shelfControlFrameUpdates=1 "
        "stressCommands=1 shelfNavigationCommands=2 shelfNavigationMoves=1";
    EXPECT_EQ(lines(), std::vector<std::string>{expected});
    EXPECT_EQ(printed, expected + "\n");
    // Logging the summary resets every figure and clears the schedule, so the next round counts
    // from zero.
    EXPECT_EQ(probe->figures(), Figures{});
    EXPECT_FALSE(probe->summaryScheduled());

    // The next figure schedules the next round.
    probe->recordShelfNavigation(false);
    // The wait begins when the summary task gets its turn, so the executor is drained before the
    // clock moves.
    core::MainExecutor::shared().runUntilIdle();
    clock.advance(2s);
    ASSERT_EQ(lines().size(), 2u);
    // One command, not three: the two of the first round are not carried over.
    EXPECT_NE(lines()[1].find(" shelfNavigationCommands=1 shelfNavigationMoves=0"), std::string::npos);
}

// No figure is recorded here, so the summaries come from the heartbeat alone, and each layout
// token of the mode must change its own part of the line.
TEST_F(DiscoverPerfDiagnosticsTest, AQuietPageStillSummarisesWithTheLayoutTokensAsTheModeSays) {
    struct Case {
        const char* mode;
        const char* layout;
    };
    for (const auto& c : std::vector<Case>{
             {"diagnoseDiscover", "shelfLayout=lazy shelfControls=state shelfScrollPosition=reader"},
             {"diagnoseDiscover nonLazyDiscoverShelves noDiscoverShelfControlsPreference "
              "noDiscoverShelfScrollPosition",
              "shelfLayout=nonLazy shelfControls=disabled shelfScrollPosition=disabled"}}) {
        auto probe = make(c.mode);
        probe->startMonitorIfNeeded();
        core::MainExecutor::shared().runUntilIdle();
        // The sink is kept across both cases, and the "started" line is already in it, so the
        // checks count from here.
        const auto before = lines().size();
        clock.advance(2100ms); // the heartbeat alone keeps the summaries coming
        // The first heartbeat, at 100 ms, schedules a summary two seconds on, which falls due at
        // 2100 ms exactly.
        ASSERT_EQ(lines().size(), before + 1) << c.mode;
        EXPECT_EQ(lines().back(),
                  std::string("[DiscoverPerfDiagnostics] summary: ") + c.layout +
                      " mainMaxLagMS=0.0 stallsOver250MS=0 stallsOver1000MS=0 discoverBodyPasses=0 "
                      "sectionBodyPasses=0 shelfCellBodyPasses=0 heroProgressChanges=0 "
                      "heroEngagementChanges=0 shelfScrollPositionChanges=0 "
                      "shelfScrollPositionWritesSuppressed=0 shelfVisibleCountChanges=0 "
                      "shelfControlFrameUpdates=0 stressCommands=0 shelfNavigationCommands=0 "
                      "shelfNavigationMoves=0")
            << c.mode;
        clock.advance(2s);
        EXPECT_EQ(lines().size(), before + 2) << "every two seconds for as long as it runs";
        diagnostics.reset(); // the heartbeat ends with its probe
        clock.advance(1s);
        core::MainExecutor::shared().runUntilIdle();
    }
}

} // namespace
