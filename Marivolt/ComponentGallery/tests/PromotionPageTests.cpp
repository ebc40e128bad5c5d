// The gallery's "promotion" page in its window: the pointer over the first card promotes it
// (its copy drawn over the hidden cell), a click on it ends the promotion and opens a sheet, and
// its context menu names the wallpaper.

#include "Marivolt/ComponentGallery/ComponentGalleryWindow.hpp"
#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"

#include "MarivoltUI/Promotion/CardPromotionTrackingNSView.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace core = platform::core;
namespace graphics = platform::graphics;
namespace ui = platform::ui;

namespace {

// Depth-first search that tests a view before its subviews, so the outermost tracking view on the
// first matching branch is returned, or nullptr when the tree holds none. The pointer is borrowed
// from the view tree.
CardPromotionTrackingNSView* findTracking(ui::View& view) {
    if (auto* found = dynamic_cast<CardPromotionTrackingNSView*>(&view))
        return found;
    for (const auto& child : view.subviews())
        if (auto* found = findTracking(*child))
            return found;
    return nullptr;
}

TEST(PromotionPage, TheCardUnderThePointerIsPromotedTappedAndOffersItsMenu) {
    auto picture = std::make_shared<graphics::Image>(64, 40, graphics::PixelFormat::RGBA8Premultiplied);
    picture->fill(graphics::Rgba8{255, 128, 0, 255});
    GalleryCatalog::Source source;
    source.wallpapers = [] { return std::vector<GalleryWallpaper>{{"a", "Alpha", "", nullptr}}; };
    // Reports a change during the subscribing call itself; the returned cancellable has nothing to
    // undo.
    source.changes = [](std::function<void()> changed) {
        changed();
        return platform::reactive::AnyCancellable([] {});
    };
    source.thumbnail = [picture](std::string) -> core::Task<std::shared_ptr<const graphics::Image>> {
        co_return picture;
    };
    auto gallery = ComponentGalleryWindow::make(GalleryCatalog::make(source));
    gallery->show("promotion");
    auto update = [&] {
        // Draining the executor can change what the page shows, and updating the page can queue
        // further work, so the two alternate for a few rounds before anything is checked.
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            gallery->pageView().updateNow();
        }
    };
    update();
    ASSERT_EQ(gallery->currentPage(), "promotion");
    auto& window = gallery->window();
    auto* tracking = findTracking(*window.contentView());
    ASSERT_NE(tracking, nullptr);
    ASSERT_FALSE(tracking->inputs().frames.empty());
    const auto [firstID, firstFrame] = tracking->inputs().frames.front(); // copies: updates replace them
    // Card frames are in the tracking view's coordinates, while events carry window coordinates.
    const auto card = tracking->convertRectToWindow(firstFrame);
    EXPECT_EQ(card.size, (graphics::Size{200, 125}));

    // Updates after each event, so the expectations that follow see the settled page.
    auto send = [&](ui::Event::Type type, graphics::Point at) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = at;
        window.sendEvent(e);
        update();
    };
    send(ui::Event::Type::mouseMoved, {card.midX(), card.midY()});
    EXPECT_EQ(tracking->activeID(), firstID);
    // The first check reads the view's own state, this one the value that came back through its
    // inputs; both must name the same card.
    EXPECT_EQ(tracking->inputs().activeID, firstID) << "the coordinator promoted it";

    // Calls the menu closure directly; no right click is sent.
    auto menu = tracking->inputs().contextMenu(firstID);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_EQ(menu->items[0].title, "Alpha");

    // Checked before the click, so that the sheet found afterwards can only come from the tap.
    EXPECT_FALSE(window.attachedSheet());
    send(ui::Event::Type::leftMouseDown, {card.midX(), card.midY()});
    send(ui::Event::Type::leftMouseUp, {card.midX(), card.midY()});
    EXPECT_TRUE(window.attachedSheet()) << "the tap opened the sheet";
    EXPECT_FALSE(tracking->inputs().activeID) << "the tap ended the promotion";
    gallery->window().close();
    // The executor is shared by the whole process, so work queued by closing is run here and not
    // left for the next test.
    core::MainExecutor::shared().runUntilIdle();
}

} // namespace
