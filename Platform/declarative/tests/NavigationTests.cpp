// The navigation containers: a stack keeps every screen of its path built with its state while
// only the top one shows, going back removes the last route, and the split view's sidebar column
// comes and goes with its binding while the detail column stays the same screen.
#include "Platform/declarative/Navigation.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "TestSupport.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::declarative::test {
namespace {

// A screen that counts its own taps in a state, and reports whether it is on top of its stack.
struct CountingScreen : View<CountingScreen> {
    // Key of this screen's entries in both maps; two screens of one name would overwrite each
    // other's.
    std::string name;
    std::shared_ptr<std::map<std::string, std::function<void()>>> taps;
    // The count and the on-top flag as the last run of the body read them; an entry outlives its
    // screen until a test erases it.
    std::shared_ptr<std::map<std::string, std::pair<int, bool>>> seen;
    State<int> count{0, "count"};
    Environment<NavigationDestinationIsTopKey> isTop;

    CountingScreen(std::string name, std::shared_ptr<std::map<std::string, std::function<void()>>> taps,
                   std::shared_ptr<std::map<std::string, std::pair<int, bool>>> seen)
        : name(std::move(name)), taps(std::move(taps)), seen(std::move(seen)) {}

    AnyView body() const {
        // The body is const and setting needs a mutable handle, so the closure takes a copy; the
        // copy still reaches the screen's own state, which is how a tap from outside changes the
        // count.
        auto counter = count;
        (*taps)[name] = [counter]() mutable { counter.set(counter.get() + 1); };
        (*seen)[name] = {count.get(), isTop.get()};
        // Fills whatever space it is offered, so the frame of a screen is that of its container.
        return AnyView(Color::black()).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
    }
};

// Each call of view() builds a new tree over the same path, maps and back action, so a test can
// change the path and host the result again while its pointers stay good.
struct StackFixture {
    std::shared_ptr<std::vector<std::string>> path = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::map<std::string, std::function<void()>>> taps =
        std::make_shared<std::map<std::string, std::function<void()>>>();
    std::shared_ptr<std::map<std::string, std::pair<int, bool>>> seen =
        std::make_shared<std::map<std::string, std::pair<int, bool>>>();
    // Holds the last action the stack reported through its preference; it is overwritten in place,
    // so the pointer the test reads stays the same.
    std::shared_ptr<NavigationBackAction> back = std::make_shared<NavigationBackAction>();

    AnyView view() const {
        // The closures below hold the shared pointers themselves, not the fixture.
        auto storage = path;
        // The setter only stores the new path and tells nobody; a change shows once the test
        // passes a new view to setRootView.
        auto binding = Binding<std::vector<std::string>>::make(
            [storage] { return *storage; }, [storage](const std::vector<std::string>& v) { *storage = v; });
        auto t = taps;
        auto s = seen;
        auto stack = NavigationStack<std::string>(binding, AnyView(CountingScreen("root", t, s)))
                         .navigationDestination([t, s](const std::string& route) {
                             return AnyView(CountingScreen(route, t, s));
                         });
        auto b = back;
        return AnyView(std::move(stack))
            .onPreferenceChange<NavigationBackPreferenceKey>(
                [b](const NavigationBackAction& action) { *b = action; });
    }
};

TEST(NavigationStackTest, CoveredScreensKeepTheirStateAndGoingBackRemovesTheLastRoute) {
    StackFixture f;
    auto hosting = host(f.view(), {400, 300});
    // Each tap reads the current count before adding one, so two taps ahead of a single update
    // give 0, 1, 2.
    f.taps->at("root")();
    f.taps->at("root")();
    hosting->updateNow();
    EXPECT_EQ(f.seen->at("root"), std::make_pair(2, true));
    // The depth counts the routes above the root, so an empty path gives 0.
    EXPECT_EQ(f.back->depth, 0u);

    *f.path = {"a", "b"};
    hosting->setRootView(f.view());
    hosting->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(f.seen->at("root"), std::make_pair(2, false)) << "covered, still built with its count";
    EXPECT_EQ(f.seen->at("a"), std::make_pair(0, false));
    EXPECT_EQ(f.seen->at("b"), std::make_pair(0, true));
    // Taps a screen that is covered by "b": its count can reach 1 only if its state is live and
    // its body runs again underneath.
    f.taps->at("a")();
    hosting->updateNow();
    EXPECT_EQ(f.seen->at("a").first, 1);

    // Fatal on failure, as the step back below relies on an action that knows both routes.
    ASSERT_EQ(f.back->depth, 2u);
    // Writes through the binding: {"a", "b"} becomes {"a"} at once, before the hosted view is
    // refreshed.
    f.back->goBack();
    EXPECT_EQ(*f.path, std::vector<std::string>{"a"});
    hosting->setRootView(f.view());
    hosting->updateNow();
    // The 1 is the tap made while "a" was covered.
    EXPECT_EQ(f.seen->at("a"), std::make_pair(1, true)) << "on top again, with its state";

    // Another route at a place is another screen.
    *f.path = {"c"};
    // "c" takes the place "a" had in the path, which ends the screen of "a" and its count of 1.
    hosting->setRootView(f.view());
    hosting->updateNow();
    // Drops the old record, so that at() below finds an entry only if the body of "a" has run
    // again.
    f.seen->erase("a");
    *f.path = {"a"};
    hosting->setRootView(f.view());
    hosting->updateNow();
    EXPECT_EQ(f.seen->at("a"), std::make_pair(0, true)) << "made anew";
}

TEST(NavigationSplitViewTest, TheSidebarColumnFollowsItsBindingAndTheDetailStaysTheSameScreen) {
    auto visibility = std::make_shared<NavigationSplitViewVisibility>(NavigationSplitViewVisibility::all);
    auto taps = std::make_shared<std::map<std::string, std::function<void()>>>();
    auto seen = std::make_shared<std::map<std::string, std::pair<int, bool>>>();
    auto frames = std::make_shared<std::map<std::string, Rect>>();
    // Makes a column that draws nothing and records its own rectangle, in global coordinates,
    // under the given name.
    auto reporting = [frames](std::string name) {
        return AnyView(GeometryReader([frames, name](const GeometryProxy& proxy) {
            (*frames)[name] = proxy.frame(CoordinateSpace::global());
            return AnyView(Color::clear());
        }));
    };
    // Reads the visibility through its binding anew on each call; the binding's closures share
    // ownership of the value.
    auto view = [&] {
        auto binding = Binding<NavigationSplitViewVisibility>::make(
            [visibility] { return *visibility; },
            [visibility](const NavigationSplitViewVisibility& v) { *visibility = v; });
        // The reporter sits behind the detail screen as its background and so measures the frame
        // that screen gets.
        return AnyView(NavigationSplitView(
            binding, reporting("sidebar"),
            AnyView(CountingScreen("detail", taps, seen)).background(reporting("detail"))));
    };
    // Of 800 points the sidebar takes 180, which leaves 620 for the detail.
    auto hosting = host(view(), {800, 500});
    EXPECT_EQ(frames->at("sidebar"), Rect(0, 0, 180, 500));
    EXPECT_EQ(frames->at("detail"), Rect(180, 0, 620, 500));
    // Marks this detail screen: a replacement would start again from 0.
    taps->at("detail")();

    for (auto hidden : {NavigationSplitViewVisibility::detailOnly}) {
        *visibility = hidden;
        // Without this, at() could return rectangles from the layout with the sidebar shown.
        frames->clear();
        hosting->setRootView(view());
        hosting->updateNow();
        EXPECT_EQ(frames->at("sidebar").size.width, 180) << "its content keeps its width";
        // With a width of 180 and a right edge at 0, the column lies at x = -180, just past the
        // leading edge.
        EXPECT_EQ(frames->at("sidebar").maxX(), 0) << "out of sight";
        EXPECT_EQ(frames->at("detail"), Rect(0, 0, 800, 500));
        EXPECT_EQ(seen->at("detail").first, 1) << "the same detail screen";
    }
    for (auto shown :
         {NavigationSplitViewVisibility::automatic, NavigationSplitViewVisibility::doubleColumn}) {
        *visibility = shown;
        hosting->setRootView(view());
        hosting->updateNow();
        EXPECT_EQ(frames->at("sidebar").size.width, 180);
    }
}

TEST(NavigationSplitViewTest, ADetailWiderThanItsColumnIsCutAtTheColumnsEdges) {
    // A detail 1000 points wide in a column of 620: centred in the column, it would reach 190
    // points past each of its edges, over the sidebar on the leading side.
    auto view = AnyView(NavigationSplitView(Binding<NavigationSplitViewVisibility>::constant(NavigationSplitViewVisibility::all),
                                            AnyView(Color::white()).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}),
                                            AnyView(Color::black()).frame(1000, 500)));
    const auto image = render(view, {800, 500});
    // Samples are given in points, while the image is indexed in pixels.
    const int scale = static_cast<int>(kScale);
    // Uncut, the black detail would span x = -10 to 990 and cover all three samples; white there
    // shows the cut.
    for (int x : {5, 90, 175}) {
        EXPECT_EQ(image.pixel(x * scale, 250 * scale).r, 255) << "the sidebar at " << x;
    }
    // Five points inside the column, which starts at 180; the next sample is five points short of
    // its end at 800.
    EXPECT_EQ(image.pixel(185 * scale, 250 * scale).r, 0) << "the detail at its column's leading edge";
    EXPECT_EQ(image.pixel(795 * scale, 250 * scale).r, 0) << "the detail at the window's trailing edge";
}

} // namespace
} // namespace platform::declarative::test
