#include "MarivoltKit/SystemWallpaper/WallpaperPathDecision.hpp"

namespace marivolt {

WallpaperPath WallpaperPathDecision::decide(const WallpaperPathInputs& in) {
    using Reason = WallpaperPath::ClassicReason;
    if (!in.extensionEmbedded) {
        return WallpaperPath::classic(Reason::notEmbedded);
    }
    if (in.osMajorVersion < minimumOSMajorVersion) {
        return WallpaperPath::classic(Reason::unsupportedOS);
    }
    if (in.remoteForceClassic) {
        return WallpaperPath::classic(Reason::remoteOverride);
    }
    if (in.preference == WallpaperPathInputs::Preference::classic) {
        return WallpaperPath::classic(Reason::userChoice);
    }
    if (!in.extensionInUseOrPlaying) {
        return WallpaperPath::classic(Reason::notPlaying);
    }
    if (in.rememberedFallback) {
        return WallpaperPath::classic(*in.rememberedFallback);
    }
    if (!in.systemCompatible) {
        return WallpaperPath::classic(Reason::incompatibleSystem);
    }
    if (!in.extensionRegistered) {
        return WallpaperPath::classic(Reason::notRegistered);
    }
    if (in.acquireFailures > acquireFailureLimit - 1) {
        return WallpaperPath::classic(Reason::acquireFailures);
    }
    // A NaN compares false, so it passes like an absent value.
    if (in.secondsSelectedWithoutAcquire && *in.secondsSelectedWithoutAcquire >= neverAcquiredTimeout) {
        return WallpaperPath::classic(Reason::neverAcquired);
    }
    return WallpaperPath::extension();
}

} // namespace marivolt
