// The profile screen's small pictures against committed PNGs (Screen/tests/golden, written anew
// with MARIVOLT_UPDATE_GOLDEN=1): the compact title-bar identity with its ring and badge in the
// tier colours and the stand-in avatar, the header and compact tier badges, and the shimmer at
// the start, middle and end of its cycle on the manual clock.
#include "Marivolt/Profile/Screen/CompactProfileIdentity.hpp"
#include "Marivolt/Profile/Screen/ProfileTierBadge.hpp"
#include "Marivolt/Profile/Screen/ShimmerPlaceholder.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/declarative/tests/TestSupport.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace marivolt {
namespace {

namespace declarative = platform::declarative;
namespace core = platform::core;
using namespace std::chrono_literals;

const std::filesystem::path kGolden = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/Profile/Screen/tests/golden";

// Antialiased edges and text may move by a shade between font builds: a tolerance per channel
// and a small share of pixels. The shimmer's faint block differs from its backdrop by about 10.
void expectGolden(const platform::graphics::Image& image, const std::string& name, int tolerance = 24) {
    platform::graphics::testing::expectMatchesGoldenIn(kGolden, image, name, tolerance, 0.02);
}

declarative::AnyView onWhite(declarative::AnyView content, double width, double height) {
    return declarative::AnyView(declarative::ZStack(
        {declarative::AnyView(declarative::Color::white()),
         content.fixedSize().frame(width, height, declarative::Alignment::leading())}));
}

TEST(ProfileScreenPicturesTests, CompactIdentityPerTier) {
    struct Case {
        const char* golden;
        ProfileTier tier;
        bool loadingStats;
    };
    // Diamond: the ring through the five gradient colours, the badge in the three accent
    // colours. Bronze while the statistics load: avatar and name only.
    const Case cases[] = {{"compact-identity-diamond", ProfileTier::diamond, false},
                          {"compact-identity-bronze-loading", ProfileTier::bronze, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const auto image = declarative::test::render(
            onWhite(declarative::AnyView(CompactProfileIdentity(std::nullopt, "Ada", c.tier, c.loadingStats)), 160,
                    28),
            {160, 28});
        expectGolden(image, c.golden);
    }
}

TEST(ProfileScreenPicturesTests, TierBadgeHeaderAndCompactSizes) {
    for (bool compact : {false, true}) {
        const auto image = declarative::test::render(
            onWhite(declarative::AnyView(ProfileTierBadge(ProfileTier::gold, compact ? ProfileTierBadge::Size::compact : ProfileTierBadge::Size::header)), 110, 28), {110, 28});
        expectGolden(image, compact ? "tier-badge-gold-compact" : "tier-badge-gold-header");
    }
}

// The sweep on the manual clock, over a mid grey so that both the block's tint and the band's
// lightening show: at the start only the band's fading end touches the upper-left
// corner, midway the brightest line crosses the middle, and in the cycle's last frame the band has
// all but left past the lower-right corner.
TEST(ProfileScreenPicturesTests, ShimmerAcrossOneCycle) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto view = declarative::test::host(
        declarative::AnyView(declarative::ZStack(
            {declarative::AnyView(declarative::Color::sRGB(0.5, 0.5, 0.5)),
             declarative::AnyView(ShimmerPlaceholder(120, 36))})),
        {120, 36});
    view->graph().setInWindow(true);
    view->updateNow();
    auto frame = [&] {
        view->updateNow();
        return platform::ui::Renderer::renderToImage(*view, declarative::test::kScale);
    };
    expectGolden(frame(), "shimmer-start", 4);
    clock.advance(900ms);
    expectGolden(frame(), "shimmer-middle", 4);
    clock.advance(1800ms - 900ms - 34ms);
    expectGolden(frame(), "shimmer-end", 4);
    // The next cycle begins at once: past 1.8 s the picture is the start's again.
    clock.advance(34ms + 1ms);
    expectGolden(frame(), "shimmer-start", 4);
}

} // namespace
} // namespace marivolt
