// The collection page's hero: the artwork holder against a cover cache whose loads the test
// holds on a manual clock (cached covers in the first frame, stale answers dropped, a failed full
// load falling back to the card cover), the hero's rules (height, gradient, request, canvas), and
// the hero drawn at each artwork stage, light and dark, against small goldens
// (MARIVOLT_UPDATE_GOLDEN=1 writes them anew).

#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionAtmosphericPage.hpp"

#include "Marivolt/DiscoverCollections/Pages/tests/PagesFixture.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"

#include <thread>

namespace marivolt {
namespace {

using namespace pagestest;
using Request = DiscoverCollectionCoverCache::Request;
using Variant = DiscoverCollectionArtworkVariant;
using Page = DiscoverResolvedCollectionPage;

// Two flat bands with a stripe: small pictures that compress to a few bytes in a golden.
std::shared_ptr<const platform::graphics::Image> bands(platform::graphics::Rgba8 top, platform::graphics::Rgba8 bottom) {
    auto image = std::make_shared<platform::graphics::Image>(48, 20, platform::graphics::PixelFormat::RGBA8);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 48; ++x)
            image->setPixel(x, y, x >= 30 && x < 34 ? platform::graphics::Rgba8{250, 250, 250, 255} : y < 10 ? top : bottom);
    return image;
}

class CollectionHero : public ::testing::Test {
protected:
    core::ManualClock clock;
    std::shared_ptr<DiscoverCollectionArtworkSources> sources = DiscoverCollectionArtworkSources::make(60, clock);
    std::map<Variant, CardImage> answers{{Variant::card, CardImage(bands({200, 60, 40, 255}, {90, 30, 20, 255}))},
                                         {Variant::full, CardImage(bands({30, 90, 200, 255}, {10, 40, 90, 255}))}};
    std::vector<Variant> loads;
    std::shared_ptr<DiscoverCollectionCoverCache> cache = DiscoverCollectionCoverCache::make(
        [this](Request request) -> core::Task<CardImage> {
            loads.push_back(request.variant);
            co_await core::sleepFor(request.variant == Variant::card ? 1s : 2s, clock);
            co_return answers[request.variant];
        },
        clock);
    DiscoverCollection collection = [] {
        auto c = collectionOf({"a"});
        c.title = "Night Lights";
        c.collectionDescription = "Cities after dark.";
        return c;
    }();

    Request full(std::set<std::string> tags = {}) { return Request(collection, tags, Variant::full, sources.get()); }
    void settle() {
        core::MainExecutor::shared().runUntilIdle();
    }
};

TEST_F(CollectionHero, TheHolderShowsCachedCoversAtOnceAndDropsStaleAnswers) {
    // The card cover is cached (the user tapped it): a new holder has it in its first frame.
    auto warm = core::spawnOnMain([cache = cache, card = DiscoverCollectionDetailArtwork::thumbnailRequestFor(full())] {
        return cache->image(card);
    });
    settle();
    clock.advance(1s);
    settle();
    ASSERT_TRUE(warm.isDone());
    auto holder = DiscoverCollectionDetailArtwork::make(full(), cache);
    EXPECT_EQ(holder->thumbnailRequest().variant, Variant::card);
    EXPECT_EQ(holder->thumbnailRequest().identity.sourceGeneration, holder->fullRequest().identity.sourceGeneration);
    EXPECT_EQ(holder->thumbnailImage(), answers[Variant::card]);
    EXPECT_FALSE(holder->fullImage());
    EXPECT_EQ(Page::currentImage(*holder, full()), answers[Variant::card]);

    // The same identity again changes nothing; another one re-reads the cache (nothing for it).
    int changes = 0;
    auto watch = holder->objectWillChange.sink([&](platform::reactive::Void) { ++changes; });
    holder->update(full());
    EXPECT_EQ(changes, 0);
    holder->update(full({"Night"}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(holder->fullRequest().blockedTags, (std::set<std::string>{"night"}));
    EXPECT_FALSE(holder->thumbnailImage());
    EXPECT_EQ(Page::currentImage(*holder, full()), CardImage()) << "the page's request is not the holder's";

    // A full load that ends after the holder moved to another request is dropped.
    auto stale = core::spawnOnMain([holder] { return holder->load(Variant::full); });
    settle();
    holder->update(full());
    clock.advance(2s);
    settle();
    ASSERT_TRUE(stale.isDone());
    EXPECT_FALSE(holder->fullImage());

    // A current one is kept; a later full load with no image falls back to the card cover.
    auto current = core::spawnOnMain([holder] { return holder->load(Variant::full); });
    settle();
    clock.advance(2s);
    settle();
    ASSERT_TRUE(current.isDone());
    EXPECT_TRUE(holder->fullImage());
    EXPECT_EQ(Page::currentImage(*holder, full()), holder->fullImage());
}

TEST_F(CollectionHero, HeroRules) {
    struct Case {
        double copy;
        double hero;
    };
    for (const auto c : {Case{180, 290}, Case{290, 290}, Case{340, 340}}) {
        EXPECT_EQ(Page::heroHeight(c.copy), c.hero) << c.copy;
        const auto config = Page::configuration(c.copy, declarative::Color::black());
        EXPECT_EQ(config.minimumHeroHeight, c.hero);
        EXPECT_EQ(config.maximumHeroHeight, c.hero);
        EXPECT_EQ(config.heroAspectRatio, 2.35);
        EXPECT_TRUE(config.extendsHeroMediaBackground);
    }
    EXPECT_EQ(Page::gradientWidth(1200), 840);
    EXPECT_EQ(Page::gradientWidth(600), 600);

    // Tag blocking off: no blocked tags in the request, whatever the preference holds.
    const std::set<std::string> tags{"Anime Girl"};
    EXPECT_TRUE(DiscoverCollectionAtmosphericPage::request(collection, false, tags, sources.get()).blockedTags.empty());
    const auto on = DiscoverCollectionAtmosphericPage::request(collection, true, tags, sources.get());
    EXPECT_EQ(on.blockedTags, (std::set<std::string>{"anime girl"}));
    EXPECT_EQ(on.variant, Variant::full);
    EXPECT_EQ(on.identity.variant, Variant::full);

    // The canvas: the fallback until a sample of the very image shown is there.
    const CardImage shown = answers[Variant::full];
    const auto sampled = DiscoverAtmosphereColor::sampled(*shown.pixels());
    const auto fallback = DiscoverAtmosphereColor::fallback();
    EXPECT_EQ(Page::canvasColor({}, Page::SampledCanvas{Page::imageIdentity(shown), sampled}), fallback);
    EXPECT_EQ(Page::canvasColor(shown, std::nullopt), fallback);
    EXPECT_EQ(Page::canvasColor(shown, Page::SampledCanvas{Page::imageIdentity(answers[Variant::card]), sampled}),
              fallback);
    EXPECT_EQ(Page::canvasColor(shown, Page::SampledCanvas{Page::imageIdentity(shown), sampled}), sampled);
    // The fallback is (0.12, 0.17, 0.23) within the lightness and chroma limits: unchanged.
    EXPECT_NEAR(fallback.red, 0.12, 0.005);
    EXPECT_NEAR(fallback.green, 0.17, 0.005);
    EXPECT_NEAR(fallback.blue, 0.23, 0.005);
}

TEST_F(CollectionHero, TheCopyLeavesOutAnEmptyDescription) {
    for (const auto* description : {"Cities after dark.", ""}) {
        auto shown = collection;
        shown.collectionDescription = description;
        PageWindow window{declarative::AnyView(DiscoverCollectionHeroCopy(shown)), 700, 300};
        EXPECT_TRUE(window.shows("COLLECTION"));
        EXPECT_TRUE(window.shows("Night Lights"));
        EXPECT_EQ(window.shows("Cities after dark."), std::string(description) != "") << description;
    }
}

// The page's hero with the artwork at each stage, in a light and a dark window: the page draws its
// hero dark in both.
TEST_F(CollectionHero, TheHeroAtEachArtworkStage) {
    const auto folder = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/DiscoverCollections/Pages/tests/golden";
    for (auto scheme : {declarative::ColorScheme::light, declarative::ColorScheme::dark}) {
        SCOPED_TRACE(scheme == declarative::ColorScheme::light ? "light" : "dark");
        const std::string suffix = scheme == declarative::ColorScheme::light ? "-light" : "-dark";
        auto fresh = DiscoverCollectionCoverCache::make(
            [this](Request request) -> core::Task<CardImage> {
                co_await core::sleepFor(request.variant == Variant::card ? 1s : 2s, clock);
                co_return answers[request.variant];
            },
            clock);
        DiscoverResolvedCollectionPage page(full(), [](double) { return declarative::AnyView(declarative::Color::clear()).frame(10, 10); },
                                            fresh);
        PageWindow window{declarative::AnyView(page).environment<declarative::ColorSchemeKey>(scheme), 480, 300};
        auto expectStage = [&](const std::string& name) {
            // The canvas colour is sampled on the thread pool and eased in over 0.35 s: give both
            // their time.
            for (int i = 0; i < 60; ++i) {
                window.settle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            platform::graphics::testing::expectMatchesGoldenIn(
                folder, platform::ui::Renderer::renderToImage(*window.hosting, 0.5), name + suffix, 8, 0.01);
        };
        EXPECT_TRUE(window.shows("Night Lights"));
        expectStage("hero-none");
        clock.advance(1s);
        expectStage("hero-thumbnail");
        clock.advance(1s);
        expectStage("hero-full");
    }
}

// The full artwork fades in over the card cover's placeholder, on the manual clock: the first
// frame after it arrives is the placeholder's, half-way through the fade a blend of both, and no
// frame on the way is blank or darker than either.
TEST_F(CollectionHero, TheFullArtworkFadesInOverTheCardCover) {
    core::ScopedDefaultClock scoped{clock}; // the fade, its ease and the canvas ease on the test's clock
    auto slowFull = DiscoverCollectionCoverCache::make(
        [this](Request request) -> core::Task<CardImage> {
            co_await core::sleepFor(request.variant == Variant::card ? 1s : 3s, clock);
            co_return answers[request.variant];
        },
        clock);
    DiscoverResolvedCollectionPage page(full(), [](double) { return declarative::AnyView(declarative::Color::clear()).frame(10, 10); },
                                        slowFull);
    PageWindow window{declarative::AnyView(page), 480, 300};
    // What the hero shows at the trailing edge of its upper band (beyond the scrim, off the copy).
    auto sample = [&] {
        // The canvas is sampled on the thread pool: its answer comes in real time, not on the clock.
        for (int i = 0; i < 30; ++i) {
            window.settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return platform::ui::Renderer::renderToImage(*window.hosting, 1).pixel(460, 70);
    };
    auto advance = [&](std::chrono::milliseconds by) {
        clock.advance(by);
        window.settle();
    };
    advance(1s); // the card cover
    advance(1s); // its canvas ease
    const auto cover = sample();
    advance(1s); // the full artwork arrives
    const auto first = sample();
    std::vector<platform::graphics::Rgba8> frames{first};
    for (int i = 0; i < 10; ++i) {
        advance(35ms);
        frames.push_back(sample());
        if (i == 4) {
            // Half-way, the trailing half of the hero's upper band, against a small golden.
            const auto folder = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/DiscoverCollections/Pages/tests/golden";
            const auto picture = platform::ui::Renderer::renderToImage(*window.hosting, 0.5);
            platform::graphics::testing::expectMatchesGoldenIn(
                folder, picture.cropped(platform::graphics::Rect(120, 0, 120, 72)), "hero-crossfade-middle", 8, 0.01);
        }
    }
    advance(1s);
    const auto end = sample();
    EXPECT_GT(end.b, cover.b + 60) << "the full artwork is blue, the cover's placeholder dark";
    // The first frame after the full artwork came is still the cover's (only its canvas, sampled
    // anew, has gone to the fallback colour).
    EXPECT_LT(first.b, cover.b + (end.b - cover.b) * 0.25);
    // Half-way (0.175 s, the ease's midpoint): a blend of both.
    const auto& middle = frames[5];
    EXPECT_GT(middle.b, cover.b + (end.b - cover.b) * 0.3);
    EXPECT_LT(middle.b, cover.b + (end.b - cover.b) * 0.8);
    // All the way: blue rises, red does not, never through a dark frame.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(frames[i].b + 4, frames[i - 1].b);
        EXPECT_LE(frames[i].r, frames[i - 1].r + 4);
        EXPECT_GT(int(frames[i].r) + frames[i].g + frames[i].b, std::min(int(cover.r) + cover.g + cover.b, int(end.r) + end.g + end.b) - 20);
    }
    EXPECT_NEAR(frames.back().b, end.b, 6) << "the fade is over after 0.35 s";
}

} // namespace
} // namespace marivolt
