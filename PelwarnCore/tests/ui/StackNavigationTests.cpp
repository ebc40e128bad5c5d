// The page stack on the manual clock: the first pages shown at once, pushes, pops and
// replacements sliding with the shade (positions read from the layers' presentation values and
// from rendered pictures), a push taking over a slide in flight, an emptied list, the
// navigation item, the toolbar slot and the way from a page to its stack.
#include "PelwarnCore/Navigation/StackNavigation.hpp"
#include "PelwarnCore/Navigation/Toolbar.hpp"
#include "PelwarnCore/Navigation/ToolbarWindow.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/Appearance.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

namespace pelwarn {
namespace {

namespace core = platform::core;
using namespace std::chrono_literals;
using platform::graphics::Color;
using platform::graphics::Image;
using platform::graphics::Rect;
using platform::ui::View;
using platform::ui::ViewController;
using Edge = platform::declarative::Edge;

// The stack's view is this wide, so a page that comes in from the right starts at 400 and a page
// pushed aside ends a quarter to the left, at -100.
constexpr double width = 400;
constexpr double height = 300;

// Each page is a plain colour, distinct per route.
Color colourOf(const std::string& name) {
    // Each page uses a single full channel, so a pixel shows which page is there by its channel
    // and how dark the shade is by that channel's value.
    if (name == "A") {
        return Color::sRGB(1, 0, 0, 1);
    }
    if (name == "B") {
        return Color::sRGB(0, 0, 1, 1);
    }
    if (name == "C") {
        return Color::sRGB(0, 1, 0, 1);
    }
    return Color::sRGB(1, 1, 1, 1);
}

// Slides run on the manual clock, so nothing moves until advance() is called. The member order
// matters: the clock outlives the guard that makes it the default, and the coordinator, declared
// last, is destroyed first, while that clock is still in force.
struct StackNavigation : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::unique_ptr<StackNavigationCoordinator> coordinator;

    // Unlike later changes, the first list is expected to show without draining the executor. With
    // no window to size it, the stack's view gets its frame here and is laid out once, so slides
    // have a width to work from.
    void make(std::vector<Route> routes) {
        coordinator =
            std::make_unique<StackNavigationCoordinator>(std::move(routes), [](NavigationRouter& router) {
                router.navigationDestination<std::string>([](const std::string& name) {
                    auto page = ViewController::make();
                    page->title = name;
                    page->view()->setWantsLayer(true);
                    page->view()->layer()->setBackgroundColor(colourOf(name));
                    return page;
                });
            });
        auto& root = *controller().view();
        root.setFrame(Rect{0, 0, width, height});
        root.layoutSubtreeIfNeeded();
    }
    StackNavigationController& controller() { return *coordinator->controller(); }
    NavigationItem& item() { return *controller().navigationItem(); }
    // Route changes arrive through the executor, so it is drained first; the layout then works on
    // the updated pages.
    void settle() {
        core::MainExecutor::shared().runUntilIdle();
        controller().view()->layoutSubtreeIfNeeded();
    }
    // Moving the clock alone would leave queued work undone, such as the end of a slide, so each
    // step settles as well.
    void advance(core::Clock::Duration d) {
        clock.advance(d);
        settle();
    }
    // Index 0 is the root page. After a pop the removed wrapper is no longer in this list, even
    // while its view is still sliding out.
    std::shared_ptr<StackWrapperViewController> wrapper(std::size_t i) {
        return controller().wrappers().at(i);
    }
    // Reads the position displayed at this moment of the slide, in points to the right of the
    // resting place; negative means to the left.
    double offset(std::size_t i) { return wrapper(i)->view()->layer()->presentation().transform.tx; }
    // The shade view's displayed opacity: 1 is the full shade and 0 none.
    double shade(std::size_t i) { return wrapper(i)->shadeView()->layer()->presentation().opacity; }
    // Wrappers stay in the list while their views are detached, so this can be shorter than
    // wrappers(). At rest it holds just the top page; during a slide it also holds pages still
    // moving.
    std::vector<std::string> installed() {
        std::vector<std::string> titles;
        for (auto& w : controller().wrappers()) {
            if (w->view()->superview() == controller().view().get()) {
                titles.push_back(w->viewController()->title);
            }
        }
        return titles;
    }
    // The picture's pixel (red, green, blue, 0...255) at a point of the stack's view.
    std::array<int, 3> pixel(double x, double y) {
        // Scale 1 makes one point one pixel, so x and y index the picture directly; they must lie
        // inside the view. The black backdrop keeps an uncovered area from looking like a page.
        Image picture = platform::ui::Renderer::renderToImage(*controller().view(), 1, Color::black());
        const std::uint8_t* p = picture.row(int(y)) + int(x) * 4; // BGRA
        return {p[2], p[1], p[0]};
    }
};

TEST_F(StackNavigation, TheFirstPagesShowAtOnceUnshaded) {
    make({std::string("A"), std::string("B")});
    // A has a wrapper, but its view is not installed because B covers it.
    EXPECT_EQ(installed(), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(wrapper(1)->view()->layer()->transform().isIdentity());
    EXPECT_FALSE(wrapper(1)->view()->layer()->hasAnimations());
    EXPECT_EQ(wrapper(1)->shadeView()->superview(), nullptr);
    // The index counts from zero, so the second page reports 1.
    EXPECT_EQ(item().index.get(), std::optional<std::int64_t>(1));
    EXPECT_EQ(item().title.get(), std::optional<std::string>("B"));
    EXPECT_TRUE(bool(item().backAction.get()));
    EXPECT_EQ(pixel(200, 150), (std::array<int, 3>{0, 0, 255}));
    // Without clipping, a page on its way in or out would be drawn outside the stack's view.
    EXPECT_TRUE(controller().view()->layer()->masksToBounds());
}

TEST_F(StackNavigation, APushSlidesTheNewPageInFromTheFullWidthWhileTheOldOneDarkens) {
    make({std::string("A"), std::string("B")});
    // Ahead of the slide, C stands at 400 and B at 0. By its end C is at 0 and B has gone a
    // quarter to the left under its shade.
    coordinator->push(std::string("C"));
    settle();
    EXPECT_DOUBLE_EQ(offset(2), width);
    EXPECT_DOUBLE_EQ(offset(1), 0);
    EXPECT_EQ(item().transitionDirection.get(), platform::declarative::edgeTrailing);
    EXPECT_EQ(pixel(390, 150), (std::array<int, 3>{0, 0, 255})) << "C starts beyond the right edge";

    // Half of a 350 ms slide. The further 200 ms below bring the total to 375, past its end.
    advance(175ms);
    EXPECT_GT(offset(2), 0);
    EXPECT_LT(offset(2), 0.4 * width) << "easing out: most of the way at half time";
    // B must be between 60 and 100 points to the left, so it is most of the way to its end at
    // -100.
    EXPECT_LT(offset(1), -0.15 * width);
    EXPECT_GT(offset(1), -0.25 * width);
    EXPECT_GT(shade(1), 0.5);
    EXPECT_EQ(pixel(390, 150), (std::array<int, 3>{0, 255, 0})) << "C has come in";
    // Near the left edge B is still uncovered, because C's left edge has not come that far. Full
    // shade leaves 255 × 0.45, about 115, of its blue; the check allows 4 less for rounding, and
    // the upper bound of 200 proves that it is darkened.
    auto left = pixel(10, 150);
    EXPECT_EQ(left[0], 0);
    EXPECT_GT(left[2], 255 * 0.45 - 4) << "B shaded, at most black at 55 %";
    EXPECT_LT(left[2], 200);

    advance(200ms);
    EXPECT_EQ(installed(), (std::vector<std::string>{"C"}));
    EXPECT_EQ(controller().wrappers().size(), 3u) << "pages below stay alive";
    // Once the slide is over, the page rests with no transform and the shade view is taken out, so
    // nothing of the slide remains in the view tree.
    EXPECT_TRUE(wrapper(2)->view()->layer()->transform().isIdentity());
    EXPECT_EQ(wrapper(1)->shadeView()->superview(), nullptr);
    EXPECT_EQ(item().index.get(), std::optional<std::int64_t>(2));
    EXPECT_TRUE(bool(item().backAction.get()));
    EXPECT_EQ(pixel(200, 150), (std::array<int, 3>{0, 255, 0}));
}

TEST_F(StackNavigation, APopReinstallsThePageBelowShadedAQuarterToTheLeft) {
    make({std::string("A"), std::string("B"), std::string("C")});
    auto b = wrapper(1);
    // Held here because the pop takes C's wrapper out of the list at once, while its view goes on
    // sliding. wrapper(2) could not reach it any more.
    auto c = wrapper(2);
    coordinator->pop();
    settle();
    ASSERT_EQ(controller().wrappers().size(), 2u);
    EXPECT_EQ(wrapper(1), b) << "the same page comes back";
    auto& subviews = controller().view()->subviews();
    ASSERT_EQ(subviews.size(), 2u);
    // The first subview is drawn lowest. B has to go in under C, or it would cover C before C has
    // left.
    EXPECT_EQ(subviews[0], b->view()) << "under C";
    EXPECT_DOUBLE_EQ(offset(1), -0.25 * width);
    EXPECT_DOUBLE_EQ(shade(1), 1);
    EXPECT_EQ(item().transitionDirection.get(), platform::declarative::edgeLeading);
    EXPECT_EQ(pixel(200, 150), (std::array<int, 3>{0, 255, 0}));

    advance(175ms);
    EXPECT_GT(shade(1), 0.5) << "easing in: the shade lags behind the time";
    EXPECT_LT(shade(1), 0.9);
    EXPECT_GT(offset(1), -0.1 * width);
    // C is more than 200 points to the right, so the pixel at x = 100 read next belongs to B.
    EXPECT_GT(c->view()->layer()->presentation().transform.tx, 0.5 * width) << "C leaves to the right";
    auto left = pixel(100, 150);
    EXPECT_EQ(left[1], 0) << "B, no longer covered by C";
    EXPECT_GT(left[2], 0);
    EXPECT_LT(left[2], 255 * 0.7) << "still shaded";
    advance(200ms);
    EXPECT_EQ(installed(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(c->view()->superview(), nullptr);
    EXPECT_EQ(item().index.get(), std::optional<std::int64_t>(1));
    EXPECT_EQ(pixel(200, 150), (std::array<int, 3>{0, 0, 255}));
}

TEST_F(StackNavigation, ReplacingTheTopSlidesInLikeAPop) {
    make({std::string("A"), std::string("B")});
    // Two pages become two pages: only the top differs, so the list has not grown. The new page
    // therefore comes in from a quarter to the left, with the leading edge as direction, as after
    // a pop.
    coordinator->navigator()->setRoutes({std::string("A"), std::string("C")});
    settle();
    EXPECT_DOUBLE_EQ(offset(1), -0.25 * width);
    EXPECT_EQ(item().transitionDirection.get(), platform::declarative::edgeLeading);
    EXPECT_EQ(item().title.get(), std::optional<std::string>("C"));
    advance(400ms);
    EXPECT_EQ(installed(), (std::vector<std::string>{"C"}));
}

TEST_F(StackNavigation, ASecondPushTakesOverFromTheDisplayedPositions) {
    make({std::string("A"), std::string("B")});
    coordinator->push(std::string("C"));
    settle();
    advance(100ms);
    // Taken just before the second push. Starting C's new slide from its resting place instead
    // would make it jump by this distance.
    const double cShown = offset(2);
    ASSERT_GT(cShown, 0);
    coordinator->push(std::string("D"));
    settle();
    EXPECT_DOUBLE_EQ(offset(2), cShown) << "C goes on from where it shows, without a jump";
    EXPECT_DOUBLE_EQ(offset(3), width);
    // That is 400 ms after the first push but 300 ms after the second, so the first slide's
    // completion has run while the second is still moving. If that completion detached pages, B
    // and C would vanish in mid-slide.
    advance(300ms); // past the end of the first slide
    EXPECT_EQ(installed(), (std::vector<std::string>{"B", "C", "D"}))
        << "the first completion detaches nothing";
    // 360 ms after the second push its slide is over too, and only now do B and C leave the view.
    advance(60ms);
    EXPECT_EQ(installed(), (std::vector<std::string>{"D"}));
    EXPECT_EQ(item().index.get(), std::optional<std::int64_t>(3));
}

TEST_F(StackNavigation, AnEmptiedListDetachesEveryPageAndClearsTheItem) {
    make({std::string("A"), std::string("B")});
    auto direction = item().transitionDirection.get();
    // Called on the controller directly, so it takes effect without settle(). An empty list has no
    // top page: title, index and back action are cleared, while the last direction is left as it
    // was.
    controller().updateStack({});
    EXPECT_TRUE(installed().empty());
    EXPECT_TRUE(controller().children().empty());
    EXPECT_EQ(item().title.get(), std::nullopt);
    EXPECT_EQ(item().index.get(), std::nullopt);
    EXPECT_FALSE(bool(item().backAction.get()));
    EXPECT_EQ(item().transitionDirection.get(), direction);
}

TEST_F(StackNavigation, TheBackActionPopsButNeverTheRoot) {
    make({std::string("A")});
    EXPECT_FALSE(bool(item().backAction.get())) << "one page: no back step";
    coordinator->push(std::string("B"));
    advance(400ms);
    // The first call fetches the stored action and the second runs it. It goes through the
    // navigator, so the route list shrinks along with the pages.
    item().backAction.get()();
    advance(400ms);
    EXPECT_EQ(coordinator->navigator()->routes().size(), 1u);
    EXPECT_EQ(installed(), (std::vector<std::string>{"A"}));
    // With the root alone again the action is gone, which is how the back step is kept from
    // removing the last page.
    EXPECT_FALSE(bool(item().backAction.get()));
}

TEST_F(StackNavigation, APageFindsItsStackWhileEveryLinkHolds) {
    make({std::string("A"), std::string("B")});
    // This reference keeps the page alive after its stack is gone, for the last check.
    auto page = wrapper(1)->viewController();
    // The way leads from the page to its wrapper, on to the stack controller and to the navigator.
    // The checks below break one link at a time, and each time the answer must be null and not a
    // stale pointer.
    EXPECT_EQ(stackNavigator(*page), coordinator->navigator());
    EXPECT_EQ(stackNavigator(*ViewController::make()), nullptr) << "not in a wrapper";
    // This wrapper is made with an empty link to a stack controller, so the search gets one step
    // further than before and stops there.
    auto orphan = StackWrapperViewController::make(ViewController::make(), {});
    EXPECT_EQ(stackNavigator(*orphan->viewController()), nullptr) << "no stack controller";
    coordinator.reset();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(stackNavigator(*page), nullptr) << "the stack controller is gone";
}

TEST_F(StackNavigation, EnteringAWindowFillsItsToolbarsLeadingSlot) {
    make({std::string("A"), std::string("B")});
    auto plain = platform::ui::Window::make(Rect{0, 0, width, height});
    plain->setContentView(controller().view());
    settle(); // no toolbar there: nothing to do
    auto window = platform::ui::Window::make(Rect{0, 0, width, height});
    auto toolbar = std::make_shared<Toolbar>();
    // The toolbar is attached before the view enters the window, because entering is the moment
    // when the stack fills the leading slot.
    setAttachedToolbar(*window, toolbar);
    EXPECT_FALSE(bool(toolbar->model()->leadingContent.get()));
    // The same view moves here from the plain window, so the slot must be filled on a later entry
    // as well, not just the first.
    window->setContentView(controller().view());
    settle();
    EXPECT_TRUE(bool(toolbar->model()->leadingContent.get()));
}

TEST_F(StackNavigation, AToolbarWindowShowsTheTopPagesTitleOverContentReachingTheTopEdge) {
    namespace Style = platform::ui::StyleMask;
    make({std::string("A")});
    auto window =
        ToolbarWindow::make(Rect{40, 40, width, height},
                            Style::titled | Style::closable | Style::miniaturizable | Style::resizable);
    window->setContentView(controller().view());
    settle();
    coordinator->push(std::string("B"));
    settle();
    // No time has passed since B was pushed, so this push takes over a slide that has barely
    // begun; one advance finishes it.
    coordinator->push(std::string("C"));
    advance(400ms);
    // The toolbar's content is brought up to date by hand. The clock then moves and the update is
    // repeated, so a transition begun by the first update is over before the picture is taken.
    window->toolbarView()->view()->updateNow();
    advance(400ms);
    window->toolbarView()->view()->updateNow();
    EXPECT_EQ(installed(), (std::vector<std::string>{"C"}));
    EXPECT_EQ(item().title.get(), std::optional<std::string>("C"));
    ASSERT_TRUE(bool(window->toolbarView()->model()->leadingContent.get()));

    auto picture = window->renderImage(1);
    ASSERT_EQ(picture.width(), int(width));
    // The page reaches the top edge: its green shows through the toolbar's material there.
    EXPECT_EQ(controller().view()->convertRectToWindow(controller().view()->bounds()),
              (Rect{0, 0, width, height}));
    // Ten pixels from the right edge there is no title or back button, so the colour comes from
    // the toolbar's material with the page behind it. Green leading by more than 20 shows that the
    // page reaches up there.
    auto top = picture.pixel(int(width) - 10, 2);
    EXPECT_GT(int(top.g), int(top.r) + 20);
    EXPECT_GT(int(top.g), int(top.b) + 20);
    // Below the title area: the page as it is.
    EXPECT_EQ(picture.pixel(200, 200), (platform::graphics::Rgba8{0, 255, 0, 255}));
    // The title "C" stands in the toolbar's leading slot after the back button: dark text
    // pixels within the title area, left of the middle.
    const auto* titlebar = window->titlebarView();
    ASSERT_NE(titlebar, nullptr);
    const int barHeight = int(titlebar->bounds().height());
    int dark = 0;
    for (int y = 0; y < barHeight; ++y) {
        for (int x = 60; x < int(width / 2); ++x) {
            auto p = picture.pixel(x, y);
            // Red and green both have to be low. The green page behind the material keeps its
            // green high, so the background does not count as text.
            dark += (p.g < 90 && p.r < 90) ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 10) << "the back button and the title are drawn in the toolbar";
    window->close();
}

// The system's window-button layout for one test, the process's source put back at its end.
class ButtonLayout {
public:
    // The current source is saved first, and the fake gets its setting before it is installed, so
    // the first reader already sees the wanted side.
    explicit ButtonLayout(bool trailing) : previous_(platform::system::AppearanceSource::shared()) {
        set(trailing);
        platform::system::AppearanceSource::setShared(fake_);
    }
    // Runs even when a failed ASSERT leaves the test early, so later tests in the process do not
    // inherit the fake.
    ~ButtonLayout() { platform::system::AppearanceSource::setShared(previous_); }
    // Starts from default settings each time, so nothing but the button side differs from the
    // defaults. Calling it while the fake is installed changes the layout of windows already open.
    void set(bool trailing) {
        platform::system::AppearanceSettings settings;
        settings.windowButtonsTrailing = trailing;
        fake_->set(settings);
    }

private:
    std::shared_ptr<platform::system::AppearanceSource> previous_;
    std::shared_ptr<platform::system::FakeAppearanceSource> fake_ =
        std::make_shared<platform::system::FakeAppearanceSource>();
};

// The columns of the title area that hold the toolbar's dark content (the back button's chevron
// and the title), and those that hold the window buttons' colours.
struct TitleAreaInk {
    // -1 means that no such column was found; otherwise both ends are inclusive. Callers check the
    // first column before they compare positions.
    int firstContent = -1, lastContent = -1;
    int firstButton = -1, lastButton = -1;
};
TitleAreaInk titleAreaInk(const Image& picture, int barHeight) {
    TitleAreaInk ink;
    // Widens the range to include x. Columns 70, 64 and 90 give first 64 and last 90; the minimum
    // is needed because every new row starts again from the left.
    auto note = [](int& first, int& last, int x) {
        first = first < 0 ? x : std::min(first, x);
        last = std::max(last, x);
    };
    for (int y = 0; y < barHeight; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // A pixel counts as content only when all three channels are dark: page B is pure
            // blue, so a test of red and green alone could take its tint for text. The button test
            // asks for high red for a similar reason, since blue showing through can be saturated
            // too.
            const auto p = picture.pixel(x, y);
            if (p.r < 90 && p.g < 90 && p.b < 90)
                note(ink.firstContent, ink.lastContent, x);
            // The buttons' red, yellow and green: saturated, unlike the material over the page.
            if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 120 && p.r > 150)
                note(ink.firstButton, ink.lastButton, x);
        }
    }
    return ink;
}

TEST_F(StackNavigation, APushedPagesBackButtonKeepsClearOfTheWindowButtonsOnEitherSide) {
    namespace Style = platform::ui::StyleMask;
    // Each round opens a window with the buttons on one side and then switches to the other, so
    // both sides are tested at opening and after a live change.
    for (bool trailing : {false, true}) {
        SCOPED_TRACE(trailing ? "buttons at the right" : "buttons at the left");
        // Made before the window, so the window already opens with this layout.
        ButtonLayout layout(trailing);
        make({std::string("A")});
        auto window =
            ToolbarWindow::make(Rect{40, 40, width, height},
                                Style::titled | Style::closable | Style::miniaturizable | Style::resizable);
        window->setContentView(controller().view());
        settle();
        coordinator->push(std::string("B"));
        advance(400ms);
        window->toolbarView()->view()->updateNow();
        advance(400ms);
        window->toolbarView()->view()->updateNow();

        const auto buttons = window->windowButtonsFrame();
        ASSERT_GT(buttons.size.width, 0);
        // The middle of the buttons lies right of 200 exactly when they are trailing.
        EXPECT_EQ(buttons.midX() > width / 2, trailing) << "the title bar reports where it drew them";
        const int barHeight = int(window->titlebarView()->bounds().height());
        const auto ink = titleAreaInk(window->renderImage(1), barHeight);
        // These stop the test if nothing was found, since -1 would make the position checks below
        // meaningless.
        ASSERT_GE(ink.firstContent, 0) << "the back button and the title are drawn";
        ASSERT_GE(ink.firstButton, 0) << "the window buttons are drawn";
        // The picture's buttons are where the frame says.
        EXPECT_GE(ink.firstButton, int(buttons.minX()) - 1);
        // Together with the check above, this allows one pixel on either side for rounding and
        // soft edges.
        EXPECT_LE(ink.lastButton, int(buttons.maxX()) + 1);
        if (trailing) {
            // With the buttons at the right, the title must end at least the gap before them. The
            // content then has no reason to move in from the left and starts within the first 60
            // columns.
            EXPECT_LE(ink.lastContent + Toolbar::windowButtonsGap, buttons.minX());
            EXPECT_LT(ink.firstContent, 60) << "the back button at the toolbar's own inset";
        } else {
            // With the buttons at the left, the content is pushed past their right edge plus the
            // gap.
            EXPECT_GE(ink.firstContent, buttons.maxX() + Toolbar::windowButtonsGap);
        }

        // The layout changes while the window is open: the buttons go to the other side and the
        // toolbar's content follows.
        layout.set(!trailing);
        advance(400ms);
        window->toolbarView()->view()->updateNow();
        // Read again because the frame taken earlier describes the buttons before the switch.
        const auto moved = window->windowButtonsFrame();
        EXPECT_EQ(moved.midX() > width / 2, !trailing);
        const auto after = titleAreaInk(window->renderImage(1), barHeight);
        // trailing still names the side the round began with, so the two branches are the reverse
        // of those above: buttons that began at the right are now at the left, and the content
        // must start after them.
        if (trailing) {
            EXPECT_GE(after.firstContent, moved.maxX() + Toolbar::windowButtonsGap);
        } else {
            EXPECT_LE(after.lastContent + Toolbar::windowButtonsGap, moved.minX());
        }
        window->close();
        // The stack goes and its queued work runs while this round's layout is still installed, so
        // nothing is carried over into the next round.
        coordinator.reset();
        core::MainExecutor::shared().runUntilIdle();
    }
}

} // namespace
} // namespace pelwarn
