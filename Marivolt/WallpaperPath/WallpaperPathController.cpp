/*
 * Decides when the choice of wallpaper path is evaluated again and keeps the records that outlive
 * a single evaluation. Preference, playback, display, approval and health triggers all end in
 * requestEvaluation, which runs one loop at a time and folds requests made meanwhile into a
 * further pass. Changes in the wallpaper store's folder go to a delayed store check instead.
 * Timers and subscriptions hold the controller weakly, while a running evaluation holds it
 * strongly. The state is meant to be touched on the main executor, where the tasks are spawned.
 */
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"

#include "Marivolt/WallpaperPath/BuildIdentity.hpp"
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperAgentProcess.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/SessionDictionary.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace marivolt {

using pelwarn::AppLogger;
using platform::core::CancellationError;
using platform::core::MainExecutor;
using platform::core::Task;
namespace fs = std::filesystem;

namespace {

// Becomes provider_ when the extension's bundle cannot be opened or has no identifier.
constexpr const char* fallbackProvider = "com.pelwarn.Marivolt.WallpaperExtension";

// Lets delays be written as fractional seconds, so 0.5 becomes half a second in the clock's own
// unit. A clock that counts whole ticks loses the remainder, as duration_cast cuts toward zero.
platform::core::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::core::Clock::Duration>(std::chrono::duration<double>(value));
}

platform::core::Executor& mainExecutor() {
    return MainExecutor::shared();
}

// What playback asks for: a new request while playing, or the start of playback, is an act of the
// user; stopping is not.
struct PlaybackIntent {
    std::optional<platform::foundation::UUID> requestID;
    bool isPlaying = false;
    // Equality over both fields lets removeDuplicates drop configuration changes that touch
    // neither the request nor the playing state.
    bool operator==(const PlaybackIntent&) const = default;
};

// Gives nothing both when no bundle opens at the path and when the bundle has no identifier; the
// callers treat the two alike.
std::optional<std::string> bundleIdentifierAt(const fs::path& path) {
    auto bundle = pelwarn::Bundle::open(path);
    if (!bundle)
        return std::nullopt;
    return bundle->bundleIdentifier();
}

std::vector<ConnectedDisplay> systemScreens() {
    std::vector<ConnectedDisplay> displays;
    // Screens are asked for only once an application object exists; before that the list is empty.
    if (!platform::ui::Application::exists())
        return displays;
    for (const auto& screen : platform::ui::Screen::screens())
        displays.push_back({screen->uuid().uuidString(), screen->displayID()});
    return displays;
}

} // namespace

// Construction has two steps because weak_from_this and shared_from_this work only once a
// shared_ptr owns the object. Triggers and the first evaluation therefore start here and not in
// the constructor.
std::shared_ptr<WallpaperPathController> WallpaperPathController::make(Environment environment) {
    std::shared_ptr<WallpaperPathController> controller(new WallpaperPathController(std::move(environment)));
    if (!controller->env_.storeCheck) {
        // The function is stored inside the controller itself, so a strong capture would be a
        // cycle that keeps it alive for good. During a check, self keeps the controller and this
        // stored function alive.
        std::weak_ptr<WallpaperPathController> weak = controller;
        controller->env_.storeCheck = [weak](int attempt) -> Task<void> {
            if (auto self = weak.lock())
                co_await self->checkForSystemSettingsChanges(attempt);
        };
    }
    // Without an extension identifier no trigger is installed, yet the first evaluation below is
    // still requested.
    if (controller->extensionIdentifier_)
        controller->installTriggers();
    controller->requestEvaluation(false);
    return controller;
}

// Members are initialised in their declared order, so env_, clock_, standard_ and group_ have to
// be declared ahead of the members built from them. Slots of the environment that were left empty
// get the system's implementation in the body, which allows a caller to replace just one of them.
WallpaperPathController::WallpaperPathController(Environment environment)
    : env_(std::move(environment)), clock_(env_.clock ? env_.clock : &platform::core::defaultClock()),
      standard_(env_.standard ? *env_.standard : UserDefaults::standard()),
      group_(env_.group ? *env_.group : SharedSettings::suite()), preferences_(standard_), settings_(group_),
      groupKeys_(group_), healthRecords_(group_, *clock_), playerManager_(env_.playerManager) {
    if (!env_.systemEvents)
        env_.systemEvents = platform::system::SystemEvents::shared();
    if (!env_.screens)
        env_.screens = systemScreens;
    if (!env_.runningApplications)
        env_.runningApplications = [] { return platform::system::Workspace::shared().runningApplications(); };
    if (!env_.restartWallpaperAgent) {
        env_.restartWallpaperAgent = [](std::optional<std::string> executable) -> Task<void> {
            co_await WallpaperAgentProcess::restart(std::move(executable));
        };
    }
    if (!env_.processesNamed) {
        env_.processesNamed = [](std::string name) -> Task<std::set<pid_t>> {
            co_return co_await WallpaperAgentProcess::processIdentifiersNamed(
                std::move(name), WallpaperAgentProcess::Environment::system());
        };
    }
    storeURL_ = env_.storeURL ? *env_.storeURL : ExtensionWallpaperSelection::defaultIndexPath();

    AppLogger::registerEmoji("🧭", PELWARN_FILE_ID);

    extensionURL_ = env_.applicationURL / extensionBundlePath;
    extensionIdentifier_ = bundleIdentifierAt(extensionURL_);
    provider_ = extensionIdentifier_.value_or(fallbackProvider);

    const auto helperURL = env_.applicationURL / helperBundlePath;
    helperIdentifier_ = bundleIdentifierAt(helperURL);
    // renderer_ stays null when the helper has no readable identifier, so code that uses it has to
    // test it first, as the handler for the application becoming active does.
    if (helperIdentifier_) {
        WallpaperAgentIdentity identity{env_.applicationURL, helperURL, *helperIdentifier_,
                                        WallpaperAgentIdentity::Job::renderer};
        auto service = env_.rendererService ? env_.rendererService(identity) : nullptr;
        renderer_ = std::make_unique<WallpaperAgentRegistration>(identity, standard_, std::move(service),
                                                                 env_.rendererFingerprint);
    }

    // The fallback identifier keeps the folder name from being missing: the path then ends in
    // com.pelwarn.Marivolt/WallpaperExtension/PriorSelection.plist.
    const auto mainIdentifier = pelwarn::Bundle::main().bundleIdentifier().value_or("com.pelwarn.Marivolt");
    priorURL_ = platform::foundation::Paths::applicationSupport() / mainIdentifier / "WallpaperExtension" /
                "PriorSelection.plist";
}

// evaluation_ is not cancelled here, because its task owns a reference to the controller and the
// destructor cannot run while the loop does.
WallpaperPathController::~WallpaperPathController() {
    // Handlers hold the controller weakly; stopping them here only spares them the empty calls.
    if (healthCheck_)
        healthCheck_->cancel();
    if (storeCheck_)
        storeCheck_->cancel();
    if (storeWatcher_)
        storeWatcher_->cancel();
    if (storeWatcherRetry_)
        storeWatcherRetry_->cancel();
}

bool WallpaperPathController::isExtensionAvailable() {
    // The version is tested first, so on 25 the answer is false without opening any bundle. The
    // main bundle is used, not env_.applicationURL, so a replaced application URL has no effect on
    // the result.
    if (platform::system::OperatingSystemVersion::current().majorVersion < 26)
        return false;
    return bundleIdentifierAt(pelwarn::Bundle::main().bundlePath() / extensionBundlePath).has_value();
}

// Reads the wall time of clock_, so the recorded dates follow a clock given through the
// environment.
platform::foundation::Date WallpaperPathController::now() const {
    return Date::fromUnixTime(std::chrono::duration<double>(clock_->wallNow().time_since_epoch()).count());
}

// ---- triggers ----

void WallpaperPathController::installTriggers() {
    // The controller owns the subscriptions made below, so their handlers capture it weakly; a
    // strong capture would keep both alive for good.
    std::weak_ptr<WallpaperPathController> weak = weak_from_this();
    auto& main = mainExecutor();

    startStoreWatcher();

    cancellables_.push_back(
        settings_.wallpaperPathPreference().publisher(false).removeDuplicates().receiveOn(main).sink(
            [weak](const std::string& preference) {
                auto self = weak.lock();
                if (!self)
                    return;
                // Choosing anything but "classic" forgets earlier failures, so that the evaluation
                // does not find the old fallback record. Choosing "classic" keeps them. Both count
                // as explicit requests.
                if (preference != "classic")
                    self->clearFallbackAndCounters();
                self->requestEvaluation(true);
            }));

    // The first intent is dropped, as it describes the state at subscription and not an act. From
    // there, playing to stopped asks for nothing, stopped to playing asks for an explicit
    // evaluation, and so does a new request ID while playing.
    cancellables_.push_back(playerManager_->configuration.publisher()
                                .map([](const PlayerConfiguration& configuration) {
                                    return PlaybackIntent{configuration.playbackRequestID,
                                                          configuration.playbackState ==
                                                              PlaybackState::playing};
                                })
                                .removeDuplicates()
                                .dropFirst()
                                .sink([weak](const PlaybackIntent& intent) {
                                    auto self = weak.lock();
                                    if (self && intent.isPlaying)
                                        self->requestEvaluation(true);
                                }));

    using DisplaySet = std::set<platform::foundation::UUID>;
    using DisplayPair = std::pair<DisplaySet, DisplaySet>;
    // scan pairs each set of excluded displays with the one before it, so the sink can tell which
    // displays came back. Going from {A, B} to {B} gives the pair ({A, B}, {B}), and A is the
    // display included again. The first pair starts from an empty set that was never a real state,
    // hence dropFirst.
    cancellables_.push_back(
        playerManager_->configuration.publisher()
            .map([](const PlayerConfiguration& configuration) {
                return configuration.surfaces.excludedDisplays;
            })
            .removeDuplicates()
            .scan(DisplayPair{},
                  [](const DisplayPair& pair, const DisplaySet& next) {
                      return DisplayPair{pair.second, next};
                  })
            .dropFirst()
            .receiveOn(main)
            .sink([weak](const DisplayPair& pair) {
                auto self = weak.lock();
                if (!self)
                    return;
                std::set<std::string> included;
                for (const auto& display : pair.first) {
                    if (!pair.second.count(display))
                        included.insert(display.uuidString());
                }
                // A display that is included again loses its mark as changed in System Settings.
                // The setting is written only when some display came back; a newly excluded
                // display leaves it untouched.
                if (!included.empty()) {
                    auto changed = self->settings_.wallpaperDisplaysChangedInSystemSettings().get();
                    std::erase_if(changed, [&](const std::string& id) { return included.count(id) != 0; });
                    self->settings_.wallpaperDisplaysChangedInSystemSettings().set(changed);
                }
                self->requestEvaluation(false);
            }));

    using platform::system::SystemEvent;
    // Each of these events can mean that the desktop is in view again. Several may arrive
    // together, as on waking and unlocking, and clearing the flag makes only the first one
    // schedule a check.
    for (auto kind :
         {SystemEvent::screenUnlocked, SystemEvent::screensDidWake, SystemEvent::sessionDidBecomeActive}) {
        visibilityObservers_.push_back(
            env_.systemEvents->events(kind).receiveOn(main).sink([weak](SystemEvent) {
                auto self = weak.lock();
                if (!self || !self->waitingForVisibleDesktop_)
                    return;
                self->waitingForVisibleDesktop_ = false;
                self->scheduleHealthCheck(0);
            }));
    }

    cancellables_.push_back(platform::foundation::NotificationCenter::defaultCenter()
                                .publisher(platform::ui::Application::didBecomeActiveNotification)
                                .receiveOn(main)
                                .sink([weak](const platform::foundation::Notification&) {
                                    auto self = weak.lock();
                                    if (!self || !self->renderer_)
                                        return;
                                    // The service's status is queried only while an approval is
                                    // awaited. Any status other than requiresApproval ends the
                                    // wait, not just a granted one, and the evaluation then deals
                                    // with the outcome.
                                    if (!self->settings_.wallpaperRendererAwaitingApproval().get())
                                        return;
                                    const auto status = self->renderer_->service().status();
                                    if (status ==
                                        static_cast<int>(platform::services::ServiceStatus::requiresApproval))
                                        return;
                                    self->settings_.wallpaperRendererAwaitingApproval().set(false);
                                    // Cleared before the evaluation is requested, so the pass does
                                    // not see a retry time set before the approval changed.
                                    self->transientRetryAt_.reset();
                                    self->requestEvaluation(false);
                                }));

    // A removed value arrives as an empty login and is ignored, so clearing the counters does not
    // cause an evaluation through this subscription.
    cancellables_.push_back(groupKeys_.crashedLogin.publisher(false).removeDuplicates().receiveOn(main).sink(
        [weak](const std::optional<std::string>& login) {
            auto self = weak.lock();
            if (self && login)
                self->requestEvaluation(false);
        }));

    // Failures may come in bursts, and debounce passes on only the last count once they pause.
    // Counts of 2, 3 and 4 in quick succession give one evaluation, with 4; a burst that ends at 2
    // gives none.
    cancellables_.push_back(groupKeys_.acquireFailures.publisher(false)
                                .removeDuplicates()
                                .debounce(seconds(acquireFailureDebounceSeconds), main, *clock_)
                                .sink([weak](std::int64_t failures) {
                                    auto self = weak.lock();
                                    if (self && failures >= 3)
                                        self->requestEvaluation(false);
                                }));
}

void WallpaperPathController::clearFallbackAndCounters() {
    // The first two records lie in the standard defaults and the other two in the shared group.
    // They are cleared together so that no old count or crash outlives the fallback it belongs to.
    preferences_.wallpaperExtensionFallback().reset();
    preferences_.wallpaperExtensionRepairBuild().reset();
    group_.removeObject(ExtensionHealthKeys::acquireFailures);
    group_.removeObject(ExtensionHealthKeys::crashedLogin);
}

// ---- evaluation ----

void WallpaperPathController::requestEvaluation(bool explicitRequest) {
    // Once set, the explicit mark stays until a pass takes it. If an explicit and then an
    // automatic request arrive during a pass, a single further pass follows, and it is explicit.
    pendingExplicitRequest_ = pendingExplicitRequest_ || explicitRequest;
    if (evaluation_) {
        rerun_ = true;
        return;
    }
    // The strong reference keeps the controller alive until the loop ends. evaluation_ also serves
    // as the sign that a loop is running, so evaluationLoop has to reset it.
    auto self = shared_from_this();
    evaluation_ = platform::core::spawnOnMain([self]() -> Task<void> { co_await self->evaluationLoop(); });
}

Task<void> WallpaperPathController::evaluationLoop() {
    do {
        // Both flags are taken before the pass starts. A request that arrives while the pass is
        // suspended sets them again and gets its own pass; clearing them afterwards would lose it.
        rerun_ = false;
        const bool explicitRequest = pendingExplicitRequest_;
        pendingExplicitRequest_ = false;
        {
            try {
                // A pass given through the environment replaces apply entirely, while the loop and
                // the merging of requests stay the same.
                if (env_.pass)
                    co_await env_.pass(explicitRequest);
                else
                    co_await apply(explicitRequest);
            } catch (const std::exception& error) {
                // A pass ends in log entries and later checks, never in an error; one that throws
                // all the same must not leave the loop marked as running.
                AppLogger::error(std::string("Wallpaper path evaluation failed: ") + error.what());
            }
        }
    } while (rerun_);
    // Nothing suspends between the test of rerun_ and this reset. A request on the main executor
    // therefore either finds the loop running and sets rerun_, or finds it ended and starts a new
    // one.
    evaluation_.reset();
}

void WallpaperPathController::scheduleHealthCheck(double delay) {
    // At most one health check is pending: a new one replaces the old, even if the old one was due
    // sooner.
    if (healthCheck_)
        healthCheck_->cancel();
    std::weak_ptr<WallpaperPathController> weak = weak_from_this();
    // The clock is copied as a plain pointer so that the sleep does not hold the controller; the
    // clock itself has to outlast the sleep.
    auto* clock = clock_;
    // A negative delay counts as 0 and the extra time is added in every case, so delays of -5 and
    // 0 both wait healthCheckExtraSeconds.
    const auto duration = seconds(std::max(delay, 0.0) + healthCheckExtraSeconds);
    healthCheck_ = platform::core::spawnOnMain([weak, clock, duration]() -> Task<void> {
        try {
            co_await platform::core::sleepFor(duration, *clock);
        } catch (const CancellationError&) {
        }
        // This also covers a cancellation that arrives just after the sleep has ended, when no
        // exception is thrown. Without it a replaced check could still request an evaluation.
        if (co_await platform::core::taskIsCancelled())
            co_return;
        if (auto self = weak.lock())
            self->requestEvaluation(false);
    });
}

// ---- records ----

bool WallpaperPathController::setActivePath(ActiveWallpaperPath path) {
    // Returns whether the path changed. Setting the path already in use writes and logs nothing
    // and gives false.
    if (settings_.activeWallpaperPath().get() == path)
        return false;
    AppLogger::info(std::string("Active wallpaper path: ") + std::string(toString(path)));
    settings_.activeWallpaperPath().set(path);
    return true;
}

void WallpaperPathController::remember(WallpaperPath::ClassicReason reason) {
    using Reason = WallpaperPath::ClassicReason;
    // Only these three reasons are remembered across launches; for any other the function returns
    // without a record, so nothing holds the next evaluation to it.
    if (reason != Reason::acquireFailures && reason != Reason::neverAcquired &&
        reason != Reason::incompatibleSystem)
        return;
    const std::string text(WallpaperPath::rawValue(reason));
    // The application and system versions are stored with the reason so that rememberedFallback
    // can drop the record once either has changed.
    preferences_.wallpaperExtensionFallback().set(WallpaperPathPreferences::Fallback{
        {"reason", text},
        {"app", pelwarn::Bundle::Info(pelwarn::Bundle::main()).versionDescription()},
        {"os", platform::system::OperatingSystemVersion::currentVersionString()}});
    AppLogger::warning("Falling back to the classic wallpaper path: " + text);
}

// This query has a side effect. A record that is incomplete, was made under another application or
// system version, or names an unknown reason is deleted along with the failure counters, giving
// both a fresh start. When there is no record at all, nothing is cleared.
std::optional<WallpaperPath::ClassicReason> WallpaperPathController::rememberedFallback() {
    const auto record = preferences_.wallpaperExtensionFallback().get();
    if (!record)
        return std::nullopt;
    auto entry = [&](const char* key) -> std::optional<std::string> {
        auto it = record->find(key);
        return it == record->end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const auto app = entry("app");
    const auto os = entry("os");
    const auto reason = entry("reason");
    if (app && os && reason && *app == pelwarn::Bundle::Info(pelwarn::Bundle::main()).versionDescription() &&
        *os == platform::system::OperatingSystemVersion::currentVersionString()) {
        if (auto known = WallpaperPath::classicReasonFromRawValue(*reason))
            return known;
    }
    clearFallbackAndCounters();
    return std::nullopt;
}

// Follows the bundle layout, so an executable named Foo gives Contents/MacOS/Foo inside the
// extension. An unreadable bundle and a missing or empty name all give nothing, which
// restartWallpaperAgent passes on as it is.
std::optional<std::string> WallpaperPathController::extensionExecutablePath() const {
    auto bundle = pelwarn::Bundle::open(extensionURL_);
    if (!bundle)
        return std::nullopt;
    auto executable = bundle->infoString("CFBundleExecutable");
    if (!executable || executable->empty())
        return std::nullopt;
    return (bundle->bundlePath() / "Contents" / "MacOS" / *executable).string();
}

Task<void> WallpaperPathController::restartWallpaperAgent() {
    // Keeps the controller alive across the suspension below, since lastStoreWrite_ is written
    // after it.
    auto self = shared_from_this();
    // The build and the time are recorded before the restart, so they stand even if the restart
    // throws or the application ends meanwhile. lastStoreWrite_ is set only when the restart has
    // returned.
    preferences_.wallpaperExtensionAgentRestartBuild().set(currentBuildIdentity());
    groupKeys_.agentRestartedAt.set(now().timeIntervalSince1970());
    co_await env_.restartWallpaperAgent(extensionExecutablePath());
    lastStoreWrite_ = now();
}

// ---- the store's folder ----

void WallpaperPathController::startStoreWatcher() {
    std::weak_ptr<WallpaperPathController> weak = weak_from_this();
    const auto folder = storeURL_.parent_path();
    try {
        // The folder is watched and not the store file, because a file replaced by renaming would
        // leave a watch on the old one. Each change restarts the delay, so a burst of writes leads
        // to one check, starting at attempt 0.
        auto watcher = std::make_unique<platform::core::FileWatcher>(
            folder.string(), platform::core::FileEvents::write | platform::core::FileEvents::renamed,
            mainExecutor(), [weak](const platform::core::FileChange&) {
                if (auto self = weak.lock())
                    self->scheduleStoreCheck(0, storeCheckDelaySeconds);
            });
        storeWatcher_ = std::move(watcher);
    } catch (const std::system_error&) {
        // Silently again in a while: the folder appears once the system's wallpaper process has
        // written its first store.
        auto* clock = clock_;
        // Every failed start arranges the next one through startStoreWatcher itself, until the
        // folder can be opened or the controller is gone.
        const auto retry = seconds(storeWatcherRetrySeconds);
        storeWatcherRetry_ = platform::core::spawnOnMain([weak, clock, retry]() -> Task<void> {
            try {
                co_await platform::core::sleepFor(retry, *clock);
            } catch (const CancellationError&) {
                co_return;
            }
            if (auto self = weak.lock())
                self->startStoreWatcher();
        });
    }
}

void WallpaperPathController::scheduleStoreCheck(int attempt, double delay) {
    // Only the newest check counts. The same task both sleeps and runs the check, so this
    // cancellation also reaches a check that is already under way.
    if (storeCheck_)
        storeCheck_->cancel();
    std::weak_ptr<WallpaperPathController> weak = weak_from_this();
    auto* clock = clock_;
    const auto duration = seconds(std::max(delay, 0.0));
    storeCheck_ = platform::core::spawnOnMain([weak, clock, duration, attempt]() -> Task<void> {
        try {
            co_await platform::core::sleepFor(duration, *clock);
        } catch (const CancellationError&) {
        }
        if (co_await platform::core::taskIsCancelled())
            co_return;
        // Held for the whole check, because the function being awaited is stored in the
        // controller's environment.
        auto self = weak.lock();
        if (!self || !self->env_.storeCheck)
            co_return;
        co_await self->env_.storeCheck(attempt);
    });
}

// ---- queries ----

std::vector<ConnectedDisplay> WallpaperPathController::connectedDisplays() const {
    std::vector<ConnectedDisplay> displays;
    for (auto display : env_.screens()) {
        // A display without a UUID cannot be matched with any stored identifier, so it is left
        // out.
        if (display.uuid.empty())
            continue;
        // Identifiers are compared as exact text later, so they are brought to one case here:
        // "a1b2" becomes "A1B2". The unsigned char parameter is needed because toupper is
        // undefined for negative values other than EOF.
        std::transform(display.uuid.begin(), display.uuid.end(), display.uuid.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        displays.push_back(std::move(display));
    }
    return displays;
}

// Keeps only displays that are connected now. With A and B excluded and B and C connected, the
// result is B alone.
std::set<std::string> WallpaperPathController::excludedDisplayIdentifiers() const {
    std::set<std::string> excluded;
    for (const auto& id : playerManager_->configuration.get().surfaces.excludedDisplays)
        excluded.insert(id.uuidString());
    std::set<std::string> result;
    for (const auto& display : connectedDisplays()) {
        if (excluded.count(display.uuid))
            result.insert(display.uuid);
    }
    return result;
}

std::set<std::string> WallpaperPathController::displaysChangedInSystemSettings() const {
    // The stored list is only read, so the mark of a disconnected display stays there and counts
    // again once it is reconnected.
    const auto listed = settings_.wallpaperDisplaysChangedInSystemSettings().get();
    const std::set<std::string> changed(listed.begin(), listed.end());
    std::set<std::string> result;
    for (const auto& display : connectedDisplays()) {
        if (changed.count(display.uuid))
            result.insert(display.uuid);
    }
    return result;
}

std::optional<std::string> WallpaperPathController::currentBuild() const {
    // The bare version without the file number, so unlike currentBuildIdentity it is the same for
    // two copies of one version.
    return pelwarn::Bundle::main().infoString("CFBundleVersion");
}

// Absent values are judged differently by each test. No session, or no entry saying that it is on
// the console, means not visible; a missing lock entry means unlocked, and an unknown sleep state
// means awake.
bool WallpaperPathController::isDesktopVisible() const {
    const auto session = platform::system::currentSessionDictionary();
    if (!session)
        return false;
    auto flag = [&](const char* key) -> std::optional<bool> {
        auto it = session->find(key);
        if (it == session->end())
            return std::nullopt;
        return it->second.boolean();
    };
    if (flag("kCGSSessionOnConsoleKey") != std::optional<bool>(true))
        return false;
    if (flag("CGSSessionScreenIsLocked") == std::optional<bool>(true))
        return false;
    return env_.systemEvents->areScreensAsleep() != std::optional<bool>(true);
}

bool WallpaperPathController::isVersionSupported() const {
    // The same limit as in isExtensionAvailable, written the other way round: 25 gives false and
    // 26 gives true. The extension's presence is not examined here.
    return platform::system::OperatingSystemVersion::current().majorVersion > 25;
}

} // namespace marivolt
