// The navigation item's toolbar view against small golden pictures on the manual clock: the
// title's 8-point inset, the back button, a new title entering from the trailing edge on a push
// and from the leading edge on a pop, an unchanged label running no transition, a depth change
// replacing the text, and a hidden title keeping its place at opacity 0.
#include "PelwarnCore/Navigation/NavigationItem.hpp"
#include "PelwarnCore/tests/ui/Pictures.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <chrono>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
namespace core = platform::core;
namespace dv = platform::declarative;
using platform::graphics::Image;

struct NavigationTitle : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<NavigationItem> item = std::make_shared<NavigationItem>();
    std::shared_ptr<dv::HostingView> view;

    void show() {
        view = test::host(
            dv::ZStack({dv::Color::sRGB(0.92, 0.92, 0.94),
                        dv::AnyView(NavigationItemView(item)).frame(160, 28, dv::Alignment::leading())}),
            {160, 28});
        settle();
        advance(300ms); // the first title has faded in
    }
    void settle() {
        core::MainExecutor::shared().runUntilIdle();
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        view->updateNow();
    }
    void advance(core::Clock::Duration d) {
        clock.advance(d);
        settle();
    }
    Image shot() { return platform::ui::Renderer::renderToImage(*view, test::kScale); }
    // How many pixels differ by more than a little in any channel.
    static int differing(const Image& a, const Image& b) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                auto p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8) {
                    ++count;
                }
            }
        }
        return count;
    }
    // The first column (in points) where a dark (text) pixel shows, -1 for none.
    static double firstTextColumn(const Image& image) {
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixel(x, y).r < 100) {
                    return x / test::kScale;
                }
            }
        }
        return -1;
    }
    void write(std::optional<std::string> title, std::int64_t index, dv::Edge direction, bool back) {
        item->transitionDirection = direction;
        item->title = title;
        item->index = std::optional<std::int64_t>(index);
        item->backAction = back ? NavigationItem::BackAction([] {}) : NavigationItem::BackAction();
    }
};

TEST_F(NavigationTitle, TheIdentityJoinsDepthAndTitle) {
    EXPECT_EQ(NavigationItemView::titleIdentity({"Library", 2}), "title-2-Library");
    EXPECT_EQ(NavigationItemView::titleIdentity({"Library", std::nullopt}), "title-0-Library");
}

TEST_F(NavigationTitle, WithoutBackButtonTheTitleStartsEightPointsIn) {
    write("Library", 0, dv::edgeTrailing, false);
    show();
    auto picture = shot();
    EXPECT_NEAR(firstTextColumn(picture), 8, 1.5);
    test::expectMatchesGolden(picture, "nav-title-root");
}

TEST_F(NavigationTitle, APushBringsTheTitleFromTheTrailingEdgeAndAPopFromTheLeading) {
    write("Library", 0, dv::edgeTrailing, false);
    show();
    const auto rest = shot();

    write("Details", 1, dv::edgeTrailing, true);
    settle();
    advance(100ms);
    auto push = shot();
    test::expectMatchesGolden(push, "nav-title-push-mid");
    advance(250ms);
    auto pushed = shot();
    test::expectMatchesGolden(pushed, "nav-title-back");

    write("Library", 0, dv::edgeLeading, false);
    settle();
    advance(100ms);
    test::expectMatchesGolden(shot(), "nav-title-pop-mid");
    advance(250ms);
    test::expectMatchesGolden(shot(), "nav-title-root");
    EXPECT_NE(push, rest);
}

TEST_F(NavigationTitle, AnUnchangedLabelRunsNoTransitionAndADepthChangeReplacesTheText) {
    write("Library", 0, dv::edgeTrailing, false);
    show();
    const auto rest = shot();
    write("Library", 0, dv::edgeTrailing, false);
    settle();
    advance(50ms);
    EXPECT_EQ(shot(), rest) << "an equal label: nothing moves";

    write("Library", 1, dv::edgeTrailing, false);
    settle();
    advance(50ms);
    EXPECT_NE(shot(), rest) << "a new depth replaces the text with a transition";
    advance(300ms);
    EXPECT_EQ(differing(shot(), rest), 0);
}

TEST_F(NavigationTitle, AHiddenTitleKeepsItsPlaceAtOpacityZero) {
    write("Details", 1, dv::edgeTrailing, true);
    show();
    advance(300ms);
    const auto shown = shot();
    item->isHidden = true;
    settle();
    advance(100ms);
    const auto half = shot();
    EXPECT_NE(half, shown) << "fading over 0.2 s";
    advance(150ms);
    auto hidden = shot();
    test::expectMatchesGolden(hidden, "nav-title-hidden");
    item->isHidden = false;
    settle();
    advance(300ms);
    EXPECT_EQ(shot(), shown) << "back in the same place";
}

} // namespace
} // namespace pelwarn
