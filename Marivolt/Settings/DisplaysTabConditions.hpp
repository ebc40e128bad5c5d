#pragma once

// What the Displays tab shows below the display settings, decided from the shared keys each time
// the page is drawn: the Lock Screen Support card belongs to the classic path (hidden while the
// extension serves the Lock Screen, and while the classic path runs only because nothing plays on
// a system that has the extension).

#include "Marivolt/AgentControl/ActiveWallpaperPath.hpp"

#include <optional>
#include <string>

namespace marivolt {

struct DisplaysTabConditions {
    // The extension is available now, and was when the page was made.
    bool extensionAvailableNow = false;
    bool extensionAvailableAtCreation = false;
    ActiveWallpaperPath activeWallpaperPath = ActiveWallpaperPath::classic;
    std::optional<std::string> classicPathReason;
    bool enableAerialCreation = true;
    bool forceLegacyAerials = false;
    bool systemIsAtLeast26 = true;
    bool daemonConnected = false;
    bool rendererAwaitingApproval = false;

    bool extensionServes() const {
        return extensionAvailableNow && activeWallpaperPath == ActiveWallpaperPath::extension;
    }
    // The Lock Screen Support card and its footnote.
    bool showsLockScreenSupport() const;
    // The "Custom System Wallpapers" row inside the card.
    bool showsCustomWallpapersRow() const;
    // The notice that the renderer waits for the background approval.
    bool showsBackgroundPermissionNotice() const;
    // The background-item approval card (the legacy path needs the daemon, not yet connected).
    bool showsApprovalCard() const;
};

} // namespace marivolt
