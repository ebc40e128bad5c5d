// The atmospheric hero scroll view: its rules as tables (the hero's height, the scroll throttle,
// the page threshold, the engagement and the synchronised page), and the view in an offscreen
// window: the initial item and the visible-items report, the page snapping back after an items
// change, empty and single items, the engagement locking the page, and scrolling that evaluates
// the background and not the page.

#include "MarivoltUI/Hero/AtmosphericHeroScrollView.hpp"
#include "MarivoltUI/tests/HeroFixtures.hpp"
#include "MarivoltUI/tests/NavigationScrollViewFixture.hpp"

#include "Platform/foundation/Process.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::EdgeInsets;

TEST(HeroHeight, FollowsTheFullWidthWithinTheBounds) {
    struct Case {
        const char* what;
        double width, height;
        EdgeInsets insets;
        bool fills;
        double minimum, maximum, aspect;
        double expected;
    };
    const Case cases[] = {
        {"before layout", 0, 700, {}, false, 320, 560, 2.35, 320},
        {"1000 at 2.35", 1000, 700, {}, false, 320, 560, 2.35, 1000 / 2.35},
        {"a leading inset widens it", 1000, 700, {0, 50, 0, 0}, false, 320, 560, 2.35, 1050 / 2.35},
        {"negative insets count as 0", 1000, 700, {0, -50, 0, -20}, false, 320, 560, 2.35, 1000 / 2.35},
        {"narrow: the minimum", 400, 700, {}, false, 320, 560, 2.35, 320},
        {"wide: the maximum", 2000, 700, {}, false, 320, 560, 2.35, 560},
        {"filling 700 with a 28-point inset", 1000, 700, {28, 0, 0, 0}, true, 320, 560, 2.35, 728},
        {"a minimum above the maximum gives the maximum", 1000, 700, {}, false, 600, 400, 2.35, 400},
        {"an aspect ratio of 0 gives the maximum", 1000, 700, {}, false, 320, 560, 0, 560},
    };
    for (const auto& c : cases) {
        auto configuration = heroConfiguration();
        configuration.minimumHeroHeight = c.minimum;
        configuration.maximumHeroHeight = c.maximum;
        configuration.heroAspectRatio = c.aspect;
        configuration.fillsViewportHeight = c.fills;
        const auto geometry = HeroHeightGeometry::of(c.width, c.height, c.insets, configuration);
        EXPECT_NEAR(geometry.heroHeight(), c.expected, 1e-9) << c.what;
    }
    EXPECT_NEAR(HeroHeightGeometry::of(1000, 700, {}, heroConfiguration()).heroHeight(), 425.53, 0.005);
    EXPECT_NEAR(HeroHeightGeometry::of(1000, 700, {0, 50, 0, 0}, heroConfiguration()).heroHeight(), 446.81,
                0.005);
}

TEST(HeroHeight, IsStoredOnlyPastHalfAPoint) {
    const auto geometry = HeroHeightGeometry::of(1000, 700, {}, heroConfiguration()); // 425.53
    EXPECT_FALSE(updatedHeroHeight(geometry.heroHeight() - 0.4, geometry));
    EXPECT_FALSE(updatedHeroHeight(geometry.heroHeight() + 0.5, geometry));
    EXPECT_EQ(updatedHeroHeight(geometry.heroHeight() - 0.6, geometry), geometry.heroHeight());
    EXPECT_EQ(updatedHeroHeight(320, geometry), geometry.heroHeight());
}

TEST(HeroScrollThrottle, PublishesPastTheThresholdAndAlwaysTheEnds) {
    auto configuration = heroConfiguration(); // threshold 0.75, extension 120
    const double hero = 400, limit = hero + 120;
    // Each sequence of reported offsets, from a published 0, and what is published after each.
    struct Case {
        const char* what;
        std::vector<double> reported;
        std::vector<std::optional<double>> published;
    };
    const Case cases[] = {
        {"small steps", {10.0, 10.5, 10.8}, {10.0, std::nullopt, 10.8}},
        {"the return to 0 from 0.5", {0.5, 0.9, 0.5, 0}, {std::nullopt, 0.9, std::nullopt, 0}},
        {"overscroll at the top", {5, -30}, {5, 0}},
        {"far below the hero", {2000, 2100, limit - 0.2}, {limit, std::nullopt, std::nullopt}},
        {"just short of the limit, then on it", {limit - 0.5, limit}, {limit - 0.5, limit}},
    };
    for (const auto& c : cases) {
        double published = 0;
        for (std::size_t i = 0; i < c.reported.size(); ++i) {
            const auto next = throttledScrollOffset(c.reported[i], published, hero, configuration);
            EXPECT_EQ(next, c.published[i]) << c.what << ", step " << i;
            if (next)
                published = *next;
        }
    }
    configuration.scrollOffsetUpdateThreshold = 0; // every change passes
    EXPECT_EQ(throttledScrollOffset(10.01, 10, hero, configuration), 10.01);
}

TEST(HeroPageProgress, IsStoredPastItsThresholdUnclamped) {
    EXPECT_FALSE(updatedPageProgress(1.0, 1.005, 0.01));
    EXPECT_EQ(updatedPageProgress(1.0, 1.01, 0.01), 1.01);
    EXPECT_EQ(updatedPageProgress(1.0, 7.5, 0.01), 7.5);
    EXPECT_EQ(updatedPageProgress(0, -0.3, 0.01), -0.3);
}

TEST(HeroPageSynchronisation, SnapsToTheInitialItemOrClamps) {
    EXPECT_EQ(synchronizedHeroPage(2, 0.4, 5), 2);
    EXPECT_EQ(synchronizedHeroPage(std::nullopt, 7.2, 5), 4);
    EXPECT_EQ(synchronizedHeroPage(std::nullopt, -1, 5), 0);
    EXPECT_EQ(synchronizedHeroPage(std::nullopt, 3, 1), 0);
    EXPECT_EQ(synchronizedHeroPage(std::nullopt, 3, 0), 0);
    EXPECT_EQ(synchronizedHeroPage(std::nullopt, NAN, 5), 0);
    using Indices = std::vector<std::size_t>;
    EXPECT_EQ(visibleAtmosphericIndices(0, 0), Indices{});
    EXPECT_EQ(visibleAtmosphericIndices(1, 0.7), Indices{0});
    EXPECT_EQ(visibleAtmosphericIndices(5, 2), (Indices{2, 3}));
    EXPECT_EQ(visibleAtmosphericIndices(5, 2.6), (Indices{2, 3}));
    EXPECT_EQ(visibleAtmosphericIndices(5, 4), Indices{4});
    EXPECT_EQ(visibleAtmosphericIndices(5, 9), Indices{4});
}

TEST(HeroEngagement, OnlyWhilePartOfTheHeroIsOnScreen) {
    EXPECT_TRUE(effectiveHeroEngagement(true, 0, 400));
    EXPECT_TRUE(effectiveHeroEngagement(true, 399.9, 400));
    EXPECT_FALSE(effectiveHeroEngagement(true, 400, 400));
    EXPECT_FALSE(effectiveHeroEngagement(false, 0, 400));
}

namespace {

using Context = AtmosphericHeroScrollContext<HeroItem>;

// What the view told its builders and callbacks.
struct Probe {
    std::vector<std::vector<int>> reports;
    std::optional<Context> context;
    int heroBuilds = 0;
    int mediaBuilds = 0;      // the hero media builder's calls
    int mediaEvaluations = 0; // the body of the view it builds
    int contentBuilds = 0;
    int imageCalls = 0;
    double contentTop = 0; // the content's top edge in the window
};

std::vector<HeroItem> itemsOf(std::initializer_list<int> ids) {
    std::vector<HeroItem> out;
    for (int id : ids)
        out.push_back({id});
    return out;
}

// The hero media: counts its evaluations (it has no equality, so each new description of it
// is evaluated).
struct MediaProbe : declarative::View<MediaProbe> {
    std::shared_ptr<Probe> probe;
    explicit MediaProbe(std::shared_ptr<Probe> p) : probe(std::move(p)) {}
    AnyView body() const {
        ++probe->mediaEvaluations;
        return AnyView(Color::clear());
    }
};

AnyView heroPage(const std::shared_ptr<Probe>& probe, std::vector<HeroItem> items,
                 std::optional<int> initial) {
    return AnyView(AtmosphericHeroScrollView<HeroItem>(
        std::move(items), initial, "Hero", heroConfiguration(), false,
        [probe](const HeroItem&) {
            ++probe->imageCalls;
            return AtmosphericImage{};
        },
        [probe](const std::vector<HeroItem>& visible) {
            std::vector<int> ids;
            for (const auto& item : visible)
                ids.push_back(item.id);
            probe->reports.push_back(ids);
        },
        [probe](const Context& context) {
            ++probe->heroBuilds;
            probe->context = context;
            return AnyView(Color::clear());
        },
        [probe](const Context&) {
            ++probe->mediaBuilds;
            return AnyView(MediaProbe(probe));
        },
        [probe](const Context&) {
            ++probe->contentBuilds;
            return AnyView(declarative::GeometryReader([probe](const declarative::GeometryProxy& proxy) {
                       probe->contentTop = proxy.frame(declarative::CoordinateSpace::global()).origin.y;
                       return AnyView(Color::clear());
                   }))
                .frame(std::nullopt, 2000);
        }));
}

} // namespace

TEST(AtmosphericHeroScrollView, StartsAtTheInitialItemAndSnapsBackAfterAnItemsChange) {
    auto probe = std::make_shared<Probe>();
    ShownWindow shown(heroPage(probe, itemsOf({1, 2, 3, 4, 5}), 3), {1000, 600});
    ASSERT_TRUE(probe->context);
    EXPECT_EQ(probe->context->fractionalPage, 2);
    ASSERT_FALSE(probe->reports.empty());
    EXPECT_EQ(probe->reports.back(), (std::vector<int>{3, 4}));
    // The hero's height follows the window's width: 1000 / 2.35.
    EXPECT_NEAR(probe->context->heroHeight, 1000 / 2.35, 1e-6);

    // The hero pages on; then the items are replaced by ones that still hold item 3, at the front.
    probe->context->updateHeroPageProgress(3.5);
    shown.update();
    EXPECT_EQ(probe->context->fractionalPage, 3.5);
    EXPECT_EQ(probe->reports.back(), (std::vector<int>{4, 5}));
    shown.hosting->setRootView(heroPage(probe, itemsOf({3, 6, 7}), 3));
    shown.update();
    EXPECT_EQ(probe->context->fractionalPage, 0);
    EXPECT_EQ(probe->reports.back(), (std::vector<int>{3, 6}));
}

TEST(AtmosphericHeroScrollView, EmptyAndSingleItems) {
    {
        auto probe = std::make_shared<Probe>();
        ShownWindow shown(heroPage(probe, {}, std::nullopt), {800, 500});
        EXPECT_EQ(probe->heroBuilds, 0); // no hero row
        EXPECT_EQ(probe->imageCalls, 0); // no artwork asked for
        ASSERT_EQ(probe->reports.size(), 1u);
        EXPECT_TRUE(probe->reports[0].empty());
        EXPECT_NEAR(probe->contentTop, 0, 1e-6); // the content starts at the top
    }
    auto probe = std::make_shared<Probe>();
    ShownWindow shown(heroPage(probe, itemsOf({9}), 42), {800, 500}); // an initial item that is not there
    ASSERT_TRUE(probe->context);
    probe->context->updateHeroPageProgress(2.4);
    shown.update();
    EXPECT_EQ(probe->reports.back(), std::vector<int>{9});
    // A synchronisation (the items given anew) clamps the page to the one item.
    shown.hosting->setRootView(heroPage(probe, itemsOf({9}), 9));
    shown.update();
    EXPECT_EQ(probe->context->fractionalPage, 0);
    EXPECT_EQ(probe->reports.back(), std::vector<int>{9});
}

TEST(AtmosphericHeroScrollView, TheHeroLocksThePageOnlyWhileItIsOnScreen) {
    auto probe = std::make_shared<Probe>();
    ShownWindow shown(heroPage(probe, itemsOf({1, 2}), std::nullopt), {1000, 600});
    const double hero = probe->context->heroHeight;
    EXPECT_NEAR(probe->contentTop, hero, 1e-6);

    probe->context->updateHeroScrollEngagement(true);
    shown.update();
    shown.scrollBy(120, 500, 500);
    EXPECT_NEAR(probe->contentTop, hero, 1e-6); // locked: the page holds still
    probe->context->updateHeroScrollEngagement(false);
    shown.update();
    shown.scrollBy(120, 500, 500);
    EXPECT_NEAR(probe->contentTop, hero - 120, 1e-6);

    // Scrolled past the hero: a report of engagement changes nothing and the page still scrolls.
    shown.scrollBy(400, 500, 500);
    EXPECT_NEAR(probe->contentTop, hero - 520, 1e-6);
    probe->context->updateHeroScrollEngagement(true);
    shown.update();
    shown.scrollBy(40, 500, 500);
    EXPECT_NEAR(probe->contentTop, hero - 560, 1e-6);
}

TEST(AtmosphericHeroScrollView, ScrollingEvaluatesTheBackgroundAndNotThePage) {
    auto probe = std::make_shared<Probe>();
    ShownWindow shown(heroPage(probe, itemsOf({1, 2}), std::nullopt), {1000, 600});
    const int heroBuilds = probe->heroBuilds, images = probe->imageCalls;
    const int mediaBuilds = probe->mediaBuilds, mediaEvaluations = probe->mediaEvaluations;
    ASSERT_GT(mediaEvaluations, 0);
    for (int i = 0; i < 6; ++i)
        shown.scrollBy(40, 500, 500);
    EXPECT_EQ(probe->heroBuilds, heroBuilds);
    // The background asked for the current artwork again at each published offset, and kept the
    // hero media it was given: neither built nor evaluated again.
    EXPECT_GE(probe->imageCalls, images + 6);
    EXPECT_EQ(probe->mediaBuilds, mediaBuilds);
    EXPECT_EQ(probe->mediaEvaluations, mediaEvaluations);
    // A new page position is a new context: the media is built and evaluated for it.
    probe->context->updateHeroPageProgress(0.5);
    shown.update();
    EXPECT_GT(probe->mediaBuilds, mediaBuilds);
    EXPECT_GT(probe->mediaEvaluations, mediaEvaluations);
}

namespace {

// The helper's line for a performance mode: "reports R images I scrolled S blurs B".
std::map<std::string, int> tokensRun(const std::string& mode) {
    using platform::foundation::Process;
    auto environment = Process::currentEnvironment();
    environment[MarivoltPerformanceIsolation::modeEnvironmentKey] = mode;
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["HOME"] = std::filesystem::temp_directory_path().string();
    Process::Configuration configuration;
    configuration.executable = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "hero-scroll-tokens";
    configuration.environment = environment;
    const auto result = Process::run(configuration);
    EXPECT_TRUE(result.termination.succeeded()) << result.error;
    std::istringstream words(result.output);
    std::map<std::string, int> out;
    std::string key;
    int value = 0;
    while (words >> key >> value)
        out[key] = value;
    EXPECT_EQ(out.size(), 4u) << result.output;
    return out;
}

} // namespace

TEST(AtmosphericHeroScrollView, PerformanceTokensInProcessesOfTheirOwn) {
    const auto plain = tokensRun("");
    EXPECT_GE(plain.at("reports"), 1);
    EXPECT_GE(plain.at("images"), 1);
    EXPECT_GE(plain.at("scrolled"), 3); // the background followed each notch
    EXPECT_EQ(plain.at("blurs"), 1);

    const auto none = tokensRun("noAtmosphere");
    EXPECT_EQ(none.at("reports"), 0); // no report, no background at all
    EXPECT_EQ(none.at("images"), 0);
    EXPECT_EQ(none.at("scrolled"), 0);
    EXPECT_EQ(none.at("blurs"), 0);

    const auto frozen = tokensRun("freezeAtmosphere");
    EXPECT_GE(frozen.at("reports"), 1);
    EXPECT_EQ(frozen.at("scrolled"), 0); // the offset never reached the background

    const auto flat = tokensRun("flatAtmosphere");
    EXPECT_GE(flat.at("images"), 1); // the artwork is still picked, but nothing is blurred
    EXPECT_EQ(flat.at("blurs"), 0);
}
