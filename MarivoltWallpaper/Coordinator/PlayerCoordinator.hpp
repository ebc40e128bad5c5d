#pragma once

// The agent's one coordinator between the stored wallpaper configuration and what is drawn: it
// turns the configuration into one PlayerModel per display, keeps one player per model with one
// primary player per desktop group and one advancer per shared Lock Screen queue, and in agent
// mode keeps the system wallpaper (staged aerials and each display's aerial) in line with what
// plays. On the extension path it stands down and leaves the drawing to the extension.
//
// Main thread only. Everything it knows of displays, media, players, settings and the aerial
// staging comes through its Environment, so tests run it with fakes and a manual clock.
// Delayed work runs in main-executor tasks that hold the coordinator weakly and are replaced,
// never awaited, by the next request.

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "Marivolt/PlayerManager/PlayerArrangement.hpp"
#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperFileMonitor.hpp"
#include "MarivoltWallpaper/Coordinator/AerialStaging.hpp"
#include "MarivoltWallpaper/Coordinator/CoordinatedPlayer.hpp"
#include "MarivoltWallpaper/Coordinator/DesiredWallpaperState.hpp"
#include "MarivoltWallpaper/Model/PlayerModel.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {
class PlayerManager;
}

namespace marivolt::wallpaper {

class PlayerCoordinator : public platform::reactive::ObservableObject,
                          public std::enable_shared_from_this<PlayerCoordinator> {
public:
    using UUID = platform::foundation::UUID;
    template <class T> using Task = platform::core::Task<T>;
    using LogLevel = pelwarn::AppLogger::LogLevel;
    using Players = std::map<UUID, std::shared_ptr<CoordinatedPlayer>>;
    using Models = std::map<UUID, std::shared_ptr<PlayerModel>>;

    // Where the configuration comes from: the player manager's published configuration and the
    // number of player items of its arrangement, each delivering its current value at
    // subscription and then every change.
    struct ConfigurationSource {
        std::function<PlayerConfiguration()> current;
        std::optional<platform::reactive::AnyPublisher<PlayerConfiguration>> configuration;
        std::optional<platform::reactive::AnyPublisher<std::size_t>> arrangementItemCount;

        static ConfigurationSource of(const std::shared_ptr<PlayerManager>& manager);
    };

    struct Environment {
        ConfigurationSource configuration;
        // The shared settings ("activeWallpaperPath", "enableAerialCreation", ...).
        std::shared_ptr<const SharedSettings> settings;
        // The displays to serve, in system order.
        std::function<std::vector<ScreenRef>()> screensProvider;
        // The main display's UUID; none when there is no main display.
        std::function<std::optional<UUID>()> mainScreenIDProvider;
        // The local file (URL string) of a video item; may wait and throw.
        std::function<Task<std::string>(const PlaylistItem&)> resolveVideoURL;
        PlayerFactory makePlayer;
        // False in renderer mode: no stand-down, no system wallpaper, Lock Screen contents and
        // still images resolved for the models.
        bool managesSystemWallpaper = true;
        // The aerial manager of a mode, made on first use; none: no aerial staging in this build.
        std::function<std::shared_ptr<AerialStaging>(AerialSystemMode)> aerialManager;
        // The privileged daemon's manager, needed by the legacy aerial mode; none when absent.
        std::function<std::shared_ptr<DaemonManaging>()> daemonManager;
        // Scene kinds this build can show (by kind name).
        std::function<std::set<std::string>()> supportedSceneKinds;
        // The accessibility setting that asks for less motion.
        std::function<bool()> reduceMotion;
        // The file of a stored still image by name (none when the name is unusable).
        std::function<std::optional<std::filesystem::path>(const std::string&)> stillImagePath;
        // Screen parameters changed, the machine woke, the accessibility options changed.
        std::optional<platform::reactive::AnyPublisher<platform::reactive::Void>> screenParametersChanged;
        std::optional<platform::reactive::AnyPublisher<platform::reactive::Void>> didWake;
        std::optional<platform::reactive::AnyPublisher<platform::reactive::Void>> accessibilityOptionsChanged;
        // The clock of every delay and debounce; the default clock when null.
        platform::core::Clock* clock = nullptr;
        // Receives every log line; AppLogger when unset.
        std::function<void(LogLevel, const std::string&)> log;
        // Whether the monitor of the system wallpaper files is started (agent mode).
        bool startsWallpaperMonitor = true;
        // Whether the system's wallpaper service shows the extension's frames on the desktop of
        // every display given (UUIDs). The players that stood down keep their windows until it
        // does (at most handOverLimit), so no display shows nothing in between; unset, they go at
        // once.
        std::function<bool(const std::vector<UUID>& displays)> extensionShowsOn;
    };

    // Delays of the coordinator's tasks.
    static constexpr auto reconcileDelay = std::chrono::milliseconds(50);
    static constexpr auto observerDebounce = std::chrono::milliseconds(100);
    static constexpr auto wallpaperUpdateDelay = std::chrono::seconds(1);
    static constexpr auto validationDelay = std::chrono::milliseconds(250);
    static constexpr double wallpaperMonitorDebounce = 1.0;
    // How often the hand-over to the extension is checked, how long the extension's frames must
    // have shown without a gap before the stood-down players' windows close (the application
    // restarts the system's wallpaper service right after it selects the extension, which the
    // service may show before it restarts), and how long the windows wait at most.
    static constexpr auto handOverPoll = std::chrono::milliseconds(250);
    static constexpr auto handOverSteady = std::chrono::seconds(2);
    static constexpr auto handOverLimit = std::chrono::seconds(30);

    // Makes the coordinator, wires its observers, schedules the first reconcile and, when it
    // manages the system wallpaper, starts the store monitor.
    static std::shared_ptr<PlayerCoordinator> make(Environment environment);

    // The agent's coordinator: made (and so started) by the first call, over systemEnvironment.
    static std::shared_ptr<PlayerCoordinator> startShared(bool rendererMode);
    // The agent's coordinator once started; none before.
    static std::shared_ptr<PlayerCoordinator> shared();
    // The process's player manager, screens, media cache, settings, desktop players and events.
    static Environment systemEnvironment(bool rendererMode);
    // What the agent's coordinator stages aerials with (none until set), and the scene kinds its
    // build can show; set before startShared.
    static void
    setAerialManagerFactory(std::function<std::shared_ptr<AerialStaging>(AerialSystemMode)> factory);
    static void setSupportedSceneKinds(std::set<std::string> kinds);
    ~PlayerCoordinator();
    PlayerCoordinator(const PlayerCoordinator&) = delete;
    PlayerCoordinator& operator=(const PlayerCoordinator&) = delete;

    // ---- Published state ----
    platform::reactive::Published<Players> players{*this, {}};
    platform::reactive::Published<Models> playerModels{*this, {}};

    // ---- Reconciliation (the players) ----
    void scheduleReconcile();
    Task<void> reconcile();
    void standDown();
    Task<bool> updatePlayerModels();
    Task<std::map<UUID, PlaylistItem>> resolvedLockScreenContents(PlayerConfiguration configuration,
                                                                  std::vector<UUID> displays);
    void createNewPlayer(const std::shared_ptr<PlayerModel>& model);
    std::set<UUID> primaryDisplayIDs() const;
    bool isExtensionPathActive() const;

    // ---- System wallpaper ----
    void scheduleSystemWallpaperUpdate(std::vector<std::shared_ptr<PlayerModel>> models);
    Task<void> updateSystemWallpaper(std::vector<std::shared_ptr<PlayerModel>> models);
    void adoptDesiredWallpaperState(DesiredWallpaperState state);
    Task<DesiredWallpaperState> buildDesiredWallpaperState(std::vector<std::shared_ptr<PlayerModel>> models,
                                                           PlayerConfiguration configuration);
    static std::vector<PlaylistItem> desktopVideoItems(const PlayerConfiguration& configuration);
    void startWallpaperMonitor();
    void scheduleWallpaperValidation(AerialReconcileReason reason);
    Task<void> runWallpaperValidation(AerialReconcileReason reason);
    Task<void> runWallpaperReconciliation(std::vector<CustomAerialDefinition> stagedAerials,
                                          std::map<std::string, std::string> screenWallpapers,
                                          AerialReconcileReason reason, std::optional<UUID> recoveryRequestID,
                                          std::optional<AerialRequestTicket> requestTicket,
                                          std::string logPrefix);
    void finishWallpaperReconciliation();

    // ---- Observers ----
    void triggerSnapshotCaptureOnAllPlayers();

    // ---- State, for the agent and tests ----
    const DesiredWallpaperState& desiredWallpaperState() const { return desiredWallpaperState_; }
    const std::map<std::string, CustomAerialDefinition>& lastVideoAerialByScreen() const {
        return lastVideoAerialByScreen_;
    }
    const std::shared_ptr<AerialRequestGeneration>& wallpaperRequestGeneration() const {
        return wallpaperRequestGeneration_;
    }
    const std::optional<UUID>& wallpaperRecoveryRequestID() const { return wallpaperRecoveryRequestID_; }
    bool isReconcilingWallpaper() const { return isReconcilingWallpaper_; }
    bool hasStoodDown() const { return hasStoodDown_; }
    // The players that stood down and still show their windows until the extension shows.
    const Players& handingOver() const { return handingOver_; }
    bool acknowledgesStandDown() const { return acknowledgesStandDown_; }
    const std::optional<AerialReconcileReason>& pendingWallpaperValidationReason() const {
        return pendingWallpaperValidationReason_;
    }
    bool managesSystemWallpaper() const { return env_.managesSystemWallpaper; }
    const std::shared_ptr<WallpaperFileMonitor>& wallpaperMonitor() const { return wallpaperMonitor_; }
    // The aerial manager (made on first use); none when the build has no aerial staging.
    std::shared_ptr<AerialStaging> aerialManager();
    // The mode the aerial manager is chosen for ("forceLegacyAerials", the OS version).
    AerialSystemMode aerialSystemMode() const;

private:
    explicit PlayerCoordinator(Environment environment);
    void setupObservers();
    void handleWallpaperPathChange(ActiveWallpaperPath path);
    void handleAerialCreationChange(bool previous, bool current);
    void applyExclusionFastPath(const PlayerConfiguration& configuration);
    void reconcilePlayers();
    std::optional<std::string> stillImageURL(const std::optional<std::string>& name) const;
    std::optional<ScreenRef> screen(const UUID& display) const;
    bool isSceneShowable(const PlaylistItem& item) const;
    void writeStoodDownAt() const;
    void handOver(Players stoodDown);
    Task<void> checkHandOver();
    void finishHandOver();
    platform::core::Clock& clock() const;
    // Runs `work` on the main actor after `delay` on the coordinator's clock, unless the task is
    // cancelled first or the coordinator is gone by then; the wait holds the coordinator weakly.
    platform::core::TaskHandle<void> spawnAfter(platform::core::Clock::Duration delay,
                                                std::function<Task<void>(PlayerCoordinator&)> work);
    void log(LogLevel level, const std::string& message) const;
    void info(const std::string& message) const { log(LogLevel::info, message); }

    Environment env_;
    platform::core::TaskHandle<void> reconcileTask_;
    platform::core::TaskHandle<void> wallpaperUpdateTask_;
    platform::core::TaskHandle<void> wallpaperValidationTask_;
    platform::core::TaskHandle<void> handOverTask_;
    Players handingOver_;
    std::optional<platform::core::Clock::TimePoint> handOverSince_;
    std::optional<platform::core::Clock::TimePoint> handOverShownSince_; // every display, no gap
    bool isReconcilingWallpaper_ = false;
    bool hasStoodDown_ = false;
    bool acknowledgesStandDown_ = false;
    std::optional<AerialReconcileReason> pendingWallpaperValidationReason_;
    std::optional<UUID> wallpaperRecoveryRequestID_;
    std::optional<UUID> lastWallpaperPlaybackRequestID_;
    DesiredWallpaperState desiredWallpaperState_;
    std::map<std::string, CustomAerialDefinition> lastVideoAerialByScreen_;
    const std::shared_ptr<AerialRequestGeneration> wallpaperRequestGeneration_ =
        AerialRequestGeneration::make();
    std::optional<std::shared_ptr<AerialStaging>> aerialManager_;
    std::shared_ptr<WallpaperFileMonitor> wallpaperMonitor_;
    platform::reactive::Cancellables cancellables_;
    std::optional<bool> lastAerialCreation_;
};

} // namespace marivolt::wallpaper
