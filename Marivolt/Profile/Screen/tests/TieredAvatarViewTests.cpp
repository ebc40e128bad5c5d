// The tiered avatar: each tier's ring, counter-ring, glows and sparkles as the view computes
// them, its pictures at fixed instants (goldens in Screen/tests/golden), two avatars in step on
// the manual clock and no jump where the phase wraps after four revolutions.
#include "Marivolt/Profile/Screen/TieredAvatarView.hpp"
#include "Marivolt/Profile/Screen/UserProfileView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/declarative/tests/TestSupport.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace marivolt {
namespace {

namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;

const std::filesystem::path kGolden = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/Profile/Screen/tests/golden";

AnyView onWhite(AnyView content, double side) {
    return AnyView(declarative::ZStack({AnyView(declarative::Color::white()), content})).frame(side, side);
}

// The number of pixels whose channels differ by more than `tolerance`.
int differingPixels(const platform::graphics::Image& a, const platform::graphics::Image& b, int tolerance,
                    int ax = 0, int bx = 0, int width = -1) {
    EXPECT_EQ(a.height(), b.height());
    if (width < 0) {
        EXPECT_EQ(a.width(), b.width());
        width = a.width();
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = a.pixel(ax + x, y);
            const auto q = b.pixel(bx + x, y);
            if (std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance || std::abs(p.b - q.b) > tolerance)
                ++count;
        }
    return count;
}

TEST(TieredAvatarViewTests, EachTiersLayersAndSparkles) {
    struct Case {
        ProfileTier tier;
        double ringWidth, period, shadowOpacity, shadowRadius, sparkleDiameter;
        bool counterRing, glows, pulses;
        int inner, middle, outer;
        double layoutSide; // for size 80
    };
    const Case cases[] = {
        {ProfileTier::bronze, 2.5, 30, 0, 0, 2.0, false, false, false, 0, 2, 0, 87},
        {ProfileTier::silver, 2.5, 24, 0.25, 4, 2.5, true, false, false, 2, 3, 0, 95},
        {ProfileTier::gold, 3.0, 18, 0.5, 6, 3.0, false, true, true, 2, 4, 3, 120},
        {ProfileTier::platinum, 3.0, 14, 0.5, 6, 3.5, true, true, true, 3, 5, 4, 120},
        {ProfileTier::diamond, 3.5, 10, 0.5, 6, 4.0, true, true, true, 4, 6, 5, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(profile_tier::titleKey(c.tier));
        const auto style = TieredAvatarStyle::of(c.tier);
        EXPECT_DOUBLE_EQ(style.ringWidth, c.ringWidth);
        EXPECT_DOUBLE_EQ(style.ringFrame(80), 80 + 2 * c.ringWidth + 2);
        EXPECT_DOUBLE_EQ(style.revolutionSeconds, c.period);
        EXPECT_DOUBLE_EQ(style.shadowOpacity, c.shadowOpacity);
        EXPECT_DOUBLE_EQ(style.shadowRadius, c.shadowRadius);
        EXPECT_EQ(style.hasCounterRing, c.counterRing);
        EXPECT_EQ(style.hasGlows, c.glows);
        EXPECT_DOUBLE_EQ(style.layoutSide(80), c.layoutSide);
        // The pulse: exactly 1 without, 2.5 % at its peak with.
        const double peak = M_PI / 2 / 0.7;
        EXPECT_DOUBLE_EQ(TieredAvatarView::pulse(peak, c.tier), c.pulses ? 1.025 : 1.0);

        const auto sparkles = OrbitalSparklesLayer::sparkles(0, 80, c.tier);
        ASSERT_EQ(int(sparkles.size()), c.inner + c.middle + c.outer);
        // Back to front: inner (on the ring, half size), middle (12 points out), outer (22 out, 0.7).
        for (int i = 0; i < int(sparkles.size()); ++i) {
            const auto& s = sparkles[std::size_t(i)];
            const bool inner = i < c.inner;
            const bool middle = !inner && i < c.inner + c.middle;
            const double radius = inner ? 42 : middle ? 52 : 62;
            const double scale = inner ? 0.5 : middle ? 1.0 : 0.7;
            EXPECT_NEAR(std::hypot(s.x, s.y), radius, 1e-9);
            EXPECT_DOUBLE_EQ(s.diameter, c.sparkleDiameter * scale);
            EXPECT_DOUBLE_EQ(s.blurRadius, 0.4 * s.diameter);
        }
    }
}

TEST(TieredAvatarViewTests, SparkleColoursRepeatAndTwinkleOutOfStep) {
    // Diamond's middle orbit: six sparkles over five colours, the sixth takes the first again.
    const auto colors = profile_tier::gradientColors(ProfileTier::diamond);
    ASSERT_EQ(colors.size(), 5u);
    const auto sparkles = OrbitalSparklesLayer::sparkles(0, 80, ProfileTier::diamond);
    const std::size_t middle = 4; // after the four inner ones
    for (std::size_t i = 0; i < 6; ++i) {
        const auto c = sparkles[middle + i].color;
        EXPECT_DOUBLE_EQ(c.red, colors[i % 5].red) << i;
        EXPECT_DOUBLE_EQ(c.green, colors[i % 5].green) << i;
    }
    // At phase 0 the twinkle is base + 0.2 sin(2π i / n): sparkle 0 at the base opacity.
    EXPECT_NEAR(sparkles[middle].color.alpha, 0.7, 1e-9);
    EXPECT_NEAR(sparkles[middle + 1].color.alpha, 0.7 + 0.2 * std::sin(2 * M_PI / 6), 1e-9);
    // The middle orbit turns with the ring, the outer one the other way at three quarters.
    const auto turned = OrbitalSparklesLayer::sparkles(90, 80, ProfileTier::diamond);
    EXPECT_NEAR(turned[middle].x, 0, 1e-9);
    EXPECT_NEAR(turned[middle].y, 52, 1e-9);
    const std::size_t outer = 4 + 6;
    EXPECT_NEAR(std::atan2(turned[outer].y, turned[outer].x), -0.75 * M_PI / 2, 1e-9);
}

TEST(TieredAvatarViewTests, PhaseWrapsAfterFourRevolutionsWithoutAJump) {
    for (auto tier : profile_tier::allCases) {
        SCOPED_TRACE(profile_tier::titleKey(tier));
        const double period = TieredAvatarStyle::of(tier).revolutionSeconds;
        const double wrap = 4 * period * 200000; // a real date's size, on a wrap
        EXPECT_NEAR(TieredAvatarView::phase(wrap + period / 4, tier), 90, 1e-6);
        EXPECT_GT(TieredAvatarView::phase(wrap - 1e-3, tier), 1439.9);
        EXPECT_NEAR(TieredAvatarView::phase(wrap + 1e-3, tier), 0, 0.1);
        // Every sparkle sits where it sat a frame earlier, give or take the frame's motion.
        const auto before = OrbitalSparklesLayer::sparkles(TieredAvatarView::phase(wrap - 1e-3, tier), 80, tier);
        const auto after = OrbitalSparklesLayer::sparkles(TieredAvatarView::phase(wrap + 1e-3, tier), 80, tier);
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_NEAR(before[i].x, after[i].x, 0.2) << i;
            EXPECT_NEAR(before[i].y, after[i].y, 0.2) << i;
            EXPECT_NEAR(before[i].color.alpha, after[i].color.alpha, 0.01) << i;
        }
    }
    // The pictures just before and just after the wrap are the same picture.
    const double t = 4 * 10 * 200000;
    const auto before = declarative::test::render(
        onWhite(TieredAvatarView::face(std::nullopt, ProfileTier::diamond, 80, t - 0.001), 140), {140, 140});
    const auto after = declarative::test::render(
        onWhite(TieredAvatarView::face(std::nullopt, ProfileTier::diamond, 80, t + 0.001), 140), {140, 140});
    EXPECT_LE(differingPixels(before, after, 12), before.width() * before.height() / 500);
    // While a quarter turn later the ring has visibly moved.
    const auto later = declarative::test::render(
        onWhite(TieredAvatarView::face(std::nullopt, ProfileTier::diamond, 80, t + 2.5), 140), {140, 140});
    EXPECT_GT(differingPixels(before, later, 12), 500);
}

TEST(TieredAvatarViewTests, PicturesAtFixedInstants) {
    struct Case {
        const char* golden;
        ProfileTier tier;
    };
    const Case cases[] = {{"tiered-avatar-bronze", ProfileTier::bronze},
                          {"tiered-avatar-gold", ProfileTier::gold},
                          {"tiered-avatar-diamond", ProfileTier::diamond}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const auto image = declarative::test::render(
            onWhite(TieredAvatarView::face(std::nullopt, c.tier, 40, 3.0e8 + 1.5), 72), {72, 72});
        platform::graphics::testing::expectMatchesGoldenIn(kGolden, image, c.golden, 24, 0.02);
    }
}

TEST(TieredAvatarViewTests, TwoAvatarsOfOneTierTurnInStep) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto pair = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 0,
                                            {onWhite(AnyView(TieredAvatarView(std::nullopt, ProfileTier::platinum, 80)), 140),
                                             onWhite(AnyView(TieredAvatarView(std::nullopt, ProfileTier::platinum, 80)), 140)}));
    auto view = declarative::test::host(pair, {280, 140});
    view->graph().setInWindow(true);
    auto frame = [&] {
        view->updateNow();
        return platform::ui::Renderer::renderToImage(*view, declarative::test::kScale);
    };
    const auto first = frame();
    const int half = first.width() / 2;
    EXPECT_LE(differingPixels(first, first, 4, 0, half, half), half * first.height() / 500);
    clock.advance(std::chrono::milliseconds(1700));
    const auto second = frame();
    EXPECT_LE(differingPixels(second, second, 4, 0, half, half), half * second.height() / 500);
    // And the clock did move them.
    EXPECT_GT(differingPixels(first, second, 12), 200);
}

TEST(TieredAvatarViewTests, PointsPopoversSwitchByClicks) {
    using P = UserProfileView::PointsPopovers;
    enum Click { badge, question };
    struct Step {
        Click click;
        P after;
    };
    // From both closed: the question mark opens the points popover, the badge swaps to the tier
    // popover, the badge again closes it, the question mark reopens its own, and from the tier
    // popover the question mark swaps back.
    const Step steps[] = {{question, {false, true}}, {badge, {true, false}}, {badge, {false, false}},
                          {badge, {true, false}},    {question, {false, true}}, {question, {false, false}}};
    P open;
    for (const auto& step : steps) {
        open = step.click == badge ? UserProfileView::tierBadgeClicked(open)
                                   : UserProfileView::pointsInfoButtonClicked(open);
        EXPECT_EQ(open, step.after);
    }
}

} // namespace
} // namespace marivolt
