/*
 * Turns a list of menu items into a QMenu, made on first use, and fills it again from the items
 * each time it opens. Opening runs menuWillOpen before that fill, so the callback can still change
 * what appears. While the menu shows, the kinds and actions recorded by the last fill decide
 * whether a change is patched in place or the menu is filled again. Key equivalents bypass Qt:
 * they are matched by walking the items themselves, submenus included.
 */
#include "Platform/ui/Menu.hpp"

#include "Platform/ui/Event.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace platform::ui {

namespace {

/// The modifiers an item's key equivalent asks for: none given means the command key, and an
/// upper-case letter also asks for Shift, as on the original platform ("Z" is Shift-Command-Z).
std::uint64_t wantedModifiers(const MenuItem& item) {
    // "z" with modifiers 0 gives command alone, while "Z" with 0 gives command and Shift.
    std::uint64_t modifiers =
        item.keyEquivalentModifiers == 0 ? ModifierFlags::command : item.keyEquivalentModifiers;
    if (item.keyEquivalent.size() == 1 && item.keyEquivalent[0] >= 'A' && item.keyEquivalent[0] <= 'Z')
        modifiers |= ModifierFlags::shift;
    return modifiers;
}

/// The shortcut a menu shows for an item's key equivalent, in the keys the events carry (the
/// key table of Event.cpp): command is Ctrl, control is Super (Qt names it "Meta"), option Alt.
QKeySequence shortcutFor(const MenuItem& item) {
    const auto modifiers = wantedModifiers(item);
    QString text;
    if (modifiers & ModifierFlags::command)
        text += "Ctrl+";
    if (modifiers & ModifierFlags::control)
        text += "Meta+";
    if (modifiers & ModifierFlags::option)
        text += "Alt+";
    if (modifiers & ModifierFlags::shift)
        text += "Shift+";
    // Upper-casing affects only the shown letter, since Shift was added above: "q" becomes
    // "Ctrl+Q" and "Q" becomes "Ctrl+Shift+Q".
    return QKeySequence(text + QString::fromStdString(item.keyEquivalent).toUpper());
}

} // namespace

Menu::Menu(std::string t) : title(std::move(t)) {}

// Defined here, where QMenu is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
Menu::~Menu() = default;

namespace {

/// Sets what an action shows and runs from a command item.
void applyCommand(QAction& action, const MenuItem& item) {
    action.setText(QString::fromStdString(item.title));
    // A command with nothing to run is greyed out even when its item is enabled.
    action.setEnabled(item.enabled && item.action != nullptr);
    // Checkable only while checked, so an unchecked item shows no empty check box.
    action.setCheckable(item.checked);
    action.setChecked(item.checked);
    action.setShortcut(item.keyEquivalent.empty() ? QKeySequence() : shortcutFor(item));
    // An action updated in place still has the connection from its last update; without this, one
    // click would run both the old and the new callback.
    QObject::disconnect(&action, &QAction::triggered, nullptr, nullptr);
    auto run = item.action; // a copy: the action may replace the items while it runs
    QObject::connect(&action, &QAction::triggered, &action, [run] {
        if (run)
            run();
    });
}

} // namespace

// Recurses into submenus without passing `made`, so only the top level is recorded.
void Menu::fill(QMenu& menu, const std::vector<MenuItem>& list, std::vector<QAction*>* made) {
    for (auto& item : list) {
        QAction* action = nullptr;
        switch (item.kind) {
        case MenuItem::Kind::separator:
            action = menu.addSeparator();
            break;
        case MenuItem::Kind::sectionHeader:
            action = menu.addSection(QString::fromStdString(item.title));
            break;
        case MenuItem::Kind::command:
            // A submenu takes precedence over the item's own action: the entry opens the nested
            // menu, and applyCommand is not used for it.
            if (item.submenu) {
                auto* sub = menu.addMenu(QString::fromStdString(item.title));
                fill(*sub, item.submenu->items);
                action = sub->menuAction();
                break;
            }
            action = menu.addAction(QString::fromStdString(item.title));
            applyCommand(*action, item);
            break;
        }
        // Separators and headers are recorded too, which keeps made[i] the action of list[i].
        if (made) {
            made->push_back(action);
        }
    }
}

// Needs qmenu_ to exist. Clearing the menu deletes the actions it owns, so the recorded pointers
// are dropped with them and both lists are refilled to match `items` index by index.
void Menu::rebuild() {
    qmenu_->clear();
    shownActions_.clear();
    shownKinds_.clear();
    fill(*qmenu_, items, &shownActions_);
    for (const auto& item : items) {
        shownKinds_.push_back(item.kind);
    }
}

void Menu::setItems(std::vector<MenuItem> newItems) {
    items = std::move(newItems);
    itemsDidChange();
}

void Menu::itemsDidChange() {
    // Being open also implies that qmenu_ exists, which rebuild() relies on.
    if (!isOpen()) {
        return;
    }
    // Patching needs the same kinds in the same positions. Going from command, separator to
    // command, command differs at index 1 and refills the menu; so does any item with a submenu,
    // whose nested entries the patch below would not reach.
    bool sameKinds = shownKinds_.size() == items.size() && shownActions_.size() == items.size();
    for (std::size_t i = 0; sameKinds && i < items.size(); ++i) {
        sameKinds = shownKinds_[i] == items[i].kind && !items[i].submenu;
    }
    if (!sameKinds) {
        rebuild();
        return;
    }
    // Separators carry nothing to update and are passed over.
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        if (item.kind == MenuItem::Kind::command) {
            applyCommand(*shownActions_[i], item);
        } else if (item.kind == MenuItem::Kind::sectionHeader) {
            shownActions_[i]->setText(QString::fromStdString(item.title));
        }
    }
}

QMenu* Menu::qmenu() {
    if (!qmenu_) {
        qmenu_ = std::make_unique<QMenu>();
        // The QMenu is the context object of both connections, so they end with it, and this menu
        // owns it; the captured `this` is therefore not used after the menu is gone.
        QObject::connect(qmenu_.get(), &QMenu::aboutToShow, qmenu_.get(), [this] {
            // The items may change in menuWillOpen: rebuild from them.
            if (menuWillOpen)
                menuWillOpen();
            rebuild();
        });
        QObject::connect(qmenu_.get(), &QMenu::aboutToHide, qmenu_.get(), [this] {
            if (menuDidClose)
                menuDidClose();
        });
    }
    qmenu_->setTitle(QString::fromStdString(title));
    // Gives the caller current content before anything is shown; opening the menu then rebuilds
    // once more through aboutToShow.
    rebuild();
    return qmenu_.get();
}

void Menu::popUp(graphics::Point location, const View* view) {
    auto* menu = qmenu();
    // Fractions are cut off, so 10.9 becomes 10. This value stands when there is no view or the
    // view is in no window.
    QPoint global(int(location.x), int(location.y));
    if (view && view->window()) {
        auto p = view->convertPointToWindow(location);
        global = view->window()->surface()->mapToGlobal(QPoint(int(p.x), int(p.y)));
    }
    menu->popup(global);
}

bool Menu::isOpen() const {
    return qmenu_ && qmenu_->isVisible();
}

void Menu::cancelTracking() {
    if (qmenu_) {
        // Hiding a visible menu emits aboutToHide, so menuDidClose runs here as it does when the
        // user dismisses the menu.
        qmenu_->hide();
    }
}

bool Menu::performActionForItem(std::size_t index) {
    if (index >= items.size()) {
        return false;
    }
    auto& item = items[index];
    if (item.kind != MenuItem::Kind::command || !item.enabled || !item.action) {
        return false;
    }
    // The copy keeps the callable alive if it replaces `items`; `item` may then dangle and is not
    // read again.
    auto run = item.action;
    run();
    return true;
}

namespace {

// Keeps just the four modifiers a key equivalent can ask for, so other bits in an event's flags
// cannot spoil a match.
std::uint64_t keyModifiers(std::uint64_t flags) {
    return flags &
           (ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option | ModifierFlags::command);
}

bool matches(const MenuItem& item, const Event& event) {
    if (item.keyEquivalent.size() != 1) {
        return false;
    }
    const char c = item.keyEquivalent[0];
    // Qt numbers letter keys by their upper-case ASCII value, so 'q' (113) becomes 81, the code of
    // Key_Q. Other characters pass unchanged.
    const int qtKey = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    // The check for unknown stops a character with no key code from matching an event whose key
    // has none either.
    if (keyCodeForQtKey(qtKey) != event.keyCode || event.keyCode == KeyCode::unknown) {
        return false;
    }
    // Modifiers must be equal, not merely included: Ctrl+Shift+Q does not run an item with key
    // "q".
    return keyModifiers(event.modifierFlags) == keyModifiers(wantedModifiers(item));
}

// Searches depth first in menu order, and the first match wins. A disabled item hides its whole
// submenu from the search.
bool perform(const std::vector<MenuItem>& items, const Event& event) {
    for (const auto& item : items) {
        if (item.kind != MenuItem::Kind::command || !item.enabled) {
            continue;
        }
        if (item.submenu) {
            if (perform(item.submenu->items, event)) {
                return true;
            }
            continue;
        }
        if (item.action && matches(item, event)) {
            auto run = item.action;
            run();
            // Returns at once, because the action may have replaced the list being walked.
            return true;
        }
    }
    return false;
}

} // namespace

bool Menu::performKeyEquivalent(const Event& event) {
    if (event.type != Event::Type::keyDown) {
        return false;
    }
    // No menu opens here, so menuWillOpen can run without a menuDidClose to follow it.
    if (menuWillOpen) {
        menuWillOpen(); // the items may be made on demand
    }
    return perform(items, event);
}

} // namespace platform::ui
