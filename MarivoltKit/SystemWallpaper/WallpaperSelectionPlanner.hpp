#pragma once

#include "MarivoltKit/SystemWallpaper/WallpaperPath.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace marivolt {

// What Marivolt last did to the system wallpaper store; persisted by its raw value (the case name),
// "notSelected" when nothing is stored.
enum class ExtensionSelectionState { notSelected, selected, yielded };

std::string_view toString(ExtensionSelectionState state);
std::optional<ExtensionSelectionState> extensionSelectionStateFromString(std::string_view text);

// What to do to the store next.
enum class ExtensionSelectionAction { none, select, restore };

// The pure rules that keep Marivolt's selection of its extension in the system wallpaper store in
// step with the chosen path without fighting the user's own choice.
class WallpaperSelectionPlanner {
public:
    WallpaperSelectionPlanner() = delete;

    struct Plan {
        ExtensionSelectionAction action = ExtensionSelectionAction::none;
        ExtensionSelectionState nextState = ExtensionSelectionState::notSelected;
        bool operator==(const Plan&) const = default;
    };

    // Call only with a store that could be read.
    static Plan plan(const WallpaperPath& path, ExtensionSelectionState state, bool storeSelectsExtension,
                     bool explicitRequest);

    // The store dropped a fresh selection (less than 2 * grace seconds old) before the system ever
    // loaded it.
    static bool isWithinGracePeriod(ExtensionSelectionState state, bool storeSelectsExtension,
                                    std::optional<platform::foundation::Date> selectedAt,
                                    std::optional<platform::foundation::Date> lastAcquire,
                                    platform::foundation::Date now, double grace);

    // How long the store has selected the extension without an acquire since, or nothing when that
    // does not apply. Never negative.
    static std::optional<double>
    secondsSelectedWithoutAcquire(ExtensionSelectionState state, bool storeSelectsExtension,
                                  std::optional<platform::foundation::Date> selectedAt,
                                  std::optional<platform::foundation::Date> lastAcquire,
                                  platform::foundation::Date now);

    // The displays whose wallpaper the user just changed away from the extension in System Settings.
    static std::set<std::string>
    displaysChangedInSystemSettings(const platform::foundation::PropertyList::Dictionary& store,
                                    std::string_view provider, const std::set<std::string>& displayIDs,
                                    bool settingsOpen, bool ownWrite,
                                    const std::optional<std::set<std::string>>& excluding = std::nullopt);
};

} // namespace marivolt
