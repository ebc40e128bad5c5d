// The atmospheric hero background: its rules as tables (paging, tint, fill sizes, masks, the
// boundary band), its pictures against small golden PNGs (no items, one item, the page clamped,
// only the next artwork when the current has none, the masks covering and hiding, a one-sided
// band, the extension only from system 26), and its blurs counted: a scroll step blurs nothing, a
// page step into a new artwork blurs it once.

#include "MarivoltUI/Hero/AtmosphericBlurCache.hpp"
#include "MarivoltUI/Hero/AtmosphericBlurredImageContent.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroMarivolt.hpp"
#include "MarivoltUI/tests/HeroFixtures.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"

#include <chrono>
#include <cmath>
#include <thread>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using platform::graphics::Image;
using platform::graphics::Rgba8;
using platform::graphics::Size;

TEST(AtmosphericHeroPaging, ClampsThePageAndSharesTheFade) {
    struct Case {
        std::size_t count;
        double page;
        AtmosphericHeroPaging expected;
    };
    const Case cases[] = {
        {0, 1.5, {0, std::nullopt, std::nullopt, 0}},
        {1, 0.6, {0, 0, std::nullopt, 0}},
        {1, -3, {0, 0, std::nullopt, 0}},
        {5, 2.25, {2.25, 2, 3, 0.25}},
        {5, -0.7, {0, 0, 1, 0}},
        {5, 9, {4, 4, std::nullopt, 0}},
        {5, NAN, {0, 0, 1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtmosphericHeroPaging::at(c.count, c.page), c.expected) << c.count << " at " << c.page;
    EXPECT_FALSE(AtmosphericHeroPaging::at(5, 2.0005).wantsNextImage());
    EXPECT_TRUE(AtmosphericHeroPaging::at(5, 2.002).wantsNextImage());
    EXPECT_FALSE(AtmosphericHeroPaging::at(5, 4).wantsNextImage());
}

TEST(AtmosphericHeroRules, TintFillsAndMasks) {
    const auto c = heroConfiguration(); // tint 0.3, boost 0.4, extension 120, fade 60, continuation 40
    EXPECT_DOUBLE_EQ(atmosphericScrollTint(c, 0, 400), 0.3);
    EXPECT_DOUBLE_EQ(atmosphericScrollTint(c, 260, 400), 0.5);
    EXPECT_DOUBLE_EQ(atmosphericScrollTint(c, 9000, 400), 0.7);
    auto strong = c;
    strong.transitionMaterialTintOpacity = 0.9;
    EXPECT_DOUBLE_EQ(atmosphericScrollTint(strong, 520, 400), 1);

    struct Fill {
        Size image, container;
        double minimum;
        Size expected;
    };
    const Fill fills[] = {
        {{16, 9}, {1600, 400}, 500, {1600, 900}}, // as wide as the container, taller than the minimum
        {{4, 3}, {300, 600}, 200, {800, 600}},    // portrait container: as tall as it
        {{2, 1}, {300, 100}, 400, {800, 400}},    // the minimum height rules
        {{10, 0}, {300, 100}, 250, {300, 300}},   // no height: a square of the largest length
        {{10, 0}, {120, 500}, 40, {500, 500}},
    };
    for (const auto& f : fills)
        EXPECT_EQ(atmosphericImageFillSize(f.image, f.container, f.minimum), f.expected)
            << f.image.width << "x" << f.image.height;
    EXPECT_EQ(atmosphericPlaceholderFillSize({2, 1}, {100, 100}), (Size{200, 100}));
    EXPECT_EQ(atmosphericPlaceholderFillSize({10, 0}, {100, 50}), (Size{100, 100}));

    using Kind = AtmosphericLayerMask::Kind;
    // Layer 600 high, hero 400, nothing under the title bar: the edge at 400 - s + m.
    EXPECT_EQ(atmosphericBoundaryFadeMask(c, 0, 600, 0, 400, 0),
              (AtmosphericLayerMask{Kind::ramp, 340 / 600.0, 440 / 600.0}));
    EXPECT_EQ(atmosphericBoundaryFadeMask(c, 0, 600, 0, 400, 400),
              (AtmosphericLayerMask{Kind::ramp, 0, 40 / 600.0}));
    EXPECT_EQ(atmosphericBoundaryFadeMask(c, -440, 600, 0, 400, 0).kind, Kind::shown); // end at 0
    EXPECT_EQ(atmosphericBoundaryFadeMask(c, 260, 600, 0, 400, 0).kind, Kind::hidden); // start at 600
    EXPECT_EQ(atmosphericBoundaryFadeMask(c, 259, 600, 0, 400, 0).kind, Kind::ramp);
    EXPECT_EQ(atmosphericBoundaryFadeMask(c, 0, 1, 0, 0.5, 0), (AtmosphericLayerMask{Kind::ramp, 0, 1}));

    EXPECT_FALSE(atmosphericBoundaryBandStops(600, 400, 400, 0));
    EXPECT_FALSE(atmosphericBoundaryBandStops(600, 600, 620, 640));
    EXPECT_EQ(atmosphericBoundaryBandStops(600, 300, 300, 360), (AtmosphericBandStops{0.5, 0.5, 0.6}));
}

namespace {

constexpr Size kSize{120, 100};
constexpr double kHero = 50;

// The pictures' configuration: a small hero, a quick fade, a light blur.
AtmosphericHeroScrollConfiguration pictureConfiguration() {
    auto c = heroConfiguration();
    c.atmosphericImageBlurRadius = 8;
    c.transitionMaterialFadeHeight = 20;
    c.transitionMaterialContinuationHeight = 10;
    c.atmosphericMinimumExtraHeight = 20;
    c.heroMediaBottomFadeHeight = 0;
    return c;
}

const std::shared_ptr<const Image>& warm() {
    static const auto image = heroPicture(32, 18, [](int x, int) {
        return x < 16 ? Rgba8{230, 80, 30, 255} : Rgba8{250, 200, 40, 255};
    });
    return image;
}

const std::shared_ptr<const Image>& cool() {
    static const auto image = heroPicture(32, 18, [](int, int y) {
        return y < 9 ? Rgba8{30, 200, 120, 255} : Rgba8{40, 90, 240, 255};
    });
    return image;
}

struct Drawn {
    std::vector<int> asked; // the items whose artwork was asked for, in order
};

AnyView background(std::vector<int> items, double page, double scroll,
                   const AtmosphericHeroScrollConfiguration& c,
                   std::function<std::shared_ptr<const Image>(int)> artwork,
                   std::shared_ptr<Drawn> drawn = std::make_shared<Drawn>()) {
    std::vector<HeroItem> heroItems;
    for (int id : items)
        heroItems.push_back({id});
    return AnyView(AtmosphericHeroMarivolt<HeroItem>(
        heroItems, page, scroll, kHero, c,
        [artwork, drawn](const HeroItem& item) {
            drawn->asked.push_back(item.id);
            return artwork(item.id);
        },
        [] { return AnyView(Color::sRGB(0.9, 0.9, 0.9)).frame(std::nullopt, kHero); }));
}

std::shared_ptr<const Image> byItem(int id) {
    return id == 1 ? warm() : cool();
}

// Lets every blur started land on the main executor.
void waitForBlurs() {
    for (int i = 0; i < 2000 && AtmosphericBlurCache::blursInFlight() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    platform::core::MainExecutor::shared().runUntilIdle();
}

// Draws, lets the blurs the drawing asked for land, and draws again.
Image settled(platform::declarative::HostingView& view) {
    platform::ui::Renderer::renderToImage(view, kScale);
    waitForBlurs();
    view.updateNow();
    return platform::ui::Renderer::renderToImage(view, kScale);
}

Image drawn(AnyView root, Size size = kSize) {
    auto view = host(std::move(root), size);
    return settled(*view);
}

int largestDifference(const Image& a, const Image& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                                std::abs(p.a - q.a)});
        }
    return largest;
}

} // namespace

TEST(AtmosphericHeroBackground, WithoutItemsDrawsNoMediaAndAsksForNoArtwork) {
    auto asked = std::make_shared<Drawn>();
    const auto picture = drawn(background({}, 0, 0, pictureConfiguration(), byItem, asked));
    EXPECT_TRUE(asked->asked.empty());
    expectMatchesGolden(picture, "hero-atmosphere-none");
}

TEST(AtmosphericHeroBackground, OneItemShowsItsArtworkAtEveryPage) {
    const auto c = pictureConfiguration();
    auto asked = std::make_shared<Drawn>();
    const auto resting = drawn(background({1}, 0, 0, c, byItem, asked));
    EXPECT_EQ(asked->asked, std::vector<int>{1});
    expectMatchesGolden(resting, "hero-atmosphere-one");
    for (double page : {0.6, -0.7, 3.0}) {
        auto again = std::make_shared<Drawn>();
        EXPECT_EQ(largestDifference(drawn(background({1}, page, 0, c, byItem, again)), resting), 0) << page;
        EXPECT_EQ(again->asked, std::vector<int>{1}) << page;
    }
}

TEST(AtmosphericHeroBackground, PagesOutsideTheItemsAreClamped) {
    const auto c = pictureConfiguration();
    const auto first = drawn(background({1, 2, 3}, 0, 0, c, byItem));
    const auto last = drawn(background({1, 2, 3}, 2, 0, c, byItem));
    EXPECT_GT(largestDifference(first, last), 40); // warm and cool artwork
    EXPECT_EQ(largestDifference(drawn(background({1, 2, 3}, -0.7, 0, c, byItem)), first), 0);
    EXPECT_EQ(largestDifference(drawn(background({1, 2, 3}, 5, 0, c, byItem)), last), 0);
}

TEST(AtmosphericHeroBackground, WithoutTheCurrentArtworkOnlyTheNextShowsAtHalf) {
    auto asked = std::make_shared<Drawn>();
    const auto picture = drawn(background(
        {1, 2}, 0.5, 0, pictureConfiguration(), [](int id) { return id == 2 ? cool() : nullptr; }, asked));
    EXPECT_EQ(asked->asked, (std::vector<int>{1, 2}));
    expectMatchesGolden(picture, "hero-atmosphere-next-only");
}

TEST(AtmosphericHeroBackground, MasksThatCoverTheWindowOrHideTheLayers) {
    auto c = pictureConfiguration();
    auto plain = c; // the background colour and the hero media alone
    plain.transitionMaterialOpacity = 0;
    const auto none = drawn(background({1}, 0, 0, plain, [](int) { return nullptr; }));
    // The fade's end above the top: the artwork and its material over the whole window, the hero
    // media (light grey) under them.
    c.atmosphericImageMaskVerticalOffset = c.transitionMaterialVerticalOffset = -200;
    const auto covering = drawn(background({1}, 0, 0, c, byItem));
    expectMatchesGolden(covering, "hero-atmosphere-mask-covering");
    // The fade's start below the bottom: neither layer shows, as if there were no atmosphere.
    c.atmosphericImageMaskVerticalOffset = c.transitionMaterialVerticalOffset = 200;
    EXPECT_LE(largestDifference(drawn(background({1}, 0, 0, c, byItem)), none), 2);
}

TEST(AtmosphericHeroBackground, TheBoundaryBandOnOneSideOnly) {
    auto c = pictureConfiguration();
    c.boundaryMaterialTintOpacity = 0.6;
    const auto without = drawn(background({1}, 0, 0, c, byItem));
    c.boundaryMaterialFadeAboveHeight = -5; // counts as 0
    c.boundaryMaterialFadeBelowHeight = 0;
    EXPECT_EQ(largestDifference(drawn(background({1}, 0, 0, c, byItem)), without), 0);
    c.boundaryMaterialFadeBelowHeight = 24;
    const auto band = drawn(background({1}, 0, 0, c, byItem));
    expectMatchesGolden(band, "hero-atmosphere-band-below");
    // Abrupt at the hero's edge: the rows just above it are as without the band, those just
    // below it darkened.
    auto level = [](const Image& image, double y) {
        const auto p = image.pixel(int(60 * kScale), int(y * kScale));
        return p.r + p.g + p.b;
    };
    EXPECT_EQ(level(band, kHero - 2), level(without, kHero - 2));
    EXPECT_LT(level(band, kHero + 2), level(without, kHero + 2) - 30);
}

// The band's material and its mask move with the hero's edge as the page scrolls and keep their
// size and stops: the mask is drawn once and kept, not drawn again at every step, and the band
// still darkens the rows below the edge wherever it is. (The artwork's and the tint's masks are
// moved out of the way, shown whole, so the band's is the only mask drawn.)
TEST(AtmosphericHeroBackground, TheBoundaryBandsMaskIsDrawnOnceWhileTheBandMoves) {
    auto c = pictureConfiguration();
    c.boundaryMaterialFadeAboveHeight = 6;
    c.boundaryMaterialFadeBelowHeight = 14;
    c.boundaryMaterialTintOpacity = 0.6;
    c.atmosphericImageMaskVerticalOffset = c.transitionMaterialVerticalOffset = -1000;
    static constexpr double hero = 150;
    const Size size{120, 400};
    auto page = [&](double scroll) {
        return AnyView(AtmosphericHeroMarivolt<HeroItem>(
            {HeroItem{1}}, 0, scroll, hero, c, [](const HeroItem& item) { return byItem(item.id); },
            [] { return AnyView(Color::sRGB(0.9, 0.9, 0.9)).frame(std::nullopt, hero); }));
    };
    auto view = host(page(0), size);
    settled(*view);
    auto level = [](const Image& image, double y) {
        const auto p = image.pixel(int(60 * kScale), int(y * kScale));
        return p.r + p.g + p.b;
    };
    for (double scroll : {3.3, 7.1, 12.9, 20.45, 31.7}) {
        SCOPED_TRACE(scroll);
        view->setRootView(page(scroll));
        view->updateNow();
        const auto before = platform::ui::detail::rendererCounters().masksDrawn;
        const auto image = platform::ui::Renderer::renderToImage(*view, kScale);
        EXPECT_EQ(platform::ui::detail::rendererCounters().masksDrawn, before) << "the band's mask was drawn again";
        // Below the edge the band darkens the artwork; well below the band it does not.
        const double edge = hero - scroll;
        EXPECT_LT(level(image, edge + 4), level(image, edge + 60) - 30);
    }
}

TEST(AtmosphericHeroBackground, TheSidesAreExtendedOnlyFromSystem26) {
    using platform::system::OperatingSystemVersion;
    // The background 80 points wide in the middle of a 120-point row, with 20-point side insets.
    auto framed = [] {
        declarative::EnvironmentValues insets;
        return AnyView(declarative::ZStack(
                           {AnyView(Color::clear()),
                            background({1}, 0, 0, pictureConfiguration(), byItem).frame(80, 100)}))
            .transformEnvironment<declarative::SafeAreaInsetsKey>(
                [](declarative::EdgeInsets& e) { e.leading = e.trailing = 20; });
    };
    auto sideAlpha = [](const Image& image) { return image.pixel(int(10 * kScale), int(80 * kScale)).a; };
    {
        OperatingSystemVersion::ScopedOverride at15(OperatingSystemVersion{15, 0, 0});
        EXPECT_EQ(sideAlpha(drawn(framed())), 0);
    }
    OperatingSystemVersion::ScopedOverride at26(OperatingSystemVersion{26, 0, 0});
    EXPECT_GT(sideAlpha(drawn(framed())), 100);
}

TEST(AtmosphericHeroBackground, AScrollStepBlursNothingAndAPageStepBlursTheNewArtworkOnce) {
    const auto c = pictureConfiguration();
    auto view = host(background({1, 2, 3}, 0, 0, c, byItem), kSize);
    settled(*view);
    const auto before = AtmosphericBlurCache::blursStarted();
    for (double scroll : {6.0, 12.0, 30.0, 49.0}) {
        view->setRootView(background({1, 2, 3}, 0, scroll, c, byItem));
        view->updateNow();
        settled(*view);
    }
    EXPECT_EQ(AtmosphericBlurCache::blursStarted(), before);
    // Half way to the second item: its artwork is blurred once, however far the page moves on.
    for (double page : {0.5, 0.7, 0.9, 1.0}) {
        view->setRootView(background({1, 2, 3}, page, 49, c, byItem));
        view->updateNow();
        settled(*view);
    }
    EXPECT_EQ(AtmosphericBlurCache::blursStarted(), before + 1);
}

// While the artwork is blurred anew (a new blur radius here), the last picture stays on screen
// instead of the artwork vanishing until the blur lands.
TEST(AtmosphericHeroBackground, TheLastPictureStandsInWhileTheArtworkIsBlurredAnew) {
    auto c = pictureConfiguration();
    auto view = host(background({1}, 0, 0, c, byItem), kSize);
    const Image before = settled(*view);
    const Image without = drawn(background({1}, 0, 0, c, [](int) { return std::shared_ptr<const Image>(); }));
    auto meanDifference = [](const Image& a, const Image& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const auto p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            }
        return sum / (3.0 * a.width() * a.height());
    };
    ASSERT_GT(meanDifference(before, without), 2.0) << "the artwork shows";
    c.atmosphericImageBlurRadius += 2;
    view->setRootView(background({1}, 0, 0, c, byItem));
    view->updateNow();
    // The new blur lands only through the main executor, so it cannot have landed yet.
    const Image during = platform::ui::Renderer::renderToImage(*view, kScale);
    ASSERT_GT(AtmosphericBlurCache::blursInFlight(), 0u);
    EXPECT_LT(meanDifference(during, before), meanDifference(without, before) / 3);
    waitForBlurs();
}

// A reveal moves the artwork's offset on every frame: the picture blurred at offset 0 is drawn
// moved, so no offset blurs anything again, and each row shows where the offset puts it.
TEST(AtmosphericHeroBackground, AMovingOffsetBlursNothingAndMovesThePicture) {
    auto cache = AtmosphericBlurCache::make();
    auto content = [&](double offset) {
        return AnyView(AtmosphericBlurredImageContent(cool(), offset, 8, 1.2, cache)).frame(60, 80);
    };
    auto view = host(content(0), Size{60, 80});
    const Image resting = settled(*view);
    const auto before = AtmosphericBlurCache::blursStarted();
    Image moved;
    for (double offset : {-1.0, -2.5, -4.0, -6.0}) {
        view->setRootView(content(offset));
        view->updateNow();
        moved = platform::ui::Renderer::renderToImage(*view, kScale);
        EXPECT_EQ(AtmosphericBlurCache::blursInFlight(), 0u) << offset;
    }
    EXPECT_EQ(AtmosphericBlurCache::blursStarted(), before);
    const int shift = int(std::lround(6 * kScale));
    int largest = 0;
    for (int y = 0; y + shift < moved.height(); ++y)
        for (int x = 0; x < moved.width(); ++x) {
            const auto p = resting.pixel(x, y + shift), q = moved.pixel(x, y);
            largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                                std::abs(p.a - q.a)});
        }
    EXPECT_LE(largest, 1);
    // Below the moved picture's bottom edge nothing is drawn.
    EXPECT_EQ(moved.pixel(moved.width() / 2, moved.height() - 1).a, 0);
}

// A reveal moves the whole background's artwork by its vertical offset at every step: the view
// is placed there and keeps its drawing (its raster stays), and rows of the picture below the
// container's bottom, which the offset brings up, show there as before.
TEST(AtmosphericHeroBackground, TheArtworksOffsetPlacesItsViewAndKeepsItsDrawing) {
    auto c = pictureConfiguration();
    c.atmosphericMinimumExtraHeight = 250; // the picture 300 points tall in a 100-point container
    c.atmosphericImageMaskVerticalOffset = c.transitionMaterialVerticalOffset = -1000; // all shown
    c.transitionMaterialOpacity = 0;
    const auto split = heroPicture(32, 32, [](int, int y) {
        return y < 16 ? Rgba8{230, 80, 30, 255} : Rgba8{40, 90, 240, 255};
    });
    auto page = [&](double offset) {
        auto moved = c;
        moved.atmosphericImageVerticalOffset = offset;
        return background({1}, 0, 0, moved, [split](int) { return split; });
    };
    auto view = host(page(0), kSize);
    settled(*view);
    auto* artwork = firstViewOf<AtmosphericBlurredImageNSView>(*view);
    ASSERT_NE(artwork, nullptr);
    const auto version = artwork->layer()->drawingVersion();
    const double top = artwork->convertPointToWindow({0, 0}).y;
    for (double offset : {-3.5, -20.0, -150.0}) {
        SCOPED_TRACE(offset);
        view->setRootView(page(offset));
        view->updateNow();
        const Image image = platform::ui::Renderer::renderToImage(*view, kScale);
        EXPECT_EQ(artwork->layer()->drawingVersion(), version) << "the artwork was drawn again";
        EXPECT_NEAR(artwork->convertPointToWindow({0, 0}).y - top, offset, 1e-9);
        // The picture's lower (blue) half, 150 points down it, reaches the container's bottom
        // row once it is moved up by 150 points; above that its upper (orange) half shows.
        const auto bottom = image.pixel(image.width() / 2, image.height() - 1);
        if (offset == -150.0)
            EXPECT_GT(bottom.b, bottom.r + 70) << "the rows brought up from below the container";
        else
            EXPECT_GT(bottom.r, bottom.b);
        EXPECT_EQ(bottom.a, 255);
    }
}

TEST(AtmosphericBlurCache, KeepsTheLatestThreePictures) {
    auto cache = AtmosphericBlurCache::make();
    auto ask = [&](const std::shared_ptr<const Image>& image, int width) {
        return cache->picture({image, 8, 1.2, 0, width, 20, 1}, nullptr);
    };
    EXPECT_FALSE(ask(warm(), 40)); // being made
    waitForBlurs();
    EXPECT_TRUE(ask(warm(), 40));
    for (int width : {41, 42, 43}) {
        ask(cool(), width);
        waitForBlurs();
    }
    EXPECT_EQ(cache->size(), AtmosphericBlurCache::capacity);
    EXPECT_EQ(cache->blursMade(), 4u);
    EXPECT_FALSE(ask(warm(), 40)); // the oldest went
    waitForBlurs(); // the blur that ask started must not outlive the test
}
