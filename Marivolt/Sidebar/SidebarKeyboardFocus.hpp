#pragma once

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// Makes a sidebar button take keyboard focus and rings it while it has it: a 2-point accent
// stroke laid inside the item's rounded bounds (radius 8), present at opacity 0 otherwise. The
// ring takes no hits, so clicks and hover reach the button beneath.
struct SidebarKeyboardFocus : platform::declarative::View<SidebarKeyboardFocus> {
    platform::declarative::AnyView content;
    platform::declarative::State<bool> isFocused{false, "isFocused"};

    explicit SidebarKeyboardFocus(platform::declarative::AnyView button) : content(std::move(button)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
