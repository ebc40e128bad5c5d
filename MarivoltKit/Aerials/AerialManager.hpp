#pragma once

// The stager of custom aerials: turns the user's videos into the operating system's own aerial
// wallpapers, in the per-user catalog (modern mode) or in the aerial-asset service's system-wide
// folder (legacy mode), and restarts the system's services so that they take the change.
//
// Every public operation runs inside the manager's operation gate, a first-come-first-served
// asynchronous lock: no thread ever blocks on it, and a released gate passes straight to the
// oldest waiter. The mutable fields below are read and written only while the gate is held.
//
// The class spans several source files (core, legacy permissions, service refresh, modern
// catalog update); every one of them logs under the one file identifier `logFileID`, which carries
// the manager's dove.

#include "MarivoltKit/Aerials/AerialManifest.hpp"
#include "MarivoltKit/Aerials/AerialReconciliation.hpp"
#include "MarivoltKit/Aerials/AerialRecoveryFailureDiagnostics.hpp"
#include "MarivoltKit/Aerials/AerialRepairBudget.hpp"
#include "MarivoltKit/Aerials/AerialSelectionGuard.hpp"
#include "MarivoltKit/Aerials/AerialStagingTransaction.hpp"
#include "MarivoltKit/Aerials/ModernAerialCatalogRecovery.hpp"
#include "MarivoltKit/Aerials/ModernAerialManifestEditor.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperExternalChangeClassification.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/ipc/ProcessTable.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::system {
class Workspace;
}

namespace marivolt {

class DaemonClient;
class WallpaperManager;

/// The manager's operation gate: one holder at a time, waiters resumed strictly in arrival order.
/// `acquire()` returns at once when the gate is open, else suspends its task (never a thread)
/// until the gate is handed to it; `release()` hands it to the oldest waiter or opens it.
class AerialOperationGate {
public:
    platform::core::Task<void> acquire();
    void release();

    bool isLocked() const;
    std::size_t waiterCount() const;

private:
    mutable std::mutex mutex_; // guards isLocked_ and waiters_
    bool isLocked_ = false;
    std::deque<platform::core::Continuation<void>> waiters_;
};

/// The result of running a system tool: whether it started (else `error` says why), its exit
/// status and its standard output.
struct AerialToolResult {
    bool started = false;
    std::string error;
    int status = 0;
    std::string output;
};

/// What the manager works with beyond its files; empty members take the system's.
struct AerialManagerEnvironment {
    /// Every pause, poll and time-out, and the cool-down's dates.
    platform::core::Clock* clock = nullptr;
    /// Runs a system tool synchronously (output piped, errors discarded).
    std::function<AerialToolResult(const std::filesystem::path&, const std::vector<std::string>&)> runTool;
    /// The process-name lookup tool ("-x <name>").
    std::filesystem::path pgrep;
    /// Lookups and pidfd-checked signals.
    std::shared_ptr<platform::ipc::ProcessTable> processes;
    /// The system's own programs, the only ones a stop may end.
    std::filesystem::path agentExecutable;
    std::filesystem::path aerialsExtensionExecutable;
    /// The privileged daemon's client; DaemonClient::shared() when unset.
    std::function<std::shared_ptr<DaemonClient>()> daemonClient;
    /// The running applications; Workspace::shared() when unset.
    platform::system::Workspace* workspace = nullptr;
    /// Fetches the catalog of an advertised archive; the catalog download when unset.
    ModernAerialCatalogRecovery::Fetch catalogFetch;
    /// The system wallpaper store; a new one over the default file manager when unset.
    std::shared_ptr<WallpaperManager> wallpaperManager;
    /// Called with the name of each step of a staging before it is taken (a test's crash point).
    std::function<void(std::string_view step)> stagingStep;
};

class AerialManager : public AerialStagingManager {
public:
    using Data = platform::foundation::Data;
    using URL = platform::foundation::URL;
    using Step = AerialRecoveryFailureDiagnostics::Step;
    using ScreenWallpapers = std::map<std::string, std::string>;

    /// The file identifier every line of the class is logged under.
    static constexpr const char* logFileID = "MarivoltKit/AerialManager";
    /// U+1F54A U+FE0F, registered for `logFileID` on construction.
    static constexpr const char* logEmoji = "\U0001F54A\uFE0F";

    using ToolResult = AerialToolResult;
    using Environment = AerialManagerEnvironment;

    /// A prepared modern catalog update, with the snapshots of the system's files it was built
    /// from; serves one pass.
    struct ModernManifestUpdate {
        Data data;
        std::string expectedSource;
        std::string bundledSource;
        std::optional<std::string> observedInstalledSource;
        std::optional<Data> observedLocalData;
        bool shouldWriteSource = false;
        bool rebased = false;
        std::set<std::string> previousMarivoltIDs;
        std::set<std::string> desiredMarivoltIDs;
        std::optional<URL> downloadedURL;
    };

    // Timing of the service refresh.
    static constexpr std::chrono::milliseconds pauseStep{500};
    static constexpr int legacySettlePauses = 10;
    static constexpr int modernSettlePauses = 3;
    static constexpr std::chrono::seconds exitTimeout{5};
    static constexpr std::chrono::milliseconds exitPollInterval{100};
    static constexpr std::chrono::seconds relaunchTimeout{8};
    static constexpr std::chrono::milliseconds relaunchPollInterval{200};

    static constexpr const char* agentProcessName = "WallpaperAgent";
    static constexpr const char* aerialsExtensionProcessName = "WallpaperAerialsExtension";

    explicit AerialManager(AerialSystemMode mode, Environment environment = {});
    ~AerialManager() override;
    AerialManager(const AerialManager&) = delete;
    AerialManager& operator=(const AerialManager&) = delete;

    /// One instance per mode for the life of the process, made on first use.
    static AerialManager& legacyShared();
    static AerialManager& modernShared();
    /// The mode callers pick: modern from OS 26 unless legacy aerials are forced.
    static AerialSystemMode preferredMode(bool forceLegacyAerials);

    AerialSystemMode mode() const override { return mode_; }
    WallpaperManager& wallpaperManager() const { return *wallpaperManager_; }
    AerialOperationGate& operationGate() { return operationGate_; }

    // ---- file layout (under the simulated system root, computed on each call) ----
    static std::filesystem::path wallpaperDirectory();
    static std::filesystem::path modernManifestDirectory();
    static std::filesystem::path modernEntriesPath();
    static std::filesystem::path manifestSourcePath();
    static std::filesystem::path modernVideosDirectory();
    static std::filesystem::path modernThumbnailsDirectory();
    static std::filesystem::path aerialPreferencesPath();
    static std::filesystem::path serviceRefreshMarkerPath();
    static std::filesystem::path legacyServiceDirectory();
    static std::filesystem::path legacyCustomerDirectory();
    static std::filesystem::path legacyEntriesPath();
    static std::filesystem::path legacyVideosDirectory();
    static std::filesystem::path legacySnapshotsDirectory();
    /// The asset-refresh marker of this instance's mode.
    std::filesystem::path assetRefreshMarkerPath() const;
    static std::filesystem::path systemCatalogEntriesPath();
    static std::filesystem::path systemAerialsExtensionBinaryPath();

    /// The files and folders whose change should start a reconciliation: the store's index file
    /// and its folder, then the mode's manifest, folders and (modern, from OS 27) the generation
    /// marker and the system's aerial preferences.
    std::vector<std::filesystem::path> monitoredURLs() const;

    // ---- the envelope of the public operations ----

    /// Runs `unlocked` inside the gate: the diagnostic step starts at `validation`, a cancelled
    /// task fails before the body runs, and a failure other than cancellation or a superseded
    /// request writes the failure diagnostics (modern mode) before it is rethrown.
    template <class T>
    platform::core::Task<T> performGated(std::function<platform::core::Task<T>()> unlocked);

    /// The envelope of validate-and-repair: as performGated, and the request's signature, ticket
    /// and restart flag are set for the body; whatever the body does, a restart it made is
    /// reported to the selection guard and the ticket and flag are cleared before the gate opens.
    platform::core::Task<AerialReconciliationResult> performValidation(
        const std::vector<CustomAerialDefinition>& stagedAerials, const ScreenWallpapers& screenWallpapers,
        std::optional<AerialRequestTicket> requestTicket,
        std::function<platform::core::Task<AerialReconciliationResult>(std::string signature)> unlocked);

    /// "<mode>|<key=value;...>|<id;...>", keys and identifiers in ascending order.
    std::string repairSignature(const ScreenWallpapers& screenWallpapers,
                                const std::set<std::string>& knownMarivoltIDs) const;
    /// Writes the failure diagnostics of `error` (modern mode only; never throws).
    void recordFailure(std::exception_ptr error);
    /// The system's advertised resource archive URL: the preference file when there is one, else
    /// the defaults suite "com.apple.wallpaper.aerial".
    std::optional<URL> currentRemoteResourceURL() const;
    /// Throws AerialRequestSupersededError when the active request was superseded.
    void checkRequestCurrent() override;
    /// Whether the system's settings application runs.
    bool isSystemSettingsRunning() const;

    // ---- legacy folder permissions ----

    /// Every existing row of the legacy permissions table has its mode, owner and group; the first
    /// failing row ends the check.
    bool hasLegacyWritePermissions() const;
    bool isWorldWritable(const std::filesystem::path& path) const;
    /// The daemon's repair of the legacy folder; daemonUnavailable without a daemon client.
    platform::core::Task<bool> fixLegacyPermissionsViaDaemon();

    // ---- refreshing the system's aerial services ----

    platform::core::Task<void> refreshServicesForStagedAssets() override;
    /// The legacy staging's refresh: the service's asset database removed (a failure only
    /// logged), then the refresh after staging.
    platform::core::Task<void> refreshLegacyStagedAssets() override;
    platform::core::Task<void> restartWallpaperServices(bool includingAerialsExtension);
    /// Ends this user's processes of `name` that run the system's own program of that name, each
    /// through a pidfd. Status 0: one was ended; 1: none ran. From OS 27 a failure to list or to
    /// signal throws.
    void killProcess(const std::string& name);
    /// Every process the lookup tool finds under `name`.
    std::set<pid_t> processIdentifiers(const std::string& name);
    /// Those of this user that run the system's own program of that name: the only ones the
    /// restart stops, waits for, or takes for a relaunch (a process that merely shares the name
    /// neither holds the restart up nor passes for the system's).
    std::set<pid_t> systemProcessIdentifiers(const std::string& name);
    platform::core::Task<void> waitForProcessExit(std::string name, std::set<pid_t> previousIdentifiers,
                                                  platform::core::Clock::Duration timeout);
    platform::core::Task<pid_t> waitForProcessRelaunch(std::string name, std::set<pid_t> excluding,
                                                       platform::core::Clock::Duration timeout);

    // ---- the modern catalog update ----

    platform::core::Task<ModernManifestUpdate>
    prepareModernManifestUpdate(std::vector<CustomAerialDefinition> definitions);
    /// The asset a definition becomes at `position` of the request.
    static AerialAsset modernAsset(const CustomAerialDefinition& definition, std::int64_t position);
    /// The custom category, previewed by the first definition.
    static AerialCategory modernCategory(const CustomAerialDefinition& first);
    /// "MARIVOLT" for an identifier without letters or digits; at most 48 characters.
    static std::string shotStem(const std::string& marivoltId);
    /// The file URL text of a staged medium as the system's version writes it.
    static std::string mediaURLText(const std::filesystem::path& path);

    // ---- publishing a modern update ----

    using PreparedReplacement = ModernAerialFileInstaller::PreparedReplacement;
    /// For each definition in order its video's copy, then its thumbnail's; files whose
    /// destination already holds the same bytes are left out. A failure removes every copy made.
    std::vector<PreparedReplacement>
    prepareModernMediaReplacements(const std::vector<CustomAerialDefinition>& definitions) const;
    /// Throws invalidManifest when anything the update was built from changed since.
    platform::core::Task<void> verifyModernCatalogUnchanged(const ModernManifestUpdate& update) const;
    /// Installs the catalog (and the generation marker when the update says so) and reads both
    /// back.
    void commitModernManifestUpdate(const ModernManifestUpdate& update) const;
    /// Removes the staged media of the ids; a failure is logged and the rest go on.
    void cleanupModernAerialFiles(const std::set<std::string>& ids) const;

    // ---- the compatibility manifest ----

    struct CompatibilityManifest {
        Data data;
        /// The custom assets the manifest held before, in its order.
        std::vector<AerialAsset> previousMarivoltAssets;
    };
    /// The manifest at `path` rewritten to hold the definitions as the custom category; writes
    /// nothing.
    CompatibilityManifest prepareCompatibilityManifest(const std::vector<CustomAerialDefinition>& definitions,
                                                       const std::filesystem::path& path) const;
    /// The video's and the preview image's staged location in this manager's mode.
    std::pair<std::filesystem::path, std::filesystem::path>
    stagedFileURLs(const std::string& marivoltId) const;
    /// "<id>@screen:<screen>" of each definition, sorted, joined with ", "; "none" when empty.
    static std::string definitionsSummary(const std::vector<CustomAerialDefinition>& definitions);

    // ---- staged checks and compatibility staging ----

    /// Whether the manifest at `manifestPath` and the media already hold exactly the request.
    /// Never throws: every problem counts as not staged.
    platform::core::Task<bool> areAerialAssetsStaged(std::vector<CustomAerialDefinition> definitions,
                                                     std::filesystem::path manifestPath, bool isModern) const;
    /// Whether the system's installed catalog metadata can be built on (always from OS 27).
    bool hasTrustedSystemAerialCatalog() const;
    /// Rewrites the manifest and installs it with the media in one staging transaction under
    /// `markerURL`.
    platform::core::Task<bool> stageCompatibilityAssets(std::vector<CustomAerialDefinition> definitions,
                                                        std::filesystem::path manifestPath,
                                                        std::filesystem::path markerURL);
    static std::string sortedIDList(std::vector<std::string> identifiers);
    static ScreenWallpapers screenWallpapers(const std::vector<CustomAerialDefinition>& definitions);
    void writeServiceRefreshMarker(const std::string& text) const;

    // ---- modern staging ----

    platform::core::Task<bool>
    stageCustomAerialsModernHardened(std::vector<CustomAerialDefinition> definitions);
    platform::core::Task<bool>
    stageCustomAerialsModernCompatibility(std::vector<CustomAerialDefinition> definitions);
    void clearServiceRefreshMarker() const;

    /// The file access the staging installs through (the system root and home as they are now).
    static AerialFileAccess fileAccess();

    // ---- the public operations (each inside the gate) ----

    /// Stages the aerials and selects them; an empty list removes Marivolt's selection. True when
    /// files or the selection changed.
    platform::core::Task<bool> setCustomAerials(std::vector<CustomAerialDefinition> definitions);
    /// Stages only; true when files changed.
    platform::core::Task<bool> stageCustomAerials(std::vector<CustomAerialDefinition> definitions);
    /// Selects only.
    platform::core::Task<AerialReconciliationResult> selectCustomAerials(ScreenWallpapers screenWallpapers);
    /// Brings the store in line with the request and repairs outside changes within the budget.
    platform::core::Task<AerialReconciliationResult>
    validateAndRepair(std::vector<CustomAerialDefinition> stagedAerials, ScreenWallpapers screenWallpapers,
                      AerialReconcileReason reason, bool playbackActive, bool lockScreenEnabled,
                      std::optional<platform::foundation::UUID> recoveryRequestID,
                      std::optional<AerialRequestTicket> requestTicket);

    // ---- setting and selecting (the gate held) ----

    /// The aerial identifiers of the active manifest, and those of them that are Marivolt's.
    struct ManifestAerialIDs {
        std::set<std::string> valid;
        std::set<std::string> marivolt;
    };

    /// A store write of Marivolt's own younger than this is recent.
    static constexpr double recentWriteSeconds = 15;
    /// How long the restarted service settles before the selection is verified.
    static constexpr std::chrono::milliseconds selectionSettleDelay{750};
    static constexpr const char* yieldMessage =
        "Lock Screen keeps the wallpaper chosen in System Settings; apply a wallpaper or playlist in "
        "Marivolt, or turn Lock Screen Support off and on, to resume";
    static constexpr const char* repairPausedMessage =
        "Automatic wallpaper repair paused after two attempts; reapply the wallpaper or re-enable Lock "
        "Screen Support to retry";

    platform::core::Task<bool> setCustomAerialsUnlocked(std::vector<CustomAerialDefinition> definitions);
    platform::core::Task<bool> stageCustomAerialsUnlocked(std::vector<CustomAerialDefinition> definitions);
    platform::core::Task<bool> stageCustomAerialsLegacy(std::vector<CustomAerialDefinition> definitions);
    platform::core::Task<AerialReconciliationResult>
    selectCustomAerialsUnlocked(ScreenWallpapers screenWallpapers);
    /// Writes the store, restarts the wallpaper service and lets it settle.
    platform::core::Task<void> writeSelectionAndRefresh(ScreenWallpapers screenWallpapers);
    /// The restart after every store write of the selection.
    platform::core::Task<void> refreshWallpaperServiceAfterSelection();
    /// Takes the store's choices as the guard's baseline (unless the store gained a choice that is
    /// not Marivolt's since the last one) and decides whether to yield to it. Never throws.
    void noteSelectionMatched(const ScreenWallpapers& screenWallpapers, bool afterMarivoltWrite);
    /// Never throws: a missing or unreadable manifest gives two empty sets.
    ManifestAerialIDs currentManifestAerialIDs() const;
    /// Whether Marivolt wrote the store less than 15 s ago.
    bool hasRecentWrite() const;
    /// Clears the ambiguity flag and empties the repair budget.
    void resetRepairState();

    // ---- reconciliation and repair (the gate held) ----

    platform::core::Task<AerialReconciliationResult> validateAndRepairUnlocked(
        std::vector<CustomAerialDefinition> stagedAerials, ScreenWallpapers screenWallpapers,
        AerialReconcileReason reason, bool playbackActive, bool lockScreenEnabled,
        std::optional<platform::foundation::UUID> recoveryRequestID, std::string signature);
    platform::core::Task<AerialReconciliationResult>
    repairExternalWallpaperChange(std::vector<CustomAerialDefinition> stagedAerials,
                                  ScreenWallpapers screenWallpapers, std::set<std::string> knownMarivoltIDs,
                                  AerialReconcileReason reason,
                                  WallpaperExternalChangeClassification classification,
                                  std::optional<platform::foundation::UUID> recoveryRequestID);
    /// True when Marivolt must leave the user's System Settings choice alone; sets the guard's
    /// `yieldedToUser`.
    bool yieldToSystemSettingsChoice(const ScreenWallpapers& screenWallpapers,
                                     const std::set<std::string>& marivoltIDs,
                                     const std::set<std::string>& validAerialIDs);
    /// True when one more repair may run for this signature and request.
    bool registerRepairAttempt(const ScreenWallpapers& screenWallpapers,
                               const std::set<std::string>& knownMarivoltIDs,
                               const std::optional<platform::foundation::UUID>& recoveryRequestID);
    /// Whether the system has not yet made the aerial catalog the Lock Screen needs.
    bool isWaitingForSystemAerialCatalog() const;

    // ---- state (read and written only while the gate is held) ----
    std::optional<platform::foundation::Date> lastWallpaperWriteDate;
    bool ambiguousRepairAttempted = false;
    AerialRepairBudget repairBudget;
    AerialSelectionGuard selectionGuard;
    ModernAerialCatalogRecovery modernCatalogRecovery;
    Step diagnosticStep = Step::validation;
    std::optional<AerialRequestTicket> activeRequestTicket;
    bool operationRestartedServices = false;

private:
    struct ModernManifestContext {
        std::optional<std::string> installedSource;
        std::string bundledSource;
        ModernAerialManifestEditor::CatalogDecision decision;
        Data baseData;
        std::optional<URL> downloadedURL;
    };

    platform::core::Clock& clock() const { return *environment_.clock; }
    void finishValidation(const std::string& signature);
    bool shouldRecord(const std::exception_ptr& error, bool cancelled) const;
    const std::filesystem::path* expectedExecutable(const std::string& name) const;
    std::string bundledGeneration() const;
    ModernManifestContext buildModernContext(const std::optional<Data>& local,
                                             const std::optional<Data>& downloaded,
                                             const std::optional<URL>& downloadURL) const;
    platform::core::Task<ModernManifestContext> recoverModernCatalog(std::exception_ptr firstError,
                                                                     std::optional<Data> observedLocalData);
    platform::core::Task<void> runServiceRefresh();
    void reachStagingStep(std::string_view step) const {
        if (environment_.stagingStep) {
            environment_.stagingStep(step);
        }
    }

    AerialSystemMode mode_;
    Environment environment_;
    std::shared_ptr<WallpaperManager> wallpaperManager_;
    AerialOperationGate operationGate_;
};

template <class T>
platform::core::Task<T> AerialManager::performGated(std::function<platform::core::Task<T>()> unlocked) {
    co_await operationGate_.acquire();
    diagnosticStep = Step::validation;
    std::exception_ptr error;
    try {
        co_await platform::core::checkCancellation();
        T result = co_await unlocked();
        operationGate_.release();
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    const bool cancelled = co_await platform::core::taskIsCancelled();
    if (shouldRecord(error, cancelled)) {
        recordFailure(error);
    }
    operationGate_.release();
    std::rethrow_exception(error);
}

} // namespace marivolt
