// Groups with a material inside (a saturated material under a changing mask, the window's aurora):
// the group's raster is kept while what lies beneath it stays, and drawn anew, with its picture
// changing, when what lies beneath it, its content or its place over that changes; a material
// reaching past its group's bounds keeps nothing. A mask drawn at a reduced resolution applies
// as the full one does, within a few levels.

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Materials.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

std::shared_ptr<View> colored(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->layer()->setBackgroundColor(color);
    return view;
}

/// The largest difference of any premultiplied channel between two pictures of one size.
int largestDifference(const graphics::Image& a, const graphics::Image& b) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    int largest = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            const int pc[4] = {p.r * p.a / 255, p.g * p.a / 255, p.b * p.a / 255, p.a};
            const int qc[4] = {q.r * q.a / 255, q.g * q.a / 255, q.b * q.a / 255, q.a};
            for (int c = 0; c < 4; ++c) {
                largest = std::max(largest, std::abs(pc[c] - qc[c]));
            }
        }
    }
    return largest;
}

/// An image whose alpha ramps from 0 at the left to 255 at the right, in a soft bump downwards.
std::shared_ptr<graphics::Image> softRamp(int width, int height) {
    auto image = std::make_shared<graphics::Image>(width, height, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double across = double(x) / (width - 1),
                         down = 1 - std::abs(2.0 * y / (height - 1) - 1) * 0.5;
            image->setPixel(x, y, {255, 255, 255, std::uint8_t(std::lround(255 * across * down))});
        }
    }
    return image;
}

/// A page (a coloured background with a stripe) under a masked group holding a saturated
/// group of a material: the shape of the window's aurora.
struct MaskedMaterial {
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 240, 140));
    std::shared_ptr<View> page = colored(Rect(0, 0, 240, 140), Color::sRGB(0.2, 0.4, 0.7));
    std::shared_ptr<View> stripe = colored(Rect(0, 60, 240, 20), Color::sRGB(0.9, 0.5, 0.1));
    std::shared_ptr<View> masked = std::make_shared<View>(Rect(20, 20, 200, 100));
    std::shared_ptr<View> saturated = std::make_shared<View>(Rect(0, 0, 200, 100));
    std::shared_ptr<View> material = std::make_shared<View>(Rect(0, 0, 200, 100));
    std::shared_ptr<Layer> mask = Layer::make();

    explicit MaskedMaterial(double maskResolution = 1) {
        root->addSubview(page);
        page->addSubview(stripe);
        LayerFilters filters;
        filters.saturation = 3;
        saturated->layer()->setFilters(filters);
        material->layer()->setBackdrop(materialBackdrop(MaterialKind::regular, false));
        saturated->addSubview(material);
        mask->setFrame(Rect(0, 0, 200, 100));
        mask->setContents(softRamp(200, 100));
        masked->layer()->setMask(mask);
        masked->layer()->setMaskResolution(maskResolution);
        masked->addSubview(saturated);
        root->addSubview(masked);
    }
    graphics::Image draw(double scale = 1) { return Renderer::renderToImage(*root, scale); }
    graphics::Image afresh(double scale = 1) {
        Renderer::Options fresh;
        fresh.usesCaches = false;
        return Renderer::renderToImage(*root, scale, std::nullopt, fresh);
    }
};

TEST(BackdropGroups, AGroupOverWhatStaysIsKeptWhileItsMaskChanges) {
    MaskedMaterial tree;
    tree.draw();
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        // The mask moves on every frame (an inset gliding): the saturated material is kept.
        tree.mask->setFrame(Rect(frame * 7.0, 0, 200, 100));
        Renderer::resetStatistics();
        auto picture = tree.draw();
        // Only the masked group is drawn again; the saturated material is copied from its raster.
        // (On the first move the leaf inside the group, drawn into it so far, is drawn again
        // unchanged and takes a raster of its own.)
        EXPECT_EQ(Renderer::statistics().backdropsMade, 0u);
        EXPECT_EQ(Renderer::statistics().rastersMade, frame == 1 ? 2u : 1u);
        EXPECT_LE(largestDifference(picture, tree.afresh()), 2);
    }
}

TEST(BackdropGroups, WhatChangesBeneathOrInsideDrawsTheGroupAnew) {
    struct Case {
        std::string name;
        std::function<void(MaskedMaterial&)> change;
    };
    const Case cases[] = {
        {"the page's colour",
         [](MaskedMaterial& t) { t.page->layer()->setBackgroundColor(Color::sRGB(0.1, 0.7, 0.3)); }},
        {"the stripe beneath moves",
         [](MaskedMaterial& t) {
             t.stripe->setFrameOrigin({0, 30});
         }},
        {"the group moves over the page",
         [](MaskedMaterial& t) {
             t.masked->setFrameOrigin({20, 36});
         }},
        {"the material's content",
         [](MaskedMaterial& t) {
             t.material->addSubview(colored(Rect(10, 10, 60, 30), Color::sRGB(0.8, 0.1, 0.6)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaskedMaterial tree;
        tree.draw();
        const auto before = tree.draw();
        c.change(tree);
        Renderer::resetStatistics();
        const auto after = tree.draw();
        EXPECT_GE(Renderer::statistics().rastersMade, 1u);
        EXPECT_GT(largestDifference(before, after), 8);
        EXPECT_LE(largestDifference(after, tree.afresh()), 2);
    }
}

TEST(BackdropGroups, AMaterialReachingPastItsGroupKeepsNothingOfIt) {
    // The material is wider than its group: its blur reads the page beside the group, which the
    // group's own place over the page does not cover, so a change there must show.
    MaskedMaterial tree;
    tree.material->setFrame(Rect(-20, 0, 240, 100));
    auto beside = colored(Rect(0, 20, 20, 100), Color::sRGB(0.2, 0.4, 0.7));
    tree.page->addSubview(beside);
    tree.draw();
    const auto before = tree.draw();
    beside->layer()->setBackgroundColor(Color::sRGB(1, 1, 0));
    const auto after = tree.draw();
    EXPECT_GT(largestDifference(before, after), 8);
    EXPECT_LE(largestDifference(after, tree.afresh()), 2);
}

TEST(BackdropGroups, AMaskAtAQuarterResolutionAppliesAsTheFullOne) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        MaskedMaterial full(1), quarter(0.25);
        const auto a = full.draw(scale), b = quarter.draw(scale);
        EXPECT_LE(largestDifference(a, b), 4);
        // And the reduced mask still follows the mask's changes.
        quarter.mask->setFrame(Rect(60, 0, 200, 100));
        EXPECT_GT(largestDifference(b, quarter.draw(scale)), 30);
    }
}

} // namespace
} // namespace platform::ui
