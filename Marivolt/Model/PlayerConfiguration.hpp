#pragma once

#include "Marivolt/Model/Modes.hpp"
#include "Marivolt/Model/PlayerQueue.hpp"
#include "Marivolt/Model/SlotKey.hpp"
#include "Marivolt/Model/SurfaceID.hpp"
#include "Marivolt/Model/SurfaceSettings.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace marivolt {

// The whole record of what plays where. Every operation below edits this value in place or only
// answers; none saves, logs or throws. Display lists that an operation returns, and the maps,
// are ordered by the display's upper-case UUID string.
//
// Terms used by the operations:
//  - desktop source of a display: the display whose desktop it shows, found by walking the
//    desktop links (`surfaces.desktopSameAs`) until a display has none or the walk would visit
//    a display twice; in mirrored mode every display is its own desktop source;
//  - Lock Screen source: the same walk over `surfaces.lockSameAs`, in both modes;
//  - controlling surface: the SurfaceID whose queue a display's desktop or Lock Screen plays;
//  - primary display: the preferred display when it is listed and not excluded, else the first
//    listed display that is not excluded;
//  - desktop followers of d: the other displays with a desktop link whose desktop source is d.
struct PlayerConfiguration {
    using UUID = platform::foundation::UUID;
    using DisplayList = std::vector<UUID>;
    using QueueEdit = std::function<void(PlayerQueue&)>;
    using QueuePredicate = std::function<bool(const PlayerQueue&)>;

    // What a display's desktop shows.
    class WallpaperChoice {
    public:
        enum class Case { sameAs, thisDisplayOnly };
        static WallpaperChoice sameAs(const UUID& display) { return WallpaperChoice(Case::sameAs, display); }
        static WallpaperChoice thisDisplayOnly() {
            return WallpaperChoice(Case::thisDisplayOnly, std::nullopt);
        }
        Case kind() const { return case_; }
        const std::optional<UUID>& display() const { return display_; }
        bool operator==(const WallpaperChoice&) const = default;

    private:
        WallpaperChoice(Case c, std::optional<UUID> display) : case_(c), display_(display) {}
        Case case_;
        std::optional<UUID> display_;
    };

    // What a display's Lock Screen shows.
    class LockScreenChoice {
    public:
        enum class Case { sameAs, sameAsWallpaper, differentWallpaper };
        static LockScreenChoice sameAs(const UUID& display) {
            return LockScreenChoice(Case::sameAs, display);
        }
        static LockScreenChoice sameAsWallpaper() {
            return LockScreenChoice(Case::sameAsWallpaper, std::nullopt);
        }
        static LockScreenChoice differentWallpaper() {
            return LockScreenChoice(Case::differentWallpaper, std::nullopt);
        }
        Case kind() const { return case_; }
        const std::optional<UUID>& display() const { return display_; }
        bool operator==(const LockScreenChoice&) const = default;

    private:
        LockScreenChoice(Case c, std::optional<UUID> display) : case_(c), display_(display) {}
        Case case_;
        std::optional<UUID> display_;
    };

    static constexpr std::int64_t currentVersion = 8;

    std::int64_t version = currentVersion;
    PlaybackState playbackState = PlaybackState::stopped;
    DisplayMode mode = DisplayMode::mirrored;
    ScalingMode scalingMode = ScalingMode::fill;
    std::map<UUID, PlayerQueue> individual;
    PlayerQueue mirrored;
    bool isLooping = true;
    std::optional<UUID> playbackRequestID;
    SurfaceSettings surfaces;

    // The fresh configuration: version 8, stopped, mirrored, fill, looping, default queues.
    PlayerConfiguration() = default;
    PlayerConfiguration(std::int64_t version, PlaybackState playbackState, DisplayMode mode,
                        ScalingMode scalingMode, std::map<UUID, PlayerQueue> individual, PlayerQueue mirrored,
                        bool isLooping, std::optional<UUID> playbackRequestID, SurfaceSettings surfaces);

    bool operator==(const PlayerConfiguration&) const = default;

    // JSON without the surface settings (they are stored apart). Decoding fails only for a value
    // that is not an object; every field falls back to its default, `surfaces` is the default,
    // and a broken queue in "individual" costs only its own entry.
    static PlayerConfiguration fromJSON(coding::Value json);
    // The same, with help for reading the queues: `known` may give a queue read before from the
    // very same value (a queue reads from its own value alone), and `taken` hears of each queue
    // that went into the result with the value it was read from (nullopt: the mirrored queue).
    struct QueueReading {
        std::function<std::optional<PlayerQueue>(coding::Value)> known;
        std::function<void(const std::optional<UUID>& display, coding::Value)> taken;
    };
    static PlayerConfiguration fromJSON(coding::Value json, const QueueReading& reading);
    coding::Json toJSON() const;
    // The stored property-list form: the same value as the property list of toJSON(), made
    // without the JSON in between.
    platform::foundation::PropertyList toPropertyList() const;
    // The same, taking the queues that did not change from `previousObject`, the stored form of
    // `previous`, shared rather than made again.
    platform::foundation::PropertyList
    toPropertyList(const PlayerConfiguration& previous,
                   const platform::foundation::PropertyList& previousObject) const;

    // ---- Resolution (read-only) ----
    UUID desktopSource(const UUID& display) const;
    UUID lockScreenSource(const UUID& display) const;
    SurfaceID surface(const UUID& display, bool isLockScreen) const;
    std::optional<UUID> activePlaylistID() const;
    LockScreenChoice lockScreenChoice(const UUID& display) const;
    WallpaperChoice wallpaperChoice(const UUID& display, const DisplayList& among,
                                    const std::optional<UUID>& preferring) const;
    std::optional<UUID> primaryDisplay(const DisplayList& displays,
                                       const std::optional<UUID>& preferring) const;
    bool isAnimated(const UUID& display, SlotRole role) const;
    std::optional<std::string> effectiveStillImage(const UUID& display, SlotRole role,
                                                   const DisplayList& among,
                                                   const std::optional<UUID>& preferring) const;
    std::vector<SurfaceID> playingSurfaces(const DisplayList& displays) const;
    DisplayList desktopFollowers(const UUID& display) const;
    bool isExcluded(const UUID& display) const { return surfaces.excludedDisplays.count(display) != 0; }

    // ---- Surface queues, choices and display mode ----
    std::optional<PlayerQueue> queue(const SurfaceID& surface) const;
    void setQueue(const PlayerQueue& queue, const SurfaceID& surface);
    // (Lock Screens driven separately from one shared Lock Screen queue, displays whose Lock
    // Screen queue does not play), computed on a copy after the mirrored Lock Screen split.
    std::pair<bool, DisplayList> surfaceSummary(const DisplayList& displays,
                                                const std::optional<UUID>& preferring) const;
    void copySlot(SlotRole role, const UUID& from, const UUID& to);
    void splitMirroredLockScreens(const DisplayList& among, const std::optional<UUID>& preferring);
    void setLockScreenChoice(const LockScreenChoice& choice, const UUID& display, const DisplayList& among,
                             const std::optional<UUID>& preferring);
    void setWallpaperChoice(const WallpaperChoice& choice, const UUID& display, const DisplayList& among,
                            const std::optional<UUID>& preferring);
    // The player manager's way to make a display follow another display's desktop (a source) or
    // play its own (no source). Unlike setWallpaperChoice it also lets the primary display of a
    // mirrored configuration go its own way, handing the lead to another display.
    void setDesktopSource(const std::optional<UUID>& source, const UUID& display, const DisplayList& among,
                          const std::optional<UUID>& preferring);
    void setMirrored(bool mirrored, const DisplayList& among, const std::optional<UUID>& preferring);
    void mirrorIfUniform(const DisplayList& among, const std::optional<UUID>& preferring);

    // ---- Queue assignment and display inclusion ----
    void modifyQueue(const SurfaceID& surface, const QueueEdit& edit);
    std::optional<PlayerQueue> enabledDesktopQueue(const std::optional<UUID>& display) const;
    void assign(const PlayerQueue& queue, const std::optional<UUID>& display,
                const std::optional<SurfaceTarget>& target, const DisplayList& among,
                const std::optional<UUID>& preferring);
    bool hasDesktopContent() const;
    void setUsesMarivolt(bool uses, const UUID& display, const DisplayList& among,
                         const std::optional<UUID>& preferring);
    void promoteDesktopFollower(const UUID& display);
    std::vector<SlotKey> slots(const SurfaceID& surface, const DisplayList& among) const;
    bool hasSeparateLockScreen(const UUID& display) const;
    bool removeLockScreenQueues(const QueuePredicate& where);
    bool updateLockScreenQueues(const QueuePredicate& where, const QueueEdit& edit);
    bool updateLockScreenQueues(const QueueEdit& edit);

    // ---- Display adoption, removal and slot edits ----
    bool adoptNewDisplays(const DisplayList& connected, const std::optional<UUID>& preferring);
    std::set<UUID> knownDisplays() const;
    bool hasCurrentDesktopItem(const UUID& display) const;
    void forgetDisplay(const UUID& display);
    void setAnimated(bool animated, const UUID& display, SlotRole role);
    std::optional<std::string> stillImage(const UUID& display, SlotRole role) const;
    std::optional<std::string> setStillImage(const std::optional<std::string>& name, const UUID& display,
                                             SlotRole role);

    // ---- Legacy form ----
    // The configuration as a build that plays only videos sees it.
    PlayerConfiguration legacyProjection() const;
    // Brings back into the current configuration a legacy configuration an older build changed.
    static PlayerConfiguration merge(const PlayerConfiguration& current, const PlayerConfiguration& legacy);
};

} // namespace marivolt
