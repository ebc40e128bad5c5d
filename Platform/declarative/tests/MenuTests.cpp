// Menus made from declarative content: items, sections, dividers, submenus, a toggle and an
// inline picker with their check marks, disabled items; a context menu opened by a right click
// and a control-click in a window, a pull-down Menu by a click, a shortcut running its item.
#include "TestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Window.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace platform::declarative::test {
namespace {

using ui::MenuItem;

enum class Speed { slow, normal, fast };

// State that the bindings and the actions share through a shared_ptr. The defaults decide the
// first check marks: "Loop" on and "Normal" picked. Actions append to ran, so its order is the
// order in which they ran.
struct Model {
    bool loops = true;
    Speed speed = Speed::normal;
    std::vector<std::string> ran;
};

// Builds a fresh set of elements at each call. The elements capture the same model by shared_ptr,
// which keeps it alive as long as they live, and a second call with that model shows what the
// first menu's actions changed in it.
std::vector<MenuElement> content(const std::shared_ptr<Model>& m) {
    auto loops = Binding<bool>::make([m] { return m->loops; }, [m](bool v) { m->loops = v; });
    auto speed = Binding<Speed>::make([m] { return m->speed; }, [m](Speed v) { m->speed = v; });
    return {
        menuButton("Play", [m] { m->ran.push_back("play"); }).keyboardShortcut("p"),
        menuButton("Delete", [m] { m->ran.push_back("delete"); }).disabled().keyboardShortcut("d"),
        menuDivider(),
        menuToggle("Loop", loops),
        menuPicker<Speed>("Speed", speed,
                          {{"Slow", Speed::slow}, {"Normal", Speed::normal}, {"Fast", Speed::fast}}),
        submenu("Share", {menuButton("Copy Link", [m] { m->ran.push_back("copy"); })}),
    };
}

// One expected item. The test compares enabled and checked for commands alone, so their values in
// separator and header rows are placeholders.
struct Row {
    MenuItem::Kind kind;
    std::string title;
    bool enabled;
    bool checked;
};

TEST(DeclarativeMenu, ContentBecomesItemsWithChecksAndDisabledRows) {
    auto m = std::make_shared<Model>();
    auto menu = makeMenu(content(m));
    using K = MenuItem::Kind;
    // Six elements become ten items. The picker accounts for the difference: it expands in place
    // to a separator, a header with its title and one command per option (indices 4 to 8). "Loop"
    // is therefore item 3, "Fast" item 8 and "Share" item 9, and the indices below depend on this
    // order.
    const std::vector<Row> expected = {
        {K::command, "Play", true, false}, {K::command, "Delete", false, false},
        {K::separator, "", false, false},  {K::command, "Loop", true, true},
        {K::separator, "", false, false},  {K::sectionHeader, "Speed", false, false},
        {K::command, "Slow", true, false}, {K::command, "Normal", true, true},
        {K::command, "Fast", true, false}, {K::command, "Share", true, false},
    };
    // Fatal on a mismatch, because the loop indexes menu->items by the length of the expected
    // list.
    ASSERT_EQ(menu->items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu->items[i].kind, expected[i].kind);
        EXPECT_EQ(menu->items[i].title, expected[i].title);
        if (expected[i].kind == K::command) {
            EXPECT_EQ(menu->items[i].enabled, expected[i].enabled);
            EXPECT_EQ(menu->items[i].checked, expected[i].checked);
        }
    }
    ASSERT_TRUE(menu->items[9].submenu);
    EXPECT_EQ(menu->items[9].submenu->items[0].title, "Copy Link");

    // Picking and toggling write the bindings; a disabled row runs nothing.
    EXPECT_TRUE(menu->performActionForItem(8));
    // Item 3 is "Loop". The toggle writes the opposite of the current value, so loops goes from
    // true to false.
    EXPECT_TRUE(menu->performActionForItem(3));
    // Item 1 is the disabled "Delete". The call reports false, and the empty ran at the end
    // confirms that its action did not run.
    EXPECT_FALSE(menu->performActionForItem(1));
    EXPECT_EQ(m->speed, Speed::fast);
    EXPECT_FALSE(m->loops);
    // A second menu from the same model shows that the check marks come from the bindings: with
    // speed now fast, the check is on item 8 and gone from item 7.
    auto again = makeMenu(content(m));
    EXPECT_TRUE(again->items[8].checked);
    EXPECT_FALSE(again->items[7].checked);
    EXPECT_FALSE(again->items[3].checked);
    EXPECT_TRUE(m->ran.empty());
}

// Alternates between Qt's event queue and the main executor, since work done in one can post work
// to the other. It makes three rounds and does not test whether both are empty, so a longer chain
// of hand-overs would need more rounds.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        core::MainExecutor::shared().runUntilIdle();
    }
}

// Makes a single-click event at a point in window coordinates. Modifiers default to none, and the
// control-click passes its flag here.
ui::Event mouse(ui::Event::Type type, double x, double y, std::uint64_t modifiers = 0) {
    ui::Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    e.modifierFlags = modifiers;
    e.clickCount = 1;
    return e;
}

// Handles pending events first, so that a popup requested by the last event is up. Gives null when
// no popup is active or the active one is not a QMenu, which is why callers assert on the result.
QMenu* openMenu() {
    QApplication::processEvents();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Finds the first action whose text equals the title exactly. It looks at the menu's own actions
// and does not descend into submenus. Null means that no row has that title.
QAction* action(QMenu* menu, const std::string& title) {
    for (auto* a : menu->actions()) {
        if (a->text().toStdString() == title) {
            return a;
        }
    }
    return nullptr;
}

TEST(DeclarativeMenu, ContextMenuPullDownAndShortcutInAWindow) {
    auto m = std::make_shared<Model>();
    auto root = VStack(HorizontalAlignment::center, 0,
                       {contextMenu(box(100, 60), content(m)),
                        AnyView(Menu("Options", {menuButton("Reset", [m] { m->ran.push_back("reset"); })}))});
    auto window = ui::Window::make(Rect(0, 0, 200, 120));
    auto hosting = std::make_shared<HostingView>(root);
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle();
    // Subviews follow the order of the stack: 0 is the box with the context menu, 1 the pull-down.
    // Frames are read after settle(), when layout has run, and their centres are used as click
    // points.
    const auto card = hosting->subviews().at(0)->frame();
    const double x = card.midX(), y = card.midY();

    // A right click and a control-click at the same point must open the same menu, so both go
    // through identical checks.
    for (auto ev : {mouse(ui::Event::Type::rightMouseDown, x, y),
                    mouse(ui::Event::Type::leftMouseDown, x, y, ui::ModifierFlags::control)}) {
        window->sendEvent(ev);
        auto* shown = openMenu();
        ASSERT_NE(shown, nullptr);
        auto* normal = action(shown, "Normal");
        ASSERT_NE(normal, nullptr);
        EXPECT_TRUE(normal->isChecked()) << "the picker's selection has its check mark";
        auto* del = action(shown, "Delete");
        ASSERT_NE(del, nullptr);
        EXPECT_FALSE(del->isEnabled());
        // Closes the menu before the next event, so that the next openMenu() cannot return this
        // one.
        shown->hide();
        QApplication::processEvents();
    }
    window->sendEvent(mouse(ui::Event::Type::rightMouseDown, x, y));
    auto* shown = openMenu();
    ASSERT_NE(shown, nullptr);
    action(shown, "Play")->trigger();
    shown->hide();
    EXPECT_EQ(m->ran, std::vector<std::string>{"play"});

    // The pull-down opens on a plain click below its label.
    const auto pull = hosting->subviews().at(1)->frame();
    window->sendEvent(mouse(ui::Event::Type::leftMouseDown, pull.midX(), pull.midY()));
    auto* pulled = openMenu();
    ASSERT_NE(pulled, nullptr);
    // Qt gives the popup's position in screen coordinates, so the label's bottom edge is offset by
    // the window's origin. The tolerance of 2 leaves room for rounding and small borders.
    EXPECT_NEAR(pulled->pos().y(), window->frame().origin.y + pull.maxY(), 2);
    action(pulled, "Reset")->trigger();
    pulled->hide();
    EXPECT_EQ(m->ran, (std::vector<std::string>{"play", "reset"}));

    // The shortcut runs its item; the disabled one's does not.
    ui::Event key;
    // The same event is sent twice with a different key code. The command modifier stays set for
    // both, so the two presses differ just in the item they match.
    key.type = ui::Event::Type::keyDown;
    key.keyCode = ui::KeyCode::p;
    key.modifierFlags = ui::ModifierFlags::command;
    window->sendEvent(key);
    key.keyCode = ui::KeyCode::d;
    window->sendEvent(key);
    // Both menus are hidden by now, so the second "play" comes from the key press. The press for
    // "Delete" adds nothing.
    EXPECT_EQ(m->ran, (std::vector<std::string>{"play", "reset", "play"}));
    window->setContentView(nullptr);
    window->close();
}

TEST(DeclarativeMenu, AContextMenuIsMadeWhenFirstAskedForFromTheContentOfThatMoment) {
    // A row whose check mark counts its reads: it is read when the platform menu is made.
    auto reads = std::make_shared<int>(0);
    auto ran = std::make_shared<std::vector<std::string>>();
    auto row = [reads, ran](std::string title) {
        auto e = menuButton(title, [ran, title] { ran->push_back(title); });
        // Replaces the element's check with one that counts. This is the one row with such a
        // check, so reads equals the number of times a platform menu was made, provided that
        // making it reads the check once.
        e.checked = [reads] {
            ++*reads;
            return true;
        };
        return e;
    };
    auto root = [&](std::string title) {
        return AnyView(VStack(HorizontalAlignment::center, 0,
                              {contextMenu(box(100, 60), {row(title), menuDivider(),
                                                          menuButton("Off", nullptr)})}));
    };
    auto hosting = host(root("First"), {200, 120});
    hosting->updateNow();
    EXPECT_EQ(*reads, 0) << "made before anyone asked for it";

    // Content changed before the menu was first asked for: the menu shows the new one.
    hosting->setRootView(root("Second"));
    hosting->updateNow();
    EXPECT_EQ(*reads, 0);
    // Taken after the update, so that it refers to the view that now shows "Second".
    auto& view = *hosting->subviews().at(0);
    const auto menu = view.menu();
    ASSERT_NE(menu, nullptr);
    // This first menu() call made the menu, taking reads from 0 to 1. The call below must return
    // the same pointer.
    EXPECT_EQ(*reads, 1);
    EXPECT_EQ(view.menu(), menu) << "made once, not at every read";
    using K = MenuItem::Kind;
    ASSERT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[0].title, "Second");
    EXPECT_TRUE(menu->items[0].checked);
    EXPECT_TRUE(menu->items[0].enabled);
    EXPECT_EQ(menu->items[1].kind, K::separator);
    // A null action is enough to disable the row; the element was never marked with disabled().
    EXPECT_FALSE(menu->items[2].enabled) << "a row without an action";
    EXPECT_TRUE(menu->performActionForItem(0));
    EXPECT_EQ(*ran, std::vector<std::string>{"Second"});

    // Content changed after it was made: the next read makes it from the new content.
    hosting->setRootView(root("Third"));
    hosting->updateNow();
    // The view is looked up again, so the check does not rely on the earlier reference outliving
    // the update.
    const auto later = hosting->subviews().at(0)->menu();
    ASSERT_NE(later, nullptr);
    ASSERT_FALSE(later->items.empty());
    EXPECT_EQ(later->items[0].title, "Third");
    EXPECT_TRUE(later->performActionForItem(0));
    EXPECT_EQ(*ran, (std::vector<std::string>{"Second", "Third"}));
}

TEST(DeclarativeMenu, AContextMenuMadeWhenAskedForMakesItsContentThenAndAgainAsItOpens) {
    // What the content shows is read from `shown` when it is made.
    auto made = std::make_shared<int>(0);
    auto shown = std::make_shared<std::string>("First");
    auto ran = std::make_shared<std::vector<std::string>>();
    auto root = [&] {
        // Here contextMenu takes a function that returns the elements. The title is copied when
        // the function runs, so a row keeps logging the title it was made with even if shown
        // changes later.
        return AnyView(VStack(HorizontalAlignment::center, 0, {contextMenu(box(100, 60), [made, shown, ran] {
                                  ++*made;
                                  const std::string title = *shown;
                                  return std::vector<MenuElement>{
                                      menuButton(title, [ran, title] { ran->push_back(title); })
                                          .keyboardShortcut("k"),
                                      menuDivider(), menuButton("Off", nullptr)};
                              })}));
    };
    auto hosting = host(root(), {200, 120});
    hosting->updateNow();
    hosting->setRootView(root());
    hosting->updateNow();
    EXPECT_EQ(*made, 0) << "made before anyone asked for it";

    *shown = "Second";
    auto& view = *hosting->subviews().at(0);
    const auto menu = view.menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(*made, 1);
    EXPECT_EQ(view.menu(), menu) << "made once, not at every read";
    // The same platform menu as the same elements given whole.
    const auto whole = makeMenu({menuButton("Second", [] {}).keyboardShortcut("k"), menuDivider(),
                                 menuButton("Off", nullptr)});
    ASSERT_EQ(menu->items.size(), whole->items.size());
    for (std::size_t i = 0; i < whole->items.size(); ++i) {
        EXPECT_EQ(menu->items[i].kind, whole->items[i].kind);
        EXPECT_EQ(menu->items[i].title, whole->items[i].title);
        EXPECT_EQ(menu->items[i].enabled, whole->items[i].enabled);
        EXPECT_EQ(menu->items[i].keyEquivalent, whole->items[i].keyEquivalent);
        EXPECT_EQ(menu->items[i].keyEquivalentModifiers, whole->items[i].keyEquivalentModifiers);
    }
    EXPECT_TRUE(menu->performActionForItem(0));
    EXPECT_EQ(*ran, std::vector<std::string>{"Second"});

    // Opening it makes the content again, from that moment.
    *shown = "Third";
    ASSERT_TRUE(menu->menuWillOpen);
    // Calling the hook directly stands for the menu opening, without a window. The items of the
    // same menu object are replaced, so the pointer held here sees "Third".
    menu->menuWillOpen();
    EXPECT_EQ(*made, 2);
    ASSERT_FALSE(menu->items.empty());
    EXPECT_EQ(menu->items[0].title, "Third");

    // An update drops it; the next read makes it again.
    hosting->setRootView(root());
    hosting->updateNow();
    // The update alone does not run the function, so the count stays at 2. The title changes after
    // the update and still shows, because the content is made at the menu() call, the third run.
    EXPECT_EQ(*made, 2);
    *shown = "Fourth";
    const auto later = hosting->subviews().at(0)->menu();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(*made, 3);
    EXPECT_EQ(later->items[0].title, "Fourth");
}

// The page under an open menu can change while the menu is up (a picture arrives, a state turns
// over): the menu the person is looking at stays open and its rows still run; the next opening
// is made from the content of that moment.
TEST(DeclarativeMenu, AnUpdateWhileTheMenuIsOpenLeavesItOpen) {
    auto ran = std::make_shared<std::vector<std::string>>();
    // The pull-down's row logs its title, while the context menu's row does nothing. Its title has
    // " here" added, which tells the two menus apart.
    auto root = [&](std::string title) {
        return AnyView(
            VStack(HorizontalAlignment::center, 0,
                   {AnyView(Menu("Options", {menuButton(title, [ran, title] { ran->push_back(title); })})),
                    contextMenu(box(100, 60), {menuButton(title + " here", [] {})})}));
    };
    auto window = ui::Window::make(Rect(0, 0, 200, 120));
    auto hosting = std::make_shared<HostingView>(root("First"));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    settle();
    for (const bool pull : {true, false}) {
        SCOPED_TRACE(pull ? "a pull-down" : "a context menu");
        const auto frame = hosting->subviews().at(pull ? 0 : 1)->frame();
        // The previous pass leaves "Second" as the content, so each pass starts by putting "First"
        // back.
        hosting->setRootView(root("First"));
        settle();
        window->sendEvent(pull ? mouse(ui::Event::Type::leftMouseDown, frame.midX(), frame.midY())
                               : mouse(ui::Event::Type::rightMouseDown, frame.midX(), frame.midY()));
        auto* shown = openMenu();
        ASSERT_NE(shown, nullptr);

        // Replaces the content while the popup is up. updateNow() and settle() then give the
        // update every chance to close the menu before the check.
        hosting->setRootView(root("Second"));
        hosting->updateNow();
        settle();
        // Comparing pointers covers both failures: a closed menu gives null, and a reopened one
        // would be a different object.
        ASSERT_EQ(openMenu(), shown) << "still open after the update";
        auto* first = action(shown, pull ? "First" : "First here");
        ASSERT_NE(first, nullptr) << "the rows the person is looking at";
        first->trigger();
        shown->hide();
        settle();

        // The frame from the start of the pass still fits, because the new content changes row
        // titles and neither the label nor the box size.
        window->sendEvent(pull ? mouse(ui::Event::Type::leftMouseDown, frame.midX(), frame.midY())
                               : mouse(ui::Event::Type::rightMouseDown, frame.midX(), frame.midY()));
        auto* again = openMenu();
        ASSERT_NE(again, nullptr);
        EXPECT_NE(action(again, pull ? "Second" : "Second here"), nullptr)
            << "opened again from the new content";
        again->hide();
        settle();
    }
    // Two passes leave one entry: the pull-down pass triggers "First", the context menu's action
    // is empty, and the reopened menus are hidden without triggering a row.
    EXPECT_EQ(*ran, std::vector<std::string>{"First"});
    window->setContentView(nullptr);
    window->close();
}

} // namespace
} // namespace platform::declarative::test
