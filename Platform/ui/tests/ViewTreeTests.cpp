#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Point;
using graphics::Rect;

/// A view that records the events it takes, and takes them only when told to.
class Recorder : public View {
public:
    Recorder(std::string name, Rect frame, std::vector<std::string>& log, bool takes = true)
        : View(frame), name_(std::move(name)), log_(log), takes_(takes) {}
    void mouseDown(const Event& e) override {
        take("down", [&] { View::mouseDown(e); });
    }
    void mouseUp(const Event& e) override {
        take("up", [&] { View::mouseUp(e); });
    }
    void mouseDragged(const Event& e) override {
        take("drag", [&] { View::mouseDragged(e); });
    }
    void keyDown(const Event& e) override {
        take("key" + std::to_string(e.keyCode), [&] { View::keyDown(e); });
    }
    void mouseEntered(const Event&) override { log_.push_back(name_ + ":entered"); }
    void mouseExited(const Event&) override { log_.push_back(name_ + ":exited"); }
    void mouseMoved(const Event&) override { log_.push_back(name_ + ":moved"); }
    bool acceptsFirstResponder() const override { return takes_; }

private:
    void take(const std::string& what, const std::function<void()>& passOn) {
        if (takes_) {
            log_.push_back(name_ + ":" + what);
        } else {
            passOn();
        }
    }
    std::string name_;
    std::vector<std::string>& log_;
    bool takes_;
};

Event mouse(Event::Type type, double x, double y) {
    Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    return e;
}

TEST(ViewTree, AutoresizingSharesTheSizeChangeAmongTheFlexibleParts) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 100));
    auto fill = std::make_shared<View>(Rect(10, 10, 180, 80));
    fill->setAutoresizingMask(View::widthSizable | View::heightSizable);
    auto pinnedRight = std::make_shared<View>(Rect(170, 10, 20, 20));
    pinnedRight->setAutoresizingMask(View::minXMargin);
    auto centred = std::make_shared<View>(Rect(90, 40, 20, 20));
    centred->setAutoresizingMask(View::minXMargin | View::maxXMargin | View::minYMargin | View::maxYMargin);
    root->addSubview(fill);
    root->addSubview(pinnedRight);
    root->addSubview(centred);

    root->setFrameSize({300, 160});

    EXPECT_EQ(fill->frame(), Rect(10, 10, 280, 140));
    EXPECT_EQ(pinnedRight->frame(), Rect(270, 10, 20, 20));
    EXPECT_EQ(centred->frame(), Rect(140, 70, 20, 20));
    EXPECT_EQ(root->bounds(), Rect(0, 0, 300, 160));
}

TEST(ViewTree, HitTestingFindsTheDeepestVisibleViewThroughBoundsOffsets) {
    std::vector<std::string> log;
    auto root = std::make_shared<View>(Rect(0, 0, 400, 300));
    auto panel = std::make_shared<View>(Rect(50, 50, 200, 200));
    auto inner = std::make_shared<View>(Rect(20, 20, 50, 50));
    auto front = std::make_shared<View>(Rect(40, 40, 50, 50)); // overlaps inner, added later: on top
    auto hidden = std::make_shared<View>(Rect(0, 150, 200, 50));
    hidden->setHidden(true);
    root->addSubview(panel);
    panel->addSubview(inner);
    panel->addSubview(front);
    panel->addSubview(hidden);

    struct Case {
        Point point;
        View* expected;
    };
    const Case cases[] = {
        {{75, 75}, inner.get()},  // inside inner only
        {{95, 95}, front.get()},  // where both overlap, the later sibling wins
        {{60, 220}, panel.get()}, // the hidden view lets the point through to its superview
        {{300, 280}, root.get()}, // outside every subview
        {{400, 10}, nullptr},     // the right edge is outside
    };
    for (auto& c : cases) {
        EXPECT_EQ(root->hitTest(c.point), c.expected) << c.point.x << "," << c.point.y;
    }

    // Scrolling the panel's bounds moves its subviews under the pointer.
    panel->setBoundsOrigin({20, 20});
    EXPECT_EQ(root->hitTest({55, 55}), inner.get());
    EXPECT_EQ(inner->convertPoint({55, 55}, nullptr), Point(5, 5));
    EXPECT_EQ(inner->convertPointToWindow({0, 0}), Point(50, 50));
}

TEST(ViewTree, VisibleRectIsCutByTheAncestors) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(Rect(60, -20, 80, 50));
    root->addSubview(child);
    EXPECT_EQ(child->visibleRect(), Rect(0, 20, 40, 30));
}

TEST(ViewTree, ReAddingAViewMovesItAndSubviewsCannotFormCycles) {
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto c = std::make_shared<View>();
    a->addSubview(b);
    b->addSubview(c);
    c->addSubview(a); // would make a cycle: refused
    EXPECT_EQ(a->superview(), nullptr);
    a->addSubview(c);
    EXPECT_EQ(c->superview(), a.get());
    EXPECT_TRUE(b->subviews().empty());
    a->addSubviewPositioned(c, false, b.get());
    ASSERT_EQ(a->subviews().size(), 2u);
    EXPECT_EQ(a->subviews()[0], c);
}

TEST(ViewTree, WindowRoutesMouseAndKeysThroughTheResponderChain) {
    std::vector<std::string> log;
    auto window = Window::make(Rect(0, 0, 300, 200), StyleMask::titled);
    auto outer = std::make_shared<Recorder>("outer", Rect(0, 0, 300, 200), log);
    auto passive = std::make_shared<Recorder>("passive", Rect(10, 10, 100, 100), log, false);
    auto active = std::make_shared<Recorder>("active", Rect(150, 10, 100, 100), log);
    window->setContentView(std::make_shared<View>());
    window->contentView()->addSubview(outer);
    outer->addSubview(passive);
    outer->addSubview(active);

    // A view that does not take the click passes it to its superview.
    window->sendEvent(mouse(Event::Type::leftMouseDown, 20, 20));
    window->sendEvent(mouse(Event::Type::leftMouseUp, 20, 20));
    // Drags and the release go to the view the press landed on, wherever the pointer is.
    window->sendEvent(mouse(Event::Type::leftMouseDown, 160, 20));
    window->sendEvent(mouse(Event::Type::leftMouseDragged, 20, 20));
    window->sendEvent(mouse(Event::Type::leftMouseUp, 20, 20));
    // The press made "active" the first responder: keys go to it.
    Event key;
    key.type = Event::Type::keyDown;
    key.keyCode = KeyCode::escape;
    window->sendEvent(key);

    std::vector<std::string> expected = {"outer:down",  "outer:up",  "active:down",
                                         "active:drag", "active:up", "active:key53"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(window->firstResponder(), active.get());

    // Leaving the window drops the first responder.
    active->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST(ViewTree, TrackingAreasReportEnteringMovingAndLeaving) {
    std::vector<std::string> log;
    auto window = Window::make(Rect(0, 0, 300, 200), StyleMask::titled);
    auto card = std::make_shared<Recorder>("card", Rect(100, 50, 100, 100), log);
    window->contentView()->addSubview(card);
    card->addTrackingArea(
        {{}, TrackingArea::mouseEnteredAndExited | TrackingArea::mouseMoved | TrackingArea::inVisibleRect});

    window->sendEvent(mouse(Event::Type::mouseMoved, 10, 10));
    window->sendEvent(mouse(Event::Type::mouseMoved, 150, 100));
    window->sendEvent(mouse(Event::Type::mouseMoved, 160, 100));
    window->sendEvent(mouse(Event::Type::mouseMoved, 250, 100));

    std::vector<std::string> expected = {"card:entered", "card:moved", "card:moved", "card:exited"};
    EXPECT_EQ(log, expected);
}

// A pointer that jumps out of the window leaves no motion event outside the view: the window's
// own exit leaves every area it was in, once, and a later motion enters them afresh.
TEST(ViewTree, LeavingTheWindowLeavesTheTrackingAreasItWasIn) {
    std::vector<std::string> log;
    auto window = Window::make(Rect(0, 0, 300, 200), StyleMask::titled);
    auto card = std::make_shared<Recorder>("card", Rect(100, 50, 100, 100), log);
    window->contentView()->addSubview(card);
    card->addTrackingArea({{}, TrackingArea::mouseEnteredAndExited | TrackingArea::inVisibleRect});

    window->sendEvent(mouse(Event::Type::mouseMoved, 150, 100));
    window->sendEvent(mouse(Event::Type::mouseExited, 150, 100)); // where the last motion was
    window->sendEvent(mouse(Event::Type::mouseExited, 150, 100));
    window->sendEvent(mouse(Event::Type::mouseMoved, 150, 110));

    std::vector<std::string> expected = {"card:entered", "card:exited", "card:entered"};
    EXPECT_EQ(log, expected);
}

/// A view that counts its layout passes and window moves.
class Counting : public View {
public:
    explicit Counting(Rect frame) : View(frame) {}
    int layouts = 0;
    int windowMoves = 0;
    void layout() override { ++layouts; }
    void viewWillMoveToWindow(Window*) override { ++windowMoves; }
};

// Layout runs where it was asked for, from any depth, and a tree where nothing asked runs none;
// a subtree added while it needs layout is found too.
TEST(ViewTree, LayoutRunsOnlyWhereItWasAskedFor) {
    auto root = std::make_shared<Counting>(Rect(0, 0, 100, 100));
    auto middle = std::make_shared<Counting>(Rect(0, 0, 50, 50));
    auto leaf = std::make_shared<Counting>(Rect(0, 0, 10, 10));
    auto sibling = std::make_shared<Counting>(Rect(50, 0, 10, 10));
    root->addSubview(middle);
    middle->addSubview(leaf);
    root->addSubview(sibling);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(root->layouts, 1);
    EXPECT_EQ(leaf->layouts, 1);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(root->layouts + middle->layouts + leaf->layouts + sibling->layouts, 4) << "nothing asked";
    leaf->setNeedsLayout();
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(leaf->layouts, 2);
    EXPECT_EQ(root->layouts, 1);
    EXPECT_EQ(middle->layouts, 1);
    EXPECT_EQ(sibling->layouts, 1);
    middle->setFrameSize({60, 60}); // a new size lays the view out again
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(middle->layouts, 2);
    auto later = std::make_shared<Counting>(Rect(0, 0, 5, 5));
    auto inner = std::make_shared<Counting>(Rect(0, 0, 5, 5));
    later->addSubview(inner);
    later->layoutSubtreeIfNeeded();
    inner->setNeedsLayout(); // asked while its tree is on its own
    leaf->addSubview(later);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(inner->layouts, 2);
    EXPECT_EQ(later->layouts, 1);
}

// Subviews put in a new order stay in their window; a list that is no reordering of them changes
// nothing.
TEST(ViewTree, SubviewsReorderInPlace) {
    auto window = Window::make(Rect(0, 0, 100, 100), StyleMask::borderless);
    auto a = std::make_shared<Counting>(Rect(0, 0, 10, 10));
    auto b = std::make_shared<Counting>(Rect(0, 0, 10, 10));
    auto c = std::make_shared<Counting>(Rect(0, 0, 10, 10));
    for (auto& v : {a, b, c}) {
        window->contentView()->addSubview(v);
    }
    const int movesBefore = a->windowMoves + b->windowMoves + c->windowMoves;
    auto& content = *window->contentView();
    EXPECT_TRUE(content.setSubviewOrder({c.get(), a.get(), b.get()}));
    ASSERT_EQ(content.subviews().size(), 3u);
    EXPECT_EQ(content.subviews()[0], c);
    EXPECT_EQ(content.subviews()[2], b);
    EXPECT_EQ(a->windowMoves + b->windowMoves + c->windowMoves, movesBefore);
    EXPECT_EQ(a->window(), window.get());
    EXPECT_FALSE(content.setSubviewOrder({a.get(), a.get(), b.get()}));
    EXPECT_FALSE(content.setSubviewOrder({a.get(), b.get()}));
    auto stranger = std::make_shared<View>(Rect(0, 0, 1, 1));
    EXPECT_FALSE(content.setSubviewOrder({a.get(), b.get(), stranger.get()}));
    EXPECT_EQ(content.subviews()[0], c);
    EXPECT_EQ(content.subviews()[1], a);
    window->close();
}

} // namespace
} // namespace platform::ui
