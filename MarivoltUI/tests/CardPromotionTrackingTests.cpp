// The promotion tracking view in a real offscreen window on the manual clock, driven by events
// sent to the window: the hover across a gap within the grace period, the margins of the active
// and of a new card, taps by travel and by release place, the context menu, the title bar, what
// an update queues, enabling over a resting pointer, the pause after a tap, the interaction
// bounds, overlapping frames, and a click with and without a tap handler reaching the card's own
// button beneath.

#include "MarivoltUI/Promotion/CardPromotionTrackingNSView.hpp"

#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace marivolt;
using namespace std::chrono_literals;
namespace core = platform::core;
namespace ui = platform::ui;
using platform::graphics::Point;
using platform::graphics::Rect;
using Type = ui::Event::Type;

namespace {

CardPromotionID card(const char* name) {
    return CardPromotionID(std::string(name));
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A card's own control: pressed by a mouse down, it acts on the mouse up that follows.
class PressView : public ui::View {
public:
    using View::View;
    void mouseDown(const ui::Event&) override { pressed = true; }
    void mouseUp(const ui::Event&) override {
        if (pressed)
            ++actions;
        pressed = false;
    }
    void rightMouseDown(const ui::Event&) override { ++rightClicks; }
    bool pressed = false;
    int actions = 0;
    int rightClicks = 0;
};

// Cards A (10, 10), B (120, 10) and C (230, 10), each 100 x 80, 10 points apart, under a
// tracking view over the whole 400 x 300 content of the window.
class Tracking : public ::testing::Test {
protected:
    void SetUp() override {
        core::MainExecutor::shared().runUntilIdle();
        window = ui::Window::make(Rect(0, 0, 400, 300), styleMask());
        for (const auto& [name, frame] : frames) {
            auto view = std::make_shared<PressView>(frame);
            window->contentView()->addSubview(view);
            cards[name] = view;
        }
        tracking = std::make_shared<CardPromotionTrackingNSView>(clock, *diagnostics);
        tracking->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(tracking);
        apply();
        turn();
        hovers.clear();
        locations.clear();
        taps.clear();
    }
    void TearDown() override {
        window->close();
        turn();
    }
    virtual std::uint32_t styleMask() const { return ui::StyleMask::titled; }

    CardPromotionTrackingNSView::Inputs inputs() {
        CardPromotionTrackingNSView::Inputs in;
        for (const auto& [name, frame] : frames)
            in.frames.emplace_back(card(name.c_str()), frame);
        in.activeID = hostActive;
        in.isEnabled = enabled;
        in.interactionBounds = bounds;
        in.onHoverChanged = [this](const std::optional<CardPromotionID>& id, const std::optional<Point>& at) {
            std::string text = id ? id->description() + "@" + number(at->x) + "," + number(at->y) : "none";
            // The monitor and the tracking area both see a move: one entry per distinct report.
            if (hovers.empty() || hovers.back() != text)
                hovers.push_back(text);
        };
        if (withTapHandler)
            in.onTap = [this](const CardPromotionID& id) { taps.push_back(id.description()); };
        in.contextMenu = [this](const CardPromotionID&) { return menu; };
        in.onPointerLocationChanged = [this](const std::optional<Point>& at) {
            locations.push_back(at ? number(at->x) + "," + number(at->y) : "none");
        };
        return in;
    }
    void apply() { tracking->update(inputs()); }
    void send(Type type, double x, double y) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = {x, y};
        window->sendEvent(e);
    }
    void move(double x, double y) { send(Type::mouseMoved, x, y); }
    void click(double downX, double downY, double upX, double upY) {
        send(Type::leftMouseDown, downX, downY);
        send(Type::leftMouseUp, upX, upY);
        turn();
    }
    void turn() { core::MainExecutor::shared().runUntilIdle(); }
    void pass(std::chrono::milliseconds by) {
        clock.advance(by);
        turn();
    }

    core::ManualClock clock;
    std::shared_ptr<CardPromotionDiagnostics> diagnostics = CardPromotionDiagnostics::make(false, clock);
    std::map<std::string, Rect> frames{
        {"A", Rect(10, 10, 100, 80)}, {"B", Rect(120, 10, 100, 80)}, {"C", Rect(230, 10, 100, 80)}};
    std::shared_ptr<ui::Window> window;
    std::map<std::string, std::shared_ptr<PressView>> cards;
    std::shared_ptr<CardPromotionTrackingNSView> tracking;
    std::optional<CardPromotionID> hostActive;
    bool enabled = true;
    bool withTapHandler = true;
    Rect bounds = Rect::null();
    std::shared_ptr<ui::Menu> menu;
    std::vector<std::string> hovers, taps, locations;
};

TEST_F(Tracking, CrossingAGapWithinTheGracePeriodMovesTheHoverWithoutEndingIt) {
    move(50, 50);
    move(115, 50); // in the gap, past A's 2-point margin
    pass(30ms);
    move(125, 50);
    pass(100ms);
    EXPECT_EQ(hovers, (std::vector<std::string>{"A@40,40", "B@5,40"}));
    // Leaving for good ends the hover 0.06 s later, and later requests do not push that back.
    move(115, 50);
    pass(40ms);
    move(116, 50);
    EXPECT_EQ(hovers.back(), "B@5,40");
    pass(20ms);
    EXPECT_EQ(hovers.back(), "none");
    EXPECT_FALSE(tracking->activeID());
}

TEST_F(Tracking, TheActiveCardKeepsTwoPointsAndANewCardNeedsOne) {
    const struct {
        const char* what;
        Point start; // where the pointer is first (an active card when over one)
        Point then;
        std::string last;
    } cases[] = {
        {"1.5 points right of active A", {50, 50}, {111.5, 50}, "A@101.5,40"},
        {"1.5 points above active A", {50, 50}, {50, 8.5}, "A@40,-1.5"},
        {"2.5 points right of active A", {50, 50}, {112.5, 50}, "none"},
        {"1.5 points left of B, nothing active", {5, 200}, {118.5, 50}, "-"},
        {"0.5 points left of B, nothing active", {5, 200}, {119.5, 50}, "B@-0.5,40"},
    };
    for (const auto& c : cases) {
        SetUp();
        move(c.start.x, c.start.y);
        move(c.then.x, c.then.y);
        pass(100ms);
        EXPECT_EQ(hovers.empty() ? "-" : hovers.back(), c.last) << c.what;
        TearDown();
    }
}

TEST_F(Tracking, ATapTravelsAtMostFivePointsAndEndsOnTheCardItBeganOn) {
    const struct {
        const char* what;
        Point down, up;
        bool tapped;
    } cases[] = {
        {"5 points", {50, 50}, {53, 54}, true},
        {"5.1 points", {50, 50}, {55.1, 50}, false},
        {"down on A, up on B", {109, 50}, {121, 50}, false},
        {"up half a point outside A", {108, 50}, {110.5, 50}, true},
    };
    for (const auto& c : cases) {
        SetUp();
        move(c.down.x, c.down.y);
        click(c.down.x, c.down.y, c.up.x, c.up.y);
        EXPECT_EQ(taps, c.tapped ? std::vector<std::string>{"A"} : std::vector<std::string>{}) << c.what;
        // A tap consumes the release: the card's control stays pressed; otherwise the release
        // reaches the cards.
        EXPECT_EQ(cards["A"]->actions + cards["B"]->actions, c.tapped ? 0 : 1) << c.what;
        EXPECT_EQ(cards["A"]->pressed, c.tapped) << c.what;
        if (c.tapped) {
            EXPECT_EQ(hovers.back(), "none") << c.what;
            EXPECT_EQ(locations.back(), "none") << c.what;
        }
        TearDown();
    }
}

TEST_F(Tracking, WithoutATapHandlerTheClickReachesTheCardsOwnButtonWhole) {
    withTapHandler = false;
    apply();
    move(50, 50);
    click(50, 50, 51, 50);
    EXPECT_TRUE(taps.empty());
    EXPECT_EQ(cards["A"]->actions, 1);
    EXPECT_FALSE(cards["A"]->pressed);
    EXPECT_EQ(hovers, (std::vector<std::string>{"A@40,40", "A@41,40"})); // the hover goes on
    // With a handler the release is consumed and the tap delivered once.
    withTapHandler = true;
    apply();
    click(50, 50, 51, 50);
    EXPECT_EQ(taps, std::vector<std::string>{"A"});
    EXPECT_EQ(cards["A"]->actions, 1);
}

// A screen pushed over the grid (a detail page over Browse) leaves the grid and this view in the
// window: a click on the covering screen is that screen's, never a tap on a card hidden beneath.
TEST_F(Tracking, AClickOnAScreenCoveringTheGridIsNoTapOnTheCardBeneath) {
    // The covering screen: a sibling of the grid's content, above it, with a control of its own
    // where card A lies beneath.
    auto cover = std::make_shared<ui::View>(window->contentView()->bounds());
    auto control = std::make_shared<PressView>(Rect(20, 20, 60, 40));
    cover->addSubview(control);
    auto grid = std::make_shared<ui::View>(window->contentView()->bounds());
    tracking->removeFromSuperview();
    for (auto& [name, view] : cards) {
        view->removeFromSuperview();
        grid->addSubview(view);
    }
    grid->addSubview(tracking);
    window->contentView()->addSubview(grid);
    window->contentView()->addSubview(cover);
    apply();
    turn();
    move(50, 50);
    click(50, 50, 51, 50);
    EXPECT_TRUE(taps.empty());
    EXPECT_EQ(control->actions, 1) << "the release reaches the covering screen's control";
    EXPECT_EQ(cards["A"]->actions, 0);
    // Uncovered, the same click is a tap on A again.
    cover->removeFromSuperview();
    move(50, 50);
    click(50, 50, 51, 50);
    EXPECT_EQ(taps, std::vector<std::string>{"A"});
}

TEST_F(Tracking, ARightClickIsConsumedOnlyWhenAMenuShows) {
    move(50, 50);
    menu = std::make_shared<ui::Menu>();
    apply();
    send(Type::rightMouseDown, 50, 50);
    EXPECT_EQ(cards["A"]->rightClicks, 1) << "an empty menu lets the click through";
    menu = nullptr;
    apply();
    send(Type::rightMouseDown, 50, 50);
    EXPECT_EQ(cards["A"]->rightClicks, 2) << "no menu lets the click through";
    menu = std::make_shared<ui::Menu>();
    ui::MenuItem item;
    item.title = "Open";
    menu->items.push_back(item);
    apply();
    send(Type::rightMouseDown, 50, 50);
    EXPECT_EQ(cards["A"]->rightClicks, 2) << "a shown menu takes the click";
    EXPECT_TRUE(menu->isOpen());
    menu->cancelTracking();
    send(Type::rightMouseDown, 115, 50); // between cards: no card, passes on
    EXPECT_EQ(cards["A"]->rightClicks, 2);
}

TEST_F(Tracking, AnUpdateQueuesOnlyWhatCanChangeTheOutcome) {
    move(50, 50);
    turn();
    hostActive = card("A");
    apply();
    turn();
    // New callbacks alone: nothing queued.
    apply();
    EXPECT_FALSE(core::MainExecutor::shared().hasPending());
    // Disabled: a reset of the pointer location is queued, the host's identifier still copied.
    enabled = false;
    hostActive = card("B");
    apply();
    EXPECT_EQ(tracking->activeID(), card("B"));
    EXPECT_TRUE(core::MainExecutor::shared().hasPending());
    turn();
    EXPECT_EQ(locations.back(), "none");
    const auto seen = hovers.size();
    move(150, 50); // ignored while disabled
    EXPECT_EQ(hovers.size(), seen);
    // Enabled again over the resting pointer: the refresh activates the card under it.
    enabled = true;
    hostActive.reset();
    apply();
    EXPECT_EQ(hovers.size(), seen) << "the refresh is queued, not run inside the update";
    turn();
    EXPECT_EQ(hovers.back(), "B@30,40");
}

TEST_F(Tracking, AfterATapTheRestingPointerWaitsForTheNextMove) {
    move(50, 50);
    click(50, 50, 50, 50);
    ASSERT_EQ(taps, std::vector<std::string>{"A"});
    EXPECT_TRUE(tracking->awaitsPointerInteraction());
    frames["A"] = Rect(12, 10, 100, 80);
    apply(); // new frames: a refresh that finds the view waiting
    turn();
    EXPECT_EQ(hovers.back(), "none");
    move(51, 50);
    EXPECT_EQ(hovers.back(), "A@39,40");
}

TEST_F(Tracking, TheNullInteractionBoundsAreTheViewsBounds) {
    tracking->setFrame(Rect(0, 0, 200, 300));
    apply();
    move(250, 50); // over C, outside the view
    pass(100ms);
    EXPECT_TRUE(hovers.empty());
    EXPECT_TRUE(locations.empty());
    bounds = Rect(0, 0, 400, 300);
    apply();
    move(251, 50);
    EXPECT_EQ(hovers, (std::vector<std::string>{"C@21,40"}));
}

TEST_F(Tracking, OverlappingFramesGiveTheLaterSourceEveryTime) {
    for (int round = 0; round < 10; ++round) {
        auto in = inputs();
        in.frames = {{card("A"), Rect(10, 10, 100, 80)}, {card("D"), Rect(60, 10, 100, 80)}};
        if (round % 2)
            std::swap(in.frames[0], in.frames[1]);
        tracking->update(in);
        turn();
        move(5, 200);
        pass(100ms);
        hovers.clear();
        move(80, 50);
        EXPECT_EQ(hovers, (std::vector<std::string>{round % 2 ? "A@70,40" : "D@20,40"})) << round;
    }
}

TEST_F(Tracking, AnUpdateWithAnActiveCardRecordsAThrottledTrackingViewLine) {
    auto recorder = CardPromotionDiagnostics::make(true, clock);
    auto view = std::make_shared<CardPromotionTrackingNSView>(clock, *recorder);
    window->contentView()->addSubview(view);
    auto in = inputs();
    in.diagnosticsContext = "Grid";
    in.activeID = card("A");
    ::testing::internal::CaptureStdout();
    view->update(in);
    view->update(in); // nothing changed: no line, not counted
    in.activeID = card("B");
    view->update(in); // within 0.15 s of the first: counted, not printed
    const auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "[CardPromotionDiagnostics] Grid trackingView active=A frame=x=10.0 y=10.0 w=100.0 h=80.0 "
              "framesChanged=true activeChanged=true enabledChanged=true enabled=true\n");
    EXPECT_EQ(recorder->counters().trackingViewUpdates, 2);
    view->removeFromSuperview();
    turn();
}

// A window that draws its own title bar over the top of its content.
class TrackingUnderATitleBar : public Tracking {
protected:
    std::uint32_t styleMask() const override {
        return ui::StyleMask::titled | ui::StyleMask::fullSizeContentView;
    }
};

TEST_F(TrackingUnderATitleBar, ThePointerOverTheTitleBarClearsAtOnceAndTapsNothing) {
    const double title = window->ownTitlebarHeight();
    ASSERT_GT(title, 10);
    ASSERT_LT(title, 90);
    EXPECT_EQ(window->contentLayoutRect(), Rect(0, title, 400, 300 - title));
    move(50, title + 5);
    ASSERT_EQ(hovers.back(), "A@40," + number(title - 5));
    move(50, title - 5); // over the title bar, above card A
    EXPECT_EQ(hovers.back(), "none") << "cleared at once, without the grace period";
    EXPECT_EQ(locations.back(), "none");
    click(50, title - 5, 50, title - 5);
    EXPECT_TRUE(taps.empty());
}

} // namespace
