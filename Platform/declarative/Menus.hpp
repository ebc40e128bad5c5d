#pragma once

// Menus: the content of a menu (buttons, toggles, inline pickers with check marks, sections,
// dividers, submenus, disabled items, keyboard shortcuts), the context menu of a view (a right
// click or a control-click) and the pull-down `Menu` control, over Platform/ui's `Menu`.

#include "Platform/declarative/Modifiers.hpp"
#include "Platform/ui/Event.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Menu;
}

namespace platform::declarative {

/// One element of a menu's content.
struct MenuElement {
    enum class Kind { button, toggle, section, divider, submenu };
    Kind kind = Kind::button;
    std::string title;
    std::function<void()> action;
    /// A toggle's value; a picker's option is a button with `checked`.
    std::optional<Binding<bool>> isOn;
    std::function<bool()> checked;
    std::vector<MenuElement> children; // of a section or a submenu
    bool isDisabled = false;
    std::string key; // one character; "" for none
    std::uint64_t modifiers = ui::ModifierFlags::command;
    /// The row's identity (a value's string form), carried to the Platform/ui item.
    std::string identifier;

    MenuElement disabled(bool disabled = true) const {
        auto e = *this;
        e.isDisabled = disabled;
        return e;
    }
    MenuElement id(std::string identity) const {
        auto e = *this;
        e.identifier = std::move(identity);
        return e;
    }
    MenuElement keyboardShortcut(std::string character,
                                 std::uint64_t modifierFlags = ui::ModifierFlags::command) const {
        auto e = *this;
        e.key = std::move(character);
        e.modifiers = modifierFlags;
        return e;
    }
};

MenuElement menuButton(std::string title, std::function<void()> action);
MenuElement menuToggle(std::string title, Binding<bool> isOn);
/// A titled group of elements between separators (an empty title shows none).
MenuElement menuSection(std::string title, std::vector<MenuElement> children);
MenuElement menuDivider();
MenuElement submenu(std::string title, std::vector<MenuElement> children);
/// An inline picker: its options in a section, the selected one with a check mark.
template <class T>
MenuElement menuPicker(std::string title, Binding<T> selection,
                       std::vector<std::pair<std::string, T>> options) {
    std::vector<MenuElement> rows;
    for (auto& [label, value] : options) {
        auto row = menuButton(label, [selection, value] { selection.set(value); });
        row.checked = [selection, value] { return selection.get() == value; };
        rows.push_back(std::move(row));
    }
    return menuSection(std::move(title), std::move(rows));
}

/// The Platform/ui menu of some content (made anew on each call).
std::shared_ptr<ui::Menu> makeMenu(const std::vector<MenuElement>& content, std::string title = {});

class MenuHostNode;
struct MenuHostView : View<MenuHostView> {
    AnyView content;
    /// The menu's content, shared by the copies of the description and the menu made from it.
    std::shared_ptr<const std::vector<MenuElement>> items;
    /// Or what makes that content, called only when the menu is asked for (and again each time it
    /// opens); shared by the copies of the description.
    std::shared_ptr<const std::function<std::vector<MenuElement>()>> makeItems;
    bool pullDown = false; // a click opens it below the view (the Menu control)
    using NodeType = MenuHostNode;
};

/// A right click or a control-click on the view opens the menu; its shortcuts run while the view
/// is in the key window.
AnyView contextMenu(AnyView content, std::vector<MenuElement> items);
/// The same, with its content made by `makeItems` only when the menu is asked for (a right click,
/// a key equivalent tried, a reader of the view's menu) and again each time it opens, so the
/// items show the values of that moment: a grid of cards whose menus are seldom opened makes no
/// element for a card that is never asked. `makeItems` runs on the main thread, outside updates.
AnyView contextMenu(AnyView content, std::function<std::vector<MenuElement>()> makeItems);

/// A control showing its label that opens its menu below itself on a click. With a primary
/// action a click on the label runs the action instead, and the items open from an indicator
/// ("chevron.down") beside it. The borderless style shows the label without padding.
struct Menu : View<Menu> {
    AnyView label;
    std::vector<MenuElement> items;
    std::function<void()> primaryAction;
    bool borderless = false;
    Menu(AnyView l, std::vector<MenuElement> content) : label(std::move(l)), items(std::move(content)) {}
    Menu(AnyView l, std::vector<MenuElement> content, std::function<void()> primary)
        : label(std::move(l)), items(std::move(content)), primaryAction(std::move(primary)) {}
    Menu(std::string title, std::vector<MenuElement> content);
    Menu borderlessButton() const {
        auto m = *this;
        m.borderless = true;
        return m;
    }
    AnyView body() const;
};

} // namespace platform::declarative
