/*
 * Supplies the basics that the manager's operations rest on: error texts, the store's location,
 * the date for writes, the layout test and list formatting for logs. Both URLs derive from the
 * virtual storePath(), so a path override or a subclass that replaces it moves them along. Nothing
 * here opens the store.
 */
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"

#include "MarivoltKit/Records/KitResources.hpp"
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <chrono>

namespace marivolt {

namespace {

// The text serves as the exception's message and as the key for the localised string, so rewording
// it also changes the lookup.
const char* englishDescription(WallpaperError::Code code) {
    switch (code) {
    case WallpaperError::Code::storeNotFound:
        return "Wallpaper store not found";
    case WallpaperError::Code::invalidConfiguration:
        return "Invalid wallpaper configuration";
    case WallpaperError::Code::decodingFailed:
        return "Failed to decode wallpaper data";
    }
    return "";
}

} // namespace

WallpaperError::WallpaperError(Code code) : pelwarn::LocalizedError(englishDescription(code)), code_(code) {}

std::string WallpaperError::localizedDescription() const {
    return KitResources::localized(englishDescription(code_));
}

// The reason is shown only for the two kinds of likely change, as in "likelyUserIntent(reason)";
// the expected state prints its bare name.
std::string WallpaperExternalChangeClassification::description() const {
    switch (kind_) {
    case Kind::likelySystemRewrite:
        return "likelySystemRewrite(" + reason_ + ")";
    case Kind::likelyUserIntent:
        return "likelyUserIntent(" + reason_ + ")";
    case Kind::expectedState:
        break;
    }
    return "expectedState";
}

const std::set<std::string>& WallpaperManager::logFiles() {
    static const std::set<std::string> files = {"MarivoltKit/WallpaperManager.cpp",
                                                "MarivoltKit/WallpaperManagerWriters.cpp",
                                                "MarivoltKit/WallpaperManagerMaintenance.cpp",
                                                "MarivoltKit/WallpaperAerialCheck.cpp",
                                                "MarivoltKit/WallpaperConfigurationSnapshot.cpp",
                                                "MarivoltKit/WallpaperStoreIndex.cpp"};
    return files;
}

// Every construction registers the emoji for the same fixed set of files again.
WallpaperManager::WallpaperManager(std::optional<std::string> storePathOverride, Environment environment)
    : storePathOverride_(std::move(storePathOverride)), environment_(std::move(environment)) {
    for (const auto& file : logFiles()) {
        pelwarn::AppLogger::registerEmoji("\U0001F5BC\uFE0F", file);
    }
}

std::string WallpaperManager::storePath() const {
    if (storePathOverride_) {
        return *storePathOverride_;
    }
    // "/Users/" + login name + the store's path, in the simulated system (Paths::systemHome).
    return ExtensionWallpaperSelection::defaultIndexPath().string();
}

platform::foundation::URL WallpaperManager::storeURL() const {
    return platform::foundation::URL::fileURL(storePath());
}

platform::foundation::URL WallpaperManager::storeDirectoryURL() const {
    return storeURL().deletingLastPathComponent();
}

// Uses the environment's clock when one is set, so a test can fix the dates written. The clock is
// a plain pointer and must outlive the manager. Fractions of a second are kept.
platform::foundation::Date WallpaperManager::now() const {
    platform::core::Clock& clock = environment_.clock ? *environment_.clock : platform::core::defaultClock();
    const auto since1970 = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
    return platform::foundation::Date::fromUnixTime(since1970);
}

// The version is read at each call and not cached here.
bool WallpaperManager::isModernLayout() {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 27;
}

// The set's order makes the text stable: the IDs b and a print as "a, b".
std::string WallpaperManager::idList(const std::set<std::string>& ids) {
    if (ids.empty()) {
        return "none";
    }
    std::string text;
    for (const auto& id : ids) {
        if (!text.empty()) {
            text += ", ";
        }
        text += id;
    }
    return text;
}

// Entries follow the order of the display identifiers. An empty map gives an empty string here,
// where idList() gives "none".
std::string WallpaperManager::screenWallpapersList(const ScreenWallpapers& screenWallpapers) {
    std::string text;
    for (const auto& [display, aerial] : screenWallpapers) {
        if (!text.empty()) {
            text += ", ";
        }
        text += display + "=" + aerial;
    }
    return text;
}

} // namespace marivolt
