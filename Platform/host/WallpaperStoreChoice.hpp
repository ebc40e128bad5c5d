#pragma once

// What the simulated system's wallpaper service reads from the store index: the choice a display
// shows on one surface. Its own tolerant reader of the index (a missing key or a value of another
// type counts as absent), independent of the system's code.

#include "Platform/foundation/PropertyList.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace platform::host {

enum class WallpaperSurface { desktop, idle };

struct WallpaperStoreChoice {
    std::string provider; // of the choice's first item with a provider
    std::string aerialID; // for the aerials provider: the configuration's "assetID"
    bool operator==(const WallpaperStoreChoice&) const = default;

    static constexpr const char* aerialsProvider = "com.apple.wallpaper.choice.aerials";
    static constexpr const char* defaultProvider = "default";

    /// The choice the display shows on the surface: its own entry in "Displays", else
    /// "AllSpacesAndDisplays", else "SystemDefault"; "Linked" for an entry of type "linked",
    /// else "Desktop" or "Idle". The first candidate with a value under that key decides; none
    /// when it names no provider or no candidate has one.
    static std::optional<WallpaperStoreChoice> forDisplay(const foundation::PropertyList::Dictionary& store,
                                                          const std::string& displayUUID,
                                                          WallpaperSurface surface);
    /// The store index read tolerantly: an empty store when it is missing or unreadable.
    static foundation::PropertyList::Dictionary readStore(const std::filesystem::path& index);
};

} // namespace platform::host
