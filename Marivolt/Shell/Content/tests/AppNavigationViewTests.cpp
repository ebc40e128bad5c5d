// The navigation view in a real main window: the sidebar column and what follows it, the playback
// bar's place while the editor shows, the shield and the onboarding overlay's inputs, finishing
// onboarding, the detail column's top edge on each system version and the editor's screen.
#include "ShellContentFixture.hpp"

#include "Marivolt/Shell/Content/CardPromotionInteractionShield.hpp"
#include "Marivolt/Shell/Content/EditorView.hpp"
#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/Promotion/CardPromotionInteractionExclusion.hpp"
#include "Platform/declarative/Navigation.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Toolbar.hpp"
#include "Platform/ui/Window.hpp"

#include <cstdio>
#include <memory>

// The initialiser runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of the object and runs its teardown after the last test; the pointer
// itself is not needed.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::test {
namespace {

using namespace std::chrono_literals;
using platform::system::OperatingSystemVersion;

// Drives a real window on a manual clock. Tests fill the slot table first, then call window();
// animations move when a test advances the clock and calls stepAnimations(), and changes to the
// router or managers are checked after update(). The helpers find views by walking the page or by
// probe name, and turn their frames into the numbers the tests compare.
class AppNavigationViewTest : public ShellContentTest {
protected:
    // Call this before window(). Other code counts on the bar's 100 by 40: barLeadingSpacer()
    // reckons with the 100, and the editor test adds 40 to the bar's top to get its bottom edge.
    void fillBarAndSidebar() {
        auto& table = AppNavigationSlots::shared();
        table.hudBar = [this] { return probeView("hud", 100, 40); };
        table.sidebar = [this](std::shared_ptr<Router>, std::shared_ptr<ProfileManager>) {
            return probeFill(probes_, "sidebar");
        };
    }
    // The -1 matches no real inset, so with no aurora the caller's comparison fails as well,
    // without reading from an empty list.
    double auroraInset() {
        auto auroras = viewsOf<AuroraBackgroundView>(page());
        EXPECT_EQ(auroras.size(), 1u);
        return auroras.empty() ? -1 : auroras.front()->leadingInset;
    }
    // The bar row: the leading spacer, the bar (100 wide), the inspector's spacer, centred in the
    // window's width; the bar's leading edge tells the leading spacer's width.
    double barLeadingSpacer() {
        auto hud = probed("hud");
        EXPECT_TRUE(hud);
        const double width = page().frame().size.width;
        const double inspector = router_->inspectorWidth();
        // In a window 980 wide with a spacer of 188 and no inspector, the row is 288 wide and the
        // bar starts at (980 - 288) / 2 + 188 = 534; turned round, 2 * 534 - 980 + 100 = 188. A
        // missing bar has already failed the check above, and the number returned then means
        // nothing.
        const double x = hud ? windowFrame(*hud).origin.x : -1;
        // x = (width - (spacer + 100 + inspector)) / 2 + spacer
        return 2 * x - width + 100 + inspector;
    }
    // Clicks the sidebar toggle, the first control (28 points wide) in the window's title area.
    void clickToggle() { clickControl(0); }
    // The title area's controls, null when there are none.
    platform::ui::View* titlebarControls() {
        // The page holds a marker view, while the controls it placed sit elsewhere in the window,
        // so the walk looks for the marker and asks it for them. More than one marker also gives
        // null, since it would be unclear which controls are meant.
        std::vector<const declarative::detail::NavigationTitlebarControlsView*> found;
        std::function<void(const platform::ui::View&)> walk = [&](const platform::ui::View& v) {
            if (auto* c = dynamic_cast<const declarative::detail::NavigationTitlebarControlsView*>(&v))
                found.push_back(c);
            for (const auto& child : v.subviews())
                walk(*child);
        };
        walk(page());
        return found.size() == 1 ? found.front()->placedControls() : nullptr;
    }
    // Clicks the control at `index` (each 28 points wide, 6 apart).
    void clickControl(int index) {
        std::vector<const declarative::detail::NavigationTitlebarControlsView*> found;
        std::function<void(const platform::ui::View&)> walk = [&](const platform::ui::View& v) {
            if (auto* c = dynamic_cast<const declarative::detail::NavigationTitlebarControlsView*>(&v))
                found.push_back(c);
            for (const auto& child : v.subviews())
                walk(*child);
        };
        walk(page());
        // A fatal assertion leaves this helper but not the test that called it; the test goes on
        // and its own checks then fail too.
        ASSERT_EQ(found.size(), 1u);
        auto* controls = found.front()->placedControls();
        ASSERT_TRUE(controls) << "the controls sit in the window's title area";
        EXPECT_EQ(controls->superview(), window().window()->titlebarView());
        const auto frame = controls->frame();
        // The middle of the control: 14 for index 0, and 14 + 34 = 48 for index 1, which spans 34
        // to 62.
        const double offset = 14 + index * (28 + 6);
        // Two coordinate systems are in use: the hit test gets the point in the controls'
        // superview, so their origin is added, while the events below carry the same point in
        // window coordinates.
        const platform::graphics::Point inBar{frame.origin.x + offset,
                                              frame.origin.y + frame.size.height / 2};
        auto* hit = controls->hitTest(inBar);
        ASSERT_TRUE(hit);
        const auto inWindow = windowFrame(*controls);
        // The view is found once, before the press, and gets both events directly, so press and
        // release reach the same view even if the press changes the layout.
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
            platform::ui::Event event;
            event.type = type;
            event.locationInWindow = {inWindow.origin.x + offset, inWindow.origin.y + frame.size.height / 2};
            event.clickCount = 1;
            if (type == platform::ui::Event::Type::leftMouseDown)
                hit->mouseDown(event);
            else
                hit->mouseUp(event);
        }
        update();
    }
    // Reads the file in another process, so the answer comes from what was written to disk and not
    // from defaults held in memory. The result is Python's spelling: "True", "False", or "None"
    // when the key is absent. It is empty if the command cannot run or the file cannot be read.
    std::string storedShowSidebar() {
        const std::string command =
            "/usr/bin/python3 -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
            "print(repr(d.get('showSidebar')))\" '" +
            defaultsFile_.string() + "'";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            ::pclose(pipe);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
};

TEST_F(AppNavigationViewTest, SidebarWidthsFollowTheToggleAndHidingIsStoredForTheNextStart) {
    fillBarAndSidebar();
    window();
    // A second outlasts the animations here: the clock moves, stepAnimations() brings the values
    // to that time, and update() lays them out. Frames read without these steps could be midway.
    clock_.advance(1s);
    declarative::stepAnimations();
    update();
    EXPECT_DOUBLE_EQ(auroraInset(), 180);
    // The bar's leading spacer is 8 wider than the sidebar of 180 while it shows, and 0 once it is
    // hidden.
    EXPECT_NEAR(barLeadingSpacer(), 188, 0.01);
    EXPECT_DOUBLE_EQ(probes_->frames["sidebar"].size.width, 180);

    clickToggle();
    clock_.advance(1s);
    declarative::stepAnimations();
    update();
    EXPECT_DOUBLE_EQ(auroraInset(), 0);
    EXPECT_NEAR(barLeadingSpacer(), 0, 0.01);
    EXPECT_EQ(storedShowSidebar(), "False") << "read back from the defaults file";

    // The next window starts without the sidebar; showing it again stores true.
    controller_.reset();
    // With the controller gone, window() builds a new one over the same defaults. The inset is
    // checked with no clock step in between, so the window has to start hidden and not slide
    // there.
    window();
    EXPECT_DOUBLE_EQ(auroraInset(), 0);
    clickToggle();
    clock_.advance(1s);
    declarative::stepAnimations();
    update();
    EXPECT_DOUBLE_EQ(auroraInset(), 180);
    EXPECT_EQ(storedShowSidebar(), "True");
}

TEST_F(AppNavigationViewTest, TheBackButtonInTheTitleAreaPopsThePushedScreen) {
    window();
    auto& win = *window().window();
    ASSERT_TRUE(win.toolbar());
    EXPECT_FALSE(win.toolbar()->showsBaselineSeparator()) << "the toolbar's background is hidden";
    auto* controls = titlebarControls();
    ASSERT_TRUE(controls);
    // The width with the toggle alone is the yardstick for the rest of the test: wider means a
    // back button has joined it, and the same width again means it has left.
    const double alone = controls->frame().size.width;
    EXPECT_GT(controls->frame().origin.x, win.windowButtonsFrame().maxX()) << "after the window buttons";

    router_->push(BrowserRoute::settings());
    router_->push(BrowserRoute::playlists());
    update();
    // Asked for again after the update, because a change of route may have put other controls in
    // place of the earlier ones.
    controls = titlebarControls();
    ASSERT_TRUE(controls);
    EXPECT_GT(controls->frame().size.width, alone) << "the back button beside the toggle";
    // Index 0 is the toggle, so index 1 is the back button. The first click takes playlists off
    // the path and leaves settings; the second empties it.
    clickControl(1);
    EXPECT_EQ(router_->browserRoute.get(), std::vector<BrowserRoute>{BrowserRoute::settings()});
    clickControl(1);
    EXPECT_TRUE(router_->browserRoute.get().empty());
    EXPECT_EQ(router_->currentBaseRoute.get(), BrowserRoute::discover()) << "the base route stays";
    EXPECT_NEAR(titlebarControls()->frame().size.width, alone, 0.01) << "no back button at the root";
}

TEST_F(AppNavigationViewTest, TheEditorMovesThePlaybackBarBelowTheWindowAndAnotherRouteBringsItBack) {
    fillBarAndSidebar();
    window();
    const double windowHeight = page().frame().size.height;
    auto hud = probed("hud");
    ASSERT_TRUE(hud);
    // The top plus the height of 40 is the bar's bottom edge, which rests 10 above the window's.
    EXPECT_NEAR(windowFrame(*hud).origin.y + 40, windowHeight - 10, 0.01);
    EXPECT_NEAR(shownOpacity(*hud), 1, 1e-9);

    router_->navigate(BrowserRoute::editor());
    update();
    EXPECT_GT(declarative::runningAnimationCount(), 0u) << "the move animates";
    clock_.advance(100ms); // half the quick ease-in-out
    declarative::stepAnimations();
    // Strict bounds on both sides show that place and opacity are under way together, without
    // tying the test to the exact curve.
    const double midway = windowFrame(*hud).origin.y + 40;
    EXPECT_GT(midway, windowHeight - 10);
    EXPECT_LT(midway, windowHeight + 74);
    const double midOpacity = shownOpacity(*hud);
    EXPECT_GT(midOpacity, 0);
    EXPECT_LT(midOpacity, 1);
    clock_.advance(1s);
    declarative::stepAnimations();
    // With its bottom edge 74 below the window's, the bar's top is 74 - 40 = 34 below it too, so
    // no part of the bar is left in the window.
    EXPECT_NEAR(windowFrame(*hud).origin.y + 40, windowHeight + 74, 0.01) << "a bottom inset of -74";
    EXPECT_NEAR(shownOpacity(*hud), 0, 1e-9);

    router_->navigate(BrowserRoute::library());
    update();
    clock_.advance(1s);
    declarative::stepAnimations();
    EXPECT_NEAR(windowFrame(*hud).origin.y + 40, windowHeight - 10, 0.01);
    EXPECT_NEAR(shownOpacity(*hud), 1, 1e-9);
    // With the inspector counted, the row in a window 980 wide is 188 + 100 + 270 = 558, so the
    // bar starts at 211 + 188 = 399, and 2 * 399 - 980 + 100 + 270 gives 188 again.
    EXPECT_NEAR(barLeadingSpacer(), 188, 0.01) << "the library's inspector spacer of 270 counted";
    // Compares identity, not looks. The pointer held since the start keeps the first view alive,
    // so a rebuilt bar could not turn up at the same address and pass.
    EXPECT_EQ(probed("hud"), hud) << "the bar kept its place in the tree throughout";
}

// The bar's row spans the window's width over the columns' bottom edge: its spacers beside the bar
// hold the place of the sidebar and the inspector but take no clicks, so the sidebar's bottom rows
// (Feedback, Settings) and the inspector's bottom keep theirs, while the bar keeps its own.
TEST_F(AppNavigationViewTest, TheBarsRowLeavesTheSidebarsBottomRowsTheirClicks) {
    // Shared, because the sidebar slot and the buttons' actions keep their own copies and append
    // to the same list that the test reads.
    auto taps = std::make_shared<std::vector<std::string>>();
    auto& table = AppNavigationSlots::shared();
    // The real bar takes the row's width and centres its content.
    table.hudBar = [this] {
        // Without the flexible frame the bar would be just 100 wide and would never reach over the
        // sidebar, which is the overlap this test needs.
        return probeView("hud", 100, 40).frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity});
    };
    table.sidebar = [taps](std::shared_ptr<Router>, std::shared_ptr<ProfileManager>) {
        auto row = [taps](std::string name) {
            AnyView label = AnyView(declarative::Color::gray()).frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity})
                                .frame(std::nullopt, 36.0);
            return AnyView(declarative::Button(std::move(label), [taps, name] { taps->push_back(name); }));
        };
        // The spacer pushes the rows apart. With 60 of padding above, the top row's middle is at
        // 60 + 18 = 78; with 10 below, the bottom row's is 28 above the window's edge, inside the
        // bar's band of 10 to 50 above it.
        return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 0,
                                           {row("top"), AnyView(declarative::Spacer(0.0)), row("bottom")}))
            .padding(declarative::EdgeInsets{60, 0, 10, 0});
    };
    window();
    clock_.advance(1s);
    declarative::stepAnimations();
    update();
    const double height = page().frame().size.height;
    // Goes through the window's own dispatch, unlike clickControl(), because which view the window
    // picks for the point is the very thing under test.
    auto click = [&](platform::graphics::Point at) {
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
            platform::ui::Event event;
            event.type = type;
            event.locationInWindow = at;
            event.clickCount = 1;
            window().window()->sendEvent(event);
        }
        update();
    };
    click({90, 60 + 18}); // below the title bar
    click({90, height - 10 - 18}); // the bottom row's middle, level with the bar
    EXPECT_EQ(*taps, (std::vector<std::string>{"top", "bottom"}));

    auto hud = probed("hud");
    ASSERT_TRUE(hud);
    const auto bar = windowFrame(*hud);
    auto* content = window().window()->contentView().get();
    EXPECT_EQ(content->hitTest({bar.midX(), bar.midY()}), hud.get()) << "the bar keeps its clicks";
}

// The shield and the overlay's isBlocked follow different rules: any of the three states brings
// the shield, while onboarding by itself leaves isBlocked false, since the overlay is then the
// thing on top.
TEST_F(AppNavigationViewTest, TheShieldCoversTheWindowExactlyWhileSomethingBlocksIt) {
    auto lastBlocked = std::make_shared<std::optional<bool>>();
    AppNavigationSlots::shared().onboardingOverlay = [lastBlocked](const OnboardingOverlayInputs& inputs) {
        *lastBlocked = inputs.isBlocked;
        return AnyView(declarative::EmptyView());
    };
    // A library wallpaper entity stands behind the router's field; the form is not drawn here.
    auto entity = std::shared_ptr<Marivolt>(std::make_shared<int>(0), reinterpret_cast<Marivolt*>(0x1));
    struct Case {
        const char* what;
        bool publishing, notice, onboarding;
        bool shield, overlayBlocked;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false, false},
        {"the publish form", true, false, false, true, true},
        {"a notice", false, true, false, true, true},
        {"onboarding", false, false, true, true, false},
        {"onboarding under a notice", false, true, true, true, true},
    };
    window();
    // One window serves all the cases, so each sets all three states and nothing is left over from
    // the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        router_->publishMarivolt = c.publishing ? entity : nullptr;
        notices_.showNotice = c.notice;
        onboarding_->showOnboarding = c.onboarding;
        update();
        update(); // the onboarding state follows the manager in the update after its change
        EXPECT_EQ(viewsOf<CardPromotionInteractionShield>(page()).size(), c.shield ? 1u : 0u);
        // Asks the registry as well as the view tree: a shield could be in the tree and yet not be
        // registered over the window's middle.
        const auto& registered = CardPromotionInteractionExclusionRegistry::shared();
        const auto centre = platform::graphics::Point{490, 306};
        EXPECT_EQ(registered.contains(centre, *window().window()), c.shield) << "pointer over the middle";
        ASSERT_TRUE(lastBlocked->has_value());
        EXPECT_EQ(**lastBlocked, c.overlayBlocked);
    }
    router_->publishMarivolt = nullptr;
    update();
}

TEST_F(AppNavigationViewTest, FinishingOnboardingOpensDiscoverFirstOnlyInTheCollectionsFlow) {
    auto complete = std::make_shared<std::function<void()>>();
    AppNavigationSlots::shared().onboardingOverlay = [complete](const OnboardingOverlayInputs& inputs) {
        *complete = inputs.onComplete;
        return AnyView(declarative::EmptyView());
    };
    // Route changes go into the same list as the completion calls, so one comparison checks both
    // what happened and in which order. The subscription has to stay in scope for the whole loop.
    auto subscription = router_->currentBaseRoute.publisher().sink(
        [calls = completions_](const BrowserRoute& route) { calls->push_back("base route " + route.id()); });
    struct Case {
        std::optional<OnboardingManager::Flow> flow;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {OnboardingManager::Flow::collections, {"base route discover", "completeOnboardingStep"}},
        {OnboardingManager::Flow::firstRun, {"completeOnboardingStep"}},
        {OnboardingManager::Flow::iPhoneInterest, {"completeOnboardingStep"}},
        {std::nullopt, {"completeOnboardingStep"}},
    };
    window();
    for (const auto& c : cases) {
        // Starting from the library makes both outcomes visible: the collections flow has to leave
        // it, and the others have to stay.
        router_->navigate(BrowserRoute::library());
        onboarding_->activeFlow = c.flow;
        update();
        // Cleared after the setup, because going back to the library can itself add a base route
        // entry that is in none of the expected lists.
        completions_->clear();
        ASSERT_TRUE(*complete);
        (*complete)();
        EXPECT_EQ(*completions_, c.calls);
        EXPECT_EQ(router_->currentBaseRoute.get(), c.flow == OnboardingManager::Flow::collections
                                                       ? BrowserRoute::discover()
                                                       : BrowserRoute::library());
    }
}

TEST_F(AppNavigationViewTest, TheDetailColumnsTopEdgeFollowsTheSystemVersion) {
    using Branch = AppNavigationView::ScrollEdgeBranch;
    struct Case {
        OperatingSystemVersion version;
        Branch branch;
    };
    // The versions sit on both sides of the two borders, 26.0 and 26.1. 26.0.3 still counts as
    // 26.0, so the patch number does not lift it into the next branch.
    const Case cases[] = {{{26, 2, 0}, Branch::softHiddenOnDiscover},
                          {{26, 1, 0}, Branch::softHiddenOnDiscover},
                          {{26, 0, 3}, Branch::soft},
                          {{25, 4, 0}, Branch::none}};
    for (const auto& c : cases) {
        OperatingSystemVersion::ScopedOverride version(c.version);
        EXPECT_EQ(AppNavigationView::scrollEdgeBranch(), c.branch) << c.version.toString();
    }

    // The soft edge fades a page's top into the title bar: at the window's top edge the content
    // is gone, below the bar it is whole. From 26.1 the Discover root has none; a screen pushed
    // over it has it again.
    AppNavigationSlots::shared().destinations[BrowserRoute::discover().ordinal()] =
        [](const BrowserDestinationContent&) {
            return AnyView(declarative::Color(platform::graphics::Color(1, 0, 0, 1)))
                .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                  .maxHeight = declarative::infinity});
        };
    // Both routes draw the same red page, so a difference at the top comes from the edge and not
    // from the content.
    AppNavigationSlots::shared().destinations[BrowserRoute::settings().ordinal()] =
        AppNavigationSlots::shared().destinations[BrowserRoute::discover().ordinal()];
    // At scale 1 a pixel is a point. Column 600 lies right of the sidebar, row 1 is at the
    // window's top and row 80 is below the title bar. The check on the lower pixel shows that the
    // page was drawn, so a false result means a faded top and not a blank picture.
    auto redAtTop = [this] {
        auto picture = platform::ui::Renderer::renderToImage(page(), 1);
        const auto pixel = picture.pixel(600, 1);
        const auto below = picture.pixel(600, 80);
        EXPECT_GT(below.r, 230) << "whole below the bar";
        return pixel.r > 230 && pixel.g < 50;
    };
    {
        // The override has to be in place before window() builds the views, and it lasts to the
        // end of the block, past the controller's reset.
        OperatingSystemVersion::ScopedOverride version({26, 1, 0});
        window();
        EXPECT_TRUE(redAtTop()) << "no edge on the Discover root";
        router_->push(BrowserRoute::settings());
        update();
        EXPECT_FALSE(redAtTop()) << "the pushed screen fades under the bar";
        controller_.reset();
        // The router outlives the window. Without this step back, the next block would open on
        // settings and not on the Discover root it is about.
        router_->goBack();
    }
    {
        OperatingSystemVersion::ScopedOverride version({26, 0, 0});
        window();
        EXPECT_FALSE(redAtTop()) << "26.0 fades the Discover root too";
        controller_.reset();
    }
    {
        OperatingSystemVersion::ScopedOverride version({15, 0, 0});
        window();
        EXPECT_TRUE(redAtTop()) << "earlier systems draw the edge plainly";
    }
}

TEST_F(AppNavigationViewTest, TheEditorScreenGivesTheCanvasACancelThatDoesNothingAndAnInspectorOf270) {
    auto given = std::make_shared<std::optional<double>>();
    auto cancel = std::make_shared<std::function<void()>>();
    auto& table = AppNavigationSlots::shared();
    // The slot keeps what the editor screen passes in, so the test can check the width and later
    // call the cancel itself, as a canvas would.
    table.editorAssetView = [given, cancel, this](std::shared_ptr<MarivoltEditor> editor,
                                                  std::function<void()> onCancel, double inset) {
        EXPECT_EQ(editor, services()->marivoltEditor());
        *given = inset;
        *cancel = std::move(onCancel);
        return probeFill(probes_, "canvas");
    };
    table.inspector = [this] { return probeFill(probes_, "inspector"); };
    router_->navigate(BrowserRoute::editor());
    window();
    ASSERT_TRUE(given->has_value());
    EXPECT_DOUBLE_EQ(**given, 270);
    const double width = page().frame().size.width;
    EXPECT_DOUBLE_EQ(probes_->frames["inspector"].size.width, 270);
    EXPECT_DOUBLE_EQ(probes_->frames["inspector"].maxX(), width);
    // The canvas ends where the inspector begins: in a window 980 wide, the canvas's right edge is
    // at 710 and the inspector runs from there to 980.
    EXPECT_DOUBLE_EQ(probes_->frames["canvas"].maxX(), width - 270);

    const auto before = router_->currentBaseRoute.get();
    const auto path = router_->browserRoute.get();
    // Calling an empty std::function throws, so the test stops here if no cancel was passed.
    ASSERT_TRUE(*cancel);
    (*cancel)();
    update();
    // Base route and path are compared with the copies taken before the call, so a cancel that
    // went back or switched screens would show in one of them.
    EXPECT_EQ(router_->currentBaseRoute.get(), before);
    EXPECT_EQ(router_->browserRoute.get(), path);
}

} // namespace
} // namespace marivolt::test
