// Split navigation with real controllers and a real window on the offscreen platform: panes
// kept, added, moved and removed as the route list changes, their thickness limits, a list
// with a repeated route, and when the split view is marked for layout.
#include "PelwarnCore/Navigation/SplitNavigation.hpp"
#include "PelwarnCore/Navigation/Toolbar.hpp"
#include "PelwarnCore/tests/ui/LogCapture.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace pelwarn {
namespace {

using platform::core::MainExecutor;
using platform::graphics::Rect;
using platform::ui::ViewController;
using platform::ui::Window;

// The coordinator delivers its route list through the main executor. make() and set() drain the
// executor before they return, so a test can read the panes straight away; a test that needs the
// state before delivery builds the coordinator itself.
class SplitNavigation : public ::testing::Test {
protected:
    // Names in the order their controllers were built. A pane that is kept or moved adds nothing,
    // while a route that is removed and comes back adds its name again.
    std::vector<std::string> made;
    test::LogCapture log;
    std::unique_ptr<SplitViewCoordinator> coordinator;

    // Calling this again replaces the coordinator. The destination captures the fixture to record
    // into made, so the coordinator must not outlive it.
    void make(std::vector<Route> routes) {
        coordinator =
            std::make_unique<SplitViewCoordinator>(std::move(routes), [this](NavigationRouter& router) {
                router.navigationDestination<std::string>([this](const std::string& name) {
                    made.push_back(name);
                    auto c = ViewController::make();
                    c->title = name;
                    return c;
                });
            });
        MainExecutor::shared().runUntilIdle();
    }
    void set(std::vector<Route> routes) {
        coordinator->setRoutes(std::move(routes));
        MainExecutor::shared().runUntilIdle();
    }
    // Reads the titles in the order of the split view items, which is the order the route list is
    // expected to give.
    std::vector<std::string> paneTitles() const {
        std::vector<std::string> titles;
        for (auto& item : coordinator->controller()->splitViewItems()) {
            titles.push_back(item->viewController()->title);
        }
        return titles;
    }
};

TEST_F(SplitNavigation, FirstListArrivesAfterCreationAndAddsAPaneWithoutMaximum) {
    // Built by hand rather than with make(), which would drain the executor and hide the moment
    // before the first list arrives.
    coordinator = std::make_unique<SplitViewCoordinator>(
        std::vector<Route>{std::string("A")}, [](NavigationRouter& router) {
            router.navigationDestination<std::string>([](const std::string& name) {
                auto c = ViewController::make();
                c->title = name;
                return c;
            });
        });
    EXPECT_TRUE(coordinator->controller()->splitViewItems().empty()) << "delivery is queued";
    MainExecutor::shared().runUntilIdle();
    ASSERT_EQ(coordinator->controller()->splitViewItems().size(), 1u);
    auto a = coordinator->controller()->splitViewItems()[0];
    // The first pane gets equal minimum and maximum, so its width is fixed at 200. Panes after it
    // get the minimum alone and take up the remaining width.
    EXPECT_EQ(a->minimumThickness, 200);
    EXPECT_EQ(a->maximumThickness, std::optional<double>(200));
    EXPECT_FALSE(a->canCollapse);

    coordinator->append(std::string("B"));
    MainExecutor::shared().runUntilIdle();
    auto& items = coordinator->controller()->splitViewItems();
    ASSERT_EQ(items.size(), 2u);
    // Comparing pointers, not titles, shows that the update kept A's item and did not build an
    // equal one.
    EXPECT_EQ(items[0], a);
    EXPECT_EQ(items[0]->viewController(), a->viewController()) << "A keeps its controller";
    EXPECT_EQ(items[1]->viewController()->title, "B");
    EXPECT_EQ(items[1]->minimumThickness, 200);
    EXPECT_FALSE(items[1]->maximumThickness.has_value());
    // The panes stand in the split view in the order of the routes.
    auto& split = coordinator->controller()->splitView();
    ASSERT_EQ(split.subviews().size(), 2u);
    EXPECT_EQ(split.subviews()[0], a->viewController()->view());
}

TEST_F(SplitNavigation, RemovingTheFirstRouteKeepsTheLaterPaneAndItsLimits) {
    make({std::string("A"), std::string("B")});
    // B is made at index 1 and so has no maximum. After the change it stands at index 0, where a
    // new pane would be fixed at 200, yet its limits must stay as they were.
    auto b = coordinator->controller()->splitViewItems().at(1);
    // Holding the controller keeps it alive after its pane is gone, so the test can see that it
    // was unlinked from its parent and its view from the split view.
    auto aController = coordinator->controller()->splitViewItems().at(0)->viewController();
    set({std::string("B")});
    auto& items = coordinator->controller()->splitViewItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], b);
    EXPECT_EQ(items[0]->minimumThickness, 200);
    EXPECT_FALSE(items[0]->maximumThickness.has_value());
    EXPECT_EQ(aController->parent(), nullptr);
    EXPECT_EQ(aController->view()->superview(), nullptr);
    EXPECT_EQ(coordinator->controller()->item(std::string("A")), nullptr);
}

TEST_F(SplitNavigation, AnEqualListRebuildsNothingAndAnEmptyListRemovesEveryPane) {
    make({std::string("A"), std::string("B"), std::string("C")});
    // This is a copy of the item pointers, so the later comparison covers identity and order at
    // once.
    auto before = coordinator->controller()->splitViewItems();
    set({std::string("A"), std::string("B"), std::string("C")});
    EXPECT_EQ(coordinator->controller()->splitViewItems(), before);
    EXPECT_EQ(made, (std::vector<std::string>{"A", "B", "C"}));

    set({});
    // Items, subviews and child controllers are three separate lists, and a pane has to leave all
    // of them.
    EXPECT_TRUE(coordinator->controller()->splitViewItems().empty());
    EXPECT_TRUE(coordinator->controller()->splitView().subviews().empty());
    EXPECT_TRUE(coordinator->controller()->children().empty());
}

TEST_F(SplitNavigation, MovesKnownPanesAndRebuildsARouteThatCameBack) {
    make({std::string("A"), std::string("B"), std::string("C")});
    // C is third in the first list. The next list is C, A: B goes away and C moves from index 2 to
    // index 0 with the same item.
    auto c = coordinator->controller()->item(std::string("C"));
    set({std::string("C"), std::string("A")});
    EXPECT_EQ(paneTitles(), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(coordinator->controller()->splitViewItems()[0], c);
    EXPECT_FALSE(c->maximumThickness.has_value()) << "a moved pane keeps the limits it was made with";
    set({std::string("C"), std::string("A"), std::string("B")});
    // The second B at the end shows that a removed pane is not kept for reuse: its controller is
    // built anew.
    EXPECT_EQ(made, (std::vector<std::string>{"A", "B", "C", "B"}));
}

TEST_F(SplitNavigation, ARepeatedRouteMakesOnePaneAndOneWarning) {
    make({std::string("A"), std::string("B"), std::string("A"), std::string("C")});
    // Four routes give three panes, in order of first appearance; the second A is passed over.
    EXPECT_EQ(paneTitles(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(log.countEndingWith("Split view routes hold A more than once; showing one pane for it"), 1u);
    // The following list without the repeat keeps every pane.
    auto before = coordinator->controller()->splitViewItems();
    set({std::string("A"), std::string("B"), std::string("C")});
    EXPECT_EQ(coordinator->controller()->splitViewItems(), before);
    // A repeat at the front of a longer list never inserts past the panes present.
    set({std::string("C"), std::string("C"), std::string("C"), std::string("D")});
    // D is at index 3 of the routes but index 1 of the panes, since the three Cs share one pane.
    // Positions have to be counted in panes, not routes.
    EXPECT_EQ(paneTitles(), (std::vector<std::string>{"C", "D"}));
}

TEST_F(SplitNavigation, PanesSitSideBySideWithinTheirLimitsAndReportTheTrackedPane) {
    make({std::string("A"), std::string("B"), std::string("C")});
    auto window = Window::make(Rect{100, 100, 900, 500});
    auto toolbar = std::make_shared<Toolbar>();
    setAttachedToolbar(*window, toolbar);
    // Pane 1 is B. Its left edge is what the toolbar receives as its leading value.
    coordinator->controller()->trackedItemIndex = 1;
    window->setContentView(coordinator->controller()->view());
    window->makeKeyAndOrderFront();
    QApplication::processEvents();
    MainExecutor::shared().runUntilIdle();
    auto& panes = coordinator->controller()->splitView().subviews();
    ASSERT_EQ(panes.size(), 3u);
    // A is fixed at 200 and each of the two dividers takes 1. That leaves 900 - 200 - 2 = 698,
    // shared as 349 each, so B starts at 201 and C at 201 + 349 + 1 = 551.
    EXPECT_EQ(panes[0]->frame(), (Rect{0, 0, 200, 500}));
    EXPECT_EQ(panes[1]->frame(), (Rect{201, 0, 349, 500}));
    EXPECT_EQ(panes[2]->frame(), (Rect{551, 0, 349, 500}));
    EXPECT_EQ(toolbar->model()->leading.get(), std::optional<double>(201));
    // Out of range: the toolbar keeps what it had.
    coordinator->controller()->trackedItemIndex = 7;
    // The resize forces a new layout, and with it another report to the toolbar. With three panes,
    // index 7 names none, so the value 201 stays.
    window->setFrame(Rect{100, 100, 1000, 500});
    EXPECT_EQ(toolbar->model()->leading.get(), std::optional<double>(201));
    window->close();
    MainExecutor::shared().runUntilIdle();
}

TEST_F(SplitNavigation, LiveResizeMarksTheSplitViewDuringItsOwnLayoutPass) {
    make({std::string("A"), std::string("B")});
    auto window = Window::make(Rect{100, 100, 800, 500});
    window->setContentView(coordinator->controller()->view());
    window->makeKeyAndOrderFront();
    QApplication::processEvents();
    MainExecutor::shared().runUntilIdle();
    auto& split = coordinator->controller()->splitView();

    // The program's own resize: the pass that resizes the panes leaves the split view laid out.
    window->setFrame(Rect{100, 100, 900, 500});
    EXPECT_FALSE(window->inLiveResize());
    EXPECT_FALSE(split.needsLayout());
    EXPECT_FALSE(coordinator->controller()->isInLayout());

    // A resize the program did not make (the window manager's, as the user drags an edge): the
    // same pass marks it again.
    window->surface()->resize(1000, 500);
    // The size was changed on the surface beneath the window and not through setFrame(), and that
    // is what makes the window count it as a live resize.
    EXPECT_TRUE(window->inLiveResize());
    EXPECT_TRUE(split.needsLayout());

    // Outside the layout pass a pane resize always marks it.
    split.layoutSubtreeIfNeeded();
    split.setFrame(Rect{0, 0, 1000, 400});
    // Called directly and not from a layout pass, so the pane resize marks the split view although
    // the window's own size did not change.
    split.adjustSubviews();
    EXPECT_TRUE(split.needsLayout());
    window->close();
    MainExecutor::shared().runUntilIdle();
}

} // namespace
} // namespace pelwarn
