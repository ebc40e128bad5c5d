// The card view in a real offscreen window: a disabled card under a hovered state, disabling a
// card that follows its own pointer, the hover layers with and without a thumbnail, and the size
// observed only with a parallax.

#include "MarivoltUI/Cards/CardView.hpp"
#include "MarivoltUI/tests/CardFixtures.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using platform::core::MainExecutor;
using platform::graphics::Image;
using platform::graphics::Point;
using platform::graphics::Rgba8;

namespace {

constexpr double kWidth = 160, kHeight = 100;

struct Calls {
    std::vector<CardView::Location> locations;
    int previews = 0, actions = 0;
};

struct Card {
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    CardImage thumbnail = CardImage(solidPicture({255, 255, 255, 255}));
    bool disabled = false;
    std::optional<CardParallax> parallax = CardParallax::standard();
    std::optional<CardHoverState> hoverState;
    bool keepsMounted = false;
    // The hover action: a red square, or a button made by this when set.
    std::function<AnyView()> action;

    AnyView view() const {
        auto log = calls;
        return AnyView(CardView(
                           "Title", thumbnail, false, 14, disabled, parallax, hoverState, true, keepsMounted,
                           [log](CardView::Location at) { log->locations.push_back(at); },
                           [log] {
                               ++log->previews;
                               return AnyView(Color::sRGB(0, 1, 0)); // green: the preview shows
                           },
                           [log, action = action] {
                               ++log->actions;
                               return action ? action() : AnyView(Color::sRGB(1, 0, 0)).frame(20, 20);
                           },
                           [] { return AnyView(Color::sRGB(0, 0, 1)).frame(16, 16); }, SceneCapabilities{}))
            .frame(kWidth, kHeight);
    }
};

struct Shown {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

    explicit Shown(const Card& card) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, kWidth, kHeight));
        hosting = std::make_shared<declarative::HostingView>(card.view());
        hosting->setFrame(platform::graphics::Rect(0, 0, kWidth, kHeight));
        window->setContentView(hosting);
        update();
    }
    ~Shown() { window->close(); }
    void update() {
        MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        clock.advance(std::chrono::seconds(1)); // animations done
        hosting->updateNow();
    }
    void show(const Card& card) {
        hosting->setRootView(card.view());
        update();
    }
    void pointer(platform::ui::Event::Type type, double x, double y) {
        // The window makes the entry and exit of a move into or out of a tracking area.
        (void)type;
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::mouseMoved;
        e.locationInWindow = {x, y};
        window->sendEvent(e);
        update();
    }
    Image picture() { return platform::ui::Renderer::renderToImage(*hosting, kScale); }
    void click(double x, double y) {
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
            platform::ui::Event e;
            e.type = type;
            e.locationInWindow = {x, y};
            e.clickCount = 1;
            window->sendEvent(e);
        }
        update();
    }
};

int countOf(const Image& image, const std::function<bool(Rgba8)>& is) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += is(image.pixel(x, y)) ? 1 : 0;
    return n;
}

TEST(CardViewHover, ADisabledCardUnderAHoveredStateShowsNoLayersAndDarkensItsTop) {
    Card card;
    card.disabled = true;
    card.hoverState = CardHoverState{true, Point{0, 0}};
    Shown shown(card);
    const auto picture = shown.picture();
    EXPECT_EQ(card.calls->previews, 0) << "no hover preview";
    EXPECT_EQ(card.calls->actions, 0) << "no hover action";
    EXPECT_EQ(countOf(picture, [](Rgba8 p) { return p.g > 200 && p.r < 60; }), 0);
    // The badge stays at its place (10 points in), not moved towards the pointer.
    EXPECT_GT(picture.pixel(int(18 * kScale), int(18 * kScale)).b, 150);
    // The top 30 % of the white picture is darkened, most at the top; below it stays white.
    const int mid = int(kWidth / 2 * kScale);
    EXPECT_LT(picture.pixel(mid, int(2 * kScale)).r, 120);
    EXPECT_LT(picture.pixel(mid, int(2 * kScale)).r, picture.pixel(mid, int(20 * kScale)).r);
    EXPECT_GT(picture.pixel(mid, int(60 * kScale)).r, 245);
}

TEST(CardViewHover, DisablingASelfTrackingCardClearsItsHoverOnce) {
    for (bool hoveredFirst : {true, false}) {
        Card card;
        Shown shown(card);
        if (hoveredFirst) {
            shown.pointer(platform::ui::Event::Type::mouseEntered, 40, 40);
            ASSERT_FALSE(card.calls->locations.empty());
            EXPECT_EQ(card.calls->locations.back(), (Point{40, 40}));
        }
        const auto before = card.calls->locations.size();
        card.disabled = true;
        shown.show(card);
        ASSERT_EQ(card.calls->locations.size(), before + 1) << hoveredFirst;
        EXPECT_EQ(card.calls->locations.back(), std::nullopt);
        shown.show(card); // still disabled: nothing more
        EXPECT_EQ(card.calls->locations.size(), before + 1);
    }
}

TEST(CardViewHover, OwnHoverShowsTheLayersOnlyWithAThumbnailForThePreview) {
    struct Case {
        bool thumbnail;
        bool keepsMounted;
    };
    for (const auto& c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
        Card card;
        card.keepsMounted = c.keepsMounted;
        if (!c.thumbnail)
            card.thumbnail = CardImage();
        Shown shown(card);
        if (!c.keepsMounted) {
            EXPECT_EQ(card.calls->previews + card.calls->actions, 0) << "nothing made at rest";
        }
        shown.pointer(platform::ui::Event::Type::mouseEntered, 80, 50);
        const auto picture = shown.picture();
        const int green = countOf(picture, [](Rgba8 p) { return p.g > 200 && p.r < 60 && p.b < 60; });
        if (c.thumbnail)
            EXPECT_GT(green, 1000) << "the preview shows while hovered";
        else
            EXPECT_EQ(green, 0) << "no preview layer without a thumbnail";
        EXPECT_GT(countOf(picture, [](Rgba8 p) { return p.r > 200 && p.g < 60 && p.b < 60; }), 100)
            << "the action shows while hovered";
        shown.pointer(platform::ui::Event::Type::mouseExited, 200, 200);
        EXPECT_EQ(countOf(shown.picture(), [](Rgba8 p) { return p.r > 200 && p.g < 60 && p.b < 60; }), 0)
            << "and goes at the exit";
    }
}

// The hover action takes clicks only while the card is hovered: at rest it is not in the tree, or
// (hover layers kept mounted) in the tree at opacity 0, and a click at its place reaches nothing.
TEST(CardViewHover, TheHoverActionTakesNoClickAtRest) {
    for (bool keepsMounted : {false, true}) {
        SCOPED_TRACE(keepsMounted ? "kept mounted" : "mounted on hover");
        auto presses = std::make_shared<int>(0);
        Card card;
        card.parallax = std::nullopt; // the action stays where it was seen
        card.keepsMounted = keepsMounted;
        card.action = [presses] {
            return AnyView(
                declarative::Button(AnyView(Color::sRGB(1, 0, 0)).frame(20, 20), [presses] { ++*presses; }));
        };
        Shown shown(card);
        // Where the action shows while hovered: the middle of its red pixels.
        shown.pointer(platform::ui::Event::Type::mouseEntered, 80, 50);
        const auto hovered = shown.picture();
        double sumX = 0, sumY = 0;
        int red = 0;
        for (int y = 0; y < hovered.height(); ++y)
            for (int x = 0; x < hovered.width(); ++x)
                if (auto p = hovered.pixel(x, y); p.r > 200 && p.g < 60 && p.b < 60) {
                    sumX += x;
                    sumY += y;
                    ++red;
                }
        ASSERT_GT(red, 100) << "the action shows while hovered";
        const double ax = sumX / red / kScale, ay = sumY / red / kScale;
        shown.click(ax, ay);
        EXPECT_EQ(*presses, 1) << "hovered, a click at the action presses it";

        // At rest (the pointer left): the same place takes no click.
        shown.pointer(platform::ui::Event::Type::mouseExited, 400, 400);
        ASSERT_EQ(countOf(shown.picture(), [](Rgba8 p) { return p.r > 200 && p.g < 60 && p.b < 60; }), 0);
        platform::ui::Event down;
        down.type = platform::ui::Event::Type::leftMouseDown;
        down.locationInWindow = {ax, ay};
        down.clickCount = 1;
        platform::ui::Event up = down;
        up.type = platform::ui::Event::Type::leftMouseUp;
        // Sent without a move first, so the card stays unhovered for the click.
        shown.window->sendEvent(down);
        shown.window->sendEvent(up);
        MainExecutor::shared().runUntilIdle();
        shown.hosting->updateNow();
        EXPECT_EQ(*presses, 1) << "at rest the action takes no click";
    }
}

TEST(CardViewHover, WithoutParallaxTheBadgeNeverMoves) {
    Card card;
    card.parallax = std::nullopt;
    Shown shown(card);
    shown.pointer(platform::ui::Event::Type::mouseEntered, 150, 90);
    const auto picture = shown.picture();
    // Hovered without a parallax the face lifts by 1.05 about its centre, the badge with it, but
    // it does not move towards the pointer: its blue stays at the top-leading corner.
    EXPECT_GT(picture.pixel(int(18 * kScale), int(18 * kScale)).b, 150);
    EXPECT_LT(picture.pixel(int(40 * kScale), int(34 * kScale)).b, 150);
}

TEST(CardViewHover, ScrollingEndsTheOwnHoverAndTheCardUnderTheRestingPointerHoversAfter) {
    // Two cards one above the other in a scroll view inside the hover pause; the pointer rests
    // over the first.
    auto first = std::make_shared<std::vector<CardView::Location>>();
    auto second = std::make_shared<std::vector<CardView::Location>>();
    auto cardOf = [](std::shared_ptr<std::vector<CardView::Location>> log) {
        return AnyView(CardView(
                           "Card", CardImage(solidPicture({255, 255, 255, 255})), false, 14, false,
                           CardParallax::standard(), std::nullopt, true, false,
                           [log](CardView::Location at) { log->push_back(at); }, {}, {}, {},
                           SceneCapabilities{}))
            .frame(kWidth, kHeight);
    };
    AnyView root = cardScrollHoverPause(AnyView(declarative::ScrollView(AnyView(
        declarative::VStack(declarative::HorizontalAlignment::center, 0,
                            {cardOf(first), cardOf(second), AnyView(Color::white()).frame(kWidth, 400)})))));
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, kWidth, kHeight));
    auto hosting = std::make_shared<declarative::HostingView>(root);
    hosting->setFrame(platform::graphics::Rect(0, 0, kWidth, kHeight));
    window->setContentView(hosting);
    hosting->updateNow();
    auto settle = [&] {
        MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    };
    platform::ui::Event enter;
    enter.type = platform::ui::Event::Type::mouseMoved;
    enter.locationInWindow = {80, 50};
    window->sendEvent(enter);
    settle();
    ASSERT_FALSE(first->empty());
    EXPECT_EQ(first->back(), (Point{80, 50}));

    // A wheel notch scrolls the second card under the resting pointer: scrolling ends the first
    // card's hover at once; the second does not hover while the container scrolls.
    platform::ui::Event wheel;
    wheel.type = platform::ui::Event::Type::scrollWheel;
    wheel.locationInWindow = {80, 50};
    wheel.hasPreciseScrollingDeltas = true;
    wheel.scrollingDeltaY = -100;
    wheel.phase = platform::ui::Event::Phase::began;
    window->sendEvent(wheel);
    settle();
    EXPECT_EQ(first->back(), std::nullopt) << "the scrolled card's hover ended";
    EXPECT_TRUE(second->empty()) << "no hover while scrolling";

    // The scroll comes to rest: the card now under the pointer hovers, with no pointer event.
    wheel.phase = platform::ui::Event::Phase::ended;
    wheel.scrollingDeltaY = 0;
    window->sendEvent(wheel);
    for (int i = 0; i < 120; ++i) {
        clock.advance(std::chrono::milliseconds(16));
        settle();
    }
    ASSERT_FALSE(second->empty()) << "the card under the resting pointer hovers once scrolling stops";
    EXPECT_NE(second->back(), std::nullopt);
    window->close();
}

} // namespace
