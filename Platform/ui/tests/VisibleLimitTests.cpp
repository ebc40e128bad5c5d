// A group drawn afresh on every frame (live content inside) that reaches beyond the image is
// drawn only over the part that can show: the pictures are those of drawing it whole, a material
// at the image's edge still blurs what lies beneath it beyond the edge, and a group found still
// after all is drawn whole before it is kept, so moving it later shows all of it.

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

// Stripes of colour across its width, live (drawn afresh every frame) until told otherwise.
class StripeView final : public View {
public:
    using View::View;
    bool live = true;
    bool hasLiveContent() const override { return live; }
    void draw(GraphicsContext& context) override {
        const auto b = bounds();
        for (int i = 0; i * 25 < b.width(); ++i) {
            context.fillRect({i * 25.0, 0, 25, b.height()},
                             Color::sRGB(double(i % 7) / 6, double(i % 3) / 2, double(i % 5) / 4));
        }
    }
};

// A 400 x 100 image at 2 pixels per point; a half-transparent group of stripes from -300 to 700
// points, with a material over the image's left edge (from -40 to 60 points).
struct WideGroup {
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 400, 100));
    std::shared_ptr<View> group = std::make_shared<View>(Rect(-300, 0, 1000, 100));
    std::shared_ptr<StripeView> stripes = std::make_shared<StripeView>(Rect(0, 0, 1000, 100));

    explicit WideGroup(bool material) {
        root->layer()->setBackgroundColor(Color::white());
        group->layer()->setOpacity(0.8);
        group->addSubview(stripes);
        if (material) {
            auto glass = std::make_shared<View>(Rect(260, 20, 100, 60));
            glass->layer()->setBackdrop(Backdrop{30, 1.5, Color::sRGB(1, 1, 1, 0.2)});
            group->addSubview(glass);
        }
        root->addSubview(group);
    }
    graphics::Image frame() { return Renderer::renderToImage(*root, 2); }
};

bool samePixels(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * 4) != 0) {
            return false;
        }
    }
    return true;
}

TEST(VisibleLimit, ALiveGroupBeyondTheImageIsDrawnOverWhatShowsWithTheSamePixels) {
    for (const bool material : {false, true}) {
        WideGroup scene(material);
        const auto whole = scene.frame(); // its first raster: drawn whole
        Renderer::resetStatistics();
        const auto limited = scene.frame();
        EXPECT_EQ(Renderer::statistics().rastersLimited, 1u) << "material " << material;
        EXPECT_TRUE(samePixels(whole, limited)) << "material " << material;
    }
}

TEST(VisibleLimit, AGroupFoundStillIsDrawnWholeBeforeItIsKept) {
    WideGroup scene(false);
    scene.frame();
    scene.frame(); // drawn in part
    scene.stripes->live = false;
    scene.stripes->setNeedsDisplay();
    scene.frame(); // drawn in part, found still
    Renderer::resetStatistics();
    scene.frame(); // drawn whole, kept
    EXPECT_EQ(Renderer::statistics().rastersLimited, 0u);
    // Moved so that what lay beyond the image shows: the kept raster holds it.
    scene.group->setFrame(Rect(-500, 0, 1000, 100));
    const auto moved = scene.frame();
    WideGroup fresh(false);
    fresh.stripes->live = false;
    fresh.group->setFrame(Rect(-500, 0, 1000, 100));
    EXPECT_TRUE(samePixels(moved, fresh.frame()));
}

// The wide group with its material, still, over a backdrop of its own colour beneath it: while
// that colour changes at every frame the group's kept raster cannot be reused (its material
// reads it), so it is drawn over the part that shows, with the pixels of drawing it whole; once
// the colour stays, it is drawn whole and kept, and moving it shows what lay beyond the image.
TEST(VisibleLimit, AStillGroupOverChangingPixelsIsDrawnOverWhatShowsUntilTheyStay) {
    auto scene = [](double shade, double x) {
        auto made = std::make_unique<WideGroup>(true);
        made->stripes->live = false;
        made->root->layer()->setBackgroundColor(Color::sRGB(shade, 0.5, 1 - shade));
        made->group->setFrame(Rect(x, 0, 1000, 100));
        return made;
    };
    auto shown = scene(0, -300);
    shown->frame();
    shown->frame(); // kept whole, over what stays
    const double shades[] = {0.2, 0.4, 0.6};
    for (const double shade : shades) {
        shown->root->layer()->setBackgroundColor(Color::sRGB(shade, 0.5, 1 - shade));
        Renderer::resetStatistics();
        const auto changed = shown->frame();
        EXPECT_EQ(Renderer::statistics().rastersLimited, 1u) << "shade " << shade;
        EXPECT_TRUE(samePixels(changed, scene(shade, -300)->frame())) << "shade " << shade;
    }
    Renderer::resetStatistics();
    shown->frame(); // what lies beneath stayed: drawn whole
    EXPECT_EQ(Renderer::statistics().rastersLimited, 0u);
    Renderer::resetStatistics();
    shown->frame(); // and kept
    EXPECT_EQ(Renderer::statistics().rastersMade, 0u);
    shown->group->setFrame(Rect(-500, 0, 1000, 100));
    EXPECT_TRUE(samePixels(shown->frame(), scene(0.6, -500)->frame()));
}

} // namespace
} // namespace platform::ui
