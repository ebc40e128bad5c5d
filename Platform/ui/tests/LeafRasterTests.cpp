// A leaf whose size changed since it was last drawn (a box's background following its content's
// height) is drawn in place rather than into a raster that the next change of size would drop;
// drawn twice at one size it keeps a raster again. The pictures are those drawn with nothing kept.

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

int worstDifference(const graphics::Image& a, const graphics::Image& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                              std::abs(p.a - q.a)});
        }
    }
    return worst;
}

TEST(LeafRasters, ALeafBeingResizedIsDrawnInPlaceUntilItsSizeHolds) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto box = std::make_shared<View>(Rect(10, 10, 60, 40));
    box->layer()->setBackgroundColor(Color::sRGB(0.2, 0.4, 0.8, 0.9));
    box->layer()->setCornerRadius(6);
    auto still = std::make_shared<View>(Rect(10, 70, 30, 20));
    still->layer()->setBackgroundColor(Color::sRGB(0.9, 0.3, 0.1));
    still->layer()->setCornerRadius(4);
    root->addSubview(box);
    root->addSubview(still);
    Renderer::Options fresh;
    fresh.usesCaches = false;

    struct Step {
        const char* name;
        double height;         // the box's height for this drawing
        std::uint64_t made;    // rasters made
        std::uint64_t reused;  // rasters drawn from
    };
    const Step steps[] = {
        {"first drawing", 40, 2, 0},
        {"resized", 41, 0, 1},
        {"resized back", 40, 0, 1},
        {"the same size again", 40, 1, 1},
        {"unchanged", 40, 0, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        box->setFrame(Rect(10, 10, 60, step.height));
        Renderer::resetStatistics();
        const auto image = Renderer::renderToImage(*root, 2);
        EXPECT_EQ(Renderer::statistics().rastersMade, step.made);
        EXPECT_EQ(Renderer::statistics().rastersReused, step.reused);
        EXPECT_LE(worstDifference(image, Renderer::renderToImage(*root, 2, std::nullopt, fresh)), 1);
    }
}

} // namespace
} // namespace platform::ui
