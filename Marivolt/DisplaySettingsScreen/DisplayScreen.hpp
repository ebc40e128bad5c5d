#pragma once

// A snapshot of the connected displays as the display settings page works with them: one value
// per display with its UUID, shown name, frame and two flags. It keeps no reference to the
// window system's screens, so it stays valid after a display goes away.

#include "Marivolt/PlayerManager/PlayerArrangement.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::displaysettings {

struct DisplayScreen {
    // How a display is drawn on the page.
    enum class DeviceKind { laptop, proDisplayXDR, studioDisplay, other };

    platform::foundation::UUID id;
    std::string name;
    // In global coordinates, in points, as the player manager's screens give it: origin at the
    // lower-left corner of the primary display, y growing upwards (so maxY() is the top edge).
    platform::graphics::Rect frame;
    bool isMain = false;    // the first screen of the system's list
    bool isBuiltIn = false; // a panel built into the computer

    bool operator==(const DisplayScreen&) const = default;

    // What the window system says of one display besides the player manager's screen value: its
    // display number, if it has one, and whether it is built into the computer.
    struct SystemFacts {
        std::optional<std::uint32_t> displayNumber;
        bool isBuiltIn = false;
    };
    using SystemFactsLookup = std::function<SystemFacts(const platform::foundation::UUID&)>;
    // Platform/ui's screens, matched by UUID: the display id and the built-in flag; no number for
    // a display it does not know.
    static SystemFactsLookup windowSystemFacts();

    // The snapshot of the given screens (the player manager's screens provider, in the system's
    // order): screens without a UUID and repeats of a UUID dropped, names from displayNames();
    // built in only when `facts` gives a display number and says so (no lookup: none is).
    static std::vector<DisplayScreen> connected(const std::vector<ScreenRef>& systemScreens,
                                                const SystemFactsLookup& facts = {});
    // The same over the process's player manager and the window system. Main thread only.
    static std::vector<DisplayScreen> connected();

    // Built in, or a name holding "MacBook" or "Built-in": a laptop; then "Pro Display XDR",
    // "Studio Display"; else other. Names are matched ignoring case in the current locale.
    DeviceKind deviceKind() const;

    // Left edge first; of equal left edges the higher top edge first; a stable sort.
    static std::vector<DisplayScreen> sortedByPosition(std::vector<DisplayScreen> screens);
};

const char* toString(DisplayScreen::DeviceKind kind);

} // namespace marivolt::displaysettings
