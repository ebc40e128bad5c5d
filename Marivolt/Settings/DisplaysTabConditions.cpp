/*
 * Combines the stored facts into yes-or-no answers without changing anything; the wallpapers row
 * and the approval card both require showsLockScreenSupport().
 */
#include "Marivolt/Settings/DisplaysTabConditions.hpp"

namespace marivolt {

bool DisplaysTabConditions::showsLockScreenSupport() const {
    if (extensionServes())
        return false;
    if (!extensionAvailableAtCreation)
        return true;
    // An absent reason differs from "not_playing" as well, so the card shows when no reason is
    // given.
    return classicPathReason != std::optional<std::string>("not_playing");
}

bool DisplaysTabConditions::showsCustomWallpapersRow() const {
    return showsLockScreenSupport() && enableAerialCreation &&
           activeWallpaperPath == ActiveWallpaperPath::classic;
}

bool DisplaysTabConditions::showsBackgroundPermissionNotice() const {
    return extensionAvailableAtCreation && rendererAwaitingApproval && !extensionServes();
}

bool DisplaysTabConditions::showsApprovalCard() const {
    return showsLockScreenSupport() && enableAerialCreation && (forceLegacyAerials || !systemIsAtLeast26) &&
           !daemonConnected;
}

} // namespace marivolt
