// Ctrl is the command key on Linux: a menu item's shortcut shows "Ctrl+" and runs on Ctrl from
// the keyboard; Super is the control key, which shortcuts only pair with Ctrl, so Super alone runs
// nothing; an open menu shows its items' changes at once.
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

using graphics::Rect;

// A key pressed on the window's surface as the window system delivers it.
void press(Window& window, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(window.surface(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(window.surface(), &up);
}

TEST(CommandKey, CtrlIsTheCommandKeyAndSuperTheControlKey) {
    struct Case {
        int qtModifiers;
        std::uint64_t flags;
    } cases[] = {
        {Qt::ControlModifier, ModifierFlags::command},
        {Qt::MetaModifier, ModifierFlags::control},
        {Qt::AltModifier, ModifierFlags::option},
        {Qt::ShiftModifier | Qt::ControlModifier, ModifierFlags::shift | ModifierFlags::command},
        {Qt::ControlModifier | Qt::MetaModifier, ModifierFlags::command | ModifierFlags::control},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modifierFlagsForQt(c.qtModifiers), c.flags) << std::hex << c.qtModifiers;
    }
}

TEST(CommandKey, AMenuShortcutShowsCtrlAndRunsOnCtrlNotOnSuper) {
    auto window = Window::make(Rect{0, 0, 300, 200});
    auto view = std::make_shared<View>();
    view->setFrame(Rect{0, 0, 300, 200});
    window->contentView()->addSubview(view);
    std::vector<std::string> ran;
    auto menu = std::make_shared<Menu>();
    auto reload = MenuItem::command(
        "Reload", [&] { ran.push_back("reload"); }, "r");
    auto quit = MenuItem::command(
        "Quit", [&] { ran.push_back("quit"); }, "q");
    quit.keyEquivalentModifiers = ModifierFlags::command;
    auto shifted = MenuItem::command(
        "Save As", [&] { ran.push_back("save as"); }, "s");
    shifted.keyEquivalentModifiers = ModifierFlags::command | ModifierFlags::shift;
    auto full = MenuItem::command(
        "Full Screen", [&] { ran.push_back("full screen"); }, "f");
    full.keyEquivalentModifiers = ModifierFlags::control | ModifierFlags::command;
    auto redo = MenuItem::command(
        "Redo", [&] { ran.push_back("redo"); }, "Z"); // an upper-case key also needs Shift
    menu->items = {reload, quit, shifted, full, redo};
    view->setMenu(menu);

    // As the menu shows them.
    auto actions = menu->qmenu()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->shortcut().toString().toStdString(), "Ctrl+R");
    EXPECT_EQ(actions[1]->shortcut().toString(QKeySequence::NativeText).toStdString(), "Ctrl+Q");
    EXPECT_EQ(actions[2]->shortcut().toString().toStdString(), "Ctrl+Shift+S");
    EXPECT_EQ(actions[3]->shortcut().toString().toStdString(), "Meta+Ctrl+F");
    EXPECT_EQ(actions[4]->shortcut().toString().toStdString(), "Ctrl+Shift+Z");

    // From the keyboard, through the window's surface.
    press(*window, Qt::Key_R, Qt::MetaModifier);
    press(*window, Qt::Key_Q, Qt::MetaModifier);
    press(*window, Qt::Key_F, Qt::MetaModifier);
    EXPECT_EQ(ran, std::vector<std::string>{}) << "Super alone runs no shortcut";
    press(*window, Qt::Key_R, Qt::ControlModifier);
    press(*window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    press(*window, Qt::Key_S, Qt::ControlModifier);                    // without Shift: nothing
    press(*window, Qt::Key_Q, Qt::ControlModifier | Qt::MetaModifier); // control-command-Q: not Quit
    press(*window, Qt::Key_F, Qt::ControlModifier);                    // command-F: not Full Screen
    press(*window, Qt::Key_Z, Qt::ControlModifier);                    // without Shift: not Redo
    press(*window, Qt::Key_Q, Qt::ControlModifier);
    press(*window, Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier);
    press(*window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ran, (std::vector<std::string>{"reload", "save as", "quit", "full screen", "redo"}));
    window->close();
}

// The names of the open menu's entries as assistive technology reads them.
std::vector<std::string> accessibleNames(QMenu& menu) {
    std::vector<std::string> names;
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&menu);
    if (!interface)
        return names;
    for (int i = 0; i < interface->childCount(); ++i)
        if (auto* child = interface->child(i))
            names.push_back(child->text(QAccessible::Name).toStdString());
    return names;
}

TEST(MenuWhileOpen, ChangedItemsShowInTheOpenMenu) {
    auto menu = std::make_shared<Menu>("Status");
    int reloads = 0;
    menu->items = {MenuItem::sectionHeader("Performance"), MenuItem::command("CPU: --", {}),
                   MenuItem::command("Reload", [&] { ++reloads; })};
    menu->popUp({100, 100}, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(menu->isOpen());
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    QMenu& shown = *popup;
    auto* kept = shown.actions()[1];
    EXPECT_EQ(accessibleNames(shown)[1], "CPU: --");

    // Same kinds: the actions stay (and with them the highlighted one), their texts change.
    menu->items[1].title = "CPU: 12.5%";
    menu->items[2].title = "Reload Now";
    EXPECT_EQ(accessibleNames(shown)[1], "CPU: --") << "nothing shows before the owner says so";
    menu->itemsDidChange();
    EXPECT_EQ(shown.actions()[1], kept);
    EXPECT_EQ(accessibleNames(shown), (std::vector<std::string>{"Performance", "CPU: 12.5%", "Reload Now"}));
    shown.actions()[2]->trigger();
    EXPECT_EQ(reloads, 1) << "the action still runs the item's action";

    // Another shape: the open menu is filled anew.
    auto items = menu->items;
    items.insert(items.begin() + 2, MenuItem::separator());
    items.push_back(MenuItem::command("Quit", {}));
    menu->setItems(items);
    ASSERT_TRUE(menu->isOpen());
    EXPECT_EQ(shown.actions().size(), 5);
    EXPECT_EQ(shown.actions()[4]->text().toStdString(), "Quit");
    EXPECT_FALSE(shown.actions()[4]->isEnabled()) << "an item without an action is disabled";

    // A closed menu is built from the items as it opens, not before.
    menu->cancelTracking();
    QApplication::processEvents();
    menu->items[1].title = "CPU: 3%";
    menu->itemsDidChange();
    EXPECT_EQ(shown.actions()[1]->text().toStdString(), "CPU: 12.5%");
}

} // namespace
} // namespace platform::ui
