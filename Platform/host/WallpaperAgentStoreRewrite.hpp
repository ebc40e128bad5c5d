#pragma once

// What the simulated system's wallpaper agent does to the wallpaper store when it starts, as the
// real one does when it cannot keep a choice: a host setting the tests (and the demo) write,
// "/Library/Preferences/marivolt-wallpaper-agent.plist" under the system root:
//
//   {"StoreRewriteAtStart": {"Mode": <mode>, "Provider": <provider identifier>}}
//
// Modes: "dropProviderOnce" removes every choice naming the provider from the store index at the
// next start, then removes the setting; "dropProviderAlways" does so at every start.
//
//   {"StoreRewriteAtStart": {"Mode": <mode>, "Display": <display UUID>}}
//
// Modes "defaultDisplayOnce" and "defaultDisplayAlways" rewrite that display's entry to the
// system's default choice on desktop and idle (the shape the settings application writes for it),
// as the real agent does when it does not keep a selection; the other displays' entries stay.
// No setting, an unknown mode or no store: nothing happens.

#include "Platform/foundation/PropertyList.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::host {

class WallpaperAgentStoreRewrite {
public:
    WallpaperAgentStoreRewrite() = delete;

    static constexpr std::string_view dropProviderOnce = "dropProviderOnce";
    static constexpr std::string_view dropProviderAlways = "dropProviderAlways";
    static constexpr std::string_view defaultDisplayOnce = "defaultDisplayOnce";
    static constexpr std::string_view defaultDisplayAlways = "defaultDisplayAlways";

    static std::filesystem::path settingPath();
    // The store index of this user: systemHome/"Library/Application Support/com.apple.wallpaper/
    // Store/Index.plist".
    static std::filesystem::path storePath();

    // Writes the setting (atomically).
    static void set(std::string_view mode, const std::string& provider);
    // Writes a setting of the default-display modes.
    static void setDefaultDisplay(std::string_view mode, const std::string& displayUUID);
    static void clear();

    // The store without any "Desktop", "Idle" or "Linked" choice whose providers include
    // `provider`, in every top-level, display and space entry.
    static foundation::PropertyList::Dictionary droppingProvider(foundation::PropertyList::Dictionary store,
                                                                 const std::string& provider);

    // Runs the setting's rewrite; true when the store was rewritten. Never throws: a setting or
    // store that cannot be read or written is reported on standard error.
    static bool applyAtStart();
};

} // namespace platform::host
