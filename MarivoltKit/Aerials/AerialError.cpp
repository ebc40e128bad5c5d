/*
 * Turns an aerial error into its two texts: a localized description for people and a fixed case
 * name for diagnostics. The constructor and errorDescription share one lookup function, so the
 * text given to the base class and the one returned later are built by the same rules.
 */
#include "MarivoltKit/Aerials/AerialError.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

namespace marivolt {

namespace {

// Only invalidManifest uses the reason; the other cases ignore it. The switch has no default, and
// a value outside the enum falls through to an empty string.
std::string describe(AerialError::Case kind, const std::string& reason) {
    switch (kind) {
    case AerialError::Case::invalidManifest: {
        // The table's key carries a placeholder for the reason.
        std::string format = KitResources::localized("Invalid manifest: %@");
        // Replaces the two characters of the first "%@": with the reason "no assets", the English
        // text becomes "Invalid manifest: no assets". A translation without the placeholder gets
        // the reason appended, so it is not lost.
        const auto at = format.find("%@");
        if (at == std::string::npos)
            return format + reason;
        return format.replace(at, 2, reason);
    }
    case AerialError::Case::maxWallpapersReached:
        return KitResources::localized("Maximum of 8 custom wallpapers reached");
    case AerialError::Case::wallpaperNotFound:
        return KitResources::localized("Custom wallpaper not found");
    case AerialError::Case::invalidIndex:
        return KitResources::localized("Invalid wallpaper index");
    case AerialError::Case::legacySystemUnavailable:
        return KitResources::localized("Legacy system entries.json file not found or unreadable");
    case AerialError::Case::daemonUnavailable:
        return KitResources::localized("Daemon not available for privileged operations");
    }
    return {};
}

} // namespace

// The base class is initialized first, so describe reads reason before it is moved into reason_.
AerialError::AerialError(Case kind, std::string reason)
    : pelwarn::LocalizedError(describe(kind, reason)), case_(kind), reason_(std::move(reason)) {}

std::string AerialError::errorDescription() const {
    return describe(case_, reason_);
}

// These names stay the same in every language, unlike the description. A new case needs an entry
// here and in describe, or both return an empty string.
std::string AerialError::caseName() const {
    switch (case_) {
    case Case::invalidManifest:
        return "invalidManifest";
    case Case::maxWallpapersReached:
        return "maxWallpapersReached";
    case Case::wallpaperNotFound:
        return "wallpaperNotFound";
    case Case::invalidIndex:
        return "invalidIndex";
    case Case::legacySystemUnavailable:
        return "legacySystemUnavailable";
    case Case::daemonUnavailable:
        return "daemonUnavailable";
    }
    return {};
}

} // namespace marivolt
