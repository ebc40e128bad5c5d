#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/UI/OverlayView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace pelwarn {
namespace {

namespace ui = platform::ui;
namespace graphics = platform::graphics;
using graphics::Rect;
using graphics::Rgba8;
using namespace std::chrono_literals;

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "PelwarnFoundationUITests";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    void TearDown() override {
        ui::Application::end(); // before the statics go: Qt gives back its fonts and caches
    }
};
[[maybe_unused]] auto* environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment());

/// A view behind the overlay that counts the clicks reaching it.
class Behind final : public ui::View {
public:
    using View::View;
    int clicks = 0;
    void mouseDown(const ui::Event&) override { ++clicks; }
};

std::shared_ptr<ui::View> redBox(double w, double h) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, w, h));
    v->layer()->setBackgroundColor(graphics::Color::sRGB(1, 0, 0));
    return v;
}

ui::Event click(ui::Event::Type type, double x, double y) {
    ui::Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    return e;
}

int luminance(Rgba8 p) {
    return (p.r + p.g + p.b) / 3;
}

class OverlayViewTest : public ::testing::Test {
protected:
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<ui::Window> window = ui::Window::make(Rect(0, 0, 400, 300), ui::StyleMask::borderless);
    std::shared_ptr<Behind> behind = std::make_shared<Behind>(Rect(0, 0, 400, 300));
    int dismissals = 0;

    void SetUp() override {
        behind->layer()->setBackgroundColor(graphics::Color::white());
        window->contentView()->addSubview(behind);
    }
    void TearDown() override { platform::core::MainExecutor::shared().runUntilIdle(); }

    std::shared_ptr<OverlayView> show(bool closeButton, double w = 100, double h = 60) {
        int built = 0;
        auto overlay = std::make_shared<OverlayView>(
            closeButton, [this] { ++dismissals; },
            [&] {
                ++built;
                return redBox(w, h);
            });
        EXPECT_EQ(built, 1); // the content is made once, when the overlay is made
        EXPECT_FALSE(overlay->isVisible());
        overlay->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(overlay);
        return overlay;
    }
};

TEST_F(OverlayViewTest, CardSpringsInAndRendersCentredOverTheDimming) {
    auto overlay = show(true);
    EXPECT_TRUE(overlay->isVisible());
    window->contentView()->layoutSubtreeIfNeeded();

    // Card: the content's 100 x 60 with the 48-point close row above, centred in 400 x 300.
    EXPECT_EQ(overlay->cardSize(), (graphics::Size{100, 108}));
    EXPECT_EQ(overlay->cardView()->frame(), Rect(150, 96, 100, 108));
    EXPECT_EQ(overlay->closeButton()->frame(), Rect(20, 20, 20, 20));
    EXPECT_EQ(overlay->content()->frame(), Rect(0, 48, 100, 60));
    EXPECT_EQ(overlay->dimmingView()->frame(), Rect(0, 0, 400, 300));

    // It starts at 80 % and transparent and follows a spring of response 0.5 and damping 0.8.
    auto& layer = *overlay->cardView()->layer();
    EXPECT_DOUBLE_EQ(layer.presentation().opacity, 0);
    EXPECT_DOUBLE_EQ(layer.presentation().transform.a, 0.8);
    clock.advance(100ms);
    double p = ui::Spring::withResponse(0.5, 0.8).valueAt(0.1);
    EXPECT_NEAR(layer.presentation().opacity, p, 1e-9);
    EXPECT_NEAR(layer.presentation().transform.a, 0.8 + 0.2 * p, 1e-9);
    clock.advance(2s);
    EXPECT_FALSE(layer.hasAnimations());
    EXPECT_DOUBLE_EQ(layer.presentation().transform.a, 1);

    auto image = window->renderImage(1);
    // Outside the card: white behind black at 0.4.
    EXPECT_NEAR(luminance(image.pixel(10, 10)), 153, 2);
    EXPECT_NEAR(luminance(image.pixel(390, 290)), 153, 2);
    // The content at its place, and the light material in the close row.
    EXPECT_EQ(image.pixel(200, 96 + 48 + 30), (Rgba8{255, 0, 0, 255}));
    EXPECT_GT(luminance(image.pixel(200, 100)), 200);
    // The close symbol is dark at its place on the leading edge.
    EXPECT_LT(luminance(image.pixel(150 + 20 + 3, 96 + 20 + 10)), 100);
    // Rounded corners of radius 20: the card's corner pixel shows the dimming.
    EXPECT_NEAR(luminance(image.pixel(151, 97)), 153, 12);
    // The soft shadow falls below the card, darker than the dimming alone.
    EXPECT_LT(luminance(image.pixel(200, 96 + 108 + 6)), 150);
    EXPECT_NEAR(luminance(image.pixel(200, 96 + 108 + 60)), 153, 2);
}

// The card is the thick material: what lies beneath it (here, dimmed, the left half blue and the
// right half yellow) shows through blurred, not a solid colour whatever is behind.
TEST_F(OverlayViewTest, TheCardShowsTheDimmedWindowThroughItsMaterial) {
    auto left = std::make_shared<ui::View>(Rect(0, 0, 200, 300));
    left->layer()->setBackgroundColor(graphics::Color::sRGB(0, 0, 1));
    auto right = std::make_shared<ui::View>(Rect(200, 0, 200, 300));
    right->layer()->setBackgroundColor(graphics::Color::sRGB(1, 1, 0));
    behind->addSubview(left);
    behind->addSubview(right);
    auto overlay = show(false, 160, 200);
    overlay->content()->layer()->setBackgroundColor(graphics::Color::clear());
    window->contentView()->layoutSubtreeIfNeeded();
    clock.advance(2s);
    auto image = window->renderImage(1);
    // The card spans 120 ... 280 across; well inside each half, the half's colour comes through.
    auto blueSide = image.pixel(135, 150), yellowSide = image.pixel(265, 150);
    EXPECT_GT(blueSide.b - blueSide.r, 30) << "blue beneath the card's left";
    EXPECT_GT(yellowSide.r - yellowSide.b, 30) << "yellow beneath the card's right";
    // Light: the white tint over the dimmed colours.
    EXPECT_GT(luminance(blueSide), 160);
    EXPECT_GT(luminance(yellowSide), 160);
    // Blurred across the seam: the middle lies between the two sides.
    auto middle = image.pixel(200, 150);
    EXPECT_LT(middle.b, blueSide.b);
    EXPECT_GT(middle.b, yellowSide.b);
}

TEST_F(OverlayViewTest, CloseButtonCallsOnDismissOnceInsideAnEaseInOutAnimation) {
    auto overlay = show(true);
    window->contentView()->layoutSubtreeIfNeeded();
    clock.advance(2s);
    EXPECT_EQ(overlay->closeButton()->accessibilityLabel,
              Bundle::foundationResources().localizedString("Close"));
    EXPECT_EQ(Bundle::foundationResources().localizedString("Close", "Localizable", "en"), "Close");

    // What the caller changes in onDismiss animates for 0.3 s with the ease-in-out curve.
    auto faded = ui::Layer::make();
    int calls = 0;
    auto overlayWithFade = std::make_shared<OverlayView>(
        true,
        [&] {
            ++calls;
            faded->setOpacity(0);
        },
        [] { return redBox(100, 60); });
    overlay->removeFromSuperview();
    overlayWithFade->setFrame(window->contentView()->bounds());
    window->contentView()->addSubview(overlayWithFade);
    window->contentView()->layoutSubtreeIfNeeded();

    window->sendEvent(click(ui::Event::Type::leftMouseDown, 180, 126));
    window->sendEvent(click(ui::Event::Type::leftMouseUp, 180, 126));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(overlayWithFade->isVisible()); // the overlay stays until its caller removes it
    clock.advance(150ms);
    EXPECT_NEAR(faded->presentation().opacity, 0.5, 1e-6);
    clock.advance(200ms);
    EXPECT_DOUBLE_EQ(faded->presentation().opacity, 0);

    // A press that is released outside the button is no click; a second click calls again.
    window->sendEvent(click(ui::Event::Type::leftMouseDown, 180, 126));
    window->sendEvent(click(ui::Event::Type::leftMouseUp, 240, 126));
    EXPECT_EQ(calls, 1);
    window->sendEvent(click(ui::Event::Type::leftMouseDown, 180, 126));
    window->sendEvent(click(ui::Event::Type::leftMouseUp, 180, 126));
    EXPECT_EQ(calls, 2);
}

TEST_F(OverlayViewTest, ClicksOnTheDimmingOrTheCardReachNothingBehind) {
    auto overlay = show(true);
    window->contentView()->layoutSubtreeIfNeeded();
    for (auto [x, y] : {std::pair{10.0, 10.0}, {390.0, 290.0}, {200.0, 180.0}}) {
        window->sendEvent(click(ui::Event::Type::leftMouseDown, x, y));
        window->sendEvent(click(ui::Event::Type::leftMouseUp, x, y));
    }
    EXPECT_EQ(behind->clicks, 0);
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(overlay->isVisible());

    // Leaving the window makes it invisible again, springing back to 80 % and transparent.
    overlay->removeFromSuperview();
    EXPECT_FALSE(overlay->isVisible());
    clock.advance(2s);
    EXPECT_DOUBLE_EQ(overlay->cardView()->layer()->presentation().opacity, 0);
    window->sendEvent(click(ui::Event::Type::leftMouseDown, 10, 10));
    EXPECT_EQ(behind->clicks, 1);
}

TEST_F(OverlayViewTest, WithoutTheCloseButtonTheCardIsJustTheContent) {
    auto overlay = show(false, 120, 80);
    window->contentView()->layoutSubtreeIfNeeded();
    EXPECT_EQ(overlay->closeButton(), nullptr);
    EXPECT_EQ(overlay->cardView()->frame(), Rect(140, 110, 120, 80));
    EXPECT_EQ(overlay->content()->frame(), Rect(0, 0, 120, 80));

    // Content narrower than the close row is centred in the card.
    auto narrow = show(true, 30, 30);
    window->contentView()->layoutSubtreeIfNeeded();
    EXPECT_EQ(narrow->cardSize(), (graphics::Size{60, 78}));
    EXPECT_EQ(narrow->content()->frame(), Rect(15, 48, 30, 30));
}

} // namespace
} // namespace pelwarn
