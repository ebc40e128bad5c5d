#pragma once

#include "Platform/graphics/Geometry.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace platform::ui {

class Menu;
class View;
struct Event;

/// One entry of a menu: a command, a separator or a section header.
struct MenuItem {
    enum class Kind { command, separator, sectionHeader };
    Kind kind = Kind::command;
    std::string title;
    std::string keyEquivalent; // "q" with keyEquivalentModifiers command: Ctrl+Q here
    std::uint64_t keyEquivalentModifiers = 0;
    bool enabled = true;
    bool checked = false;
    std::function<void()> action;
    std::shared_ptr<Menu> submenu;
    /// What the item stands for, when its content says (a surface's or a display's identifier).
    std::string identifier;

    static MenuItem separator() { return MenuItem{Kind::separator, {}, {}, 0, false, false, {}, {}, {}}; }
    static MenuItem sectionHeader(std::string title) {
        return MenuItem{Kind::sectionHeader, std::move(title), {}, 0, false, false, {}, {}, {}};
    }
    static MenuItem command(std::string title, std::function<void()> action, std::string key = {}) {
        return MenuItem{
            Kind::command, std::move(title), std::move(key), 0, true, false, std::move(action), {}, {}};
    }
};

/// A menu: its items and the calls around its opening, shown as a Qt menu. Main thread only.
class Menu : public std::enable_shared_from_this<Menu> {
public:
    explicit Menu(std::string title = {});
    ~Menu();

    std::string title;
    /// The items. A change made while the menu is open shows once itemsDidChange() is called.
    std::vector<MenuItem> items;
    /// Shows the items as they are now in the open menu (nothing when it is closed: it is built
    /// from them as it opens). Items whose kinds are unchanged are updated in place, so the
    /// highlighted one stays highlighted; otherwise the open menu is filled anew.
    void itemsDidChange();
    void setItems(std::vector<MenuItem> newItems);
    /// Called just before the menu shows (it may rebuild `items`), and after it closed.
    std::function<void()> menuWillOpen;
    std::function<void()> menuDidClose;

    /// Shows the menu at `location` in `view` (screen coordinates when null), without waiting.
    void popUp(graphics::Point location, const View* view);
    bool isOpen() const;
    void cancelTracking();
    /// Runs the action of the item at `index` as a click on it would.
    bool performActionForItem(std::size_t index);
    /// Runs the enabled item (here or in a submenu) whose key equivalent a key-down is; false
    /// when none is. An item's key with modifiers 0 means the command key.
    bool performKeyEquivalent(const Event& event);

    /// A Qt menu of the current items (rebuilt on every call); owned by this menu.
    QMenu* qmenu();

private:
    // Fills `menu` from `list`; `made` (when given) gets the action of each item in order.
    void fill(QMenu& menu, const std::vector<MenuItem>& list, std::vector<QAction*>* made = nullptr);
    void rebuild();
    std::unique_ptr<QMenu> qmenu_;
    std::vector<MenuItem::Kind> shownKinds_; // the kinds of the items the Qt menu shows
    std::vector<QAction*> shownActions_;     // one per item, owned by qmenu_
};

} // namespace platform::ui
