// The hover state and parallax values, the pointer's normalised place, what the hover treatment
// applies for each case, and the treatment as pictures: resting, hovered without a parallax,
// hovered with the standard parallax at the top-left corner and at the centre, and its
// animations (the flat card's 0.2 s ease-in-out, the two springs) as frames on the manual clock.

#include "MarivoltUI/Cards/CardHoverEffects.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/ui/Window.hpp"

#include <cmath>
#include <limits>

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::UnitPoint;
using platform::graphics::Image;
using platform::graphics::Point;
using platform::graphics::Size;

namespace {

TEST(CardHoverValues, EqualityOfHoverStatesAndParallaxValues) {
    struct Case {
        CardHoverState a, b;
        bool equal;
    };
    const Case cases[] = {
        {{false, std::nullopt}, {false, std::nullopt}, true},
        {{true, Point{3, 4}}, {true, Point{3, 4}}, true},
        {{false, Point{1, 2}}, {false, Point{1, 3}}, false}, // both at rest, other places
        {{true, Point{1, 2}}, {true, std::nullopt}, false},
        {{false, Point{1, 2}}, {false, std::nullopt}, false},
        {{true, std::nullopt}, {false, std::nullopt}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.isHovered << " " << c.b.isHovered;

    auto standard = CardParallax::standard();
    EXPECT_EQ(standard, (CardParallax{10, 0.5, 8, 0.1, 1.05, 28, 18, 0.45}));
    standard.maxTiltDegrees = 20;
    EXPECT_NE(standard, CardParallax::standard());
    EXPECT_EQ(CardParallax::standard().maxTiltDegrees, 10) << "a changed copy leaves the standard alone";
}

TEST(CardHoverValues, NormalizedHoverPointAtCornersEdgesAndBeyond) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<Point> location;
        Size size;
        double x, y;
    };
    const Case cases[] = {
        {Point{0, 0}, {200, 100}, -1, -1},      {Point{200, 100}, {200, 100}, 1, 1},
        {Point{200, 0}, {200, 100}, 1, -1},     {Point{100, 50}, {200, 100}, 0, 0},
        {Point{50, 75}, {200, 100}, -0.5, 0.5}, {Point{0, 50}, {200, 100}, -1, 0}, // on the left edge
        {Point{-40, 500}, {200, 100}, -1, 1},                                      // beyond: the edge's value
        {std::nullopt, {200, 100}, 0, 0},       {Point{10, 10}, {0, 100}, 0, 0},
        {Point{10, 10}, {200, 0}, 0, 0},        {Point{10, 10}, {-5, 100}, 0, 0},
        {Point{10, 10}, {nan, 100}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto [x, y] = normalizedHoverPoint(c.location, c.size);
        EXPECT_DOUBLE_EQ(x, c.x) << c.size.width << " " << (c.location ? c.location->x : -999);
        EXPECT_DOUBLE_EQ(y, c.y) << c.size.width << " " << (c.location ? c.location->y : -999);
    }
}

TEST(CardHoverValues, WhatTheTreatmentAppliesInEachCase) {
    const auto standard = CardParallax::standard();
    const Size card{200, 120};
    struct Case {
        std::string name;
        CardHoverState state;
        Size size;
        std::optional<CardParallax> parallax;
        CardHoverLook look;
    };
    const Case cases[] = {
        {"at rest, parallax", {false, Point{0, 0}}, card, standard, {0, 0, 0.5, 1, 0.147059, {}, 0, 0, 0}},
        {"at rest, none", {false, std::nullopt}, card, std::nullopt, {0, 0, 0, 1, 0.147059, {}, 0, 0, 0}},
        {"hovered without parallax",
         {true, Point{0, 0}},
         card,
         std::nullopt,
         {0, 0, 0, 1.05, 0.247059, {}, 0, 0, 0}},
        {"top-left corner",
         {true, Point{0, 0}},
         card,
         standard,
         {10, -10, 0.5, 1.05, 0.247059, UnitPoint{0, 0}, 0.45, 28, 18}},
        {"centre",
         {true, Point{100, 60}},
         card,
         standard,
         {0, 0, 0.5, 1.05, 0.247059, UnitPoint{0.5, 0.5}, 0.45, 28, 18}},
        {"beyond the bottom-right",
         {true, Point{900, 400}},
         card,
         standard,
         {-10, 10, 0.5, 1.05, 0.247059, UnitPoint{1, 1}, 0.45, 28, 18}},
        {"no location",
         {true, std::nullopt},
         card,
         standard,
         {0, 0, 0.5, 1.05, 0.247059, UnitPoint{0.5, 0.5}, 0.45, 28, 18}},
        {"zero size",
         {true, Point{30, 30}},
         {0, 0},
         standard,
         {0, 0, 0.5, 1.05, 0.247059, UnitPoint{0.5, 0.5}, 0.45, 28, 18}},
    };
    for (const auto& c : cases) {
        const auto look = cardHoverLook(c.state, c.size, c.parallax);
        EXPECT_DOUBLE_EQ(look.tiltXDegrees + 0, c.look.tiltXDegrees) << c.name;
        EXPECT_DOUBLE_EQ(look.tiltYDegrees + 0, c.look.tiltYDegrees) << c.name;
        EXPECT_DOUBLE_EQ(look.perspective, c.look.perspective) << c.name;
        EXPECT_DOUBLE_EQ(look.scale, c.look.scale) << c.name;
        EXPECT_DOUBLE_EQ(look.borderOpacity, c.look.borderOpacity) << c.name;
        EXPECT_EQ(look.lightCentre, c.look.lightCentre) << c.name;
        EXPECT_DOUBLE_EQ(look.shadowOpacity, c.look.shadowOpacity) << c.name;
        EXPECT_DOUBLE_EQ(look.shadowRadius, c.look.shadowRadius) << c.name;
        EXPECT_DOUBLE_EQ(look.shadowYOffset, c.look.shadowYOffset) << c.name;
    }
}

constexpr double kCard = 60, kMargin = 30; // a 60-point square card in a 120-point frame

AnyView treated(const CardHoverState& state, const std::optional<CardParallax>& parallax, Color face) {
    AnyView card = AnyView(face)
                       .frame(kCard, kCard)
                       .clipShape(declarative::AnyShape(
                           declarative::RoundedRectangle(10, declarative::RoundedCornerStyle::continuous)));
    return cardHoverEffects(std::move(card), state, {kCard, kCard}, 10,
                            declarative::RoundedCornerStyle::circular, parallax)
        .padding(kMargin)
        .background(AnyView(Color::sRGB(0.3, 0.3, 0.3)));
}

TEST(CardHoverPictures, RestingHoveredAndTiltedCardsMatchTheirGoldens) {
    struct Case {
        std::string name;
        CardHoverState state;
        std::optional<CardParallax> parallax;
    };
    const Case cases[] = {
        {"resting", {false, std::nullopt}, CardParallax::standard()},
        {"hovered-flat", {true, Point{30, 30}}, std::nullopt},
        {"hovered-top-left", {true, Point{0, 0}}, CardParallax::standard()},
        {"hovered-centre", {true, Point{30, 30}}, CardParallax::standard()},
    };
    const double side = kCard + 2 * kMargin;
    for (const auto& c : cases)
        expectMatchesGolden(render(treated(c.state, c.parallax, Color::sRGB(0.1, 0.3, 0.6)), {side, side}),
                            "card-hover-" + c.name);
}

TEST(CardHoverPictures, BorderAndLiftOfARestingAndAFlatHoveredCard) {
    const double side = kCard + 2 * kMargin;
    const auto resting = render(treated({false, std::nullopt}, std::nullopt, Color::black()), {side, side});
    const auto hovered = render(treated({true, std::nullopt}, std::nullopt, Color::black()), {side, side});
    const int y = int((kMargin + kCard / 2) * kScale);
    // The hairline: the card's outermost pixel column, white at 0.147059 over black.
    EXPECT_NEAR(resting.pixel(int(kMargin * kScale), y).r, 0.147059 * 255, 3);
    // Hovered without a parallax: 1.05 about the centre (1.5 points further out on each side),
    // the brighter hairline at 0.247059, no tilt, no light spot, no shadow.
    const int x = int((kMargin - 1.5) * kScale);
    EXPECT_NEAR(hovered.pixel(x, y).r, 0.247059 * 255, 4);
    EXPECT_NEAR(hovered.pixel(int(side / 2 * kScale), y).r, 0, 1) << "no light spot";
    EXPECT_EQ(hovered.pixel(int(side / 2 * kScale), int((kMargin + kCard + 10) * kScale)),
              resting.pixel(int(side / 2 * kScale), int((kMargin + kCard + 10) * kScale)))
        << "no shadow";
}

// The card shown in a window on the manual clock, its hover state set by a new root.
struct Animated {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    std::optional<CardParallax> parallax;
    double pixels; // pixels a point of the drawn pictures
    static constexpr double side = kCard + 2 * kMargin;

    explicit Animated(std::optional<CardParallax> p, double pixelsPerPoint = kScale)
        : parallax(p), pixels(pixelsPerPoint) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, side, side));
        hosting = std::make_shared<declarative::HostingView>(
            treated({false, std::nullopt}, parallax, Color::white()));
        hosting->setFrame(platform::graphics::Rect(0, 0, side, side));
        window->setContentView(hosting);
        hosting->updateNow();
    }
    ~Animated() { window->close(); }
    void hover(const CardHoverState& state) {
        hosting->setRootView(treated(state, parallax, Color::white()));
        hosting->updateNow();
    }
    // The card's scale now, from its drawn width.
    double scale() {
        clock.advance(0ms);
        const auto image = platform::ui::Renderer::renderToImage(*hosting, pixels);
        const int y = int(side / 2 * pixels);
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y).r > 200) {
                first = first < 0 ? x : first;
                last = x;
            }
        return (last - first + 1) / pixels / kCard;
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        hosting->updateNow();
    }
};

TEST(CardHoverAnimation, WithoutParallaxTheLiftEasesInAndOutOverATenthOfASecondEach) {
    Animated card(std::nullopt);
    EXPECT_NEAR(card.scale(), 1, 0.02);
    card.hover({true, Point{30, 30}});
    card.advance(50ms);
    const double early = card.scale();
    card.advance(50ms);
    const double half = card.scale();
    card.advance(150ms);
    const double done = card.scale();
    // Ease-in-out over 0.2 s: slow start (a quarter in, about 16 % of the way), half-way at 0.1 s.
    EXPECT_LT(early, 1 + 0.05 * 0.3);
    EXPECT_NEAR(half, 1.025, 0.01);
    EXPECT_NEAR(done, 1.05, 0.01);
}

// The springs' paths are drawn at eight pixels a point: at two, the quick spring's path and the
// hover spring's differ by less than the tolerance of a pixel and a half.
constexpr double kSpringPixels = 8;

// The lift's path on the manual clock, frame by frame (16 ms), after `to` is shown.
std::vector<double> liftPath(const CardHoverState& from, const CardHoverState& to, int frames) {
    Animated card(CardParallax::standard(), kSpringPixels);
    card.hover(from);
    card.advance(500ms);
    card.hover(to);
    std::vector<double> path;
    for (int frame = 0; frame < frames; ++frame) {
        card.advance(16ms);
        path.push_back(card.scale());
    }
    return path;
}

// Whether a drawn path follows the spring, started within three frames of the change (the engine
// starts at a display-link tick), to within one and a half pixels of the drawn width.
bool followsSpring(const std::vector<double>& path, double response, double damping) {
    for (int lag = 0; lag <= 3; ++lag) {
        bool fits = true;
        for (std::size_t frame = 0; frame < path.size() && fits; ++frame) {
            const double t = std::max(0.0, 0.016 * (double(frame) + 1 - lag));
            const double expected =
                1.05 - 0.05 * declarative::springDisplacement(response, damping, 1, 0, t).displacement;
            fits = std::abs(path[frame] - expected) <= 1.5 / kSpringPixels / kCard;
        }
        if (fits)
            return true;
    }
    return false;
}

TEST(CardHoverAnimation, WithParallaxTheLiftFollowsTheHoverSpringOrTheQuickerLocationSpring) {
    // The pointer's place known first, then only the hover changes: the hover spring (0.35 s,
    // damping 0.75) moves the lift.
    const auto hoverOnly = liftPath({false, Point{30, 30}}, {true, Point{30, 30}}, 30);
    EXPECT_TRUE(followsSpring(hoverOnly, 0.35, 0.75));
    EXPECT_FALSE(followsSpring(hoverOnly, 0.18, 1.0)) << "the quick spring is not the one in force";
    EXPECT_LT(hoverOnly.front(), 1.02) << "not at once";
    // Hover and place changing together: the location's critically damped 0.18 s spring, inside,
    // takes the change, never beyond 1.05.
    const auto both = liftPath({false, std::nullopt}, {true, Point{30, 30}}, 30);
    EXPECT_TRUE(followsSpring(both, 0.18, 1.0));
    EXPECT_FALSE(followsSpring(both, 0.35, 0.75)) << "the hover spring is not the one in force";
    EXPECT_LT(both.front(), 1.02) << "not at once";
    for (double scale : both)
        EXPECT_LE(scale, 1.05 + 1e-9);
    EXPECT_NEAR(hoverOnly.back(), 1.05, 0.005);
    EXPECT_NEAR(both.back(), 1.05, 0.005);
}

} // namespace
