// The toolbar button's highlight by colour scheme and state, read from rendered pixels against the
// same fill drawn directly, and clicks over its whole frame.

#include "PelwarnCore/Declarative/ToolbarButton.hpp"
#include "PelwarnCore/tests/ui/Pictures.hpp"

using namespace pelwarn;
using namespace pelwarn::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::ColorScheme;
using platform::ui::Event;

namespace {

// Fills in just what these tests need of an event. The tests give the same numbers to hitTest, so
// the hosted view's points and window points have to coincide.
Event mouse(Event::Type type, double x, double y) {
    Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    e.clickCount = 1;
    return e;
}

// A 60 x 28 button (a 40 x 20 clear label with its paddings) centred in 120 x 40 points over a
// backdrop of the scheme.
AnyView scene(AnyView button, ColorScheme scheme) {
    // The highlight blends with what lies under it, so the backdrop is opaque and leaves room to
    // move: 0.93 can still get darker and 0.12 can still get lighter.
    auto backdrop =
        scheme == ColorScheme::dark ? Color::sRGB(0.12, 0.12, 0.14) : Color::sRGB(0.93, 0.93, 0.9);
    // The scheme is set around the whole stack, so the button reads the one its backdrop was
    // chosen for.
    return declarative::ZStack({backdrop, button}).environment<declarative::ColorSchemeKey>(scheme);
}

// The action holds the counter by shared pointer, so the count stays valid for as long as the
// button does. The label is clear, which leaves the highlight as the button's visible part.
AnyView toolbarButton(std::shared_ptr<int> clicks) {
    return ToolbarButton([clicks] { ++*clicks; }, [] { return AnyView(Color::clear().frame(40, 20)); });
}

// Each row drives a real button into its state with mouse events and compares the picture with a
// fill drawn from the row's own opacity and blend mode.
TEST(PelwarnToolbarButton, HighlightOpacityAndBlendByStateAndScheme) {
    struct Case {
        ColorScheme scheme;
        bool hovered, pressed;
        double opacity;
        declarative::BlendMode mode;
    } cases[] = {
        {ColorScheme::light, false, false, 0, declarative::BlendMode::plusDarker},
        {ColorScheme::light, true, false, 0.4, declarative::BlendMode::plusDarker},
        {ColorScheme::light, true, true, 0.75, declarative::BlendMode::plusDarker},
        {ColorScheme::dark, false, false, 0, declarative::BlendMode::plusLighter},
        {ColorScheme::dark, true, false, 0.08, declarative::BlendMode::plusLighter},
        {ColorScheme::dark, true, true, 0.16, declarative::BlendMode::plusLighter},
    };
    for (const auto& c : cases) {
        auto clicks = std::make_shared<int>(0);
        // A new view for each row, so no hover or press carries over from the row before.
        auto view = host(scene(toolbarButton(clicks), c.scheme), {120, 40});
        if (c.hovered) {
            // The hover goes to the hosting view, while the press below goes to the view found by
            // the hit test. Each is followed by updateNow, so that the picture shows the new
            // state.
            view->mouseEntered(mouse(Event::Type::mouseEntered, 60, 20));
            view->updateNow();
        }
        platform::ui::View* hit = view->hitTest({60, 20});
        ASSERT_NE(hit, nullptr);
        if (c.pressed) {
            hit->mouseDown(mouse(Event::Type::leftMouseDown, 60, 20));
            view->updateNow();
        }
        auto shown = platform::ui::Renderer::renderToImage(*view, kScale);
        // The reference has the button's frame of 60 x 28 and goes through the same scene, so both
        // fills blend with the same backdrop. At opacity 0 it amounts to the backdrop alone.
        auto reference = render(
            scene(
                declarative::blendMode(
                    declarative::RoundedRectangle(6, declarative::RoundedCornerStyle::continuous)
                        .fill(Color::system(platform::ui::SystemColor::unemphasizedSelectedContentBackground)
                                  .opacity(c.opacity)),
                    c.mode)
                    .frame(60, 28),
                c.scheme),
            {120, 40});
        const auto label =
            std::string(c.scheme == ColorScheme::dark ? "dark" : "light") + (c.pressed   ? " pressed"
                                                                             : c.hovered ? " hovered"
                                                                                         : " resting");
        // Inside the highlight, and at its rounded corner (the continuous curve's edge).
        for (auto [x, y] : {std::pair{60, 20}, {33, 9}, {88, 31}}) {
            // The literal 2 turns points into pixels and has to agree with kScale. The point (33,
            // 9) is 3 points in from the button's corner at (30, 6) and is read at pixel (66, 18).
            auto a = shown.pixel(x * 2, y * 2), b = reference.pixel(x * 2, y * 2);
            EXPECT_NEAR(a.r, b.r, 2) << label << " at " << x << ", " << y;
            EXPECT_NEAR(a.g, b.g, 2) << label;
            EXPECT_NEAR(a.b, b.b, 2) << label;
        }
        // The function takes pressed before hovered, the reverse of the table's columns.
        EXPECT_EQ(toolbarButtonBackgroundOpacity(c.pressed, c.hovered, c.scheme), c.opacity);
        if (c.pressed) {
            // Released only after the picture is taken, since the release ends the press.
            hit->mouseUp(mouse(Event::Type::leftMouseUp, 60, 20));
            view->updateNow();
            EXPECT_EQ(*clicks, 1) << label;
        }
    }
    // A visible highlight differs from the backdrop: the table is not all zero in pixels.
    auto clicks = std::make_shared<int>(0);
    auto resting = render(scene(toolbarButton(clicks), ColorScheme::light), {120, 40});
    auto view = host(scene(toolbarButton(clicks), ColorScheme::light), {120, 40});
    view->mouseEntered(mouse(Event::Type::mouseEntered, 60, 20));
    view->updateNow();
    auto hovered = platform::ui::Renderer::renderToImage(*view, kScale);
    // Pixel (120, 40) is the button's centre, the point (60, 20) at two pixels a point.
    EXPECT_GT(std::abs(int(resting.pixel(120, 40).r) - int(hovered.pixel(120, 40).r)), 10);
}

TEST(PelwarnToolbarButton, AClickAnywhereInTheFrameRunsTheAction) {
    // The frame is 60 x 28 at (30, 6): its transparent corners respond too; outside nothing.
    for (auto [x, y] : {std::pair{31.0, 7.0}, {89.0, 33.0}, {60.0, 20.0}, {31.0, 33.0}}) {
        // A counter and a view for each point, so that each click has to give exactly 1. The point
        // (31, 7) lies about 7.07 from (36, 12), the centre of a corner circle of radius 6, and so
        // is outside the rounding but inside the frame.
        auto clicks = std::make_shared<int>(0);
        auto view = host(scene(toolbarButton(clicks), ColorScheme::light), {120, 40});
        auto* hit = view->hitTest({x, y});
        ASSERT_NE(hit, nullptr);
        hit->mouseDown(mouse(Event::Type::leftMouseDown, x, y));
        hit->mouseUp(mouse(Event::Type::leftMouseUp, x, y));
        view->updateNow();
        EXPECT_EQ(*clicks, 1) << x << ", " << y;
    }
    auto clicks = std::make_shared<int>(0);
    auto view = host(scene(toolbarButton(clicks), ColorScheme::light), {120, 40});
    // This is 10 points left of the button. The hit test may find nothing or some other view
    // there; either will do, as long as the action does not run.
    if (auto* hit = view->hitTest({20, 20})) {
        hit->mouseDown(mouse(Event::Type::leftMouseDown, 20, 20));
        hit->mouseUp(mouse(Event::Type::leftMouseUp, 20, 20));
    }
    view->updateNow();
    EXPECT_EQ(*clicks, 0);
}

} // namespace
