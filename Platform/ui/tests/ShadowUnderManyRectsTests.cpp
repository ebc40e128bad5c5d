// A window's paint clipped to many rectangles (a grid whose cells all moved) draws the moved
// cards' shadows whole, not around their opaque interiors: the window then shows, pixel for pixel,
// what a window drawn whole with the cards in their new places shows.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include "Platform/ui/tests/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

namespace platform::ui {
namespace {

using test::sameImages;

using graphics::Color;
using graphics::Rect;

constexpr double kWidth = 720, kHeight = 480;
constexpr int kColumns = 12, kRows = 8; // slots of 60 x 60 points
constexpr int kCards = kColumns * kRows - 1;

void settleShadows() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// The card's place in slot `slot`, on whole points or a quarter off them.
Rect slotFrame(int slot, bool fractional) {
    const double offset = fractional ? 10.25 : 10;
    return Rect((slot % kColumns) * 60 + offset, (slot / kColumns) * 60 + offset, 40, 40);
}

/// Rounded opaque cards with soft shadows in the slots of a grid over stripes, the card `i` in
/// slot `i + first`.
struct CardWindow {
    std::shared_ptr<Window> window = Window::make({0, 0, kWidth, kHeight}, StyleMask::borderless);
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
    std::vector<std::shared_ptr<View>> cards;
    bool fractional;

    CardWindow(int first, bool fractional) : fractional(fractional) {
        root->layer()->setBackgroundColor(Color::white());
        for (int i = 0; i < 16; ++i) {
            auto stripe = std::make_shared<View>(Rect(0, 30.0 * i, kWidth, 14));
            stripe->layer()->setBackgroundColor(Color::sRGB(0.05 * i, 0.6, 0.9 - 0.05 * i));
            root->addSubview(stripe);
        }
        for (int i = 0; i < kCards; ++i) {
            auto card = std::make_shared<View>(slotFrame(i + first, fractional));
            auto& layer = *card->layer();
            layer.setBackgroundColor(Color::sRGB(0.9, 0.2 + 0.006 * i, 0.3));
            layer.setCornerRadius(8);
            layer.setShadowOpacity(0.5);
            layer.setShadowRadius(4);
            layer.setShadowOffset({0, 2});
            auto inner = std::make_shared<View>(Rect(8, 8, 16, 12));
            inner->layer()->setBackgroundColor(Color::sRGB(0.1, 0.1, 0.6));
            card->addSubview(inner);
            root->addSubview(card);
            cards.push_back(card);
        }
        window->contentView()->addSubview(root);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settleShadows();
    }
    ~CardWindow() { window->close(); }

    void moveTo(int first) {
        for (int i = 0; i < kCards; ++i) {
            cards[std::size_t(i)]->setFrame(slotFrame(i + first, fractional));
        }
    }
};

TEST(ShadowUnderManyRects, CardsMovedUnderAPaintOfManyRectanglesShowWhatAWholePaintShows) {
    for (const bool fractional : {false, true}) {
        SCOPED_TRACE(fractional ? "a quarter point off whole points" : "on whole points");
        // Every card moves a slot on: the paint's clip is the old and new places of all of them.
        CardWindow moved(0, fractional);
        moved.moveTo(1);
        detail::rendererCounters() = {};
        settleShadows();
        const auto wholeShadows = detail::rendererCounters().shadowsDrawnWholeUnderManyRects;
        EXPECT_LT(moved.window->repaintStatistics().lastArea, kWidth * kHeight); // not the whole window
        const auto incremental = moved.window->grabScreenImage();

        // The same places drawn in one paint of the whole window, its clip one rectangle: the
        // shadows around the cards' interiors.
        CardWindow placed(1, fractional);
        placed.window->setNeedsDisplay();
        detail::rendererCounters() = {};
        settleShadows();
        EXPECT_EQ(detail::rendererCounters().shadowsDrawnWholeUnderManyRects, 0u);
        EXPECT_GE(wholeShadows, std::uint64_t(kCards));
        ASSERT_GT(incremental.width(), 0);
        EXPECT_TRUE(sameImages(incremental, placed.window->grabScreenImage()));
    }
}

} // namespace
} // namespace platform::ui
