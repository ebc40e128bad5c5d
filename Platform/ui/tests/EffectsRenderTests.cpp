// Blend modes against their formulas, the group filters (blur, colour multiply, saturation,
// luminance to alpha), and backdrops: blurred from the window's pixels beneath, kept while those
// stay, made again (over the backdrop's rectangle only) when something beneath changes.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

std::shared_ptr<View> coloredEffectsView(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->layer()->setBackgroundColor(color);
    return view;
}

/// Premultiplied channel `c` (0 red ... 3 alpha) of a pixel, 0...255.
int channel(const graphics::Image& image, int x, int y, int c) {
    auto p = image.pixel(x, y);
    int v = c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : 255;
    return v * p.a / 255;
}

TEST(BlendModes, EachModeGivesItsFormulaAtThePixels) {
    // Opaque destination and source, so every mode reduces to its formula on colour values.
    const double d[3] = {0.2, 0.5, 0.8};
    const double s[3] = {0.6, 0.3, 0.9};
    struct Case {
        BlendMode mode;
        const char* name;
        std::function<double(double, double)> formula;
    };
    const Case cases[] = {
        {BlendMode::normal, "normal", [](double sc, double) { return sc; }},
        {BlendMode::multiply, "multiply", [](double sc, double dc) { return sc * dc; }},
        {BlendMode::screen, "screen", [](double sc, double dc) { return sc + dc - sc * dc; }},
        {BlendMode::overlay, "overlay",
         [](double sc, double dc) { return dc <= 0.5 ? 2 * sc * dc : 1 - 2 * (1 - sc) * (1 - dc); }},
        {BlendMode::darken, "darken", [](double sc, double dc) { return std::min(sc, dc); }},
        {BlendMode::lighten, "lighten", [](double sc, double dc) { return std::max(sc, dc); }},
        {BlendMode::difference, "difference", [](double sc, double dc) { return std::fabs(sc - dc); }},
        {BlendMode::plusLighter, "plus-lighter", [](double sc, double dc) { return std::min(1.0, sc + dc); }},
        {BlendMode::plusDarker, "plus-darker",
         [](double sc, double dc) { return std::max(0.0, sc + dc - 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = coloredEffectsView(Rect(0, 0, 20, 20), Color::sRGB(d[0], d[1], d[2]));
        auto top = coloredEffectsView(Rect(5, 5, 10, 10), Color::sRGB(s[0], s[1], s[2]));
        top->layer()->setBlendMode(c.mode);
        root->addSubview(top);
        for (double scale : {1.0, 2.0}) {
            auto image = Renderer::renderToImage(*root, scale);
            int in = int(10 * scale), out = int(2 * scale);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(channel(image, in, in, k), std::lround(c.formula(s[k], d[k]) * 255), 2)
                    << "channel " << k << " at scale " << scale;
                EXPECT_NEAR(channel(image, out, out, k), std::lround(d[k] * 255), 1) << "outside the node";
            }
        }
    }
}

TEST(BlendModes, PlusDarkerComposesAHalfTransparentSourceAndLeavesThePixelsBesideIt) {
    // Over an opaque destination: d (1 - sa) + sa max(0, s + d - 1).
    auto root = coloredEffectsView(Rect(0, 0, 20, 20), Color::sRGB(0.8, 0.6, 0.3));
    auto top = coloredEffectsView(Rect(0, 0, 10, 20), Color::sRGB(0.5, 0.5, 0.5, 0.5));
    top->layer()->setBlendMode(BlendMode::plusDarker);
    root->addSubview(top);
    auto image = Renderer::renderToImage(*root, 1);
    const double d[3] = {0.8, 0.6, 0.3};
    for (int k = 0; k < 3; ++k) {
        double expected = d[k] * 0.5 + 0.5 * std::max(0.0, 0.5 + d[k] - 1);
        EXPECT_NEAR(channel(image, 5, 10, k), std::lround(expected * 255), 2) << k;
        EXPECT_NEAR(channel(image, 15, 10, k), std::lround(d[k] * 255), 1) << k;
    }
}

TEST(GroupFilters, ChangeTheGroupsPixelsAsDescribed) {
    struct Case {
        const char* name;
        LayerFilters filters;
        Color color;
        int expected[4]; // premultiplied RGBA at the middle
    };
    LayerFilters grey;
    grey.saturation = 0;
    LayerFilters multiply;
    multiply.colorMultiply = Color::sRGB(0.5, 1, 0.25);
    LayerFilters luminance;
    luminance.luminanceToAlpha = true;
    const Case cases[] = {
        // Saturation 0 leaves the luminance: 0.2126 of red.
        {"saturation", grey, Color::sRGB(1, 0, 0), {54, 54, 54, 255}},
        {"colorMultiply", multiply, Color::white(), {128, 255, 64, 255}},
        {"luminanceToAlpha white", luminance, Color::white(), {0, 0, 0, 255}},
        {"luminanceToAlpha grey", luminance, Color::sRGB(0.5, 0.5, 0.5), {0, 0, 0, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<View>(Rect(0, 0, 20, 20));
        auto node = coloredEffectsView(Rect(0, 0, 20, 20), c.color);
        node->layer()->setFilters(c.filters);
        root->addSubview(node);
        auto image = Renderer::renderToImage(*root, 1);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(channel(image, 10, 10, k), c.expected[k], 2) << k;
        }
    }
}

TEST(GroupFilters, BlurSoftensEdgesAndOpaqueBlurKeepsTheCornersSolid) {
    // Black on the left half, white on the right, inside a 40-point node.
    auto make = [](bool opaque) {
        auto root = std::make_shared<View>(Rect(0, 0, 40, 40));
        auto node = coloredEffectsView(Rect(0, 0, 40, 40), Color::black());
        node->addSubview(coloredEffectsView(Rect(20, 0, 20, 40), Color::white()));
        LayerFilters blur;
        blur.blurRadius = 8;
        blur.blurOpaque = opaque;
        node->layer()->setFilters(blur);
        root->addSubview(node);
        return Renderer::renderToImage(*root, 1);
    };
    auto soft = make(false);
    EXPECT_NEAR(channel(soft, 20, 20, 0), 128, 20); // the edge is a ramp
    EXPECT_LT(channel(soft, 14, 20, 0), channel(soft, 26, 20, 0));
    EXPECT_NEAR(channel(soft, 5, 20, 0), 0, 2);
    EXPECT_LT(channel(soft, 0, 0, 3), 200) << "transparent beyond the edges fades the corner";
    auto opaque = make(true);
    EXPECT_EQ(channel(opaque, 0, 0, 3), 255);
    EXPECT_EQ(channel(opaque, 39, 39, 3), 255);
    EXPECT_GE(channel(opaque, 39, 39, 0), 250) << "edges blur against their own pixels";
}

void settleEffects() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

/// Stripes four points wide, black and white.
std::shared_ptr<graphics::Image> stripes(int w, int h) {
    auto image = std::make_shared<graphics::Image>(w, h, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = (x / 4) % 2 ? 255 : 0;
            image->setPixel(x, y, {v, v, v, 255});
        }
    }
    return image;
}

class BackdropWindow : public ::testing::Test {
protected:
    static constexpr double kWidth = 240, kHeight = 160;
    const Rect materialFrame{40, 30, 120, 60};
    std::shared_ptr<Window> window;
    std::shared_ptr<View> background, beneath, elsewhere, material, inside;

    void SetUp() override {
        window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
        background = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        background->layer()->setContents(stripes(int(kWidth), int(kHeight)));
        window->contentView()->addSubview(background);
        // Half under the material's left edge.
        beneath = coloredEffectsView(Rect(30, 40, 20, 20), Color::sRGB(1, 0, 0));
        background->addSubview(beneath);
        elsewhere = coloredEffectsView(Rect(200, 120, 20, 20), Color::sRGB(0, 0, 1));
        window->contentView()->addSubview(elsewhere);
        material = std::make_shared<View>(materialFrame);
        material->layer()->setBackdrop(Backdrop{20, 1, Color::clear()});
        inside = coloredEffectsView(Rect(10, 10, 10, 10), Color::sRGB(0, 1, 0));
        material->addSubview(inside);
        window->contentView()->addSubview(material);
        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settleEffects();
    }
    void TearDown() override { window->close(); }
};

TEST_F(BackdropWindow, BlursWhatLiesBeneathOnceUntilThoseVeryPixelsChange) {
    auto shot = window->grabScreenImage();
    ASSERT_EQ(shot.width(), int(kWidth));
    // The stripes under the material blur to grey; outside it they stay black and white.
    EXPECT_NEAR(channel(shot, 100, 70, 0), 128, 25);
    EXPECT_NEAR(channel(shot, 100, 70, 0), channel(shot, 102, 70, 0), 12);
    EXPECT_EQ(channel(shot, 2, 2, 0), 0);
    EXPECT_EQ(channel(shot, 6, 2, 0), 255);

    // Changes away from it, or above the blur, make nothing anew.
    const std::function<void()> unrelated[] = {
        [&] { elsewhere->layer()->setBackgroundColor(Color::sRGB(1, 1, 0)); },
        [&] { inside->layer()->setBackgroundColor(Color::sRGB(1, 0, 1)); },
        [&] { window->setNeedsDisplay(); },
    };
    for (std::size_t i = 0; i < std::size(unrelated); ++i) {
        SCOPED_TRACE(i);
        Renderer::resetStatistics();
        unrelated[i]();
        settleEffects();
        EXPECT_EQ(Renderer::statistics().backdropsMade, 0u);
    }
    EXPECT_GT(Renderer::statistics().backdropsReused, 0u) << "a full repaint draws the kept blur";

    // A change beneath blurs again, over the material's rectangle only.
    Renderer::resetStatistics();
    window->resetRepaintStatistics();
    beneath->layer()->setBackgroundColor(Color::sRGB(0, 1, 1));
    settleEffects();
    EXPECT_EQ(Renderer::statistics().backdropsMade, 1u);
    double dpr = window->surface()->devicePixelRatioF();
    EXPECT_EQ(Renderer::statistics().backdropPixels,
              std::uint64_t(materialFrame.width() * dpr * materialFrame.height() * dpr));
    auto painted = window->repaintStatistics().lastBounds;
    EXPECT_TRUE(materialFrame.unionWith(beneath->frame()).insetBy(-3, -3).contains(painted));
    EXPECT_LT(window->repaintStatistics().lastArea, kWidth * kHeight / 3);

    // The partial repaint (its damage widened to the whole material) equals a full one.
    auto incremental = window->grabScreenImage();
    window->setNeedsDisplay();
    settleEffects();
    auto full = window->grabScreenImage();
    int differing = 0;
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            for (int k = 0; k < 3; ++k) {
                differing += std::abs(channel(full, x, y, k) - channel(incremental, x, y, k)) > 1;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(BlendModesInAWindow, APartialRepaintOfAPlusDarkerNodeEqualsAFullOne) {
    // A change covering part of a plus-darker node repaints only that part; the pixels the
    // painter keeps must not take the blend twice.
    auto window = Window::make(Rect(0, 0, 120, 80), StyleMask::borderless);
    window->contentView()->addSubview(coloredEffectsView(Rect(0, 0, 120, 80), Color::sRGB(0.9, 0.8, 0.7)));
    auto changing = coloredEffectsView(Rect(10, 10, 30, 30), Color::sRGB(0.6, 0.9, 0.3));
    window->contentView()->addSubview(changing);
    auto darker = coloredEffectsView(Rect(20, 20, 80, 40), Color::sRGB(0.5, 0.5, 0.5));
    darker->layer()->setBlendMode(BlendMode::plusDarker);
    window->contentView()->addSubview(darker);
    window->orderFront();
    for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settleEffects();
    window->resetRepaintStatistics();
    changing->layer()->setBackgroundColor(Color::sRGB(0.2, 0.9, 0.9));
    settleEffects();
    EXPECT_LT(window->repaintStatistics().lastArea, 120.0 * 80 / 2);
    auto incremental = window->grabScreenImage();
    window->setNeedsDisplay();
    settleEffects();
    auto full = window->grabScreenImage();
    ASSERT_EQ(full.width(), 120);
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(channel(incremental, x, y, k), channel(full, x, y, k), 1) << x << "," << y;
            }
        }
    }
    // Over the plain background: max(0, 0.5 + 0.9 - 1) in red.
    EXPECT_NEAR(channel(full, 90, 50, 0), std::lround(0.4 * 255), 2);
    window->close();
}

} // namespace
} // namespace platform::ui
