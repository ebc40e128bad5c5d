// Popovers: placed at the anchor's edge with the arrow's tip on it; closed by a click in another
// window, by Escape and when the application resigns; a click inside keeps it open; closed while
// it holds the keys, it gives them back to the window it came from.
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

using graphics::Point;
using graphics::Rect;
using graphics::Size;

Event press(double x, double y) {
    Event e;
    e.type = Event::Type::leftMouseDown;
    e.locationInWindow = {x, y};
    e.clickCount = 1;
    return e;
}

struct AnchoredPopover {
    std::shared_ptr<Window> window = Window::make(Rect{100, 100, 400, 300});
    std::shared_ptr<View> button = std::make_shared<View>();
    Popover popover;
    int closes = 0;
    AnchoredPopover() {
        button->setFrame(Rect{150, 50, 100, 30});
        window->contentView()->addSubview(button);
        window->makeKeyAndOrderFront();
        popover.contentView = std::make_shared<View>();
        popover.contentSize = Size{200, 120};
        popover.onClose = [this] { ++closes; };
    }
    ~AnchoredPopover() { window->close(); }
};

TEST(Popover, PlacedAtEachEdgeOfItsAnchorWithTheArrowOnIt) {
    AnchoredPopover s;
    struct Case {
        Popover::Edge edge;
        Rect frame;
        Point tip;
    };
    // The button is at (250, 150) to (350, 180) on the screen.
    const Case cases[] = {
        {Popover::Edge::bottom, {200, 180, 200, 130}, {300, 180}},
        {Popover::Edge::top, {200, 20, 200, 130}, {300, 150}},
        {Popover::Edge::trailing, {350, 105, 210, 120}, {350, 165}},
        {Popover::Edge::leading, {40, 105, 210, 120}, {250, 165}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.edge));
        s.popover.show(s.button->bounds(), *s.button, c.edge);
        ASSERT_TRUE(s.popover.isShown());
        EXPECT_EQ(s.popover.window()->frame(), c.frame);
        EXPECT_EQ(s.popover.arrowTip(), c.tip);
        EXPECT_EQ(s.popover.contentView->window(), s.popover.window().get());
    }
    // The arrow is drawn, the space beside it is not.
    s.popover.show(s.button->bounds(), *s.button, Popover::Edge::bottom);
    auto image = s.popover.window()->renderImage(1);
    EXPECT_GT(image.pixel(100, 5).a, 0) << "under the tip";
    EXPECT_EQ(image.pixel(20, 5).a, 0) << "beside the arrow";
    EXPECT_GT(image.pixel(100, 60).a, 150) << "the body, on the translucent popover material";
    EXPECT_EQ(s.closes, 0);
}

TEST(Popover, ClosedByOutsideClicksEscapeAndResigningButNotByAClickInside) {
    AnchoredPopover s;
    s.popover.show(s.button->bounds(), *s.button, Popover::Edge::bottom);
    QApplication::processEvents();
    auto panel = s.popover.window();
    panel->sendEvent(press(50, 50));
    EXPECT_TRUE(s.popover.isShown()) << "a click inside keeps it";
    s.window->sendEvent(press(10, 10));
    EXPECT_FALSE(s.popover.isShown());
    EXPECT_EQ(s.closes, 1);

    s.popover.show(s.button->bounds(), *s.button, Popover::Edge::bottom);
    Event esc;
    esc.type = Event::Type::keyDown;
    esc.keyCode = KeyCode::escape;
    s.popover.window()->sendEvent(esc);
    EXPECT_FALSE(s.popover.isShown());
    EXPECT_EQ(s.closes, 2);

    s.popover.show(s.button->bounds(), *s.button, Popover::Edge::bottom);
    foundation::NotificationCenter::defaultCenter().post(Application::willResignActiveNotification);
    EXPECT_FALSE(s.popover.isShown());
    EXPECT_EQ(s.closes, 3);

    // Closed, it watches nothing: another click or resign closes nothing more.
    s.window->sendEvent(press(10, 10));
    foundation::NotificationCenter::defaultCenter().post(Application::willResignActiveNotification);
    EXPECT_EQ(s.closes, 3);
}

TEST(Popover, GivesTheKeysBackToItsWindowWhenItClosesHoldingThem) {
    AnchoredPopover s;
    QApplication::processEvents();
    ASSERT_TRUE(s.window->isKeyWindow());
    // By its own close (a button in it, Return) and by Escape: nothing else wants the keys.
    for (bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "close()");
        s.popover.show(s.button->bounds(), *s.button, Popover::Edge::bottom);
        QApplication::processEvents();
        ASSERT_TRUE(s.popover.window()->isKeyWindow());
        ASSERT_FALSE(s.window->isKeyWindow());
        if (byEscape) {
            Event esc;
            esc.type = Event::Type::keyDown;
            esc.keyCode = KeyCode::escape;
            s.popover.window()->sendEvent(esc);
        } else {
            s.popover.close();
        }
        QApplication::processEvents();
        EXPECT_FALSE(s.popover.isShown());
        EXPECT_TRUE(s.window->isKeyWindow()) << "the window it came from has the keys again";
    }

    // A click in another window closes it and leaves the keys to that window.
    auto other = Window::make(Rect{600, 100, 200, 200});
    other->orderFront();
    s.popover.show(s.button->bounds(), *s.button, Popover::Edge::bottom);
    QApplication::processEvents();
    other->makeKeyAndOrderFront();
    other->sendEvent(press(10, 10));
    QApplication::processEvents();
    EXPECT_FALSE(s.popover.isShown());
    EXPECT_TRUE(other->isKeyWindow());
    EXPECT_FALSE(s.window->isKeyWindow());
    other->close();
}

} // namespace
} // namespace platform::ui
