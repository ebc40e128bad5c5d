// The damage a subtree leaves behind when it goes, moves or hides: every pixel its parts drew
// (shadows, transforms, clips reached past, sublayers outside the bounds, partial pixels) is
// repainted, so the window then shows what a full repaint of it shows; and the parts' rectangles,
// worked out from the steps above the subtree once, are those each part's own walk up to the
// window gives (MARIVOLT_DAMAGE_PARTS_WALKED_UP=1).

#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ui/DamageWalk.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

void settle() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

/// A picture of fine stripes and gradients, so any pixel left stale shows.
std::shared_ptr<graphics::Image> stripes(int seed) {
    auto image = std::make_shared<graphics::Image>(96, 64, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) {
            const bool stripe = (x / 3 + y / 5 + seed) % 3 == 0;
            image->setPixel(x, y,
                            {std::uint8_t(stripe ? 250 : x * 2), std::uint8_t((y * 4 + seed * 50) % 256),
                             std::uint8_t(stripe ? 20 : 160), 255});
        }
    }
    return image;
}

/// Pixels that differ by more than 2 levels (premultiplied) between two pictures of one size.
int differingPixels(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return a.width() * a.height() + 1;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            auto pm = [](graphics::Rgba8 v, int c) { return (c == 3 ? 255 : (&v.r)[c]) * v.a / 255; };
            for (int c = 0; c < 4; ++c) {
                if (std::abs(pm(p, c) - pm(q, c)) > 2) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return differing;
}

/// A window over a striped background holding a page scrolled by a bounds origin and scaled (or
/// only moved, when every step up to the window is a translation), in a plain wrapper, and in it a card: a plain chain of views around a face
/// that casts a shadow, a picture turned a few degrees, a rounded clip whose picture reaches past
/// it, a bare sublayer that lies partly outside its layer's bounds, and a hidden mask's view;
/// every frame off whole points. Its siblings stay, so what the card leaves shows against them.
struct CardScene {
    static constexpr double kWidth = 360, kHeight = 260;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> page, card, face, turned, clip, badgeHost, neighbour;

    explicit CardScene(bool shadowedPage, bool scaledPage = true) {
        window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
        auto background = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        background->layer()->setContents(stripes(1));
        window->contentView()->addSubview(background);
        auto wrapper = std::make_shared<View>(Rect(4.5, 3.25, kWidth - 9, kHeight - 6));
        window->contentView()->addSubview(wrapper);
        page = std::make_shared<View>(Rect(0, 0, kWidth - 9, kHeight - 6));
        page->setBoundsOrigin({7.5, 12.25});
        page->layer()->setTransform(scaledPage ? graphics::AffineTransform::scale(1.1, 0.95)
                                               : graphics::AffineTransform::translation(3.25, -1.5));
        if (shadowedPage) {
            // What the page holds casts its shadow (the face casts none of its own): a card
            // leaving changes it too, outside the card.
            page->layer()->setShadowColor(Color::black());
            page->layer()->setShadowOpacity(0.7);
            page->layer()->setShadowRadius(12);
            page->layer()->setShadowOffset({6, 14});
        }
        wrapper->addSubview(page);
        neighbour = std::make_shared<View>(Rect(200.25, 40.5, 90, 60));
        neighbour->layer()->setContents(stripes(5));
        page->addSubview(neighbour);

        // The card's cell: plain views around the face.
        card = std::make_shared<View>(Rect(40.3, 50.6, 130, 110));
        auto middle = std::make_shared<View>(Rect(2.5, 1.5, 126, 106));
        middle->setBoundsOrigin({1.5, -2.25}); // what it holds sits off its own origin
        card->addSubview(middle);
        face = std::make_shared<View>(Rect(6.25, 5.75, 110, 90));
        face->layer()->setBackgroundColor(Color::sRGB(0.95, 0.9, 0.3));
        face->layer()->setCornerRadius(9);
        if (!shadowedPage) {
            face->layer()->setShadowColor(Color::sRGB(0.1, 0, 0.3));
            face->layer()->setShadowOpacity(0.8);
            face->layer()->setShadowRadius(20);
            face->layer()->setShadowOffset({9, 16});
        }
        middle->addSubview(face);
        // A plain view beside the face, reaching out of the cell: its picture is a part of its own.
        auto inner = std::make_shared<View>(Rect(-20.5, 70.25, 60, 40));
        middle->addSubview(inner);
        turned = std::make_shared<View>(Rect(10.5, 3.5, 40, 30));
        turned->layer()->setContents(stripes(2));
        turned->layer()->setTransform(graphics::AffineTransform::rotation(17 * std::numbers::pi / 180));
        inner->addSubview(turned);
        clip = std::make_shared<View>(Rect(70.5, 60.5, 50, 40));
        clip->layer()->setMasksToBounds(true);
        clip->layer()->setCornerRadius(8);
        auto spilling = std::make_shared<View>(Rect(-15.5, -10.25, 80, 60));
        spilling->layer()->setContents(stripes(3));
        clip->addSubview(spilling);
        middle->addSubview(clip);
        badgeHost = std::make_shared<View>(Rect(100.75, -8.5, 24, 24));
        auto badge = Layer::make();
        badge->setFrame(Rect(10.5, -6.5, 22, 14)); // past its host's bounds: drawn all the same
        badge->setBackgroundColor(Color::sRGB(0.9, 0.1, 0.2));
        badge->setCornerRadius(7);
        badgeHost->layer()->addSublayer(badge);
        middle->addSubview(badgeHost);
        page->addSubview(card);

        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    ~CardScene() { window->close(); }
};

struct Painted {
    Window::RepaintStatistics repaints;
    int staleAgainstAFullRepaint = 0;
};

/// Shows the scene, makes the change, lets the window repaint what it damaged, and compares what
/// it shows with a full repaint of the window.
Painted paintAfter(bool shadowedPage, bool scaledPage, const std::function<void(CardScene&)>& change) {
    CardScene scene(shadowedPage, scaledPage);
    scene.window->resetRepaintStatistics();
    change(scene);
    settle();
    Painted painted{scene.window->repaintStatistics(), 0};
    auto incremental = scene.window->grabScreenImage();
    scene.window->setNeedsDisplay();
    settle();
    painted.staleAgainstAFullRepaint = differingPixels(incremental, scene.window->grabScreenImage());
    return painted;
}

class LeavingSubtreeDamage : public ::testing::Test {
protected:
    void TearDown() override { detail::setWalksDamagePartsUp(std::nullopt); }
};

TEST_F(LeavingSubtreeDamage, WhatTheCardDrewIsRepaintedAsEachPartWalkedUpWouldRepaintIt) {
    struct Case {
        const char* name;
        bool shadowedPage, scaledPage;
        std::function<void(CardScene&)> change;
    };
    const std::vector<Case> cases{
        {"the card leaves", false, true, [](CardScene& s) { s.card->removeFromSuperview(); }},
        {"the card leaves a page that is only moved", false, false,
         [](CardScene& s) { s.card->removeFromSuperview(); }},
        {"the card moves", false, true, [](CardScene& s) { s.card->setFrameOrigin({150.6, 120.2}); }},
        {"the card hides", false, true, [](CardScene& s) { s.card->setHidden(true); }},
        {"the card's inner views leave one by one", false, true,
         [](CardScene& s) {
             s.turned->removeFromSuperview();
             s.clip->removeFromSuperview();
             s.badgeHost->removeFromSuperview();
         }},
        {"the page scrolls under the card", false, true,
         [](CardScene& s) { s.page->setBoundsOrigin({-3.5, 20.75}); }},
        {"the card leaves a page that casts a shadow", true, true, [](CardScene& s) { s.card->removeFromSuperview(); }},
        {"the card hides in a page that casts a shadow", true, false, [](CardScene& s) { s.card->setHidden(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::setWalksDamagePartsUp(false);
        const Painted once = paintAfter(c.shadowedPage, c.scaledPage, c.change);
        detail::setWalksDamagePartsUp(true);
        const Painted walkedUp = paintAfter(c.shadowedPage, c.scaledPage, c.change);

        ASSERT_GE(once.repaints.paints, 1u);
        // The same damage either way (through the page's shadow too), and the card's place,
        // not the window.
        EXPECT_EQ(once.repaints.lastArea, walkedUp.repaints.lastArea);
        EXPECT_EQ(once.repaints.lastBounds, walkedUp.repaints.lastBounds);
        EXPECT_LT(once.repaints.lastArea, CardScene::kWidth * CardScene::kHeight * 0.6);
        if (!c.shadowedPage) {
            // (Not compared under the page's shadow: a change inside a shadowed group is not
            // drawn as a fresh drawing shows it, whatever the damage; Platform/ui's README.)
            EXPECT_EQ(once.staleAgainstAFullRepaint, 0);
            EXPECT_EQ(walkedUp.staleAgainstAFullRepaint, 0);
        }
    }
}

// The rectangles themselves, part by part: a card's parts at depths below it, each through
// transforms, bounds origins and a scale above, come out as `Renderer::windowRect` gives them.
TEST_F(LeavingSubtreeDamage, APartsRectangleFromTheStepsAboveIsItsOwnWalkUpsRectangle) {
    for (bool scaledPage : {true, false}) {
        SCOPED_TRACE(scaledPage ? "a scaled page" : "translations all the way up");
        CardScene scene(true, scaledPage);
        detail::SubtreeWindowRects rects(*scene.card->layer(), core::defaultClock().now());
        int parts = 0;
        std::function<void(View&)> walk = [&](View& view) {
            const auto own = Renderer::windowRect(*view.layer());
            const auto stepped = rects.windowRect(*view.layer());
            EXPECT_EQ(own, stepped) << "a view at " << view.frame().origin.x << "," << view.frame().origin.y;
            parts += own.isEmpty() ? 0 : 1;
            rects.enter(view);
            for (const auto& child : view.subviews()) {
                walk(*child);
            }
            rects.leave();
        };
        walk(*scene.card);
        EXPECT_GE(parts, 8);
        // Hidden above the subtree: nothing of it shows.
        scene.page->setHidden(true);
        detail::SubtreeWindowRects hidden(*scene.card->layer(), core::defaultClock().now());
        EXPECT_TRUE(hidden.windowRect(*scene.card->layer()).isEmpty());
        EXPECT_TRUE(Renderer::windowRect(*scene.card->layer()).isEmpty());
    }
}

} // namespace
} // namespace platform::ui
