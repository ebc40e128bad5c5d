// A material over part of what changes beneath it (a playing clip under a page-wide material): the
// window draws it again only as far as its blur carries from the change, and the picture after
// each frame is the one a new window draws of the same tree.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/RasterResolution.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

constexpr double kWidth = 320, kHeight = 240;
const Rect kMaterial{20, 8, 280, 224};
const Rect kChanging{60, 16, 200, 40};

void settleDamage() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

std::shared_ptr<View> coloredDamageView(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->layer()->setBackgroundColor(color);
    return view;
}

/// Stripes three points wide, black and white, across the window (the detail a blur smooths).
std::shared_ptr<graphics::Image> stripes(int w, int h) {
    auto image = std::make_shared<graphics::Image>(w, h, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = ((x + y) / 3) % 2 ? 255 : 0;
            image->setPixel(x, y, {v, v, v, 255});
        }
    }
    return image;
}

/// The colour of the changing view at a frame: black and white alternate, so the change is as
/// large as it can be at every pixel it reaches.
Color frameColour(int frame) {
    return frame % 2 ? Color::sRGB(1, 1, 1) : Color::sRGB(0, 0, 0.1 * frame);
}

struct Case {
    std::string name;
    double blurRadius;
    double groupShare; // the share of a reduced group around the material (0: none)
};

/// A window of striped pixels with a view that changes beneath a material (inside a group of
/// reduced resolution or not), a translucent view over the material where the blur reaches, and
/// a view inside the material.
struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> changing;

    Scene(const Case& c, int frame) {
        window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
        auto background = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        background->layer()->setContents(stripes(int(kWidth), int(kHeight)));
        window->contentView()->addSubview(background);
        changing = coloredDamageView(kChanging, frameColour(frame));
        background->addSubview(changing);
        auto material = std::make_shared<View>(c.groupShare > 0 ? Rect(0, 0, kMaterial.width(), kMaterial.height())
                                                                : kMaterial);
        material->layer()->setBackdrop(Backdrop{c.blurRadius, 1.4, Color::sRGB(0.2, 0.3, 0.8, 0.2)});
        material->addSubview(coloredDamageView(Rect(180, 150, 20, 20), Color::sRGB(0, 1, 0)));
        if (c.groupShare > 0) {
            auto group = std::make_shared<View>(kMaterial);
            setRasterResolution(*group->layer(), {c.groupShare, 0});
            group->addSubview(material);
            window->contentView()->addSubview(group);
        } else {
            window->contentView()->addSubview(material);
        }
        window->contentView()->addSubview(coloredDamageView(Rect(40, 60, 60, 30), Color::sRGB(1, 0, 0, 0.5)));
        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settleDamage();
    }
    ~Scene() { window->close(); }
};

/// How many channels differ at all between two pictures of one size, and the first of them.
int differingChannels(const graphics::Image& a, const graphics::Image& b, std::string& first) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a);
            if (d > 0 && differing++ == 0) {
                first = std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return differing;
}

TEST(MaterialBlurReach, AChangeBeneathRepaintsTheMaterialAsFarAsItsBlurReachesWithTheSamePixels) {
    const Case cases[] = {
        {"a blur read pixel for pixel", 2, 0},
        {"a wide blur from a reduced capture", 24, 0},
        {"inside a group of a quarter of the resolution", 30, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c, 0);
        for (int frame = 1; frame <= 4; ++frame) {
            SCOPED_TRACE(frame);
            scene.window->resetRepaintStatistics();
            const auto merged = detail::rendererCounters().backdropSourcesMerged;
            scene.changing->layer()->setBackgroundColor(frameColour(frame));
            settleDamage();
            const auto& repaints = scene.window->repaintStatistics();
            ASSERT_EQ(repaints.paints, 1u);
            // What the material read of the window outside the paint came from its kept source.
            EXPECT_EQ(detail::rendererCounters().backdropSourcesMerged, merged + 1);
            // The change and the material's part its blur reaches, not the material's rectangle.
            EXPECT_TRUE(repaints.lastBounds.contains(kChanging));
            EXPECT_LT(repaints.lastBounds.maxY(), kMaterial.maxY() - 20) << repaints.lastBounds.maxY();
            EXPECT_LT(repaints.lastArea, kMaterial.width() * kMaterial.height() * 0.75);
            const auto incremental = scene.window->grabScreenImage();
            Scene fresh(c, frame);
            const auto whole = fresh.window->grabScreenImage();
            ASSERT_EQ(incremental.width(), whole.width());
            ASSERT_EQ(incremental.height(), whole.height());
            std::string first;
            EXPECT_EQ(differingChannels(incremental, whole, first), 0) << "first at " << first;
        }
    }
}

TEST(MaterialBlurReach, AMaterialMadeAgainInAPaintOfPartOfTheWindowIsNotBroughtUpToDateFromThatPaint) {
    // The window system asks for part of the window (an expose) over the material, away from the
    // change: the material is made again there from what the window's pixels hold outside that
    // part, its last finished picture. Kept as the material's source, those pixels would come
    // back at the next change beneath, merged in where the paint leaves the window as it was.
    for (const auto& c : {Case{"a blur read pixel for pixel", 2, 0}, Case{"inside a reduced group", 30, 0.25}}) {
        SCOPED_TRACE(c.name);
        Scene scene(c, 0);
        scene.window->surface()->update(QRect(30, 150, 120, 60));
        settleDamage();
        for (int frame = 1; frame <= 2; ++frame) {
            SCOPED_TRACE(frame);
            scene.changing->layer()->setBackgroundColor(frameColour(frame));
            settleDamage();
            const auto incremental = scene.window->grabScreenImage();
            Scene fresh(c, frame);
            std::string first;
            EXPECT_EQ(differingChannels(incremental, fresh.window->grabScreenImage(), first), 0) << "first at " << first;
        }
    }
}

TEST(MaterialBlurReach, AChangeAboveTheMaterialKeepsTheRasterOfTheGroupAroundIt) {
    // A view over the material changes (a card's preview playing over a page-wide atmosphere):
    // nothing beneath the material changed, so the reduced group around it, whose raster reads
    // what lies beneath, is not made again though the paint leaves out what lies beneath outside
    // its part, and the picture is the one a new window draws.
    const Case c{"inside a group of a quarter of the resolution", 30, 0.25};
    Scene scene(c, 0);
    auto over = scene.window->contentView()->subviews().back();
    const Color colours[] = {Color::sRGB(0, 0, 1, 0.5), Color::sRGB(1, 1, 0, 0.7), Color::sRGB(1, 0, 0, 0.5)};
    for (std::size_t i = 0; i < std::size(colours); ++i) {
        SCOPED_TRACE(i);
        scene.window->resetRepaintStatistics();
        const auto made = Renderer::statistics().rastersMade;
        over->layer()->setBackgroundColor(colours[i]);
        settleDamage();
        const auto& repaints = scene.window->repaintStatistics();
        ASSERT_EQ(repaints.paints, 1u);
        EXPECT_LT(repaints.lastArea, kMaterial.width() * kMaterial.height() * 0.25);
        EXPECT_EQ(Renderer::statistics().rastersMade, made);
        const auto incremental = scene.window->grabScreenImage();
        Scene fresh(c, 0);
        fresh.window->contentView()->subviews().back()->layer()->setBackgroundColor(colours[i]);
        settleDamage();
        std::string first;
        EXPECT_EQ(differingChannels(incremental, fresh.window->grabScreenImage(), first), 0) << "first at " << first;
    }
}

TEST(MaterialBlurReach, AChangeBetweenTheRedrawAndItsPaintKeepsTheBackdropAndIsDrawnAtTheNextRedraw) {
    // A view over the material changes and the window's redraw asks for its part; before that
    // paint comes, what lies beneath the material changes too (a clip's next frame). The paint
    // keeps the material's backdrop, and the next redraw draws the change beneath as any other:
    // the material again only as far as its blur reaches, with what it reads elsewhere from its
    // kept source, and the picture is the one a new window draws.
    for (const auto& c : {Case{"a blur read pixel for pixel", 2, 0}, Case{"inside a group of a quarter of the resolution", 30, 0.25}}) {
        SCOPED_TRACE(c.name);
        Scene scene(c, 0);
        auto over = scene.window->contentView()->subviews().back();
        const Color overColour = Color::sRGB(0, 0, 1, 0.5);
        const auto made = Renderer::statistics().backdropsMade;
        over->layer()->setBackgroundColor(overColour);
        core::MainExecutor::shared().runUntilIdle(); // the redraw, which asks for the view's part
        scene.changing->layer()->setBackgroundColor(frameColour(1)); // left to the next redraw
        scene.window->resetRepaintStatistics();
        for (int i = 0; i < 20 && scene.window->repaintStatistics().paints == 0; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_EQ(scene.window->repaintStatistics().paints, 1u);
        EXPECT_FALSE(scene.window->repaintStatistics().lastBounds.intersects(kChanging));
        EXPECT_EQ(Renderer::statistics().backdropsMade, made);

        const auto merged = detail::rendererCounters().backdropSourcesMerged;
        scene.window->resetRepaintStatistics();
        settleDamage();
        const auto& repaints = scene.window->repaintStatistics();
        ASSERT_EQ(repaints.paints, 1u);
        EXPECT_EQ(detail::rendererCounters().backdropSourcesMerged, merged + 1);
        EXPECT_TRUE(repaints.lastBounds.contains(kChanging));
        EXPECT_LT(repaints.lastArea, kMaterial.width() * kMaterial.height() * 0.75);
        const auto incremental = scene.window->grabScreenImage();
        Scene fresh(c, 1);
        fresh.window->contentView()->subviews().back()->layer()->setBackgroundColor(overColour);
        settleDamage();
        std::string first;
        EXPECT_EQ(differingChannels(incremental, fresh.window->grabScreenImage(), first), 0) << "first at " << first;
    }
}

TEST(MaterialBlurReach, AChangeOfTheMaterialItselfOrWhatEnclosesItRepaintsItWhole) {
    // The material's own change moves or recolours what its backdrop is made for: it is drawn
    // again whole, as is one whose enclosing view changes.
    const Case c{"a wide blur", 24, 0.25};
    Scene scene(c, 0);
    auto* group = scene.window->contentView()->subviews()[1].get();
    auto* material = group->subviews()[0].get();
    const std::function<void()> changes[] = {
        [&] { material->layer()->setBackdrop(Backdrop{24, 1.4, Color::sRGB(0.8, 0.3, 0.2, 0.2)}); },
        [&] { group->layer()->setOpacity(0.9); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        scene.window->resetRepaintStatistics();
        scene.changing->layer()->setBackgroundColor(frameColour(int(i) + 1));
        changes[i]();
        settleDamage();
        EXPECT_TRUE(scene.window->repaintStatistics().lastBounds.contains(kMaterial));
    }
}

} // namespace
} // namespace platform::ui
