// A view's menu: opened by a right click and by a control-click on the view or a view inside it,
// at the click; its key equivalents run the enabled items, in submenus too.
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

using graphics::Rect;

// Counts the presses that arrive as mouseDown, which lets a test tell a click that opened a menu
// from one delivered to the view.
struct PressCounter : View {
    void mouseDown(const Event&) override { ++presses; }
    int presses = 0;
};

// The position is in window coordinates, not those of the view under it; without a modifiers
// argument the click is a plain one.
Event mouse(Event::Type type, double x, double y, std::uint64_t modifiers = 0) {
    Event e;
    e.type = type;
    e.locationInWindow = {x, y};
    e.modifierFlags = modifiers;
    e.clickCount = 1;
    return e;
}

// Only the key code and the modifiers are filled in, so a test picks its shortcut by these two
// alone.
Event key(std::uint16_t code, std::uint64_t modifiers) {
    Event e;
    e.type = Event::Type::keyDown;
    e.keyCode = code;
    e.modifierFlags = modifiers;
    return e;
}

// Pending events run first, so a menu still opening or closing has settled before the active popup
// is read. The result is null when no popup is active or the active one is not a QMenu.
QMenu* openMenu() {
    QApplication::processEvents();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

TEST(ContextMenu, RightAndControlClicksOpenTheNearestMenu) {
    auto window = Window::make(Rect{0, 0, 300, 200});
    auto card = std::make_shared<View>();
    card->setFrame(Rect{50, 40, 100, 100});
    auto inner = std::make_shared<PressCounter>();
    // Inside the card at (50, 40), this frame starts at (60, 50) in the window, so a click at (65,
    // 55) lands 5 points into it on both axes.
    inner->setFrame(Rect{10, 10, 20, 20});
    card->addSubview(inner);
    auto plain = std::make_shared<PressCounter>();
    plain->setFrame(Rect{200, 0, 100, 100});
    window->contentView()->addSubview(card);
    window->contentView()->addSubview(plain);
    int opened = 0;
    auto menu = std::make_shared<Menu>();
    menu->items = {MenuItem::command("Open", [&] { ++opened; }), MenuItem::separator(),
                   MenuItem::sectionHeader("More")};
    // The menu belongs to the card and not to the inner view, so a click on the inner view has to
    // find it through the view around it.
    card->setMenu(menu);
    window->makeKeyAndOrderFront();
    QApplication::processEvents();

    window->sendEvent(mouse(Event::Type::rightMouseDown, 65, 55)); // on the inner view
    auto* shown = openMenu();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(menu->isOpen());
    ASSERT_GE(shown->actions().size(), 1);
    EXPECT_EQ(shown->actions()[0]->text().toStdString(), "Open");
    // The popup's position is on the screen, so the window's origin is added to the click's x of
    // 65; a difference of up to 2 is accepted.
    EXPECT_NEAR(shown->pos().x(), window->frame().origin.x + 65, 2) << "opened at the click";
    shown->actions()[0]->trigger();
    EXPECT_EQ(opened, 1);
    // The first popup must be gone before the next click, or openMenu() could return it and the
    // control-click check would pass without a new menu.
    menu->cancelTracking();
    QApplication::processEvents();

    // A control-click opens it too, and is no press of the view.
    window->sendEvent(mouse(Event::Type::leftMouseDown, 65, 55, ModifierFlags::control));
    EXPECT_NE(openMenu(), nullptr);
    EXPECT_EQ(inner->presses, 0);
    menu->cancelTracking();
    QApplication::processEvents();

    // Elsewhere a control-click is an ordinary press.
    window->sendEvent(mouse(Event::Type::leftMouseDown, 250, 50, ModifierFlags::control));
    // The point (250, 50) lies in the plain view, which spans 200 to 300 across and has no menu
    // set, so the press reaches mouseDown.
    EXPECT_EQ(plain->presses, 1);
    EXPECT_FALSE(menu->isOpen());
    window->close();
}

TEST(ContextMenu, KeyEquivalentsRunEnabledItems) {
    auto window = Window::make(Rect{0, 0, 200, 100});
    auto view = std::make_shared<View>();
    view->setFrame(Rect{0, 0, 100, 100});
    window->contentView()->addSubview(view);
    // Declared before the menus because their actions hold it by reference; each appends its name,
    // so the order of runs is checked too.
    std::vector<std::string> ran;
    auto sub = std::make_shared<Menu>("Sub");
    sub->items = {MenuItem::command(
        "Deep", [&] { ran.push_back("deep"); }, "d")};
    auto menu = std::make_shared<Menu>();
    menu->items = {MenuItem::command(
                       "Reload", [&] { ran.push_back("reload"); }, "r"),
                   MenuItem::command(
                       "Off", [&] { ran.push_back("off"); }, "o"),
                   MenuItem::command("Sub", {})};
    menu->items[1].enabled = false;
    menu->items[2].submenu = sub;
    auto shifted = MenuItem::command(
        "Shifted", [&] { ran.push_back("shifted"); }, "s");
    shifted.keyEquivalentModifiers = ModifierFlags::command | ModifierFlags::shift;
    menu->items.push_back(shifted);
    view->setMenu(menu);

    window->sendEvent(key(KeyCode::r, ModifierFlags::command));
    window->sendEvent(key(KeyCode::o, ModifierFlags::command)); // disabled
    window->sendEvent(key(KeyCode::d, ModifierFlags::command));
    window->sendEvent(key(KeyCode::s, ModifierFlags::command)); // without shift: no match
    window->sendEvent(key(KeyCode::s, ModifierFlags::command | ModifierFlags::shift));
    window->sendEvent(key(KeyCode::r, 0)); // no modifiers: no shortcut
    EXPECT_EQ(ran, (std::vector<std::string>{"reload", "deep", "shifted"}));

    view->setHidden(true); // a hidden view's menu takes no keys
    window->sendEvent(key(KeyCode::r, ModifierFlags::command));
    // Still the three entries from before; a fourth would mean the hidden view's "r" had run.
    EXPECT_EQ(ran.size(), 3u);
    window->close();
}

} // namespace
} // namespace platform::ui
