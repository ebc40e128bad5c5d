// Pointer input: a tap against a drag past its threshold, and hover that follows both pointer
// events and content scrolling under a resting pointer.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"

namespace platform::declarative::test {
namespace {

// Builds a pointer event for the tests to hand straight to a view's handlers. The position is in
// window coordinates whichever view receives it, so expected local positions have to allow for the
// padding around that view.
ui::Event mouse(ui::Event::Type type, double x, double y, int clicks = 1) {
    ui::Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    e.clickCount = clicks;
    return e;
}

// Handlers capture this through a shared_ptr by value, so the record lives as long as a handler
// that may still write to it.
struct Log {
    int taps = 0;
    int doubleTaps = 0;
    std::vector<DragValue> changes;
    std::vector<DragValue> ends;
    // Each entry is a sign and a row index: "+1" when the pointer enters row 1, "-1" when it
    // leaves.
    std::vector<std::string> hover;
};

TEST(DeclarativeGestures, TapAgainstDragPastItsThreshold) {
    auto log = std::make_shared<Log>();
    auto content = gesture(onTapGesture(box(100, 100), [log] { ++log->taps; }),
                           DragGesture{.minimumDistance = 20}
                               .onChanged([log](const DragValue& v) { log->changes.push_back(v); })
                               .onEnded([log](const DragValue& v) { log->ends.push_back(v); }));
    // The padded box fills the host exactly, 100 + 2 * 10 = 120, so nothing but the padding shifts
    // the gesture view's origin.
    auto view = host(VStack({content.padding(10)}), {120, 120});
    auto* hit = view->hitTest({50, 50});
    ASSERT_NE(hit, nullptr);
    using T = ui::Event::Type;
    struct Case {
        const char* name;
        double moveTo;
        int taps;
        std::size_t ends;
    };
    // The cases share one view and one log, so the expected counts are running totals and the
    // order matters: the third case expects 2 taps because it adds none to the two before it.
    Case cases[] = {
        {"still: a tap", 0, 1, 0},
        {"within the slop: still a tap", 5, 2, 0},
        {"past the tap slop but short of the drag: neither", 15, 2, 0},
        {"past the drag's minimum: a drag", 40, 2, 1},
    };
    for (auto& c : cases) {
        hit->mouseDown(mouse(T::leftMouseDown, 30, 30));
        // One event carries the whole move. The first case sends it too, with a distance of 0, so
        // a drag event alone must not cancel the tap.
        hit->mouseDragged(mouse(T::leftMouseDragged, 30 + c.moveTo, 30));
        hit->mouseUp(mouse(T::leftMouseUp, 30 + c.moveTo, 30));
        EXPECT_EQ(log->taps, c.taps) << c.name;
        EXPECT_EQ(log->ends.size(), c.ends) << c.name;
    }
    // Locations are in the gesture view's own coordinates (it sits 10 points in).
    ASSERT_FALSE(log->changes.empty());
    // The press at 30 in the window is 30 - 10 = 20 in the view. The translation is the full 70 -
    // 30 = 40: the 20 points of the minimum distance are not taken off.
    EXPECT_EQ(log->ends.back().startLocation, (Point{20, 20}));
    EXPECT_EQ(log->ends.back().translation, (Size{40, 0}));
}

TEST(DeclarativeGestures, TapCountWantsThatManyClicks) {
    auto log = std::make_shared<Log>();
    auto view = host(onTapGesture(
                         box(50, 50), [log] { ++log->doubleTaps; }, 2),
                     {50, 50});
    auto* hit = view->hitTest({25, 25});
    using T = ui::Event::Type;
    // The count comes from the event and not from timing: the click that says 1 must not fire, the
    // next one, saying 2, fires once.
    hit->mouseDown(mouse(T::leftMouseDown, 25, 25, 1));
    hit->mouseUp(mouse(T::leftMouseUp, 25, 25, 1));
    EXPECT_EQ(log->doubleTaps, 0);
    hit->mouseDown(mouse(T::leftMouseDown, 25, 25, 2));
    hit->mouseUp(mouse(T::leftMouseUp, 25, 25, 2));
    EXPECT_EQ(log->doubleTaps, 1);
}

/// Clicks at (25, 25) of a 50-point view: press and release with `clicks`.
void click(HostingView& view, int clicks = 1) {
    using T = ui::Event::Type;
    auto* hit = view.hitTest({25, 25});
    // A failed assertion returns from this helper only; the calling test goes on to its own
    // checks.
    ASSERT_NE(hit, nullptr);
    hit->mouseDown(mouse(T::leftMouseDown, 25, 25, clicks));
    hit->mouseUp(mouse(T::leftMouseUp, 25, 25, clicks));
}

TEST(DeclarativeGestures, NestedTapsFollowTheirPriority) {
    struct Case {
        const char* name;
        GesturePriority outer;
        std::vector<std::string> fired;
    };
    Case cases[] = {
        {"normal: the innermost wins", GesturePriority::normal, {"inner"}},
        {"high priority: the outer one wins", GesturePriority::high, {"outer"}},
        {"simultaneous: both", GesturePriority::simultaneous, {"inner", "outer"}},
    };
    for (auto& c : cases) {
        auto fired = std::make_shared<std::vector<std::string>>();
        AnyView inner = onTapGesture(box(50, 50), [fired] { fired->push_back("inner"); });
        AnyGesture outerTap = TapGesture{}.onEnded([fired] { fired->push_back("outer"); });
        // The same outer tap is attached in each case and only the way of attaching differs, so
        // the result depends on the priority alone.
        AnyView content = c.outer == GesturePriority::high           ? highPriorityGesture(inner, outerTap)
                          : c.outer == GesturePriority::simultaneous ? simultaneousGesture(inner, outerTap)
                                                                     : gesture(inner, outerTap);
        auto view = host(content, {50, 50});
        click(*view);
        // Sorting leaves the order of simultaneous handlers open, so the expected names have to be
        // listed alphabetically.
        std::sort(fired->begin(), fired->end());
        EXPECT_EQ(*fired, c.fired) << c.name;
    }
}

TEST(DeclarativeGestures, ExclusiveGesturePrefersItsFirstAndSimultaneousRunsBoth) {
    auto fired = std::make_shared<std::vector<std::string>>();
    auto doubleTap = TapGesture{2}.onEnded([fired] { fired->push_back("double"); });
    auto singleTap = TapGesture{1}.onEnded([fired] { fired->push_back("single"); });
    auto view = host(gesture(box(50, 50), ExclusiveGesture(doubleTap, singleTap)), {50, 50});
    click(*view, 1);
    click(*view, 2);
    // Left unsorted, as the order counts here: the click with count 1 reports "single", and the
    // one with count 2 reports "double" without another "single".
    EXPECT_EQ(*fired, (std::vector<std::string>{"single", "double"}));

    fired->clear();
    view = host(gesture(box(50, 50), SimultaneousGesture(doubleTap, singleTap)), {50, 50});
    // A single click with count 2 satisfies both gestures, the one asking for one tap included.
    // That is why the exclusive form above has to choose between them.
    click(*view, 2);
    std::sort(fired->begin(), fired->end());
    EXPECT_EQ(*fired, (std::vector<std::string>{"double", "single"}));
}

TEST(DeclarativeGestures, HighPriorityDragOfTheContainerTakesTheDragFromItsContent) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto drag = [log](std::string name) {
        return DragGesture{.minimumDistance = 5}.onChanged([log, name](const DragValue&) {
            // Repeated changes from the same gesture collapse into one entry, so the log shows who
            // held the drag in turn; a handover halfway would leave two names.
            if (log->empty() || log->back() != name) {
                log->push_back(name);
            }
        });
    };
    using T = ui::Event::Type;
    for (bool high : {false, true}) {
        log->clear();
        AnyView inner = gesture(box(50, 50), drag("inner"));
        auto view =
            host(high ? highPriorityGesture(inner, drag("outer")) : gesture(inner, drag("outer")), {50, 50});
        auto* hit = view->hitTest({25, 25});
        hit->mouseDown(mouse(T::leftMouseDown, 10, 10));
        // The moves lie 10, 20 and 30 points from the press, all past the minimum of 5, so the
        // losing gesture has several chances to report wrongly.
        for (double x : {20.0, 30.0, 40.0}) {
            hit->mouseDragged(mouse(T::leftMouseDragged, x, 10));
        }
        hit->mouseUp(mouse(T::leftMouseUp, 40, 10));
        EXPECT_EQ(*log, (std::vector<std::string>{high ? "outer" : "inner"})) << high;
    }
}

TEST(DeclarativeGestures, DragLocationsInEachCoordinateSpace) {
    using K = CoordinateSpaceKind;
    struct Case {
        const char* name;
        K kind;
        Point start;
    };
    // The gesture view sits 30 points in, inside a space named "card" that sits 10 points in.
    Case cases[] = {
        {"local", K::local, {10, 10}}, {"global", K::global, {40, 40}}, {"named", K::named, {30, 30}}};
    for (auto& c : cases) {
        auto starts = std::make_shared<std::vector<Point>>();
        AnyView dragged = gesture(
            box(50, 50),
            DragGesture{.minimumDistance = 1, .coordinateSpace = c.kind, .coordinateSpaceName = "card"}
                .onChanged([starts](const DragValue& v) { starts->push_back(v.startLocation); }));
        // The order of the modifiers sets the origins: "card" starts after the outer 10 points and
        // the gesture view after 10 + 20 = 30. A press at 40 in the window is thus 30 in the card
        // and 10 in the view.
        auto view = host(VStack({dragged.padding(20).coordinateSpace("card").padding(10)}), {110, 110});
        auto* hit = view->hitTest({55, 55});
        ASSERT_NE(hit, nullptr);
        using T = ui::Event::Type;
        hit->mouseDown(mouse(T::leftMouseDown, 40, 40));
        hit->mouseDragged(mouse(T::leftMouseDragged, 45, 40));
        hit->mouseUp(mouse(T::leftMouseUp, 45, 40));
        ASSERT_FALSE(starts->empty()) << c.name;
        EXPECT_EQ(starts->front(), c.start) << c.name;
    }
}

TEST(DeclarativeGestures, MagnificationAccumulatesThePinchPastItsMinimum) {
    auto changes = std::make_shared<std::vector<double>>();
    auto ends = std::make_shared<std::vector<MagnifyValue>>();
    auto view =
        host(gesture(box(50, 50),
                     MagnifyGesture{.minimumScaleDelta = 0.05}
                         .onChanged([changes](const MagnifyValue& v) { changes->push_back(v.magnification); })
                         .onEnded([ends](const MagnifyValue& v) { ends->push_back(v); })),
             {50, 50});
    auto* hit = view->hitTest({25, 25});
    // Each event carries a change relative to the scale so far, which is multiplied by 1 + m; a
    // pinch starts from 1.
    auto pinch = [&](ui::Event::Phase phase, double m) {
        ui::Event e;
        e.type = ui::Event::Type::magnify;
        e.locationInWindow = {20, 30};
        e.phase = phase;
        e.magnification = m;
        hit->magnify(e);
    };
    using P = ui::Event::Phase;
    pinch(P::began, 0);
    pinch(P::changed, 0.02); // 1.02: short of the minimum
    pinch(P::changed, 0.1);  // 1.122
    pinch(P::changed, -0.5); // 0.561
    pinch(P::ended, 0);
    // Three changes go in and two come out, since the first stays below the minimum. Its factor
    // still counts in what is reported later: 1.02 * 1.1 = 1.122.
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_NEAR((*changes)[0], 1.02 * 1.1, 1e-12);
    EXPECT_NEAR((*changes)[1], 1.02 * 1.1 * 0.5, 1e-12);
    ASSERT_EQ(ends->size(), 1u);
    EXPECT_EQ(ends->front().startLocation, (Point{20, 30}));
    // A pinch that never passes the minimum ends unreported.
    pinch(P::began, 0);
    // The scale must start again from 1, giving 1.01. Carried over from the last pinch it would be
    // about 0.567, far past the minimum.
    pinch(P::changed, 0.01);
    pinch(P::ended, 0);
    EXPECT_EQ(ends->size(), 1u);
}

TEST(DeclarativeHover, FollowsPointerEventsAndContentScrollingUnderARestingPointer) {
    auto log = std::make_shared<Log>();
    std::vector<AnyView> rows;
    // Rows are 50 points high with no spacing, so row i covers 50 * i to 50 * i + 50: y = 75 lies
    // in row 1 and y = 120 in row 2.
    for (int i = 0; i < 10; ++i) {
        rows.push_back(onHover(
            box(100, 50), [log, i](bool on) { log->hover.push_back((on ? "+" : "-") + std::to_string(i)); }));
    }
    ScrollView scroll(VStack(HorizontalAlignment::center, 0, std::move(rows)));
    auto view = host(scroll, {100, 200});
    using T = ui::Event::Type;
    view->mouseEntered(mouse(T::mouseEntered, 50, 75));
    EXPECT_EQ(log->hover, (std::vector<std::string>{"+1"}));
    view->mouseMoved(mouse(T::mouseMoved, 50, 120));
    EXPECT_EQ(log->hover, (std::vector<std::string>{"+1", "-1", "+2"}));

    // The content scrolls 100 points under the resting pointer: row 4 is under it now.
    ui::Event wheel;
    wheel.type = T::scrollWheel;
    wheel.hasPreciseScrollingDeltas = true;
    // A negative delta moves the content up, so the pointer resting at y = 120 is over content
    // position 120 + 100 = 220, in row 4.
    wheel.scrollingDeltaY = -100;
    wheel.phase = ui::Event::Phase::began;
    view->subviews().at(0)->scrollWheel(wheel);
    // No pointer event is sent between the scroll and the check, so the hover change has to come
    // from the scroll and this update, using the last known position.
    view->updateNow();
    EXPECT_EQ(log->hover, (std::vector<std::string>{"+1", "-1", "+2", "-2", "+4"}));

    view->mouseExited(mouse(T::mouseExited, 50, 250));
    EXPECT_EQ(log->hover.back(), "-4");
}

TEST(DeclarativeHover, ContinuousHoverReportsLocationsThenEnded) {
    // Declared before the view, whose handler holds a reference to it, so that it outlives the
    // view.
    std::vector<HoverPhase> phases;
    auto view = host(
        onContinuousHover(box(40, 40), [&phases](const HoverPhase& p) { phases.push_back(p); }).padding(10),
        {60, 60});
    using T = ui::Event::Type;
    view->mouseMoved(mouse(T::mouseMoved, 15, 20));
    view->mouseMoved(mouse(T::mouseMoved, 30, 20));
    // (5, 5) is still inside the host but in the 10-point padding, so leaving the box alone ends
    // the hover. The moves before it map to local points by taking off 10: (15, 20) becomes (5,
    // 10).
    view->mouseMoved(mouse(T::mouseMoved, 5, 5));
    ASSERT_EQ(phases.size(), 3u);
    EXPECT_TRUE(phases[0].active);
    EXPECT_EQ(phases[0].location, (Point{5, 10}));
    EXPECT_EQ(phases[1].location, (Point{20, 10}));
    EXPECT_FALSE(phases[2].active);
}

} // namespace
} // namespace platform::declarative::test
