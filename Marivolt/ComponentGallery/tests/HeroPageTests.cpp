// The gallery's hero page: its model lists the feed's hero items and loads each large still once
// by its media record; the page draws the still at the top of the hero and the atmosphere below.

#include "Marivolt/ComponentGallery/HeroPage.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace marivolt;
namespace core = platform::core;
namespace declarative = platform::declarative;
namespace graphics = platform::graphics;
using Picture = std::shared_ptr<const graphics::Image>;

namespace {

Picture solid(graphics::Rgba8 colour) {
    auto image = std::make_shared<graphics::Image>(64, 36, graphics::PixelFormat::RGBA8Premultiplied);
    image->fill(colour);
    return image;
}

struct Feed {
    std::vector<GalleryWallpaper> heroes;
    std::map<std::string, Picture> pictures;
    std::vector<std::string> asked;

    GalleryCatalog::Source source() {
        GalleryCatalog::Source s;
        s.heroes = [this] { return heroes; };
        s.thumbnail = [this](std::string id) -> core::Task<Picture> {
            asked.push_back(id);
            auto found = pictures.find(id);
            co_return found == pictures.end() ? nullptr : found->second;
        };
        return s;
    }
};

} // namespace

TEST(HeroPageModel, ListsTheHeroItemsAndLoadsEachStillOnce) {
    Feed feed;
    feed.heroes = {{"a", "Aurora", "a-large-thumbnail", nullptr},
                   {"b", "Deep", "b-large-thumbnail", nullptr}};
    feed.pictures["a-large-thumbnail"] = solid({230, 90, 30, 255});
    auto model = HeroPageModel::make(GalleryCatalog::make(feed.source()));
    core::MainExecutor::shared().runUntilIdle();
    auto items = model->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Aurora");
    EXPECT_EQ(items[0].still, feed.pictures["a-large-thumbnail"]);
    EXPECT_EQ(items[1].still, nullptr); // none to be had: the atmosphere keeps its colour
    EXPECT_EQ(feed.asked, (std::vector<std::string>{"a-large-thumbnail", "b-large-thumbnail"}));
    model->reload(); // the same items: nothing loaded again
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(feed.asked.size(), 2u);
}

TEST(HeroPage, DrawsTheStillAtTheTopAndTheAtmosphereBelowTheHero) {
    Feed feed;
    feed.heroes = {{"a", "Aurora", "a-large", nullptr}, {"b", "Deep", "b-large", nullptr}};
    feed.pictures["a-large"] = solid({230, 90, 30, 255});
    feed.pictures["b-large"] = solid({30, 90, 230, 255});
    auto catalog = GalleryCatalog::make(feed.source());
    auto view = std::make_shared<declarative::HostingView>(declarative::AnyView(HeroPage(catalog)));
    view->setFrame({0, 0, 940, 700});
    for (int round = 0; round < 4; ++round) {
        core::MainExecutor::shared().runUntilIdle();
        view->updateNow();
        platform::ui::Renderer::renderToImage(*view, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(round == 0 ? 1 : 300)); // the blur lands
    }
    core::MainExecutor::shared().runUntilIdle();
    view->updateNow();
    const auto picture = platform::ui::Renderer::renderToImage(*view, 1);
    const double hero = 940 / 2.35;
    const auto top = picture.pixel(470, 60);
    EXPECT_GT(top.r, 150); // the warm still under the vignette
    EXPECT_LT(top.b, 100);
    // Below the hero the atmosphere carries the still's warmth over the light background.
    const auto below = picture.pixel(470, int(hero + 120));
    EXPECT_GT(int(below.r) - int(below.b), 20);
}
