#pragma once

// What the simulated system's wallpaper service shares with `marivolt-host` under the system root:
// the stand-in screen lock, "/var/run/marivolt-host/screen-locked" (present while the session is
// locked: `marivolt-host lock` and `unlock`), and the service's status,
// "/var/run/marivolt-host/wallpaper-status.json": {"displays": [{"display": UUID, "displayID",
// "surface": "desktop" | "idle", "provider", "choice", "source", "frames"}]}, one element per
// display and surface shown, rewritten while it changes.

#include <filesystem>
#include <string>
#include <vector>

namespace platform::host {

class WallpaperServiceState {
public:
    WallpaperServiceState() = delete;
    static std::filesystem::path lockPath();
    static std::filesystem::path statusPath();
    static void setLocked(bool locked);
    static bool isLocked();
    /// Whether the service's status shows, on the desktop of every display named (UUIDs), a
    /// wallpaper extension with frames drawn (a hosted context whose frames reached the screen).
    /// False without a readable status, and when the service that wrote it has ended or is
    /// stopping (the file outlives it, its windows do not); true for no display.
    static bool showsExtensionFrames(const std::vector<std::string>& displays);
};

} // namespace platform::host
