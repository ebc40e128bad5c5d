#pragma once

// The card of one surface under the row of displays: a clickable thumbnail of what it plays,
// its title and a line naming the current wallpaper. A click only calls `change`; the section
// opens the content picker for the surface.

#include "Marivolt/Model/PlayerQueue.hpp"
#include "Marivolt/Model/SurfaceID.hpp"
#include "Marivolt/PlayerManager/SurfaceName.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt::displaysettings {

struct SurfaceCard : platform::declarative::View<SurfaceCard> {
    static constexpr double width = 130;
    static constexpr double thumbnailWidth = 96;
    static constexpr double thumbnailHeight = 60;

    SurfaceID surface;
    SurfaceName name;
    platform::declarative::Color color; // the thumbnail's border while hovered
    std::optional<PlayerQueue> queue;
    bool isNewSeparate = false; // asks for a wallpaper instead of naming what plays
    std::function<void()> change;
    platform::declarative::State<bool> isHovered{false, "isHovered"};

    SurfaceCard(SurfaceID s, SurfaceName n, platform::declarative::Color c, std::optional<PlayerQueue> q,
                bool newSeparate, std::function<void()> action)
        : surface(std::move(s)), name(std::move(n)), color(c), queue(std::move(q)), isNewSeparate(newSeparate),
          change(std::move(action)) {}

    // The second line: "Choose a wallpaper", the current item's title, or "Nothing playing".
    std::string subtitle() const;
    // "<title>, <current item>" or "<title>, nothing playing" (also while isNewSeparate).
    std::string accessibilityText() const;
    // "<coverage>. Click to choose what it plays."
    std::string helpText() const;
    // The thumbnail's border: `color` 3 points wide while hovered, else primary at 0.12, 1 point.
    struct Border {
        platform::declarative::Color color;
        double width = 1;
    };
    Border border(bool hovered) const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt::displaysettings
