// Sheets presented by views: deferred until the view is in a window, sized to their content,
// closed by their dismiss action or by the binding, replaced when the item changes.
#include "TestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QWidget>

namespace platform::declarative::test {
namespace {

using core::MainExecutor;

// Runs Qt's events and the main executor's queue in turn, since work run by one may post to the
// other: a state change can need a new body, which in turn opens or closes a window. Four rounds
// bound the wait; a chain with more hand-overs than that would still be pending when the
// expectations run.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        MainExecutor::shared().runUntilIdle();
    }
}

/// What the sheet's content saw of its environment.
struct SheetProbe {
    // Overwritten at each evaluation of the content's body, so it belongs to the content built
    // last and stays callable after that sheet has ended.
    DismissAction dismiss;
    // Zero means the content was never built, which is stronger than no sheet being visible.
    int bodies = 0;
};

// Hands its environment's dismiss action out to the test through the probe. A width of 0 selects
// an empty view, which gives the sheet no content size to follow.
struct SheetContent : View<SheetContent> {
    std::shared_ptr<SheetProbe> probe;
    double width = 0, height = 0;
    Environment<DismissKey> dismissAction;
    AnyView body() const {
        probe->dismiss = *dismissAction;
        ++probe->bodies;
        return width > 0 ? box(width, height) : AnyView(EmptyView{});
    }
};

// Shared by the test and the view. `show` is empty until a body has run, and `seen` is the state
// as of the last body, so a change shows there only after settle().
struct Controls {
    std::function<void(bool)> show;
    bool seen = false;
    int dismissed = 0;
};

// Starts with `showing` true, so the sheet is already asked for by the first body, before the test
// has made a window.
struct Presenter : View<Presenter> {
    std::shared_ptr<Controls> controls;
    std::shared_ptr<SheetProbe> probe;
    State<bool> showing{true, "showing"};
    AnyView body() const {
        // The closure keeps its own copy of the state, because it is called from the test long
        // after this body has returned.
        auto s = showing;
        controls->show = [s](bool v) { s.set(v); };
        controls->seen = *showing;
        auto c = controls;
        auto p = probe;
        return sheet(
            box(300, 200), showing.binding(),
            [p] {
                // The first braces initialise the View base, the last ones the environment
                // property.
                return AnyView(SheetContent{{}, p, 120, 80, {}});
            },
            [c] { ++c->dismissed; });
    }
};

TEST(DeclarativeSheet, DeferredUntilInAWindowThenDismissedBothWays) {
    auto controls = std::make_shared<Controls>();
    auto probe = std::make_shared<SheetProbe>();
    auto hosting = std::make_shared<HostingView>(Presenter{{}, controls, probe});
    hosting->setFrame(Rect(0, 0, 300, 200));
    hosting->updateNow();
    settle();
    EXPECT_EQ(probe->bodies, 0) << "no window yet: the sheet waits";

    auto window = ui::Window::make(Rect(50, 50, 300, 200));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle();
    auto sheet = window->attachedSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->frame().size, (graphics::Size{120, 80})) << "sized to its content";
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(probe->dismiss);

    // The content's dismiss ends the sheet and writes false back.
    probe->dismiss();
    settle();
    EXPECT_TRUE(window->sheets().empty());
    // Read in a body evaluated after the write, so this also shows that the presenter was updated.
    EXPECT_FALSE(controls->seen);
    EXPECT_EQ(controls->dismissed, 1);

    // Presented again, then taken down by the binding.
    controls->show(true);
    settle();
    auto second = window->attachedSheet();
    ASSERT_TRUE(second);
    EXPECT_NE(second, sheet) << "each presentation is a new window";
    controls->show(false);
    settle();
    EXPECT_TRUE(window->sheets().empty());
    EXPECT_FALSE(second->isVisible());
    // Closing through the binding runs the dismiss callback too: one call for each of the two
    // presentations.
    EXPECT_EQ(controls->dismissed, 2);

    // A dismiss kept from an ended sheet does nothing.
    probe->dismiss();
    settle();
    EXPECT_EQ(controls->dismissed, 2);
    window->setContentView(nullptr);
    window->close();
}

struct Item {
    int id = 0;
    bool operator==(const Item&) const = default;
};

struct ItemPresenter : View<ItemPresenter> {
    // Assigned in body(), so the test must settle once with the view in a window before calling
    // it.
    std::shared_ptr<std::function<void(std::optional<Item>)>> set;
    std::shared_ptr<std::optional<Item>> seen;
    std::shared_ptr<SheetProbe> probe;
    State<std::optional<Item>> item{std::nullopt, "item"};
    AnyView body() const {
        auto s = item;
        *set = [s](std::optional<Item> v) { s.set(v); };
        *seen = *item;
        auto p = probe;
        return sheet<Item>(box(300, 200), item.binding(), [p](const Item&) {
            return AnyView(SheetContent{{}, p, 0, 0, {}});
        });
    }
};

TEST(DeclarativeSheet, ItemSheetsReplaceEachOtherAndClearTheItem) {
    auto set = std::make_shared<std::function<void(std::optional<Item>)>>();
    auto seen = std::make_shared<std::optional<Item>>();
    auto probe = std::make_shared<SheetProbe>();
    auto window = ui::Window::make(Rect(0, 0, 600, 400));
    auto hosting = std::make_shared<HostingView>(ItemPresenter{{}, set, seen, probe});
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle();
    EXPECT_FALSE(window->attachedSheet());

    (*set)(Item{1});
    settle();
    auto first = window->attachedSheet();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame().size, (graphics::Size{400, 300})) << "empty content: the default size";

    (*set)(Item{2});
    settle();
    auto second = window->attachedSheet();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // The first item's sheet has gone; the second is not stacked on it.
    EXPECT_EQ(window->sheets().size(), 1u);

    // By now the probe holds the action of the second item's content, so this ends the sheet that
    // is showing.
    probe->dismiss();
    settle();
    EXPECT_FALSE(seen->has_value());
    EXPECT_TRUE(window->sheets().empty());
    window->setContentView(nullptr);
    window->close();
}

TEST(DeclarativeSheet, SheetGoesWithItsView) {
    auto controls = std::make_shared<Controls>();
    auto probe = std::make_shared<SheetProbe>();
    auto window = ui::Window::make(Rect(0, 0, 300, 200));
    auto hosting = std::make_shared<HostingView>(Presenter{{}, controls, probe});
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle();
    ASSERT_TRUE(window->attachedSheet());
    // The state is still true here: the sheet must close because its presenter left the tree, not
    // because the binding changed.
    hosting->setRootView(AnyView(EmptyView{}));
    settle();
    EXPECT_TRUE(window->sheets().empty());
    window->setContentView(nullptr);
    window->close();
}

} // namespace
} // namespace platform::declarative::test

namespace platform::declarative::test {
namespace {

// Starts closed, unlike the sheet's presenter, so the test opens the popover once the window is in
// place.
struct PopoverPresenter : View<PopoverPresenter> {
    std::shared_ptr<Controls> controls;
    State<bool> showing{false, "showing"};
    AnyView body() const {
        auto s = showing;
        controls->show = [s](bool v) { s.set(v); };
        controls->seen = *showing;
        return popover(box(80, 30), showing.binding(), ui::Popover::Edge::bottom,
                       [] { return box(160, 90); });
    }
};

TEST(DeclarativePopover, ShownBelowItsViewAndClosedByAnOutsideClick) {
    auto controls = std::make_shared<Controls>();
    auto window = ui::Window::make(Rect(0, 0, 300, 200));
    auto hosting = std::make_shared<HostingView>(PopoverPresenter{{}, controls});
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle();
    controls->show(true);
    settle();
    // The anchor is centred: (110, 85) to (190, 115) in the window.
    const auto origin = window->frame().origin;
    bool found = false;
    // The popover is looked for among Qt's top-level widgets and told apart by its content's width
    // of 160, with the window's own surface left out.
    for (auto* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w != window->surface() && w->geometry().width() == 160) {
            found = true;
            EXPECT_EQ(w->geometry().height(), 90 + int(ui::Popover::arrowLength));
            // Centred on the anchor: its middle is at x = 150, less half of the popover's 160, so
            // 70 from the window's left edge.
            EXPECT_EQ(w->geometry().x(), int(origin.x) + 150 - 80);
            // The widget starts at the anchor's bottom edge, 85 + 30 = 115; the arrow's length is
            // part of its height.
            EXPECT_EQ(w->geometry().y(), int(origin.y) + 115);
        }
    }
    // Without this, a search that matched no widget would skip the geometry checks and pass.
    EXPECT_TRUE(found);
    EXPECT_TRUE(controls->seen);

    ui::Event click;
    click.type = ui::Event::Type::leftMouseDown;
    // Well outside the anchor, which starts at (110, 85), and above the popover, which starts at y
    // = 115.
    click.locationInWindow = {10, 10};
    click.clickCount = 1;
    window->sendEvent(click);
    settle();
    EXPECT_FALSE(controls->seen) << "closed by the click outside, the binding hears it";
    window->setContentView(nullptr);
    window->close();
}

} // namespace
} // namespace platform::declarative::test
