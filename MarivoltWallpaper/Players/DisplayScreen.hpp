#pragma once

#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class Screen;
}

namespace marivolt::wallpaper {

// What a player and the snapshot manager know of a display: a value taken from the toolkit's
// screen (kept in `screen` when there is one), so models, players and tests can describe a
// display without a connected monitor.
struct DisplayScreen {
    std::string localizedName;
    std::optional<platform::foundation::UUID> uuid;
    platform::graphics::Rect frame;
    // The display number; nullopt when the display reports none.
    std::optional<std::uint32_t> displayID;
    std::shared_ptr<platform::ui::Screen> screen;

    static DisplayScreen from(const std::shared_ptr<platform::ui::Screen>& screen);
};

} // namespace marivolt::wallpaper
