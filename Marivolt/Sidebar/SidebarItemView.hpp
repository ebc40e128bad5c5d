#pragma once

#include "Marivolt/Sidebar/ControlActiveState.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <string>

namespace marivolt {

// The ordinary navigation row of the sidebar (Discover, Browse, Playlists, Library, Feedback,
// Settings, and the create item): the symbol and the already localised title, in the accent
// colour on the full faint background while selected, in the header text colour otherwise, with
// half of the background while the pointer is over an unselected row.
struct SidebarItemView : platform::declarative::View<SidebarItemView> {
    platform::declarative::Environment<ControlActiveStateKey> controlActiveState;
    platform::declarative::State<bool> isHovered{false, "isHovered"};
    std::string title;
    std::string symbol;
    bool selected = false;
    std::function<void()> onTap;

    SidebarItemView(std::string title, std::string symbol, bool selected, std::function<void()> onTap)
        : title(std::move(title)), symbol(std::move(symbol)), selected(selected), onTap(std::move(onTap)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
