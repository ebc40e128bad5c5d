#pragma once

// Presentation: sheets of the hosting view's window and the dismiss action of their content.

#include "Platform/declarative/Modifiers.hpp"
#include "Platform/ui/Popover.hpp"

#include <functional>
#include <optional>

namespace platform::declarative {

/// Closes the presentation its view is in (a sheet); does nothing outside one.
struct DismissAction {
    std::function<void()> action;
    void operator()() const {
        if (action) {
            action();
        }
    }
    explicit operator bool() const { return action != nullptr; }
};

struct DismissKey {
    using Value = DismissAction;
    static DismissAction defaultValue() { return {}; }
};
inline DismissAction dismiss(const EnvironmentValues& e) {
    return e.get<DismissKey>();
}

/// The content's size for a sheet: its ideal size, 400 x 300 points when either side is 0.
graphics::Size sheetSize(graphics::Size fitting);

class SheetNode;
struct SheetView : View<SheetView> {
    AnyView content;
    bool presented = false;
    IdentityValue presentedId;      // a change while presented presents anew
    std::function<void()> clear;    // writes "not presented" back to the binding
    std::function<AnyView()> sheet; // the sheet's content
    std::function<void()> onDismiss;
    using NodeType = SheetNode;
};

/// While `isPresented` is true the content of `sheet` is shown as a sheet of the window the
/// view is in (deferred until it is in one). Ending the sheet (its `dismiss`, the binding, the
/// window) writes false and runs `onDismiss`.
AnyView sheet(AnyView content, Binding<bool> isPresented, std::function<AnyView()> sheet,
              std::function<void()> onDismiss = {});

AnyView makeSheetView(SheetView view);

/// While `item` holds a value, a sheet shows `sheet(value)`; another item (another `id`, or
/// another value for items without one) replaces the sheet; ending it writes nothing.
template <class Item>
AnyView sheet(AnyView content, Binding<std::optional<Item>> item, std::function<AnyView(const Item&)> sheet,
              std::function<void()> onDismiss = {}) {
    SheetView v;
    v.content = std::move(content);
    auto current = item.get();
    v.presented = current.has_value();
    if (current) {
        if constexpr (requires { current->id; }) {
            v.presentedId = IdentityValue(current->id);
        } else {
            v.presentedId = IdentityValue(*current);
        }
    }
    v.clear = [item] { item.set(std::nullopt); };
    v.sheet = [item, sheet] {
        auto value = item.get();
        return value ? sheet(*value) : AnyView();
    };
    v.onDismiss = std::move(onDismiss);
    return makeSheetView(std::move(v));
}

class PopoverNode;
struct PopoverView : View<PopoverView> {
    AnyView content;
    bool presented = false;
    std::function<void()> clear;
    std::function<AnyView()> popover;
    ui::Popover::Edge arrowEdge = ui::Popover::Edge::top;
    using NodeType = PopoverNode;
};

/// While `isPresented` is true `popover`'s content shows in a popover at `arrowEdge` of the
/// view, at its ideal size; a click outside, Escape, the application resigning or its `dismiss`
/// close it and write false.
AnyView popover(AnyView content, Binding<bool> isPresented, ui::Popover::Edge arrowEdge,
                std::function<AnyView()> popover);

} // namespace platform::declarative
