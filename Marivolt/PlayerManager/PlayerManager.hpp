#pragma once

// The one place through which a process changes what plays where. Each process (the application
// and the agent) holds one manager over the shared playback store; the two never message each
// other. Every edit reads the stored configuration afresh, changes that copy and ends in commit(),
// which saves it, republishes it when it differs and rebuilds the players. Each manager follows
// the store's keys, so a commit in one process reaches the other as a store change.
//
// Everything runs on the main thread; store changes and debounced screen changes are delivered
// on the main executor.
//
// The process's shared manager writes in the background: a commit takes effect in memory at
// once (published, and what every later edit of this manager reads). The main thread makes the
// edits that store it, from the suite's values as they stand, and a serial queue writes the latest
// edits when it gets its turn, so commits made while a write runs are written once, together. The
// queue only writes what it was handed: it reads none of the suite's values, whose trees the main
// thread frees after its turn. The other process learns of a change only by the suite file's
// replacement, so it never hears of a change before it can read it. What waits is written on
// quit, when the manager goes, by flushPendingWrite(), and before anyone else in this process
// reads or saves the configuration through the store (PlaybackStore::flushPendingSave).

#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "Marivolt/PlayerManager/PlayerArrangement.hpp"
#include "Marivolt/PlayerManager/SurfaceName.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

// What the manager knows of the window system besides the screen list.
struct PlayerManagerScreenEvents {
    // The screen the system calls its main screen (none when it has none).
    std::function<ScreenRef()> mainScreen;
    // One value per screen-parameter change; bursts are coalesced over 200 ms.
    std::optional<platform::reactive::AnyPublisher<platform::reactive::Void>> parametersChanged;
    platform::core::Clock* clock = nullptr; // the debounce's clock; the default clock when null
};

class PlayerManager : public std::enable_shared_from_this<PlayerManager> {
public:
    using UUID = platform::foundation::UUID;
    using ScreensProvider = std::function<std::vector<ScreenRef>()>;
    using LockScreenChoice = PlayerConfiguration::LockScreenChoice;
    using WallpaperChoice = PlayerConfiguration::WallpaperChoice;

    using ScreenEvents = PlayerManagerScreenEvents;

    static constexpr auto screenDebounce = std::chrono::milliseconds(200);

    // A manager with its arrangement, selection and playing set already built.
    static std::shared_ptr<PlayerManager> make(PlaybackStore store, bool observeScreens,
                                               ScreensProvider screensProvider, ScreenEvents events = {});

    // The process's manager over the application-group store, made on first use with the screens
    // set by setSystemScreens (none until then).
    static std::shared_ptr<PlayerManager> shared();
    static void setSystemScreens(ScreensProvider provider, ScreenEvents events);

    // The application's notice that it is about to end (Platform/ui's will-terminate notification).
    static constexpr const char* quitNotification = "NSApplicationWillTerminateNotification";

    ~PlayerManager();
    // From now on, commits save on a background queue (see above); the shared manager does.
    void writeInBackground();
    // Writes a commit that still waits for its background save, on this thread, before returning.
    void flushPendingWrite();
    // Whether a committed value waits for its save.
    bool hasPendingWrite() const;
    // Whether the queue is writing a commit now (it took the commit's edits and holds them).
    bool isWritingPendingCommit() const;

    // ---- Published state ----
    platform::reactive::Published<PlayerConfiguration> configuration;
    platform::reactive::Published<PlayerArrangement> current;
    platform::reactive::Published<std::optional<UUID>> selectedPlayerID;
    platform::reactive::Published<std::set<std::string>> currentlyPlaying;
    platform::reactive::Published<std::optional<SurfaceID>> selectedSurface;

    const std::shared_ptr<PlaybackSpeedPreferences>& speedPreferences() const { return speedPreferences_; }
    const PlaybackStore& store() const { return store_; }
    const std::optional<UUID>& lastSelectedPlayerID() const { return lastSelectedPlayerID_; }

    // ---- Core ----
    // The stored configuration with its surfaces migrated (never fails).
    // While a background save waits, the value it will write.
    PlayerConfiguration freshConfiguration() const;
    void update();
    void commit(const PlayerConfiguration& configuration);
    void commitCurrentConfiguration() { commit(configuration.get()); }
    void selectPlayer(const std::optional<UUID>& id);
    std::vector<UUID> connectedDisplayIDs() const;
    std::vector<ScreenRef> connectedScreens() const;

    // ---- Whole desktop queues ----
    void setPlaybackMode(const PlaybackMode& mode);
    void setPlaybackMode(const PlaybackMode& mode, const UUID& forDisplay);
    void setShuffled(bool shuffled);
    void setShuffled(bool shuffled, const UUID& forDisplay);
    void applyShuffle(bool shuffled, PlayerQueue& queue) const;
    void setDisplayMode(DisplayMode mode);

    // ---- Playing ----
    void play(const PlaylistItem& item, const std::optional<UUID>& display,
              const std::optional<SurfaceTarget>& surfaces);
    void playOnSurface(const PlaylistItem& item, const SurfaceID& surface);
    void playPlaylist(const Playlist& playlist, const std::optional<UUID>& display);
    void setUsesMarivolt(bool uses, const UUID& display);
    void commitRemovingUnusedStillImages(const PlayerConfiguration& configuration);
    std::vector<SurfaceID> playingSurfaces() const;
    std::optional<SurfaceID> activeSurface() const;
    std::optional<SurfaceID> activeSurface(const PlayerConfiguration& configuration,
                                           const std::optional<SurfaceID>& selected) const;
    void selectSurface(const SurfaceID& surface);
    SurfaceName surfaceName(const SurfaceID& surface) const;
    std::optional<SurfaceID> desktopSurface(const std::optional<UUID>& display) const;

    // ---- Per-surface queue controls ----
    void skipItemOnEach(const std::vector<SurfaceID>& surfaces, bool forward);
    void skipItem(const SurfaceID& surface, bool forward);
    void setPlaybackMode(const PlaybackMode& mode, const SurfaceID& surface);
    void setShuffled(bool shuffled, const SurfaceID& surface);
    void setLooping(bool looping);
    bool selectItem(std::int64_t index, const std::string& marivoltId, const SurfaceID& surface);

    // ---- Removal, playback state, enabled displays ----
    void removeItem(const std::string& marivoltId);
    void toggleUsesMarivolt(const UUID& display);
    void togglePlayback();
    void setPlaybackState(PlaybackState state);
    PlayerConfiguration ensureEnabledDisplay(const PlayerConfiguration& configuration) const;

    // ---- Per-display settings and still images ----
    void setLockScreenChoice(const LockScreenChoice& choice, const UUID& display);
    void setWallpaperChoice(const WallpaperChoice& choice, const UUID& display);
    void setDesktopSource(const std::optional<UUID>& source, const UUID& display);
    LockScreenChoice lockScreenChoice(const UUID& display) const;
    WallpaperChoice wallpaperChoice(const UUID& display) const;
    std::optional<UUID> desktopSourceDisplay(const UUID& display) const;
    // Throws what the import throws; then nothing changes.
    void setStillImage(const std::optional<std::filesystem::path>& image, const UUID& display, SlotRole role);
    void removeStillImageIfUnused(const std::optional<std::string>& name);
    void setAnimated(bool animated, const UUID& display, SlotRole role);
    std::vector<UUID> disconnectedDisplayIDs() const;
    void forgetDisplay(const UUID& display);

private:
    PlayerManager(PlaybackStore store, ScreensProvider screensProvider, ScreenEvents events);
    void setupObservers(bool observeScreens);
    void updateSelection();
    void reloadFromStore();
    void screenConfigurationDidChange();
    void updatePlaying();
    std::optional<UUID> firstConnectedDisplay() const;
    std::set<std::string> namedStillImages(const PlayerConfiguration& configuration) const;

    struct PendingWrite;
    // Writes what waits (on the queue, or on the main thread for a flush, which also makes edits
    // still to be made); then, on the queue, asks the main thread for a newer commit's edits.
    static void writePending(const std::shared_ptr<PendingWrite>& pending, const PlaybackStore& store);
    static void askForEdits(const std::shared_ptr<PendingWrite>& pending, const PlaybackStore& store);

    PlaybackStore store_;
    std::shared_ptr<PendingWrite> pendingWrite_; // none: commits save at once
    std::uint64_t pendingFlushID_ = 0;           // this manager's flush, set in the store
    ScreensProvider screensProvider_;
    ScreenEvents events_;
    std::shared_ptr<PlaybackSpeedPreferences> speedPreferences_;
    std::optional<UUID> lastSelectedPlayerID_;
    platform::reactive::Cancellables cancellables_;
};

} // namespace marivolt
