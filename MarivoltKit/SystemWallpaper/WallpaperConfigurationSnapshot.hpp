#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace marivolt {

// A value summary of the system wallpaper store index: which aerial asset identifiers are selected
// where, which other providers are chosen anywhere, and whether the file could be read at all.
// Built by WallpaperManager::configurationSnapshot() and WallpaperManager::snapshot(...).
struct WallpaperConfigurationSnapshot {
    using IDs = std::set<std::string>;
    using IDsByKey = std::map<std::string, IDs>;

    std::int64_t dataSize = 0;
    std::int64_t displayCount = 0;
    std::int64_t spaceCount = 0;
    IDs allSpacesAerialIDs;
    IDs systemDefaultAerialIDs;
    IDsByKey displayAerialIDs;
    IDsByKey spaceAerialIDs;
    std::map<std::string, IDsByKey> spaceDisplayAerialIDs;
    IDs nonMarivoltProviders;
    // Filled only in the current layout.
    IDs referencedAerialIDs;
    bool unreadable = false;

    WallpaperConfigurationSnapshot() = default;
    WallpaperConfigurationSnapshot(std::int64_t dataSize, std::int64_t displayCount, std::int64_t spaceCount,
                                   IDs allSpacesAerialIDs, IDs systemDefaultAerialIDs,
                                   IDsByKey displayAerialIDs, IDsByKey spaceAerialIDs,
                                   std::map<std::string, IDsByKey> spaceDisplayAerialIDs,
                                   IDs nonMarivoltProviders, bool unreadable, IDs referencedAerialIDs = {});

    // The snapshot of a missing, unreadable or unparsable store.
    static WallpaperConfigurationSnapshot unreadableSnapshot();

    // Every aerial of the top-level entries, the displays, the spaces and the deep references.
    IDs allAerialIDs() const;
    // Readable, no displays, no spaces, and no aerials or foreign providers at the top or in spaces.
    bool isEmptyDefaultShape() const;

    bool operator==(const WallpaperConfigurationSnapshot&) const = default;
};

} // namespace marivolt
