// The hero media layer: where its two pages go for a fractional page (numbers), which page a
// scroll position warms, when a change of the items re-syncs the store (hosted in an offscreen
// window), the placeholder's shimmer, and the layer drawn with and without the performance modes.

#include "HeroMediaFakes.hpp"
#include "Pictures.hpp"

#include "Marivolt/DiscoverHero/DiscoverHeroMediaLayer.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/tests/NavigationScrollViewFixture.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Marivolt/tests/VideoViewFixtures.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace marivolt {
namespace {

using Page = DiscoverHeroPagingLayout::Page;
using platform::core::MainExecutor;
using platform::graphics::Size;
namespace declarative = platform::declarative;

TEST(DiscoverHeroPagingLayout, PagesForAFractionalPage) {
    struct Case {
        const char* name;
        std::size_t count;
        double page;
        double width;
        bool reduceMotion;
        double bleed;
        std::vector<Page> pages;
    };
    const std::vector<Case> cases = {
        {"2.25 of five, 1000 wide", 5, 2.25, 1000, false, 480, {{2, -540, 0.75, 0}, {3, -300, 0.25, 1}}},
        {"the same under reduce motion", 5, 2.25, 1000, true, 480, {{2, -480, 0.75, 0}, {3, -480, 0.25, 1}}},
        {"below 0 is the first page", 5, -0.6, 1000, false, 480, {{0, -480, 1, 0}, {1, -240, 0, 1}}},
        {"beyond the last is the last page", 5, 7.3, 1000, false, 480, {{4, -480, 1, 0}}},
        {"exactly the last page", 5, 4, 1000, false, 480, {{4, -480, 1, 0}}},
        {"one item: no next page", 1, 0.7, 1000, false, 480, {{0, -480, 1, 0}}},
        {"no items", 0, 1.5, 1000, false, 480, {}},
        {"a narrow layer travels at least 180", 2, 0.5, 500, false, 360, {{0, -450, 0.5, 0}, {1, -270, 0.5, 1}}},
        {"a wide layer at most 360", 2, 0, 2000, false, 720, {{0, -720, 1, 0}, {1, -360, 0, 1}}},
        {"no width: 240", 2, 0, 0, false, 480, {{0, -480, 1, 0}, {1, -240, 0, 1}}},
        {"not a number is the first page", 3, std::nan(""), 1000, false, 480, {{0, -480, 1, 0}, {1, -240, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = DiscoverHeroPagingLayout::make(c.count, c.page, c.width, c.reduceMotion);
        EXPECT_DOUBLE_EQ(layout.bleed, c.bleed);
        ASSERT_EQ(layout.pages.size(), c.pages.size());
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            EXPECT_EQ(layout.pages[i].index, c.pages[i].index);
            EXPECT_NEAR(layout.pages[i].offsetX, c.pages[i].offsetX, 1e-9);
            EXPECT_NEAR(layout.pages[i].opacity, c.pages[i].opacity, 1e-9);
            EXPECT_EQ(layout.pages[i].zIndex, c.pages[i].zIndex);
        }
    }
}

TEST(DiscoverHeroView, ScrollingWarmsTheNearestPageAndReportsEveryPosition) {
    EXPECT_EQ(DiscoverHeroView::nearestPage(1.5, 5), 2);
    EXPECT_EQ(DiscoverHeroView::nearestPage(2.49, 5), 2);
    EXPECT_EQ(DiscoverHeroView::nearestPage(-3, 5), 0);
    EXPECT_EQ(DiscoverHeroView::nearestPage(9, 5), 4);
    EXPECT_EQ(DiscoverHeroView::nearestPage(0.5, 0), std::nullopt);

    test::FakeHeroMediaSource fake;
    platform::core::ManualClock clock;
    auto store = DiscoverHeroMediaStore::make(fake.source(), &clock);
    std::vector<double> reported;
    const auto report = [&](double x) { reported.push_back(x); };
    DiscoverHeroView::scrollProgressed(store, test::heroItems(5), 2.6, report);
    EXPECT_EQ(store->lastVisibleMediaIDs().front(), "i2|t2|standard:p2");
    DiscoverHeroView::scrollProgressed(store, {}, 0.4, report); // an empty list only reports
    EXPECT_EQ(reported, (std::vector<double>{2.6, 0.4}));

    // A settled page: the store selects it before the caller hears of it.
    std::optional<std::string> desiredWhenTold;
    const auto items = test::heroItems(3);
    DiscoverHeroView::currentItemChanged(store, items, items[1], [&](const MarivoltCatalogItem& item) {
        EXPECT_EQ(item.marivoltId, "i1");
        desiredWhenTold = store->desiredItemID();
    });
    EXPECT_EQ(desiredWhenTold, "i1");
    store->reset();
    MainExecutor::shared().runUntilIdle();
}

class HostedMediaLayer : public ::testing::Test {
protected:
    void SetUp() override { store = DiscoverHeroMediaStore::make(fake.source(), &clock); }
    void TearDown() override {
        shown.reset();
        store->reset();
        MainExecutor::shared().runUntilIdle();
    }
    declarative::AnyView layer(const std::vector<DiscoverHeroItem>& items, double page = 0) {
        return declarative::AnyView(DiscoverHeroPagingMediaLayer(items, page, store, std::nullopt));
    }
    void show(const std::vector<DiscoverHeroItem>& items, bool mediaVisible = true) {
        declarative::EnvironmentValues environment;
        setAtmosphericHeroMediaVisible(environment, mediaVisible);
        shown = std::make_unique<test::ShownWindow>(layer(items), Size{400, 200}, environment);
    }
    // Takes the layer out of its window, which makes it disappear.
    void hide() {
        shown->window->setContentView(std::make_shared<platform::ui::View>());
        shown->update();
        shown.reset();
    }
    void replace(const std::vector<DiscoverHeroItem>& items) {
        shown->hosting->setRootView(layer(items));
        shown->update();
    }

    platform::core::ManualClock clock;
    test::FakeHeroMediaSource fake;
    std::shared_ptr<DiscoverHeroMediaStore> store;
    std::unique_ptr<test::ShownWindow> shown;
};

TEST_F(HostedMediaLayer, OnlyMediaChangesResyncTheStore) {
    auto items = test::heroItems(2);
    show(items);
    EXPECT_TRUE(store->isPlaybackVisible());
    EXPECT_EQ(fake.thumbnailRequests, (std::vector<std::string>{"t0", "t1"}));

    // Forget the preloaded neighbourhood, so that another sync would load again.
    store->reset();
    items[1].title = "Renamed";
    replace(items);
    EXPECT_EQ(fake.thumbnailRequests.size(), 2u);

    items[1].thumbnailId = "t1b";
    replace(items);
    EXPECT_EQ(fake.thumbnailRequests, (std::vector<std::string>{"t0", "t1", "t0", "t1b"}));

    store->reset();
    items[0].previewAsset = DiscoverHeroPreviewAsset::large("big");
    replace(items);
    EXPECT_EQ(fake.thumbnailRequests.size(), 6u);
    EXPECT_EQ(fake.previewFetches.back(), "p1");
}

TEST_F(HostedMediaLayer, MediaVisibilityDrivesPlaybackAndAnEmptyListStops) {
    show(test::heroItems(2), false);
    EXPECT_FALSE(store->isPlaybackVisible());
    hide();
    EXPECT_FALSE(store->isPlaybackVisible());

    show(test::heroItems(2), true);
    EXPECT_TRUE(store->isPlaybackVisible());
    EXPECT_EQ(store->desiredItemID(), "i0");
    hide(); // disappearing pauses
    EXPECT_FALSE(store->isPlaybackVisible());

    fake.cachedPreviews.insert_or_assign("p0", platform::foundation::URL::fileURL("/nonexistent/p0.mov"));
    show(test::heroItems(1), true);
    EXPECT_TRUE(store->isPreviewActive(DiscoverHeroPreviewAsset::standard("p0")));
    // The items emptied while shown: the sync clears the preview and stops the player.
    replace({});
    EXPECT_EQ(*store->activePreviewAssetID, std::nullopt);
    EXPECT_EQ(store->previewPlaybackController()->currentAssetID(), std::nullopt);
    hide();
    // An empty hero appearing: no playback.
    show({}, true);
    EXPECT_FALSE(store->isPlaybackVisible());
}

TEST(DiscoverHeroMediaView, ThePlaceholderShimmersOnlyWhileTheThumbnailLoads) {
    test::FakeHeroMediaSource fake;
    auto store = DiscoverHeroMediaStore::make(fake.source());
    const auto item = test::heroItem(0);
    EXPECT_TRUE(DiscoverHeroMediaView::isThumbnailLoading(item, *store));
    auto noThumbnail = item;
    noThumbnail.thumbnailId.clear();
    EXPECT_FALSE(DiscoverHeroMediaView::isThumbnailLoading(noThumbnail, *store));

    store->loadThumbnail("t0", declarative::TaskPriority::utility);
    MainExecutor::shared().runUntilIdle();
    fake.deliverThumbnail("t0", nullptr); // finished without a picture
    EXPECT_FALSE(DiscoverHeroMediaView::isThumbnailLoading(item, *store));
    store->reset();
    MainExecutor::shared().runUntilIdle();
}

// Solid thumbnails in files, decoded before the pictures are drawn.
class DrawnMediaLayer : public ::testing::Test {
protected:
    void SetUp() override {
        store = DiscoverHeroMediaStore::make(fake.source(), &clock);
        const std::vector<platform::graphics::Rgba8> colours{{220, 40, 40, 255}, {40, 60, 220, 255}, {40, 200, 80, 255}};
        for (std::size_t i = 0; i < colours.size(); ++i) {
            platform::graphics::Image image(16, 9, platform::graphics::PixelFormat::RGBA8);
            image.fill(colours[i]);
            const auto bytes = platform::graphics::encodePNG(image);
            const auto path = folder.path() / ("t" + std::to_string(i) + ".png");
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
            auto file = platform::graphics::FileImage::byReferencing(path);
            ASSERT_TRUE(file->image());
            fake.sharedCache["t" + std::to_string(i)] = file;
        }
    }
    void TearDown() override {
        store->reset();
        MainExecutor::shared().runUntilIdle();
    }
    platform::graphics::Image draw(double page, bool reduceMotion = false) {
        declarative::AnyView view = declarative::AnyView(DiscoverHeroPagingMediaLayer(test::heroItems(3), page, store, std::nullopt))
                                        .environment<declarative::ReduceMotionKey>(reduceMotion);
        // Pictures are decoded on the thread pool at their first draw and drawn once decoded.
        auto hosted = test::host(view, Size{100, 30});
        platform::ui::Renderer::renderToImage(*hosted, test::kScale);
        MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
        hosted->updateNow();
        return platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    }

    platform::foundation::TemporaryDirectory folder{"hero-layer"};
    platform::core::ManualClock clock;
    test::FakeHeroMediaSource fake;
    std::shared_ptr<DiscoverHeroMediaStore> store;
};

TEST_F(DrawnMediaLayer, PagesSlideAndCrossFade) {
    // A 100-point layer travels 180 points a page: at 0.5 the first page is 90 points left of the
    // layer at half opacity, the second 90 points right of it.
    const auto half = draw(0.5);
    const auto reduced = draw(0.5, true);
    test::expectMatchesGolden(half, "layer-page-0.5");
    test::expectMatchesGolden(reduced, "layer-page-0.5-reduce-motion");
    const auto settled = draw(1);
    // Settled on the second page: all blue.
    const auto centre = settled.pixel(100, 30);
    EXPECT_LT(centre.r, 60);
    EXPECT_GT(centre.b, 200);
}

TEST_F(DrawnMediaLayer, PagesKeepTheirRastersWhileTheySlideAndWhenTheNextBecomesTheBase) {
    // From 0.6 of the way to the second page to the second page itself, a step at a time: the
    // pages only slide and fade, and at 1 the second page, placed second until then, becomes the
    // base page placed first. No page's raster is made again on the way.
    const auto at = [this](double page) {
        return declarative::AnyView(
            DiscoverHeroPagingMediaLayer(test::heroItems(3), page, store, std::nullopt));
    };
    auto hosted = test::host(at(0.6), Size{100, 30});
    platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
    hosted->updateNow();
    platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    const double pagePixels = 100 * 30 * test::kScale * test::kScale;
    for (double page : {0.7, 0.8, 0.9, 1.0}) {
        SCOPED_TRACE(page);
        hosted->setRootView(at(page));
        hosted->updateNow();
        platform::ui::Renderer::resetStatistics();
        const auto image = platform::ui::Renderer::renderToImage(*hosted, test::kScale);
        EXPECT_LT(double(platform::ui::Renderer::statistics().rasterPixels), pagePixels);
        if (page == 1.0) {
            // Settled on the second page: all blue.
            EXPECT_GT(image.pixel(100, 30).b, 200);
        }
    }
}

TEST_F(DrawnMediaLayer, ThePageBeforeComesBackWithItsRasterWhenPagingBackFromRest) {
    // Drawn on the first page, then resting on the second: paging back, the first page shows at
    // once (its picture is not decoded again) and its raster is not made again.
    const auto at = [this](double page) {
        return declarative::AnyView(
            DiscoverHeroPagingMediaLayer(test::heroItems(3), page, store, std::nullopt));
    };
    auto hosted = test::host(at(0), Size{100, 30});
    platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
    hosted->updateNow();
    platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    for (double page : {0.5, 1.0}) {
        hosted->setRootView(at(page));
        hosted->updateNow();
        platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    }
    MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
    hosted->updateNow();
    platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    const double pagePixels = 100 * 30 * test::kScale * test::kScale;
    hosted->setRootView(at(0.1));
    hosted->updateNow();
    platform::ui::Renderer::resetStatistics();
    const auto image = platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    // The one raster made is the second page's group with its bleed, which fades from now on.
    const double bleed = DiscoverHeroPagingLayout::make(3, 0, 100, false).bleed;
    const double fadingGroupPixels = (100 + 2 * bleed) * 30 * test::kScale * test::kScale;
    EXPECT_LT(double(platform::ui::Renderer::statistics().rasterPixels), fadingGroupPixels + pagePixels / 2);
    // Nine tenths back on the first page, red: its picture shows in the first frame.
    EXPECT_GT(image.pixel(100, 30).r, 150);
}

// The performance modes are read once per process, so they are tried in a child: this test
// executable again with the mode set, running only the check below.
TEST(DiscoverHeroPerformanceModes, NoHeroMediaDrawsNothingButKeepsTheStoreWorking) {
    const char* mode = std::getenv(MarivoltPerformanceIsolation::modeEnvironmentKey);
    if (mode && std::string(mode) == kNoHeroMediaMode) {
        test::FakeHeroMediaSource fake;
        auto store = DiscoverHeroMediaStore::make(fake.source());
        declarative::EnvironmentValues environment;
        auto shown = std::make_unique<test::ShownWindow>(
            declarative::AnyView(DiscoverHeroPagingMediaLayer(test::heroItems(2), 0, store, std::nullopt)),
            Size{40, 20}, environment);
        const auto image = platform::ui::Renderer::renderToImage(*shown->hosting, 1);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y).a, 0) << x << "," << y;
        EXPECT_TRUE(store->isPlaybackVisible());
        EXPECT_EQ(fake.thumbnailRequests, (std::vector<std::string>{"t0", "t1"}));
        shown.reset();
        store->reset();
        MainExecutor::shared().runUntilIdle();
        return;
    }
    if (mode && std::string(mode) == kNoHeroPreviewMode) {
        test::FakeHeroMediaSource fake;
        fake.cachedPreviews.insert_or_assign("p0", platform::foundation::URL::fileURL("/nonexistent/p0.mov"));
        auto store = DiscoverHeroMediaStore::make(fake.source());
        auto shown = std::make_unique<test::ShownWindow>(
            declarative::AnyView(DiscoverHeroMediaView{{}, test::heroItem(0), store}), Size{40, 20});
        store->beginPlayback({test::heroItem(0)}, std::nullopt);
        shown->update();
        EXPECT_TRUE(store->isPreviewActive(DiscoverHeroPreviewAsset::standard("p0")));
        EXPECT_EQ(store->previewPlaybackController()->previewView()->window(), nullptr);
        shown.reset();
        store->reset();
        MainExecutor::shared().runUntilIdle();
        return;
    }
    for (const char* token : {kNoHeroMediaMode, kNoHeroPreviewMode}) {
        SCOPED_TRACE(token);
        const std::string self = "/proc/" + std::to_string(::getpid()) + "/exe";
        const auto ran = testing::runTool({"env", std::string(MarivoltPerformanceIsolation::modeEnvironmentKey) + "=" + token,
                                           self, "--gtest_filter=DiscoverHeroPerformanceModes.*"});
        EXPECT_TRUE(ran.has_value());
    }
}

TEST(DiscoverHeroMediaView, ThePreviewLiesOverTheActivePageAndMovesWithIt) {
    test::FakeHeroMediaSource fake;
    for (const char* name : {"p0", "p1"})
        fake.cachedPreviews.insert_or_assign(name, platform::foundation::URL::fileURL(std::string("/nonexistent/") + name));
    auto store = DiscoverHeroMediaStore::make(fake.source());
    const std::vector<DiscoverHeroItem> items{test::heroItem(0), test::heroItem(1)};
    auto shown = std::make_unique<test::ShownWindow>(
        declarative::AnyView(declarative::HStack({declarative::AnyView(DiscoverHeroMediaView{{}, items[0], store}),
                                                  declarative::AnyView(DiscoverHeroMediaView{{}, items[1], store})})),
        Size{80, 20});
    const auto& view = store->previewPlaybackController()->previewView();
    EXPECT_EQ(view->window(), nullptr);
    store->beginPlayback(items, std::nullopt);
    shown->update();
    ASSERT_EQ(view->window(), shown->window.get());
    const double firstX = view->convertPointToWindow({0, 0}).x;

    // Paging on: the movie moves to the second page while the first one's fades out, and stays
    // there once that fade has ended.
    store->select(items[1], items);
    shown->advance(std::chrono::milliseconds(400));
    ASSERT_EQ(view->window(), shown->window.get());
    EXPECT_GT(view->convertPointToWindow({0, 0}).x, firstX + 20);

    store->activatePreview(std::nullopt);
    shown->advance(std::chrono::milliseconds(400)); // the fade out
    EXPECT_EQ(view->window(), nullptr);
    shown.reset();
    store->reset();
    MainExecutor::shared().runUntilIdle();
}

} // namespace
} // namespace marivolt
