#pragma once

#include "Marivolt/Model/PlayerQueue.hpp"
#include "Marivolt/Model/SlotKey.hpp"
#include "Marivolt/Model/SlotSettings.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace marivolt {

struct PlayerConfiguration;

// Everything about surfaces that the player configuration does not hold itself: the Lock Screen
// queues, per-slot settings, excluded displays, "same as" links, the displays seen so far and
// the animation defaults of slots without settings. Maps and sets are ordered by the display's
// upper-case UUID string.
struct SurfaceSettings {
    using UUID = platform::foundation::UUID;

    // The single Lock Screen record of version-1 data, kept only until the upgrade.
    struct LegacyLockScreen {
        std::optional<PlayerQueue> queue;
        std::optional<bool> isAnimated;

        bool operator==(const LegacyLockScreen&) const = default;

        // Strict: a present key of the wrong type fails. Throws coding::DecodingError.
        static LegacyLockScreen fromJSON(coding::Value json);
        coding::Json toJSON() const;
    };

    static constexpr std::int64_t currentVersion = 2;

    std::int64_t version = currentVersion;
    std::optional<PlayerQueue> mirroredLockScreens;
    std::map<UUID, PlayerQueue> lockScreens;
    std::map<SlotKey, SlotSettings> slots;
    std::set<UUID> excludedDisplays;
    std::map<UUID, UUID> desktopSameAs;
    std::map<UUID, UUID> lockSameAs;
    std::set<UUID> seenDisplays;
    bool adoptsNewDisplays = false;
    bool desktopAnimatedByDefault = true;
    bool lockScreenAnimatedByDefault = true;
    std::optional<LegacyLockScreen> legacyLockScreen; // stored as "lockScreen"; read from version 1 only
    std::optional<bool> legacyDesktopAnimated;        // stored as "desktopAnimated"; read from version 1 only

    // The default value: version 2, nothing set, both animation defaults true.
    SurfaceSettings() = default;
    SurfaceSettings(std::optional<PlayerQueue> mirroredLockScreens, std::map<UUID, PlayerQueue> lockScreens,
                    std::map<SlotKey, SlotSettings> slots, std::set<UUID> excludedDisplays,
                    bool desktopAnimatedByDefault, bool lockScreenAnimatedByDefault);

    bool operator==(const SurfaceSettings&) const = default;

    // Brings version-1 settings to the current version with the help of the configuration they
    // belong to; current settings come back unchanged.
    SurfaceSettings migrated(const PlayerConfiguration& configuration) const&;
    // The same, taking these settings' queues when they need no upgrade (the usual case).
    SurfaceSettings migrated(const PlayerConfiguration& configuration) &&;

    // Tolerant entry by entry: only a value that is not an object fails. A record without
    // "version" is version 1. Throws coding::DecodingError.
    static SurfaceSettings fromJSON(coding::Value json);
    // Writes the stored version; never writes the legacy fields.
    coding::Json toJSON() const;
    // The stored property-list form: the same value as the property list of toJSON(), made
    // without the JSON in between.
    platform::foundation::PropertyList toPropertyList() const;
};

} // namespace marivolt
