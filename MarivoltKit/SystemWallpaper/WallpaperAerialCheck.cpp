// Whether the store shows the wanted aerial on every display, and the one-line summaries of it.
#include "MarivoltKit/SystemWallpaper/StoreAccess.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperStoreIndex.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <algorithm>

namespace marivolt {

namespace sa = store_access;
using IDs = WallpaperConfigurationSnapshot::IDs;

namespace {

// std::includes needs both sets sorted in the same order; an empty wanted set is contained in any
// set.
bool containsAll(const IDs& set, const IDs& wanted) {
    return std::includes(set.begin(), set.end(), wanted.begin(), wanted.end());
}

// A display without a top-level entry reads as the empty set. That set is static, so a reference
// to it stays valid; a reference to a found entry lives only as long as the snapshot.
const IDs& displayIDs(const WallpaperConfigurationSnapshot& snapshot, const std::string& display) {
    static const IDs none;
    auto found = snapshot.displayAerialIDs.find(display);
    return found == snapshot.displayAerialIDs.end() ? none : found->second;
}

// The display's sets over every space that lists it.
std::vector<const IDs*> spaceSetsOf(const WallpaperConfigurationSnapshot& snapshot,
                                    const std::string& display) {
    // The pointers refer into the snapshot. A space that lists the display with an empty set still
    // adds one, so the display then counts as having per-space entries.
    std::vector<const IDs*> sets;
    for (const auto& [space, byDisplay] : snapshot.spaceDisplayAerialIDs) {
        if (auto found = byDisplay.find(display); found != byDisplay.end()) {
            sets.push_back(&found->second);
        }
    }
    return sets;
}

// Used for log text only: an ID found in a single space shows up here, although snapshotMatches
// wants it in all the spaces that list the display.
IDs spaceUnionOf(const WallpaperConfigurationSnapshot& snapshot, const std::string& display) {
    IDs all;
    for (const IDs* set : spaceSetsOf(snapshot, display)) {
        all.insert(set->begin(), set->end());
    }
    return all;
}

template <class Range, class Render>
std::string joined(const Range& range, std::string_view separator, Render render) {
    std::string text;
    // A flag rather than a test for empty text, since the first element may itself render as
    // nothing.
    bool first = true;
    for (const auto& element : range) {
        if (!first) {
            text += separator;
        }
        first = false;
        text += render(element);
    }
    return text;
}

} // namespace

// Works in two passes. The first rejects a display whose own entry lacks its aerial and lets a
// display with no entry through; what follows demands positive proof, from the shared entries or
// display by display.
bool WallpaperManager::snapshotMatches(const WallpaperConfigurationSnapshot& snapshot,
                                       const ScreenWallpapers& screenWallpapers) {
    if (screenWallpapers.empty()) {
        return true;
    }
    IDs wanted;
    for (const auto& [display, aerial] : screenWallpapers) {
        wanted.insert(aerial);
    }
    // A display's own entry decides what it shows: its per-space entries where it has any, else its
    // top-level entry. The all-spaces and system-default entries only stand in for a display that
    // has neither, so a rewrite of one display's choice is never hidden by them.
    for (const auto& [display, aerial] : screenWallpapers) {
        auto spaceSets = spaceSetsOf(snapshot, display);
        // all_of is true for an empty list, so displays without per-space entries have to be told
        // apart first.
        if (!spaceSets.empty()) {
            if (!std::all_of(spaceSets.begin(), spaceSets.end(),
                             [&](const IDs* set) { return set->count(aerial) != 0; })) {
                return false;
            }
        } else if (auto found = snapshot.displayAerialIDs.find(display);
                   found != snapshot.displayAerialIDs.end() && found->second.count(aerial) == 0) {
            return false;
        }
    }
    // One aerial for all displays, as when two screens both want X, leaves a single element in
    // wanted. In the modern layout both shared entries must then hold it, and the second pass is
    // skipped.
    if (isModernLayout() && wanted.size() == 1) {
        const std::string& only = *wanted.begin();
        return snapshot.allSpacesAerialIDs.count(only) != 0 &&
               snapshot.systemDefaultAerialIDs.count(only) != 0;
    }
    // Either shared entry is enough when it holds the whole wanted set, because contradicting
    // display entries were rejected above.
    if (containsAll(snapshot.allSpacesAerialIDs, wanted) ||
        containsAll(snapshot.systemDefaultAerialIDs, wanted)) {
        return true;
    }
    for (const auto& [display, aerial] : screenWallpapers) {
        auto spaceSets = spaceSetsOf(snapshot, display);
        bool passes = false;
        if (!spaceSets.empty()) {
            passes = std::all_of(spaceSets.begin(), spaceSets.end(),
                                 [&](const IDs* set) { return set->count(aerial) != 0; });
        } else if (snapshot.spaceAerialIDs.empty() || wanted.size() > 1) {
            // With several wanted aerials a space's set cannot tell which display shows which, so
            // the display's own entry must exist and hold the aerial. The same is asked when there
            // are no space sets.
            auto found = snapshot.displayAerialIDs.find(display);
            passes = found != snapshot.displayAerialIDs.end() && found->second.count(aerial) != 0;
        } else {
            // spaceAerialIDs is not empty here, so this cannot pass for want of spaces to test.
            passes = std::all_of(snapshot.spaceAerialIDs.begin(), snapshot.spaceAerialIDs.end(),
                                 [&](const auto& space) { return space.second.count(aerial) != 0; });
        }
        if (!passes) {
            return false;
        }
    }
    return true;
}

bool WallpaperManager::isConfiguredForAerials(const ScreenWallpapers& screenWallpapers) {
    // Must come before the comparison, since snapshotMatches accepts an empty expectation.
    if (screenWallpapers.empty()) {
        pelwarn::AppLogger::info("Wallpaper configuration check failed: no expected display wallpapers");
        return false;
    }
    const std::string path = storePath();
    auto read = WallpaperStoreIndex::read(path);
    if (read.status == WallpaperStoreIndex::ReadResult::Status::missing) {
        pelwarn::AppLogger::info("Wallpaper configuration check failed: Index.plist missing at " + path);
        return false;
    }
    if (!read.isReadable()) {
        pelwarn::AppLogger::warning(
            "Wallpaper configuration check failed: could not read/decode Index.plist at " + path + ": " +
            read.error);
        return false;
    }
    const Dictionary root = read.rootDictionary();
    const auto size = static_cast<std::int64_t>(read.bytes.size());
    // Logged before the verdict, so the state is on record whether the check passes or fails.
    pelwarn::AppLogger::info("Checking wallpaper plist configuration: " +
                             configurationSummary(root, size, screenWallpapers));
    const WallpaperConfigurationSnapshot parsed = snapshot(root, size, isModernLayout());
    if (snapshotMatches(parsed, screenWallpapers)) {
        pelwarn::AppLogger::info("Wallpaper configuration check passed for displays: " +
                                 screenWallpapersList(screenWallpapers));
        return true;
    }
    pelwarn::AppLogger::info(
        "Wallpaper configuration check failed: " + joined(screenWallpapers, "; ", [&](const auto& pair) {
            return pair.first + ":top=" + idList(displayIDs(parsed, pair.first)) +
                   ",spaces=" + idList(spaceUnionOf(parsed, pair.first)) + ",expected=" + pair.second;
        }));
    return false;
}

std::string WallpaperManager::configurationSummary(const Dictionary& plist, std::int64_t dataSize,
                                                   const ScreenWallpapers& screenWallpapers) {
    const WallpaperConfigurationSnapshot parsed = snapshot(plist, dataSize, isModernLayout());
    const Dictionary displays = sa::dictionaryOrEmpty(plist, sa::kDisplays);
    // Names come from the plist and IDs from the snapshot, so a display with no aerial set is
    // still listed.
    const std::string displayPart = joined(displays, "; ", [&](const auto& pair) {
        return pair.first + "=" + idList(displayIDs(parsed, pair.first));
    });
    const std::string spacePart = joined(parsed.spaceAerialIDs, "; ", [&](const auto& pair) {
        return pair.first + "=" + idList(pair.second);
    });
    const std::string expectedPart = joined(screenWallpapers, "; ", [&](const auto& pair) {
        // Each pair is tested alone, so its flag can differ from the overall verdict. In the
        // modern layout, with A on X, B on Y and only X in both shared entries, the two together
        // pass, yet B alone gives false: wanted is then just Y, which the shared entries lack.
        const bool matches = snapshotMatches(parsed, ScreenWallpapers{{pair.first, pair.second}});
        return pair.first + ":expected=" + pair.second + ",actual=" + idList(displayIDs(parsed, pair.first)) +
               ",spaces=" + idList(spaceUnionOf(parsed, pair.first)) +
               ",matches=" + (matches ? "true" : "false");
    });
    return "bytes=" + std::to_string(parsed.dataSize) +
           ", displayCount=" + std::to_string(parsed.displayCount) +
           ", spaceCount=" + std::to_string(parsed.spaceCount) +
           ", allSpacesIDs=" + idList(parsed.allSpacesAerialIDs) +
           ", systemDefaultIDs=" + idList(parsed.systemDefaultAerialIDs) +
           ", nonMarivoltProviders=" + idList(parsed.nonMarivoltProviders) + ", displays=[" + displayPart +
           "], spaces=[" + spacePart + "], expected=[" + expectedPart + "]";
}

} // namespace marivolt
