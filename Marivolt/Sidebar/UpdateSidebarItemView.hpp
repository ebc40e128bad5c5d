#pragma once

#include "Marivolt/Sidebar/ControlActiveState.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <string>

namespace marivolt {

// The orange software-update row: the filled symbol and the semibold title in warm white on an
// orange gradient with a lighter outline, more opaque in the light appearance. No hover and no
// selected look.
struct UpdateSidebarItemView : platform::declarative::View<UpdateSidebarItemView> {
    platform::declarative::Environment<ControlActiveStateKey> controlActiveState;
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    std::string title;
    std::string symbol;
    std::function<void()> onTap;

    UpdateSidebarItemView(std::string title, std::string symbol, std::function<void()> onTap)
        : title(std::move(title)), symbol(std::move(symbol)), onTap(std::move(onTap)) {}
    platform::declarative::AnyView body() const;

    // The fill's and the outline's opacities at their leading and trailing ends.
    struct Opacities {
        double fillLeading, fillTrailing, strokeLeading, strokeTrailing;
    };
    static Opacities opacities(platform::declarative::ColorScheme scheme);
};

} // namespace marivolt
