/*
 * Sends scroll events through real windows and checks two things: which page turns the swipe
 * monitor reports and which events still reach the content. The monitor acts on one window, which
 * a small reader view inside the content reports to it. The first event of a gesture settles its
 * axis: a horizontal gesture is withheld and summed until it turns a page, and the others pass.
 * The last test covers the modifier that sets all of this up in declarative content.
 */
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/MenuBar/PageSwipe.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

using platform::ui::Event;
using Phase = Event::Phase;

// The panel's content: counts the scroll events that reach it.
class ScrollCounter : public platform::ui::View {
public:
    ScrollCounter() : View(platform::graphics::Rect{0, 0, 200, 200}) {}
    void scrollWheel(const Event&) override { ++received; }
    int received = 0;
};

// One scroll event of a gesture. The defaults describe fingers on the pad: no momentum and no
// inverted direction.
struct Step {
    Phase phase;
    double dx, dy;
    Phase momentum = Phase::none;
    bool inverted = false;
};

// The point lies inside each of the 200 x 200 windows used here. Precise deltas are set on every
// event, so the wheel case differs from a gesture by its missing phases alone.
Event scroll(const Step& step) {
    Event event;
    event.type = Event::Type::scrollWheel;
    event.locationInWindow = {50, 50};
    event.scrollingDeltaX = step.dx;
    event.scrollingDeltaY = step.dy;
    event.phase = step.phase;
    event.momentumPhase = step.momentum;
    event.isDirectionInvertedFromDevice = step.inverted;
    event.hasPreciseScrollingDeltas = true;
    return event;
}

class PageSwipeTest : public ::testing::Test {
protected:
    PageSwipeTest() {
        agentTestApplication();
        window = platform::ui::Window::make({0, 0, 200, 200});
        content = std::make_shared<ScrollCounter>();
        window->setContentView(content);
        monitor = PageSwipeMonitor::make();
        // Called with the window when the reader enters one and with null when it leaves. The
        // monitor is checked first because a test may have dropped it by then.
        reader = WindowReaderView::make([this](platform::ui::Window* found) {
            if (monitor)
                monitor->setWindow(found);
            reported.push_back(found);
        });
        // The content is already in the window, so adding the reader reports that window without
        // any further step.
        content->addSubview(reader);
        // Paging is asked for through a closure over the member, so a test can switch it off after
        // installing.
        monitor->install([this] { return enabled; }, [this](bool forward) { turns.push_back(forward); });
    }
    ~PageSwipeTest() override {
        reader->removeFromSuperview(); // while what it reports to still exists
        reader.reset();
        monitor.reset();
        window->close();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    void send(const std::vector<Step>& steps, platform::ui::Window* to = nullptr) {
        for (const auto& step : steps)
            (to ? to : window.get())->sendEvent(scroll(step));
    }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<ScrollCounter> content;
    std::shared_ptr<PageSwipeMonitor> monitor;
    std::shared_ptr<WindowReaderView> reader;
    std::vector<platform::ui::Window*> reported;
    std::vector<bool> turns;
    bool enabled = true;
};

// The deltas are summed with their sign. 10 + 15 + 15 = 40 is past 36 and turns forward, while the
// inverted flag makes 20 + 20 turn back. 30 - 35 - 35 = -40 turns back once, and the -100 that
// follows adds no second turn but is still withheld. With equal deltas of 20 the gesture counts as
// vertical from its first event, so the horizontal 40 after it passes too.
TEST_F(PageSwipeTest, GesturesTurnOncePastThirtySixPointsAndWithholdTheirEvents) {
    ASSERT_EQ(monitor->window(), window.get()) << "the reader reported the window";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> turns;
        int passed; // events that reached the content
    } cases[] = {
        {"40 points left: the next page",
         {{Phase::began, 10, 1}, {Phase::changed, 15, 0}, {Phase::changed, 15, 0}, {Phase::ended, 0, 0}},
         {true},
         0},
        {"40 points with natural scrolling: the previous page",
         {{Phase::began, 20, 0, Phase::none, true},
          {Phase::changed, 20, 0, Phase::none, true},
          {Phase::ended, 0, 0}},
         {false},
         0},
        {"exactly 36 does not turn",
         {{Phase::began, 18, 0}, {Phase::changed, 18, 0}, {Phase::ended, 0, 0}},
         {},
         0},
        {"36.5 turns", {{Phase::began, 18, 0}, {Phase::changed, 18.5, 0}, {Phase::ended, 0, 0}}, {true}, 0},
        {"30 one way then 70 back turns once",
         {{Phase::began, 30, 0},
          {Phase::changed, -35, 0},
          {Phase::changed, -35, 0},
          {Phase::changed, -100, 0},
          {Phase::ended, 0, 0}},
         {false},
         0},
        {"equal deltas are vertical and pass",
         {{Phase::began, 20, 20}, {Phase::changed, 40, 0}, {Phase::ended, 0, 0}},
         {},
         3},
        {"a wheel without phases passes", {{Phase::none, 80, 0}, {Phase::none, 80, 0}}, {}, 2},
        {"momentum passes",
         {{Phase::none, 80, 0, Phase::began},
          {Phase::none, 80, 0, Phase::changed},
          {Phase::none, 0, 0, Phase::ended}},
         {},
         3},
        {"cancelled after turning", {{Phase::began, 50, 0}, {Phase::cancelled, 50, 0}}, {true}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One monitor serves all the cases, so the records are cleared each time. Its own state
        // must be reset by the end of each gesture, which the axis check confirms.
        turns.clear();
        content->received = 0;
        send(c.steps);
        EXPECT_EQ(turns, c.turns);
        EXPECT_EQ(content->received, c.passed);
        EXPECT_FALSE(monitor->axis()) << "the gesture's end leaves no axis";
    }
}

TEST_F(PageSwipeTest, OtherWindowsDisabledPagingAndALeftWindowPassEverything) {
    auto other = platform::ui::Window::make({300, 0, 200, 200});
    auto otherContent = std::make_shared<ScrollCounter>();
    other->setContentView(otherContent);
    // 30 + 30 = 60 points, enough to turn a page in the monitored window. No turn below can
    // therefore be put down to a swipe that was too short.
    const std::vector<Step> swipe = {{Phase::began, 30, 0}, {Phase::changed, 30, 0}, {Phase::ended, 0, 0}};
    send(swipe, other.get());
    EXPECT_TRUE(turns.empty());
    EXPECT_EQ(otherContent->received, 3);

    enabled = false;
    send(swipe);
    EXPECT_TRUE(turns.empty());
    // The counter is not cleared in this test: 3 events from this swipe, then 3 more after the
    // reader has left make 6.
    EXPECT_EQ(content->received, 3);
    enabled = true;

    reader->removeFromSuperview();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), nullptr);
    // Without a window the monitor matches none, so the last swipe passes although paging is
    // enabled again.
    EXPECT_EQ(monitor->window(), nullptr);
    send(swipe);
    EXPECT_TRUE(turns.empty());
    EXPECT_EQ(content->received, 6);
    other->close();
}

TEST_F(PageSwipeTest, InstallingTwiceLeavesOneMonitorAndAGoneMonitorPassesEvents) {
    // The fixture has installed the monitor once already. If both installations were active, the
    // swipe below would be reported twice.
    monitor->install([] { return true; }, [this](bool forward) { turns.push_back(forward); });
    send({{Phase::began, 30, 0}, {Phase::changed, 30, 0}, {Phase::ended, 0, 0}});
    EXPECT_EQ(turns, std::vector<bool>{true}) << "one monitor: one turn";
    monitor->remove();
    EXPECT_FALSE(monitor->isInstalled());
    // The first swipe was withheld completely, so the content's count starts at 0 and these are
    // the first 3 events it gets.
    send({{Phase::began, 30, 0}, {Phase::changed, 30, 0}, {Phase::ended, 0, 0}});
    EXPECT_EQ(content->received, 3);

    monitor->install([] { return true; }, [this](bool forward) { turns.push_back(forward); });
    monitor.reset(); // its destructor removes the event monitor
    send({{Phase::began, 30, 0}, {Phase::changed, 30, 0}, {Phase::ended, 0, 0}});
    EXPECT_EQ(content->received, 6);
    EXPECT_EQ(turns.size(), 1u);
    monitor = PageSwipeMonitor::make();
}

// The modifier in declarative content: shown, it pages over its own window; shown twice, one
// monitor turns once; gone, the events pass.
TEST(PageSwipeModifierTest, InstallsOnAppearingAndRemovesOnDisappearing) {
    agentTestApplication();
    auto window = platform::ui::Window::make({0, 0, 200, 200});
    std::vector<bool> turns;
    // Each call makes a new value of the modifier around the same kind of content, as a rebuild of
    // a view would.
    auto content = [&] {
        return pageSwipe(
            platform::declarative::AnyView(platform::declarative::Color::clear()).frame(200, 200),
            [] { return true; }, [&](bool forward) { turns.push_back(forward); });
    };
    auto hosting = std::make_shared<platform::declarative::HostingView>(content());
    hosting->setFrame({0, 0, 200, 200});
    window->setContentView(hosting);
    // The monitor is installed when the content appears. The window is therefore shown, the tree
    // built and the queued work run before the first swipe.
    window->orderFront();
    hosting->updateNow();
    platform::core::MainExecutor::shared().runUntilIdle();
    auto swipe = [&] {
        for (const auto& step :
             std::vector<Step>{{Phase::began, 30, 0}, {Phase::changed, 30, 0}, {Phase::ended, 0, 0}})
            window->sendEvent(scroll(step));
    };
    swipe();
    EXPECT_EQ(turns, std::vector<bool>{true});
    hosting->setRootView(content()); // a new value of the same modifier: still one monitor
    hosting->updateNow();
    swipe();
    // Exactly one turn more than before. A monitor left over from the first value would have made
    // it 3.
    EXPECT_EQ(turns.size(), 2u);
    hosting->setRootView(platform::declarative::AnyView(platform::declarative::Color::clear()));
    hosting->updateNow();
    // Runs the work that the content's disappearance may have queued, so that the next swipe meets
    // the final state.
    platform::core::MainExecutor::shared().runUntilIdle();
    swipe();
    EXPECT_EQ(turns.size(), 2u) << "removed with the content";
    window->close();
    platform::core::MainExecutor::shared().runUntilIdle();
}

} // namespace
} // namespace marivolt::wallpaper::testing
