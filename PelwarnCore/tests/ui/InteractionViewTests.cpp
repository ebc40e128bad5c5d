// The pointer interaction view in a real offscreen window, from synthesised events.

#include "PelwarnCore/Views/InteractionView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelwarn;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using platform::graphics::Point;
using platform::graphics::Rect;
using ui::Event;

namespace {

// Feeds synthesised mouse, magnify and scroll events to an interaction view in a window and
// compares what its delegate or callbacks receive. The fixture puts the view inside a parent that
// counts presses, and a recorder acts as the delegate: it supplies the options and drag threshold
// and stores the calls that come back. Fixture tests fill in the recorder's options before handing
// it to the view, because the tracking area is checked right after the delegate is set. The last
// test skips the fixture and drives the declarative wrapper through its callbacks.
Event event(Event::Type type, double x, double y) {
    Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    e.clickCount = 1;
    return e;
}

// Works in both directions: tests change `chosen` and `threshold`, which the view reads through
// the const getters, while the other overrides store what arrives. Hover, press and move calls
// share one log so their relative order can be compared; drags, magnifications and scrolls keep
// just the point under test.
struct Recorder final : InteractionViewDelegate {
    InteractionViewOptions chosen;
    double threshold = 0;
    std::vector<std::string> log;
    std::vector<Point> translations;
    std::vector<Point> units;
    std::vector<Point> scrolls;
    InteractionViewOptions options() const override { return chosen; }
    void hoverChanged(bool inside) override { log.push_back(inside ? "enter" : "leave"); }
    void mouseDown(Point) override { log.push_back("down"); }
    void mouseUp(Point) override { log.push_back("up"); }
    void mouseMoved(Point, Point) override { log.push_back("moved"); }
    void mouseDragged(Point, Point, Point translation) override { translations.push_back(translation); }
    void magnify(double, Point, Point unit, EventPhase) override { units.push_back(unit); }
    void scrolled(Point by, EventPhase) override { scrolls.push_back(by); }
    double dragThreshold() const override { return threshold; }
};

// Counts the presses that reach it.
struct Parent final : ui::View {
    using View::View;
    // Staying at 0 after a press shows that the view kept the event instead of letting it travel
    // up to its superview.
    int presses = 0;
    void mouseDown(const Event&) override { ++presses; }
};

// A window whose content holds the interaction view at (0, 0, 200, 100).
struct WindowFixture : ::testing::Test {
    std::shared_ptr<ui::Window> window =
        ui::Window::make(Rect(100, 100, 200, 100), ui::StyleMask::borderless);
    std::shared_ptr<Parent> parent = std::make_shared<Parent>(Rect(0, 0, 200, 100));
    std::shared_ptr<AppKitInteractionView> view =
        std::make_shared<AppKitInteractionView>(Rect(0, 0, 200, 100));
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // Sets no delegate, so each test can choose its options first.
    void SetUp() override {
        parent->addSubview(view);
        window->setContentView(parent);
        window->makeKeyAndOrderFront();
    }
    void TearDown() override { window->close(); }
    // The deltas are independent of the position, so a drag has to pass steps that agree with its
    // coordinates: from (10, 10) to (13, 14) the step is 3, 4.
    void send(Event::Type type, double x, double y, double dx = 0, double dy = 0) {
        auto e = event(type, x, y);
        e.deltaX = dx;
        e.deltaY = dy;
        window->sendEvent(e);
    }
};

TEST_F(WindowFixture, HoverOnlyInstallsNoMovedTrackingAndSwallowsPresses) {
    recorder->chosen = {InteractionViewOptions::hover};
    view->setDelegate(recorder);
    ASSERT_TRUE(view->trackingArea.has_value());
    EXPECT_EQ(view->trackingAreaOptions, InteractionTrackingOptions::mouseEnteredAndExited |
                                             InteractionTrackingOptions::activeInKeyWindow);
    ASSERT_EQ(view->trackingAreas().size(), 1u);
    EXPECT_FALSE(view->trackingAreas()[0].options & ui::TrackingArea::mouseMoved);
    // The first move inside gives "enter" and the second adds nothing, since the pointer is
    // already in. The press and release are not among the chosen options, so they leave no entry.
    // The last move, at x = 250, lies beyond the 200-point width and gives "leave".
    send(Event::Type::mouseMoved, 50, 50);
    send(Event::Type::mouseMoved, 60, 50);
    send(Event::Type::leftMouseDown, 60, 50);
    send(Event::Type::leftMouseUp, 60, 50);
    send(Event::Type::mouseMoved, 250, 50);
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(parent->presses, 0); // neither reported nor passed on

    // Disabled: nothing is reported, the area stays.
    view->isEnabled = false;
    send(Event::Type::mouseMoved, 50, 50);
    // Still the two earlier entries, although the pointer has come back inside.
    EXPECT_EQ(recorder->log.size(), 2u);
    EXPECT_EQ(view->trackingAreas().size(), 1u);

    // Without a delegate the area goes and none comes back.
    view->setDelegate(nullptr);
    EXPECT_TRUE(view->trackingAreas().empty());
}

TEST_F(WindowFixture, DragTranslationsWithAndWithoutAThreshold) {
    recorder->chosen = {InteractionViewOptions::mouseDown | InteractionViewOptions::drag};
    view->setDelegate(recorder);
    EXPECT_EQ(view->trackingAreaOptions, InteractionTrackingOptions::enabledDuringMouseDrag |
                                             InteractionTrackingOptions::activeInKeyWindow);
    send(Event::Type::leftMouseDown, 10, 10);
    send(Event::Type::leftMouseDragged, 13, 14, 3, 4);
    send(Event::Type::leftMouseDragged, 15, 14, 2, 0);
    send(Event::Type::leftMouseUp, 15, 14);
    // Translations are totals since the press, not single steps: 3, 4 and then 3 + 2, 4 + 0 = 5,
    // 4.
    EXPECT_EQ(recorder->translations, (std::vector<Point>{{3, 4}, {5, 4}}));

    // A threshold of 6 points of travel, on two drags: each begins its own count at the press.
    recorder->translations.clear();
    recorder->threshold = 6;
    for (int drag = 0; drag < 2; ++drag) {
        send(Event::Type::leftMouseDown, 10, 10);
        // Travel adds up the horizontal and vertical distances of each step: 2 + 0 here, then 2 +
        // 2 more makes 6. Reaching the threshold exactly is enough; a straight-line measure would
        // still be below 6 at that step.
        send(Event::Type::leftMouseDragged, 12, 10, 2, 0); // 2: below the threshold
        send(Event::Type::leftMouseDragged, 14, 12, 2, 2); // 6: recognised
        send(Event::Type::leftMouseDragged, 15, 12, 1, 0);
        send(Event::Type::leftMouseUp, 15, 12);
    }
    // The step that reaches the threshold is the first one reported, and the 2 points before it
    // are left out: 2, 2 and then 3, 2, although the pointer ends 5, 2 from the press. If travel
    // carried over from the first drag, the second would already report its opening step.
    EXPECT_EQ(recorder->translations, (std::vector<Point>{{2, 2}, {3, 2}, {2, 2}, {3, 2}}));
}

TEST_F(WindowFixture, MagnificationUnitPointsAndScrollFractions) {
    recorder->chosen = {InteractionViewOptions::magnify | InteractionViewOptions::scroll};
    view->setDelegate(recorder);
    // Unit points run from the centre of the view: (100, 50) in a 200 by 100 view is 0, 0 and the
    // corner at the origin is -1, -1.
    for (auto at : {Point{100, 50}, Point{0, 0}}) {
        auto e = event(Event::Type::magnify, at.x, at.y);
        e.magnification = 0.1;
        e.phase = Event::Phase::changed;
        // Handed straight to the view, without the window's dispatch. The view sits at the window
        // content's origin, so window and view coordinates agree.
        view->magnify(e);
    }
    EXPECT_EQ(recorder->units, (std::vector<Point>{{0, 0}, {-1, -1}}));
    auto wheel = event(Event::Type::scrollWheel, 100, 50);
    wheel.hasPreciseScrollingDeltas = true;
    wheel.scrollingDeltaX = 40;
    wheel.phase = Event::Phase::began;
    window->sendEvent(wheel);
    ASSERT_EQ(recorder->scrolls.size(), 1u);
    // Scrolling is reported as a fraction of the view's size: 40 points over a width of 200 is
    // 0.2.
    EXPECT_DOUBLE_EQ(recorder->scrolls[0].x, 0.2);
    EXPECT_DOUBLE_EQ(recorder->scrolls[0].y, 0);
}

TEST(PelwarnInteractiveView, EnterPressReleaseLeaveInOrder) {
    auto window = ui::Window::make(Rect(100, 100, 200, 100), ui::StyleMask::borderless);
    std::vector<std::string> log;
    // The tag marks just the press and release entries, which tells the two view values apart. It
    // is captured by copy because the parameter refers to a temporary string that is gone before
    // any event arrives.
    auto content = [&](const std::string& tag) {
        return InteractiveView(
            [&log](bool on) { log.push_back(on ? "hover" : "unhover"); },
            [&log, tag](bool on) { log.push_back(std::string(on ? "press" : "release") + tag); },
            [&log] { log.push_back("tap"); }, declarative::Color::clear().frame(40, 20));
    };
    auto hosting = std::make_shared<declarative::HostingView>(content(""));
    hosting->setFrame(Rect(0, 0, 200, 100));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    // Shows the first value before it is replaced; without this update the tagged callbacks could
    // be the first ones the delegate is made from.
    hosting->updateNow();
    // A new view value with other callbacks: the delegate made at the first showing stays.
    hosting->setRootView(content("-later"));
    hosting->updateNow();
    auto send = [&](Event::Type type, double x, double y) { window->sendEvent(event(type, x, y)); };
    // Beside the centred content, over the interaction view that fills the space.
    send(Event::Type::mouseMoved, 20, 50);
    // The 40 by 20 content is centred in 200 by 100 and so covers x from 80 to 120; x = 20 is well
    // outside it.
    send(Event::Type::leftMouseDown, 20, 50);
    send(Event::Type::leftMouseUp, 20, 50);
    send(Event::Type::mouseMoved, 260, 50);
    // The untagged "press" and "release" prove that the first value's callbacks are still in use,
    // as the second would log "press-later". The tap follows the release.
    EXPECT_EQ(log, (std::vector<std::string>{"hover", "press", "release", "tap", "unhover"}));
    window->close();
}

} // namespace
