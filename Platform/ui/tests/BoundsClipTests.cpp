// A clip path that holds the whole bounds (a page strip's rectangle) cuts what reaches past them
// exactly as a group would, whether the node lies on whole pixels (drawn in place, no raster) or
// not (drawn as a group), and a rectangle around the whole raster is known to cut nothing without
// drawing its outline.

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Path.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

TEST(BoundsClips, AClipAroundTheBoundsCutsWhatReachesPastThem) {
    struct Case {
        std::string name;
        double x;          // the clipped view's origin
        double clipInset;  // negative: a clip larger than the bounds
        bool drawnInPlace;  // no raster of the clipped view is made
        bool outlineDrawn;  // the clip's coverage is drawn to apply it
    };
    const Case cases[] = {
        {"on whole pixels", 10, 0, true, false},
        {"a clip larger than the bounds", 10, -4, true, false},
        {"off whole pixels", 10.25, 0, false, false},
        {"a larger clip off whole pixels", 10.25, -4, false, false},
        {"a clip inside the bounds", 10, 2, false, true},
        {"a clip inside the bounds off whole pixels", 10.25, 2.5, false, true},
    };
    for (const auto& c : cases) {
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(c.name + " at " + std::to_string(scale));
            auto root = std::make_shared<View>(Rect(0, 0, 80, 40));
            auto clipped = std::make_shared<View>(Rect(c.x, 10, 40, 20));
            Path outline;
            outline.addRect(Rect(c.clipInset, c.clipInset, 40 - 2 * c.clipInset, 20 - 2 * c.clipInset));
            clipped->layer()->setClipPath(outline);
            // Wider than the clipped view on both sides, and a second child so the view is no leaf.
            auto wide = std::make_shared<View>(Rect(-8, 4, 56, 12));
            wide->layer()->setBackgroundColor(Color::sRGB(1, 0, 0));
            clipped->addSubview(wide);
            clipped->addSubview(std::make_shared<View>(Rect(0, 0, 4, 4)));
            root->addSubview(clipped);
            Renderer::resetStatistics();
            const auto outlinesBefore = detail::rendererCounters().clipOutlinesDrawn;
            auto image = Renderer::renderToImage(*root, scale);
            EXPECT_EQ(Renderer::statistics().rastersMade == 0, c.drawnInPlace);
            EXPECT_EQ(detail::rendererCounters().clipOutlinesDrawn > outlinesBefore, c.outlineDrawn);
            auto at = [&](double x, double y) { return image.pixel(int(x * scale), int(y * scale)); };
            EXPECT_EQ(at(c.x + 20, 20).r, 255); // inside
            EXPECT_EQ(at(c.x + 20, 20).a, 255);
            EXPECT_EQ(at(c.x - 5, 20).a, 0);      // the wide child past the left edge
            EXPECT_EQ(at(c.x + 40 + 5, 20).a, 0); // and past the right one
            if (c.clipInset > 0) {
                EXPECT_EQ(at(c.x + 1, 20).a, 0); // the smaller clip cuts inside the bounds
            }
        }
    }
}

} // namespace
} // namespace platform::ui
