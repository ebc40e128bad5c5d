// The scroll-driven title bar in a real offscreen window on the manual clock: transparency from
// whether the watched scroll views rest at their top (inset included), forced transparency, two
// scroll views combined, an inactive destination leaving the window as it was, clicks passing the
// controller, and the window's flag written once per change.

#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"
#include "MarivoltUI/tests/NavigationScrollViewFixture.hpp"

#include <vector>

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;

namespace {

// A watched scroll view over 1000 points of content, `width` wide.
AnyView watchedScroll(double width = 300, bool enabled = true) {
    AnyView scroll = declarative::ScrollView(AnyView(Color::white()).frame(width, 1000));
    return titlebarScrollTop(std::move(scroll), enabled).frame(width, 200);
}

declarative::EnvironmentValues topInset(double inset) {
    declarative::EnvironmentValues environment;
    environment.set<declarative::SafeAreaInsetsKey>(declarative::EdgeInsets{inset, 0, 0, 0});
    return environment;
}

} // namespace

TEST(ScrollDrivenTitlebar, TransparentWhileTheOffsetAndTheTopInsetStayWithinHalfAPoint) {
    struct Case {
        double inset;
        double scrolled;
        bool transparent;
    };
    const std::vector<Case> cases{{0, 0, true},    {0, 0.5, true},   {0, 0.6, false}, {52, 0, true},
                                  {52, 0.5, true}, {52, 0.6, false}, {52, 300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "inset " << c.inset << ", scrolled " << c.scrolled);
        ShownWindow shown(scrollDrivenTitlebar(watchedScroll(), true, false), {300, 200}, topInset(c.inset));
        EXPECT_TRUE(shown.window->titlebarAppearsTransparent()) << "at its top before scrolling";
        if (c.scrolled > 0)
            shown.scrollBy(c.scrolled);
        EXPECT_EQ(shown.window->titlebarAppearsTransparent(), c.transparent);
    }
}

TEST(ScrollDrivenTitlebar, ForcedTransparencyAndADisabledWatchAndTwoScrollViewsCombined) {
    {
        ShownWindow shown(scrollDrivenTitlebar(watchedScroll(), true, true));
        shown.scrollBy(300);
        EXPECT_TRUE(shown.window->titlebarAppearsTransparent()) << "always transparent";
    }
    {
        ShownWindow shown(scrollDrivenTitlebar(watchedScroll(300, false), true, false));
        EXPECT_FALSE(shown.window->titlebarAppearsTransparent()) << "nothing publishes: opaque";
    }
    {
        AnyView both = declarative::HStack(declarative::VerticalAlignment::center, 0,
                                           {watchedScroll(150), watchedScroll(150)});
        ShownWindow shown(scrollDrivenTitlebar(both, true, false));
        shown.scrollBy(200, 50); // the left one
        EXPECT_TRUE(shown.window->titlebarAppearsTransparent()) << "the right one still rests at its top";
        shown.scrollBy(200, 250);
        EXPECT_FALSE(shown.window->titlebarAppearsTransparent()) << "neither is at its top";
    }
}

TEST(ScrollDrivenTitlebar, AnInactiveDestinationLeavesTheWindowAsTheActiveOneSetIt) {
    ShownWindow shown(scrollDrivenTitlebar(watchedScroll(), true, false));
    ASSERT_TRUE(shown.window->titlebarAppearsTransparent());
    // Another destination, not active, that would be opaque.
    shown.hosting->setRootView(
        declarative::VStack({scrollDrivenTitlebar(watchedScroll(300, false), false, false)}));
    shown.update();
    EXPECT_TRUE(shown.window->titlebarAppearsTransparent());
    // Once it becomes active it applies its own value.
    shown.hosting->setRootView(
        declarative::VStack({scrollDrivenTitlebar(watchedScroll(300, false), true, false)}));
    shown.update();
    EXPECT_FALSE(shown.window->titlebarAppearsTransparent());
}

TEST(ScrollDrivenTitlebar, TheWindowFlagIsWrittenOncePerChange) {
    ShownWindow shown(scrollDrivenTitlebar(watchedScroll(), true, false));
    const auto before = TitlebarView::windowWrites();
    for (int i = 0; i < 6; ++i)
        shown.scrollBy(40); // opaque at the first notch only
    EXPECT_EQ(TitlebarView::windowWrites(), before + 1);
    for (int i = 0; i < 6; ++i)
        shown.scrollBy(-40);
    EXPECT_TRUE(shown.window->titlebarAppearsTransparent());
    EXPECT_EQ(TitlebarView::windowWrites(), before + 2);
}

TEST(ScrollDrivenTitlebar, ClicksPassTheControllerToTheViewsBeneath) {
    auto taps = std::make_shared<int>(0);
    AnyView beneath = declarative::onTapGesture(AnyView(Color::gray()).frame(300, 200), [taps] { ++*taps; });
    // The controller's own view laid over the whole window, above what takes the click.
    AnyView controller = AnyView(ScrollDrivenTitlebarView(false, true)).frame(300, 200);
    ShownWindow shown(declarative::ZStack({beneath, controller}));
    for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
        platform::ui::Event e;
        e.type = type;
        e.locationInWindow = {150, 100};
        e.clickCount = 1;
        shown.window->sendEvent(e);
    }
    shown.update();
    EXPECT_EQ(*taps, 1);
}

TEST(ScrollDrivenTitlebar, AWindowWithItsOwnTitleBarFollowsTheScrolling) {
    ShownWindow shown(scrollDrivenTitlebar(watchedScroll(), true, false), {300, 200}, topInset(28),
                      platform::ui::StyleMask::titled | platform::ui::StyleMask::fullSizeContentView);
    ASSERT_TRUE(shown.window->drawsOwnTitlebar());
    EXPECT_TRUE(shown.window->titlebarAppearsTransparent());
    shown.scrollBy(120, 150, 120);
    EXPECT_FALSE(shown.window->titlebarAppearsTransparent());
}
