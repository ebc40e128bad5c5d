#pragma once

// The application's one controller of the wallpaper path: whether wallpapers reach the desktop
// through the agent's own windows (classic) or through the system wallpaper extension, kept in
// line with the system's wallpaper store and kept healthy.
//
// This file holds the controller's fields, its triggers, the serialisation of its evaluation
// passes, the health-check timer, the active-path and remembered-fallback records, the restart of
// the system's wallpaper process, the store watcher, the renderer preparation and the helper's
// hand-off. Everything runs on the main executor; every wait is a sleep on the controller's clock.

#include "Marivolt/AgentControl/ActiveWallpaperPath.hpp"
#include "Marivolt/AgentControl/ExtensionHealthRecords.hpp"
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/AgentControl/WallpaperAgentRegistration.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathPreferences.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperPath.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/FileWatcher.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/system/SystemEvents.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace marivolt {

class WallpaperPathController;

// What select() did: the extension's choice was written (and kept, or could not be checked),
// the system's wallpaper process dropped it again after the second attempt, or the first attempt
// could not even write it.
enum class ExtensionSelectionOutcome { selected, rejected, failed };

// What readPrior() found: no usable prior selection, a file that could not be read this time, or
// the prior store.
struct PriorRead {
    enum class Kind { none, retryLater, prior };
    Kind kind = Kind::none;
    std::optional<platform::foundation::PropertyList::Dictionary> prior;
};

// One connected screen with a UUID: its upper-case UUID string and its display identifier.
struct ConnectedDisplay {
    std::string uuid;
    std::uint32_t displayID = 0;
    bool operator==(const ConnectedDisplay&) const = default;
};

// What the controller is made with. Everything but the player manager, the application's URL and
// the pass has a default: the process's own suites, clock, session events, screens, running
// applications and the real restart of the system's wallpaper process.
struct WallpaperPathControllerEnvironment {
    using UserDefaults = platform::foundation::UserDefaults;
    // One evaluation pass; the controller never runs two at once.
    // By default the controller's own apply(explicitRequest).
    using Pass = std::function<platform::core::Task<void>(bool explicitRequest)>;
    // The check of the store after a change of its folder (attempt 0 for a fresh change); by
    // default the controller's own checkForSystemSettingsChanges.
    using StoreCheck = std::function<platform::core::Task<void>(int attempt)>;

    std::shared_ptr<PlayerManager> playerManager;
    std::filesystem::path applicationURL;
    Pass pass;
    StoreCheck storeCheck;

    std::optional<UserDefaults> standard;                         // UserDefaults::standard()
    std::optional<UserDefaults> group;                            // SharedSettings::suite()
    platform::core::Clock* clock = nullptr;                       // defaultClock()
    std::shared_ptr<platform::system::SystemEvents> systemEvents; // SystemEvents::shared()
    // The connected screens in the system's order (default: Platform/ui's screens, none without
    // an application object).
    std::function<std::vector<ConnectedDisplay>()> screens;
    // The running applications (default: Workspace::shared()).
    std::function<std::vector<std::shared_ptr<platform::system::RunningApplication>>()> runningApplications;
    // Restarts the system's wallpaper process, given our extension's executable (default:
    // WallpaperAgentProcess::restart, whose outcome is only logged).
    std::function<platform::core::Task<void>(std::optional<std::string>)> restartWallpaperAgent;
    // The renderer job's registration service (default: the job registry's launch agent).
    std::function<std::shared_ptr<WallpaperAgentServicing>(const WallpaperAgentIdentity&)> rendererService;
    // The renderer job's build fingerprint; the helper executable's digest, read on the thread
    // pool, when empty.
    WallpaperAgentRegistration::Fingerprint rendererFingerprint;
    std::optional<std::filesystem::path> storeURL; // ExtensionWallpaperSelection::defaultIndexPath()
    // The processes with a command name (default: the system's process lookup by name).
    std::function<platform::core::Task<std::set<pid_t>>(std::string)> processesNamed;
};

class WallpaperPathController : public std::enable_shared_from_this<WallpaperPathController> {
public:
    using Environment = WallpaperPathControllerEnvironment;
    using Date = platform::foundation::Date;
    using UserDefaults = platform::foundation::UserDefaults;

    static constexpr const char* extensionBundlePath = "Contents/Extensions/MarivoltWallpaperExtension.appex";
    static constexpr const char* helperBundlePath = "Contents/Resources/MarivoltWallpaper.app";
    static constexpr double storeWatcherRetrySeconds = 30;
    static constexpr double healthCheckExtraSeconds = 2;
    static constexpr double acquireFailureDebounceSeconds = 1;
    static constexpr double storeCheckDelaySeconds = 1;
    static constexpr double handOffPollSeconds = 0.1;
    static constexpr int handOffPolls = 120;

    // Builds the controller, installs its triggers (when the extension is part of the build) and
    // asks for the first, background evaluation. Main executor only.
    static std::shared_ptr<WallpaperPathController> make(Environment environment);
    ~WallpaperPathController();
    WallpaperPathController(const WallpaperPathController&) = delete;
    WallpaperPathController& operator=(const WallpaperPathController&) = delete;

    // Whether the extension path can be offered: a system of major version 26 or later and an
    // extension bundle with an identifier inside the main bundle.
    static bool isExtensionAvailable();

    // ---- evaluation ----
    void requestEvaluation(bool explicitRequest);
    void scheduleHealthCheck(double seconds);
    bool isEvaluating() const { return evaluation_.has_value(); }

    // One evaluation pass: what the system and the agent report, the path decided from it, and the
    // store, the renderer and the records brought in line with that path. Only the evaluation
    // loop calls it.
    platform::core::Task<void> apply(bool explicitRequest);

    // ---- extension health ----
    // After a new build or system version, restarts the clock by which a missing first acquire is
    // judged (once per build and system).
    platform::core::Task<void> requireFreshAcquireAfterUpdate();
    // Once per build identity, restarts the system's wallpaper process so that it loads this build.
    platform::core::Task<void> restartAgentAfterUpdate();
    // When the store shows the extension but its process is not running: a bounded restart of the
    // system's wallpaper process, else the crash mark for this login.
    platform::core::Task<void> recoverMissingExtension();
    // Backs the next health check off after a transient failure: 30 s doubling to 1800 s.
    void scheduleTransientRetry();
    // "CFBundleVersion|system version" of this process, and the same of the extension's last acquire.
    std::string buildAndSystem() const;
    std::string lastServedBuildAndSystem() const;

    // ---- records ----
    bool setActivePath(ActiveWallpaperPath path);
    void remember(WallpaperPath::ClassicReason reason);
    std::optional<WallpaperPath::ClassicReason> rememberedFallback();
    platform::core::Task<void> restartWallpaperAgent();

    // ---- the store's folder ----
    void startStoreWatcher();
    // Replaces the pending store check with one after `seconds` for `attempt`.
    void scheduleStoreCheck(int attempt, double seconds);

    // ---- renderer and hand-off ----
    platform::core::Task<bool> prepareRenderer();
    platform::core::Task<void> waitForHelperHandOff(Date since);
    platform::core::Task<void> enterClassicPath();

    // ---- registration, selection and the prior wallpaper ----
    platform::core::Task<bool> ensureRegistered(std::string provider, bool restartIfSelected);
    platform::core::Task<ExtensionSelectionOutcome> select(std::string provider);
    platform::core::Task<bool> restore(std::string provider);
    PriorRead readPrior();

    // ---- displays given back and taken back ----
    using Store = platform::foundation::PropertyList::Dictionary;
    // A store that was just given the extension's choice, with the displays that keep a
    // wallpaper of their own given it back (the original store is the one before the choice).
    Store storeWithDisplaysGivenBack(Store store, const Store& original) const;
    platform::core::Task<void> reconcileDisplays();

    // ---- System Settings ----
    platform::core::Task<void> checkForSystemSettingsChanges(int attempt);
    void useMarivolt(const std::string& displayID);
    bool isSystemSettingsRunning() const;

    // ---- queries ----
    std::vector<ConnectedDisplay> connectedDisplays() const;
    std::set<std::string> excludedDisplayIdentifiers() const;
    std::set<std::string> displaysChangedInSystemSettings() const;
    std::optional<std::string> currentBuild() const;
    bool isDesktopVisible() const;

    // ---- fields the health, selection and decision steps share ----
    const std::filesystem::path& extensionURL() const { return extensionURL_; }
    const std::optional<std::string>& extensionIdentifier() const { return extensionIdentifier_; }
    const std::string& provider() const { return provider_; }
    WallpaperAgentRegistration* renderer() const { return renderer_.get(); }
    const std::optional<std::string>& helperIdentifier() const { return helperIdentifier_; }
    const std::filesystem::path& storeURL() const { return storeURL_; }
    const std::filesystem::path& priorURL() const { return priorURL_; }
    bool waitingForVisibleDesktop() const { return waitingForVisibleDesktop_; }
    void setWaitingForVisibleDesktop(bool waiting) { waitingForVisibleDesktop_ = waiting; }
    std::optional<Date> lastMissingExtensionRestart() const { return lastMissingExtensionRestart_; }
    void setLastMissingExtensionRestart(std::optional<Date> date) { lastMissingExtensionRestart_ = date; }
    int transientFailures() const { return transientFailures_; }
    void setTransientFailures(int count) { transientFailures_ = count; }
    std::optional<Date> transientRetryAt() const { return transientRetryAt_; }
    void setTransientRetryAt(std::optional<Date> date) { transientRetryAt_ = date; }
    std::optional<Date> lastStoreWrite() const { return lastStoreWrite_; }
    void setLastStoreWrite(std::optional<Date> date) { lastStoreWrite_ = date; }
    int priorReadFailures() const { return priorReadFailures_; }
    void setPriorReadFailures(int count) { priorReadFailures_ = count; }
    bool isWatchingStore() const { return storeWatcher_ != nullptr; }
    bool isStoreCheckPending() const { return storeCheck_ && !storeCheck_->isDone(); }

    WallpaperPathPreferences& preferences() { return preferences_; }
    const ExtensionHealthRecords& healthRecords() const { return healthRecords_; }
    SharedSettings& settings() { return settings_; }
    WallpaperPathGroupKeys& groupKeys() { return groupKeys_; }
    PlayerManager& playerManager() const { return *playerManager_; }
    platform::core::Clock& clock() const { return *clock_; }
    Date now() const;

private:
    explicit WallpaperPathController(Environment environment);
    void installTriggers();
    platform::core::Task<void> evaluationLoop();
    void clearFallbackAndCounters();
    bool isVersionSupported() const;
    std::optional<std::string> extensionExecutablePath() const;
    bool isRenderer(const platform::system::RunningApplication& application) const;
    std::optional<Store> readPriorQuietly() const;
    void forgetPrior();
    // One write of the extension's choice; the error's text when it failed.
    std::optional<std::string> writeSelection(const std::string& provider);

    Environment env_;
    platform::core::Clock* clock_;
    UserDefaults standard_;
    UserDefaults group_;
    WallpaperPathPreferences preferences_;
    SharedSettings settings_;
    WallpaperPathGroupKeys groupKeys_;
    ExtensionHealthRecords healthRecords_;

    // In the order of the fields the controller is specified with.
    std::optional<Date> lastMissingExtensionRestart_;
    bool waitingForVisibleDesktop_ = false;
    platform::reactive::Cancellables visibilityObservers_;
    std::shared_ptr<PlayerManager> playerManager_;
    std::filesystem::path extensionURL_;
    std::optional<std::string> extensionIdentifier_;
    std::string provider_;
    std::unique_ptr<WallpaperAgentRegistration> renderer_;
    std::optional<std::string> helperIdentifier_;
    std::filesystem::path storeURL_;
    std::filesystem::path priorURL_;
    std::optional<platform::core::TaskHandle<void>> evaluation_;
    bool rerun_ = false;
    bool pendingExplicitRequest_ = false;
    std::optional<platform::core::TaskHandle<void>> healthCheck_;
    int transientFailures_ = 0;
    std::optional<Date> transientRetryAt_;
    platform::reactive::Cancellables cancellables_;
    std::unique_ptr<platform::core::FileWatcher> storeWatcher_;
    std::optional<platform::core::TaskHandle<void>> storeWatcherRetry_; // while the folder is missing
    std::optional<platform::core::TaskHandle<void>> storeCheck_;
    std::optional<Date> lastStoreWrite_;
    int priorReadFailures_ = 0;

    std::optional<platform::foundation::NotificationObserverToken> becameActiveObserver_;
};

} // namespace marivolt
