// The promotion diagnostics recorder on the manual clock, with standard output captured and the
// application log going to a memory sink: nothing at all while off; the detail throttle (first
// line always, a repeated signature never, others after the interval); cancelled exits once per
// card; the summary (one line 1.0 s after a window's first event, none for a window of uncounted
// lines); violations and the preference counters; the rectangle text in a German locale; and the
// lines a coordinator with a context records.

#include "MarivoltUI/Promotion/CardPromotionCoordinator.hpp"
#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace marivolt;
namespace core = platform::core;
namespace foundation = platform::foundation;
using platform::graphics::Point;
using platform::graphics::Rect;

namespace {

using Counters = CardPromotionDiagnostics::Counters;

// Splits on newlines with getline, so a final newline adds no empty last entry and empty text
// gives an empty vector. The tests rely on this when they expect printed() to be empty.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Gives each test a manual clock, an enabled recorder on it, a memory log sink and a running
// capture of standard output. The log threshold and sink are process-wide, so SetUp saves the old
// ones and TearDown puts them back.
class DiagnosticsRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left on the shared executor by an earlier test runs here, before the capture
        // starts, so its output cannot mix with this test's lines.
        core::MainExecutor::shared().runUntilIdle();
        previousThreshold_ = foundation::SystemLog::threshold();
        foundation::SystemLog::setThreshold(foundation::LogType::debug);
        previousSink_ = foundation::SystemLog::setSink(sink_);
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override {
        // GoogleTest allows one standard output capture at a time, so the one left open by SetUp
        // or printed() has to end before the next test starts its own.
        if (capturing_)
            ::testing::internal::GetCapturedStdout();
        foundation::SystemLog::setSink(previousSink_);
        foundation::SystemLog::setThreshold(previousThreshold_);
        // TearDown runs before the fixture's members are destroyed, so work still queued here can
        // use the clock and the recorder.
        core::MainExecutor::shared().runUntilIdle();
    }

    // The lines printed so far (capturing goes on).
    std::vector<std::string> printed() {
        // Taking the text also ends the capture, so a new one must start at once. Each call
        // therefore returns just the lines printed since the call before, and the tests use it to
        // split their output into stages.
        auto lines = linesOf(::testing::internal::GetCapturedStdout());
        ::testing::internal::CaptureStdout();
        return lines;
    }
    // Moves the manual clock forward, then drains the main executor, so that work a due timer
    // hands to the executor has run before the caller checks anything. No real time is spent
    // waiting.
    void pass(double seconds) {
        clock.advance(
            std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds)));
        core::MainExecutor::shared().runUntilIdle();
    }
    // Records a line through the throttle with an empty counter update, so the line changes no
    // count. Its text is the key, a space and the signature, which lets a test tell from the
    // output which call printed.
    void detail(const std::string& key, const std::string& signature, double interval) {
        diagnostics->recordDetail([](auto&) {}, key, signature, interval,
                                  [&] { return key + " " + signature; });
    }

    // Must stay declared above the recorder: members are initialised in declaration order, and the
    // recorder's initialiser uses the clock.
    core::ManualClock clock;
    std::shared_ptr<CardPromotionDiagnostics> diagnostics = CardPromotionDiagnostics::make(true, clock);
    std::shared_ptr<foundation::MemoryLogSink> sink_ = std::make_shared<foundation::MemoryLogSink>();
    std::shared_ptr<foundation::LogSink> previousSink_;
    foundation::LogType previousThreshold_ = foundation::LogType::info;
    bool capturing_ = true;
};

const std::string prefix = "[CardPromotionDiagnostics] ";

TEST_F(DiagnosticsRecorder, OffRecordsPrintsAndSchedulesNothing) {
    auto off = CardPromotionDiagnostics::make(false, clock);
    for (int i = 0; i < 50; ++i) {
        off->recordHostPass("Grid", true, true, true);
        off->recordStateWrite("Grid", "active", true);
        off->recordPreferenceReduction("frame", 2, 7, true);
        // The id differs on each pass, so the silence cannot come from the once-per-card rule for
        // cancelled exits.
        off->recordCancelExit("Grid", std::to_string(i));
        off->record([](auto& c) { c.publishedSnapshots += 1; });
    }
    CardPromotionCoordinator<int> coordinator(clock, *off);
    coordinator.hoverChanged(CardPromotionID(1), CardPromotionResolvedSource<int>{Rect(0, 0, 10, 10), 1},
                             Point{1, 1}, true, true, "Grid");
    coordinator.hoverChanged(std::nullopt, std::nullopt, std::nullopt, false, true, "Grid");
    EXPECT_EQ(off->counters(), Counters{});
    EXPECT_FALSE(off->summaryScheduled());
    // The coordinator shares the clock with the recorder. Cancelling it and draining the executor
    // first means that the timer count below reflects on the recorder and not on a hover still in
    // progress.
    coordinator.cancel();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    // Well past the 1.0 s after which an enabled recorder would write its summary.
    pass(5);
    EXPECT_TRUE(printed().empty());
    EXPECT_TRUE(sink_->entries().empty());
}

TEST_F(DiagnosticsRecorder, EveryLineGoesToStandardOutputAndToTheLogAtInfo) {
    diagnostics->recordStateWrite("Grid", "location", true);
    EXPECT_EQ(printed(),
              (std::vector<std::string>{prefix + "Grid VIOLATION: location state write while scrolling"}));
    auto entries = sink_->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, foundation::LogType::info);
    // Compares the end of the message alone, so text placed before the prefix in the log entry
    // does not matter.
    EXPECT_TRUE(entries[0].message.ends_with(prefix + "Grid VIOLATION: location state write while scrolling"))
        << entries[0].message;
}

// The rows run in order against one recorder, so each depends on those before it. The s2 dropped
// at 0.1 leaves no trace: at 0.6 it is not taken for a repeat, and 0.6 s have passed since s1
// printed. At 600, s1 prints again because the last line printed for the key was s2; the
// comparison is with that line and not with everything printed before.
TEST_F(DiagnosticsRecorder, DetailLinesAreThrottledPerKeyAndARepeatNeverPrints) {
    const struct {
        double at; // seconds after the start
        const char* key;
        const char* signature;
        double interval;
        bool prints;
    } cases[] = {
        {0.0, "k", "s1", 0.5, true},     // a new key prints inside any interval
        {0.1, "k", "s2", 0.5, false},    // a different signature inside the interval is dropped
        {0.2, "other", "s2", 0.5, true}, // keys are throttled apart
        {0.6, "k", "s2", 0.5, true},     // after the interval it prints
        {0.7, "k", "s2", 0.0, false},    // a repeat, even with no interval
        {600, "k", "s2", 0.0, false},    // ... or ten minutes later
        {600, "k", "s1", 0.5, true},     {600, "k", "s3", 0.0, true}, // an interval of 0 only de-duplicates
    };
    double now = 0;
    for (const auto& c : cases) {
        // The table holds absolute times, so the clock moves by the difference. Times must not
        // decrease from row to row; two rows at 600 simply move it by nothing.
        pass(c.at - now);
        now = c.at;
        detail(c.key, c.signature, c.interval);
        auto lines = printed();
        // Summary lines are set aside, so the check concerns the throttled lines alone.
        std::vector<std::string> summaryless;
        for (const auto& line : lines) {
            if (!line.starts_with(prefix + "summary:"))
                summaryless.push_back(line);
        }
        std::vector<std::string> expected;
        if (c.prints)
            expected.push_back(prefix + c.key + " " + c.signature);
        EXPECT_EQ(summaryless, expected) << c.at << " " << c.key << " " << c.signature;
    }
}

// A card is told apart by context and id together: A prints under Grid and again under Other,
// while the second Grid A stays silent even 5 s later.
TEST_F(DiagnosticsRecorder, ACancelledExitPrintsOncePerCard) {
    diagnostics->recordCancelExit("Grid", "A");
    pass(5);
    diagnostics->recordCancelExit("Grid", "A");
    diagnostics->recordCancelExit("Grid", "B");
    diagnostics->recordCancelExit("Other", "A");
    EXPECT_EQ(printed(),
              (std::vector<std::string>{prefix + "Grid cancelExit id=A", prefix + "Grid cancelExit id=B",
                                        prefix + "Other cancelExit id=A"}));
}

TEST_F(DiagnosticsRecorder, AWindowOfUncountedLinesPrintsNoSummary) {
    diagnostics->recordCancelExit("Grid", "A");
    detail("scrolling:Grid", "true|true|nil|false|false", 0);
    // Even lines that count nothing open a window and schedule its end; whether a summary prints
    // is decided when the window closes.
    EXPECT_TRUE(diagnostics->summaryScheduled());
    pass(1.0);
    EXPECT_FALSE(diagnostics->summaryScheduled()); // the work item ran
    EXPECT_EQ(printed().size(), 2u);               // the two detail lines, no summary
    // Counts that do not make a summary due on their own are kept for the next window.
    diagnostics->recordHostPass("Grid", false, false, false);
    diagnostics->record([](auto& c) { c.framePreferenceEntries += 4; });
    pass(1.0);
    auto lines = printed();
    ASSERT_EQ(lines.size(), 1u);
    // The space after the number matters: without it, hostPasses=1 would also match a count of 10
    // or 12.
    EXPECT_NE(lines[0].find(" hostPasses=1 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" framePreferenceEntries=4 "), std::string::npos) << lines[0];
}

// The clock reads 0, 0.3, 0.9, 0.99 and 1.0 s. Nothing has been summarised at 0.99, and the line
// appears at 1.0, so later events neither restart the window nor open a second one.
TEST_F(DiagnosticsRecorder, ManyEventsInOneSecondGiveOneSummaryOneSecondAfterTheFirst) {
    diagnostics->recordHostPass("Grid", true, true, false); // also a violation line
    pass(0.3);
    diagnostics->recordHostPass("Grid", false, true, false);
    diagnostics->recordStateWrite("Grid", "promotedIDs", true); // counts only
    pass(0.6);
    // The two frame reductions add up to 2 + 1 = 3 entries, the maximum total is the larger of 7
    // and 3, and just the first counts as scrolling. The kind named other, with 9 and 99, shows up
    // in no field.
    diagnostics->recordPreferenceReduction("frame", 2, 7, true);
    diagnostics->recordPreferenceReduction("frame", 1, 3, false);
    diagnostics->recordPreferenceReduction("payload", 5, 5, true);
    diagnostics->recordPreferenceReduction("other", 9, 99, true);
    diagnostics->record([](auto& c) { c.suppressedTrackingCallbacks += 2; });
    // The violation is printed when it happens, ahead of the summary that counts it.
    EXPECT_EQ(printed(), (std::vector<std::string>{
                             prefix + "Grid VIOLATION: tracking enabled while scrolling active=false"}));
    pass(0.09);
    EXPECT_TRUE(printed().empty());
    pass(0.01);
    EXPECT_EQ(
        printed(),
        (std::vector<std::string>{
            prefix + "summary: hostPasses=2 scrollingHostPasses=1 trackingHostPasses=2 "
                     "scrollingTrackingHostPasses=1 hostResolutionSamples=0 sourceUpdates=0 "
                     "publishedSnapshots=0 skippedPublishes=0 trackingViewUpdates=0 "
                     "framePreferenceReductions=2 framePreferenceEntries=3 framePreferenceMaxTotal=7 "
                     "scrollingFramePreferenceReductions=1 scrollingFramePreferenceEntries=2 "
                     "payloadPreferenceReductions=1 payloadPreferenceEntries=5 payloadPreferenceMaxTotal=5 "
                     "scrollingPayloadPreferenceReductions=1 scrollingPayloadPreferenceEntries=5 "
                     "stateWrites=1 scrollExits=0 suppressedTrackingCallbacks=2 violations=1"}));
    // Printing the summary resets the counts, so the next window starts from zero and the 5 s that
    // follow stay silent.
    EXPECT_EQ(diagnostics->counters(), Counters{});
    pass(5);
    EXPECT_TRUE(printed().empty());
}

TEST_F(DiagnosticsRecorder, HostPassesStateWritesAndReductionsCount) {
    const struct {
        const char* what;
        std::function<void(CardPromotionDiagnostics&)> record;
        Counters expected;
        std::vector<std::string> lines;
    } cases[] = {
        {"tracking host pass while scrolling",
         [](auto& d) { d.recordHostPass("Grid", true, true, true); },
         [] {
             Counters c;
             c.hostPasses = c.scrollingHostPasses = c.trackingHostPasses = c.scrollingTrackingHostPasses = 1;
             c.violations = 1;
             return c;
         }(),
         {prefix + "Grid VIOLATION: tracking enabled while scrolling active=true"}},
        {"promoted ids written while scrolling",
         [](auto& d) { d.recordStateWrite("Grid", "promotedIDs", true); },
         [] {
             Counters c;
             c.stateWrites = 1;
             return c;
         }(),
         {}},
        {"active written while not scrolling",
         [](auto& d) { d.recordStateWrite("Grid", "active", false); },
         [] {
             Counters c;
             c.stateWrites = 1;
             return c;
         }(),
         {}},
        {"frame reduction to 7 while scrolling, after one to 9",
         [](auto& d) {
             d.recordPreferenceReduction("frame", 9, 9, false);
             d.recordPreferenceReduction("frame", 2, 7, true);
         },
         [] {
             Counters c;
             // The entries add up, 9 + 2 = 11, while the maximum keeps the earlier 9 although the
             // later total is 7. Only the second reduction was made while scrolling, hence 1 and 2
             // below.
             c.framePreferenceReductions = 2;
             c.framePreferenceEntries = 11;
             c.framePreferenceMaxTotal = 9;
             c.scrollingFramePreferenceReductions = 1;
             c.scrollingFramePreferenceEntries = 2;
             return c;
         }(),
         {}},
        {"frame reduction to 7 while scrolling",
         [](auto& d) { d.recordPreferenceReduction("frame", 2, 7, true); },
         [] {
             Counters c;
             c.framePreferenceReductions = 1;
             c.framePreferenceEntries = 2;
             c.framePreferenceMaxTotal = 7;
             c.scrollingFramePreferenceReductions = 1;
             c.scrollingFramePreferenceEntries = 2;
             return c;
         }(),
         {}},
        {"another kind", [](auto& d) { d.recordPreferenceReduction("other", 2, 7, true); }, Counters{}, {}},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each row keeps counts and throttling from carrying over. The clock
        // stands still throughout, so no summary clears the counts or adds a line before they are
        // compared.
        auto recorder = CardPromotionDiagnostics::make(true, clock);
        c.record(*recorder);
        EXPECT_EQ(recorder->counters(), c.expected) << c.what;
        // Holds for the unknown kind too: it changes no counter but still opens a window.
        EXPECT_TRUE(recorder->summaryScheduled()) << c.what;
        EXPECT_EQ(printed(), c.lines) << c.what;
    }
}

TEST_F(DiagnosticsRecorder, RectanglesAreStandardisedWithFullStopsInAGermanLocale) {
    auto check = [] {
        EXPECT_EQ(CardPromotionDiagnostics::rectDescription(Rect(10, 20.04, 100, 50)),
                  "x=10.0 y=20.0 w=100.0 h=50.0");
        // A negative width is turned round: x becomes 10 - 20 = -10 and the width 20.
        EXPECT_EQ(CardPromotionDiagnostics::rectDescription(Rect(10, 10, -20, 5)),
                  "x=-10.0 y=10.0 w=20.0 h=5.0");
        // Both values lie exactly halfway between two tenths and go to the even digit: 1.25 gives
        // 1.2 and -3.75 gives -3.8.
        EXPECT_EQ(CardPromotionDiagnostics::pointDescription(Point{1.25, -3.75}), "x=1.2 y=-3.8");
    };
    check();
    // Where the system has no German locale one is compiled into a temporary folder.
    foundation::TemporaryDirectory locales{"locales"};
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    std::string saved = previous ? previous : "C";
    bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!german && std::filesystem::exists("/usr/bin/localedef")) {
        std::string command = "/usr/bin/localedef -i de_DE -f UTF-8 '" +
                              (locales.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", locales.path().c_str(), 1);
            german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        }
    }
    if (german) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        // Without this proof the second check could pass merely because the decimal separator was
        // still a full stop.
        EXPECT_STREQ(text, "1,5"); // the locale is in force
        check();
    }
    // The numeric locale belongs to the whole process, so it is restored before the skip below,
    // which returns from the test.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ::unsetenv("LOCPATH");
    if (!german)
        GTEST_SKIP() << "no German locale could be made";
}

// The lines a coordinator records with a context.
TEST_F(DiagnosticsRecorder, ACoordinatorWithAContextRecordsItsPublishesExitsAndViolations) {
    using Coordinator = CardPromotionCoordinator<std::string>;
    // Every hover falls in one summary window: the clock moves just 0.2 s between the first hover
    // and the final pass of 1.0 s, so the last summary covers the whole test.
    auto coordinator = std::make_shared<Coordinator>(clock, *diagnostics);
    std::optional<std::string> context = "Grid";
    Coordinator::Source a{Rect(0, 0, 100, 80), "a"};
    Coordinator::Source b{Rect(110, 0, 100, 80), "b"};
    auto A = CardPromotionID(std::string("A"));
    auto B = CardPromotionID(std::string("B"));

    coordinator->hoverChanged(A, a, Point{10, 5}, false, false, context); // tracking off: counted only
    coordinator->hoverChanged(A, a, Point{10, 5}, true, false, context);
    EXPECT_EQ(printed(),
              (std::vector<std::string>{
                  prefix + "Grid publish reason=trackedActive published=true trackingChanged=false "
                           "renderChanged=true activeChanged=true active=A tracking=x=0.0 y=0.0 w=100.0 "
                           "h=80.0 rendered=x=0.0 y=0.0 w=100.0 h=80.0 "
                           "renderedFrames=A=x=0.0 y=0.0 w=100.0 h=80.0"}));
    core::MainExecutor::shared().runUntilIdle(); // the transform's publish has no context
    pass(0.2);
    coordinator->hoverChanged(B, b, Point{3, 4}, true, true, context); // written while scrolling
    EXPECT_EQ(printed(),
              (std::vector<std::string>{
                  prefix + "Grid beginExit reason=activeChanged id=A captured=x=0.0 y=0.0 w=100.0 h=80.0 "
                           "location=x=10.0 y=5.0 alreadyExiting=false",
                  prefix + "Grid publish reason=beginExit:activeChanged published=true trackingChanged=false "
                           "renderChanged=true activeChanged=true active=nil tracking=nil rendered=nil "
                           "renderedFrames=A=x=0.0 y=0.0 w=100.0 h=80.0",
                  prefix + "Grid VIOLATION: active state write while scrolling"}));
    coordinator->hoverChanged(A, a, Point{10, 5}, true, false, context); // re-entering A
    coordinator->hoverChanged(B, b, Point{3, 4}, true, false, context);
    coordinator->hoverChanged(A, a, Point{10, 5}, true, false, context); // the second cancel of A's exit
    // Lines are counted rather than compared as a list, since these three hovers also record exits
    // and publishes that are not the point here.
    auto lines = printed();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), prefix + "Grid cancelExit id=A"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), prefix + "Grid cancelExit id=B"), 1);

    coordinator->scrollingChanged(true, true, context);
    coordinator->cancel();
    pass(1.0);
    lines = printed();
    ASSERT_FALSE(lines.empty());
    // The executor has not been drained since the last hover, which is why the transform is still
    // reported as pending.
    EXPECT_EQ(lines.front(), prefix + "Grid scrollingChanged scrolling=true enabled=true active=A "
                                      "transformActive=false pendingTransform=true");
    const auto& summary = lines.back();
    EXPECT_TRUE(summary.starts_with(prefix + "summary: ")) << summary;
    // Five matches the five hovers made with tracking on. The first hover, with tracking off, is
    // the one suppressed callback, and the hover made while scrolling is the one violation.
    EXPECT_NE(summary.find(" stateWrites=5 "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" scrollExits=1 "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" suppressedTrackingCallbacks=1 "), std::string::npos) << summary;
    // This is the last field of the summary, so no space can follow the number as in the searches
    // above.
    EXPECT_NE(summary.find(" violations=1"), std::string::npos) << summary;
}

} // namespace
