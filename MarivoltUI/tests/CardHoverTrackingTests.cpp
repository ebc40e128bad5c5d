// The card hover tracking view in a real offscreen window, driven by events sent to the window:
// drags with each button reporting through the monitor, another window's event, entry just
// outside the bounds, scrolling a card away from a resting pointer and another under it,
// tracking switched off, removal from the window, and the monitor kept only while hovered.

#include "MarivoltUI/Cards/CardHoverTrackingView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::core::MainExecutor;
using platform::graphics::Point;
using platform::graphics::Rect;
using platform::ui::Application;
using platform::ui::Event;

namespace {

struct Log {
    std::vector<bool> hovers;
    std::vector<Point> locations;
};

std::size_t monitors() {
    return Application::shared().localMonitorCount();
}

// A 100 x 50 tracking view at (20, 30) in a 200 x 120 window.
struct Tracked {
    std::shared_ptr<platform::ui::Window> window = platform::ui::Window::make(Rect(0, 0, 200, 120));
    std::shared_ptr<platform::ui::View> content = std::make_shared<platform::ui::View>(Rect(0, 0, 200, 120));
    std::shared_ptr<CardHoverTrackingNSView> view = CardHoverTrackingNSView::make();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::size_t baseline = monitors();

    Tracked() {
        window->setContentView(content);
        view->setFrame(Rect(20, 30, 100, 50));
        setEnabled(true);
        content->addSubview(view);
        MainExecutor::shared().runUntilIdle(); // the refresh of the placement: pointer elsewhere
    }
    ~Tracked() { window->close(); }
    void setEnabled(bool enabled) {
        auto l = log;
        view->update(
            enabled, [l](bool h) { l->hovers.push_back(h); }, [l](Point p) { l->locations.push_back(p); });
    }
    void send(Event::Type type, double x, double y, platform::ui::Window* to = nullptr) {
        Event e;
        e.type = type;
        e.locationInWindow = {x, y};
        (to ? to : window.get())->sendEvent(e);
    }
};

TEST(CardHoverTracking, DragsWithEachButtonReportThroughTheMonitorAndEndHoverOutside) {
    for (auto drag :
         {Event::Type::leftMouseDragged, Event::Type::rightMouseDragged, Event::Type::otherMouseDragged}) {
        Tracked t;
        EXPECT_EQ(monitors(), t.baseline) << "no monitor while idle";
        t.send(Event::Type::mouseMoved, 30, 40);
        EXPECT_EQ(t.log->hovers, std::vector<bool>{true});
        EXPECT_EQ(monitors(), t.baseline + 1) << "one monitor while hovered";
        ASSERT_FALSE(t.log->locations.empty());
        EXPECT_EQ(t.log->locations.back(), (Point{10, 10}));
        const auto moved = t.log->locations.size();
        t.send(drag, 60, 45);
        t.send(drag, 110, 70);
        ASSERT_EQ(t.log->locations.size(), moved + 2) << int(drag);
        EXPECT_EQ(t.log->locations[moved], (Point{40, 15}));
        EXPECT_EQ(t.log->locations[moved + 1], (Point{90, 40}));
        t.send(drag, 150, 70); // out of the bounds with the button still held
        EXPECT_EQ(t.log->hovers, (std::vector<bool>{true, false})) << int(drag);
        EXPECT_EQ(t.log->locations.size(), moved + 2);
        EXPECT_EQ(monitors(), t.baseline) << "the monitor goes with the hover";
    }
}

TEST(CardHoverTracking, AnEventOfAnotherWindowEndsHover) {
    Tracked t;
    auto other = platform::ui::Window::make(Rect(300, 0, 200, 120));
    t.send(Event::Type::mouseMoved, 50, 50);
    ASSERT_EQ(t.log->hovers, std::vector<bool>{true});
    // Inside the card's rectangle, but in the other window's coordinates.
    t.send(Event::Type::mouseMoved, 50, 50, other.get());
    EXPECT_EQ(t.log->hovers, (std::vector<bool>{true, false}));
    EXPECT_EQ(monitors(), t.baseline);
    other->close();
}

TEST(CardHoverTracking, EntryJustOutsideTheBoundsHoversWithoutALocation) {
    struct Case {
        Point inWindow;
        bool reported;
    };
    for (const auto& c : {Case{{120, 40}, false}, Case{{119.5, 79.5}, true}, Case{{70, 80}, false},
                          Case{{20, 30}, true}, Case{{19.9, 30}, false}}) {
        Tracked t;
        Event e;
        e.type = Event::Type::mouseEntered;
        e.locationInWindow = c.inWindow;
        t.view->mouseEntered(e);
        EXPECT_EQ(t.log->hovers, std::vector<bool>{true}) << c.inWindow.x << "," << c.inWindow.y;
        EXPECT_EQ(t.log->locations.size(), c.reported ? 1u : 0u) << c.inWindow.x << "," << c.inWindow.y;
    }
}

TEST(CardHoverTracking, SwitchedOffWhileHoveredItStaysSilentAndDropsTheMonitor) {
    Tracked t;
    t.send(Event::Type::mouseMoved, 50, 50);
    ASSERT_TRUE(t.view->isHovering);
    t.setEnabled(false);
    EXPECT_EQ(t.log->hovers, std::vector<bool>{true}) << "no end of hover from the platform view";
    EXPECT_FALSE(t.view->isHovering);
    EXPECT_EQ(monitors(), t.baseline);
    const auto seen = t.log->locations.size();
    t.send(Event::Type::mouseMoved, 60, 50); // ignored while off; the pointer rests here
    EXPECT_EQ(t.log->hovers, std::vector<bool>{true});
    EXPECT_EQ(t.log->locations.size(), seen);
    // On again: the refresh finds the resting pointer over the card.
    t.setEnabled(true);
    EXPECT_EQ(t.log->hovers, std::vector<bool>{true}) << "the refresh is queued, not run at once";
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(t.log->hovers, (std::vector<bool>{true, true}));
    EXPECT_EQ(monitors(), t.baseline + 1);
}

TEST(CardHoverTracking, RemovalFromTheWindowEndsHoverOnceAndFreesTheView) {
    Tracked t;
    t.send(Event::Type::mouseMoved, 50, 50);
    std::weak_ptr<CardHoverTrackingNSView> weak = t.view;
    t.view->scheduleHoverRefresh(); // a queued refresh does not keep the view
    t.view->removeFromSuperview();
    EXPECT_EQ(t.log->hovers, (std::vector<bool>{true, false}));
    EXPECT_EQ(monitors(), t.baseline);
    t.send(Event::Type::mouseMoved, 55, 50);
    t.view.reset();
    EXPECT_TRUE(weak.expired());
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(t.log->hovers, (std::vector<bool>{true, false})) << "reported once";
}

TEST(CardHoverTracking, AWindowThatHasSeenNoPointerHoversNothingAtItsOrigin) {
    auto window = platform::ui::Window::make(Rect(0, 0, 200, 120));
    auto view = CardHoverTrackingNSView::make(Rect(0, 0, 100, 50));
    auto log = std::make_shared<Log>();
    view->onHoverChanged = [log](bool h) { log->hovers.push_back(h); };
    window->setContentView(view);
    MainExecutor::shared().runUntilIdle(); // the placement's refresh
    EXPECT_TRUE(log->hovers.empty());
    EXPECT_FALSE(view->isHovering);
    window->close();
}

// Two scroll-aware trackers stacked under a spacer of `top` points, in a container that may be
// scrolling.
AnyView stacked(double top, bool scrolling, const std::shared_ptr<Log>& first,
                const std::shared_ptr<Log>& second) {
    auto tracker = [](const std::shared_ptr<Log>& log) {
        return AnyView(CardScrollAwareHoverTrackingView(
                           false, [log](bool h) { log->hovers.push_back(h); },
                           [log](Point p) { log->locations.push_back(p); }))
            .frame(100, 50);
    };
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0,
                                       {AnyView(declarative::Color::clear()).frame(100, top), tracker(first),
                                        tracker(second), AnyView(declarative::Spacer())}))
        .frame(200, 200, declarative::Alignment::topLeading())
        .environment<CardContainerIsScrollingKey>(scrolling);
}

TEST(CardHoverTracking, ScrollingEndsHoverAndTheCardArrivingUnderARestingPointerHovers) {
    auto first = std::make_shared<Log>(), second = std::make_shared<Log>();
    auto window = platform::ui::Window::make(Rect(0, 0, 200, 200));
    auto hosting = std::make_shared<declarative::HostingView>(stacked(50, false, first, second));
    hosting->setFrame(Rect(0, 0, 200, 200));
    window->setContentView(hosting);
    auto show = [&](double top, bool scrolling) {
        hosting->setRootView(stacked(top, scrolling, first, second));
        hosting->updateNow();
        MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    };
    show(50, false);
    Event move;
    move.type = Event::Type::mouseMoved;
    move.locationInWindow = {40, 70};
    window->sendEvent(move);
    ASSERT_EQ(first->hovers, std::vector<bool>{true});
    ASSERT_FALSE(first->locations.empty());
    EXPECT_EQ(first->locations.back(), (Point{40, 20}));

    // Scrolling starts: each tracker reports the end of hover once (its owner keeps its own
    // state), the platform views stay silent.
    show(50, true);
    EXPECT_EQ(first->hovers, (std::vector<bool>{true, false}));
    EXPECT_EQ(second->hovers, std::vector<bool>{false});
    show(0, true); // the content moves under the resting pointer: nothing while scrolling
    EXPECT_EQ(second->hovers, std::vector<bool>{false});
    EXPECT_EQ(first->hovers, (std::vector<bool>{true, false}));
    show(0, false); // at rest: the card now under the pointer hovers, with no pointer event
    EXPECT_EQ(second->hovers, (std::vector<bool>{false, true}));
    ASSERT_FALSE(second->locations.empty());
    EXPECT_EQ(second->locations.back(), (Point{40, 20}));
    EXPECT_EQ(first->hovers, (std::vector<bool>{true, false})) << "the card scrolled away stays unhovered";
    window->close();
}

} // namespace
