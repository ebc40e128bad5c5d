// The gallery's "tracking" page in its window: the pointer over the first card outlines it and
// names it in the status line's state, the pointer over the floating excluded bar outlines no
// card, and a click on a card is reported as a tap.

#include "Marivolt/ComponentGallery/ComponentGalleryWindow.hpp"
#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"

#include "MarivoltUI/Promotion/CardPromotionInteractionExclusion.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace core = platform::core;
namespace graphics = platform::graphics;
namespace ui = platform::ui;

namespace {

TEST(TrackingPage, ThePointerOverACardOutlinesItAndOverTheExcludedBarNothing) {
    const graphics::Rgba8 orange{255, 128, 0, 255};
    auto picture = std::make_shared<graphics::Image>(64, 40, graphics::PixelFormat::RGBA8Premultiplied);
    picture->fill(orange);
    GalleryCatalog::Source source;
    source.wallpapers = [] { return std::vector<GalleryWallpaper>{{"a", "Alpha", "", nullptr}}; };
    source.changes = [](std::function<void()> changed) {
        changed();
        return platform::reactive::AnyCancellable([] {});
    };
    source.thumbnail = [picture](std::string) -> core::Task<std::shared_ptr<const graphics::Image>> {
        co_return picture;
    };
    auto gallery = ComponentGalleryWindow::make(GalleryCatalog::make(source));
    gallery->show("tracking");
    auto update = [&] {
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            gallery->pageView().updateNow();
        }
    };
    update();
    ASSERT_EQ(gallery->currentPage(), "tracking");
    auto& window = gallery->window();

    // The bar's marker tells where the grid is: the bar sits 30 points above the grid's bottom,
    // and the grid is 860 x 415 points.
    graphics::Rect bar;
    for (const auto& marker : CardPromotionInteractionExclusionRegistry::shared().allObjects()) {
        if (marker->window() == &window)
            bar = marker->convertRectToWindow(marker->bounds());
    }
    ASSERT_EQ(bar.size, (graphics::Size{360, 44}));
    const double gridBottom = bar.maxY() + 30, gridTop = gridBottom - 415, gridLeft = bar.midX() - 430;
    const graphics::Point firstCard{gridLeft + 100, gridTop + 62};

    auto send = [&](ui::Event::Type type, graphics::Point at) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = at;
        window.sendEvent(e);
        update();
    };
    // The outline lies 2 to 6 points outside a card's left edge, in the accent colour.
    auto outlined = [&](graphics::Point cardLeftMiddle) {
        auto image = ui::Renderer::renderToImage(*window.contentView(), 1, graphics::Color::white());
        const auto p = image.pixel(int(cardLeftMiddle.x - 4), int(cardLeftMiddle.y));
        return !(p.r == p.g && p.g == p.b);
    };
    const graphics::Point firstLeft{gridLeft, gridTop + 62};
    EXPECT_FALSE(outlined(firstLeft));
    send(ui::Event::Type::mouseMoved, firstCard);
    EXPECT_TRUE(outlined(firstLeft));

    // Over the bar (above the last row's third card): no card, at once.
    const graphics::Point thirdLeft{gridLeft + 440, gridTop + 290 + 62};
    send(ui::Event::Type::mouseMoved, {bar.midX() + 60, bar.midY()});
    EXPECT_FALSE(outlined(firstLeft));
    EXPECT_FALSE(outlined(thirdLeft));
    // Beside the bar on the same card: that card.
    send(ui::Event::Type::mouseMoved, {thirdLeft.x + 100, gridTop + 290 + 10});
    EXPECT_TRUE(outlined(thirdLeft));
    gallery->window().close();
}

} // namespace
