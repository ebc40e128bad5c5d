/*
 * Finds the aerial wallpaper files for the legacy and modern system layouts and wraps each
 * validation in one envelope. performValidation takes a first-come gate, sets up the request's
 * ticket and a signature of the wanted state, runs the operation handed to it, and then cleans up,
 * records a failure where that applies and opens the gate. The ticket, the diagnostic step and the
 * restart flag are members shared with the running operation, so they may change only while the
 * gate is held. checkRequestCurrent uses the ticket to stop work that a newer request has
 * replaced.
 */
#include "MarivoltKit/Aerials/AerialManager.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialManagerLog.hpp"
#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperAgentProcess.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/host/SystemProcesses.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/host/WallpaperAgentHost.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <algorithm>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::Continuation;
using platform::core::Task;
using platform::foundation::Paths;

// ---- the gate ----

Task<void> AerialOperationGate::acquire() {
    {
        // The fast path takes an open gate without suspending. The braces end the lock before the
        // co_await below, so the mutex is not held across a suspension.
        std::lock_guard lock(mutex_);
        if (!isLocked_) {
            isLocked_ = true;
            co_return;
        }
    }
    // The test and the enqueueing are one step under the lock; a release between the check above
    // and this one simply finds the gate open here.
    auto body = [this](Continuation<void> continuation) {
        // Tests again because release may have run since the first check. Without this test the
        // task could queue behind an open gate, with no holder left to wake it.
        std::unique_lock lock(mutex_);
        if (!isLocked_) {
            isLocked_ = true;
            // Unlocks before resuming, because a resumed task may come back to this gate and need
            // the same mutex.
            lock.unlock();
            continuation.resume();
            return;
        }
        waiters_.push_back(std::move(continuation));
    };
    co_await platform::core::withContinuation<void>(body);
}

// Must be called once for each completed acquire. With no waiter the gate opens; otherwise
// ownership is handed over in order of arrival, so a newcomer cannot slip in between.
void AerialOperationGate::release() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
        isLocked_ = false;
        return;
    }
    // The gate stays locked: it passes straight to the oldest waiter.
    Continuation<void> next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    next.resume();
}

bool AerialOperationGate::isLocked() const {
    std::lock_guard lock(mutex_);
    return isLocked_;
}

std::size_t AerialOperationGate::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

// ---- construction ----

namespace {

// Runs a tool to its end and reports the outcome as a value. A ProcessError is caught and its text
// kept; if start itself throws, started is not set.
AerialManager::ToolResult runSystemTool(const fs::path& tool, const std::vector<std::string>& arguments) {
    AerialManager::ToolResult result;
    platform::foundation::Process::Configuration configuration;
    configuration.executable = tool;
    configuration.arguments = arguments;
    // The simulated system's tools list that system's processes alone.
    configuration.environment = platform::host::systemProgramEnvironment();
    configuration.standardOutput = platform::foundation::ProcessStream::pipe();
    configuration.standardError = platform::foundation::ProcessStream::null();
    try {
        auto process = platform::foundation::Process::start(configuration);
        result.started = true;
        // The output is collected before waiting: a child that fills its pipe would block, and a
        // parent already waiting for its exit would never empty it.
        result.output = process.communicate().first;
        auto termination = process.wait();
        // A normal exit keeps its status. Any other end becomes 128 plus the number, as shells do
        // for signals: signal 9 gives 137.
        result.status = termination.reason == platform::foundation::ProcessTermination::Reason::Exit
                            ? termination.status
                            : 128 + termination.status;
    } catch (const platform::foundation::ProcessError& error) {
        result.error = error.what();
    }
    return result;
}

platform::foundation::Date wallDate(const platform::core::Clock& clock) {
    const auto since = clock.wallNow().time_since_epoch();
    return platform::foundation::Date::fromUnixTime(std::chrono::duration<double>(since).count());
}

} // namespace

// Fills in just the parts of the environment that the caller left empty, so a caller can replace
// one dependency and keep the system's own for the rest.
AerialManager::AerialManager(AerialSystemMode mode, Environment environment)
    : mode_(mode), environment_(std::move(environment)) {
    auto system = WallpaperAgentProcess::Environment::system();
    if (!environment_.clock) {
        environment_.clock = &platform::core::defaultClock();
    }
    if (!environment_.runTool) {
        environment_.runTool = runSystemTool;
    }
    if (environment_.pgrep.empty()) {
        environment_.pgrep = system.pgrep;
    }
    if (!environment_.processes) {
        environment_.processes = system.processes;
    }
    if (environment_.agentExecutable.empty()) {
        environment_.agentExecutable = platform::host::WallpaperAgentHost::agentExecutable();
    }
    if (environment_.aerialsExtensionExecutable.empty()) {
        environment_.aerialsExtensionExecutable = system.aerialsExtensionExecutable;
    }
    if (!environment_.daemonClient) {
        // Stored as a function, so the shared daemon client is asked for when it is needed and not
        // during construction.
        environment_.daemonClient = [] { return DaemonClient::shared(); };
    }
    wallpaperManager_ =
        environment_.wallpaperManager ? environment_.wallpaperManager : std::make_shared<WallpaperManager>();
    pelwarn::AppLogger::registerEmoji(logEmoji, logFileID);
}

AerialManager::~AerialManager() = default;

// Created on first use and never deleted, so the manager stays valid for code that still runs
// during process exit. modernShared does the same with its own instance.
AerialManager& AerialManager::legacyShared() {
    static AerialManager* instance = new AerialManager(AerialSystemMode::legacy);
    return *instance;
}

AerialManager& AerialManager::modernShared() {
    static AerialManager* instance = new AerialManager(AerialSystemMode::modern);
    return *instance;
}

// The modern layout needs major version 26 or later and no override: 26 without force gives
// modern, 26 with force gives legacy, and 25 gives legacy either way.
AerialSystemMode AerialManager::preferredMode(bool forceLegacyAerials) {
    const bool modernSystem = platform::system::OperatingSystemVersion::current().majorVersion >= 26;
    return modernSystem && !forceLegacyAerials ? AerialSystemMode::modern : AerialSystemMode::legacy;
}

// ---- file layout ----

fs::path AerialManager::wallpaperDirectory() {
    return Paths::systemHome() / "Library/Application Support/com.apple.wallpaper";
}
fs::path AerialManager::modernManifestDirectory() {
    return wallpaperDirectory() / "aerials/manifest";
}
fs::path AerialManager::modernEntriesPath() {
    return modernManifestDirectory() / "entries.json";
}
fs::path AerialManager::manifestSourcePath() {
    return modernManifestDirectory() / "manifest.source";
}
fs::path AerialManager::modernVideosDirectory() {
    return wallpaperDirectory() / "aerials/videos";
}
fs::path AerialManager::modernThumbnailsDirectory() {
    return wallpaperDirectory() / "aerials/thumbnails";
}
fs::path AerialManager::aerialPreferencesPath() {
    return Paths::systemHome() / "Library/Preferences/com.apple.wallpaper.aerial.plist";
}
fs::path AerialManager::serviceRefreshMarkerPath() {
    return modernManifestDirectory() / ".marivolt-service-refresh-required";
}
fs::path AerialManager::legacyServiceDirectory() {
    return Paths::systemPath("/Library/Application Support/com.apple.idleassetsd");
}
fs::path AerialManager::legacyCustomerDirectory() {
    return legacyServiceDirectory() / "Customer";
}
fs::path AerialManager::legacyEntriesPath() {
    return legacyCustomerDirectory() / "entries.json";
}
fs::path AerialManager::legacyVideosDirectory() {
    return legacyCustomerDirectory() / "4KSDR240FPS";
}
fs::path AerialManager::legacySnapshotsDirectory() {
    return legacyServiceDirectory() / "snapshots";
}
// Each mode keeps its own marker beside its own manifest. The parentheses matter: "/" binds
// tighter than "?:", so without them the file name would be added to the modern path alone.
fs::path AerialManager::assetRefreshMarkerPath() const {
    return (mode_ == AerialSystemMode::legacy ? legacyCustomerDirectory() : modernManifestDirectory()) /
           ".marivolt-asset-refresh-required";
}
fs::path AerialManager::systemCatalogEntriesPath() {
    return Paths::systemPath("/System/Library/ExtensionKit/Extensions/WallpaperAerialsExtension.appex/"
                             "Contents/Resources/entries.json");
}
fs::path AerialManager::systemAerialsExtensionBinaryPath() {
    return Paths::systemPath(
        "/System/Library/ExtensionKit/Extensions/WallpaperAerialsExtension.appex/Contents/"
        "MacOS/WallpaperAerialsExtension");
}

// The wallpaper store and its folder come first in both modes. Legacy adds four paths, six in all;
// modern adds five, and two more from system version 27, which makes seven or nine. Files are
// listed together with their parent folders.
std::vector<fs::path> AerialManager::monitoredURLs() const {
    const fs::path index = wallpaperManager_->storePath();
    std::vector<fs::path> urls{index, index.parent_path()};
    if (mode_ == AerialSystemMode::modern) {
        urls.insert(urls.end(), {modernEntriesPath(), wallpaperDirectory(), modernEntriesPath().parent_path(),
                                 modernVideosDirectory(), modernThumbnailsDirectory()});
        if (platform::system::OperatingSystemVersion::current().majorVersion >= 27) {
            urls.insert(urls.end(), {manifestSourcePath(), aerialPreferencesPath()});
        }
    } else {
        urls.insert(urls.end(), {legacyEntriesPath(), legacyCustomerDirectory(), legacyVideosDirectory(),
                                 legacySnapshotsDirectory()});
    }
    return urls;
}

// ---- the envelope ----

bool AerialManager::shouldRecord(const std::exception_ptr& error, bool cancelled) const {
    if (cancelled) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const AerialRequestSupersededError&) {
        return false;
    } catch (const platform::core::CancellationError&) {
        return false;
    } catch (...) {
        return true;
    }
}

// Runs one operation at a time inside the envelope. Both reference parameters are read after the
// first suspension, so the caller must keep them alive until the task has finished. On failure the
// original exception reaches the caller after the cleanup.
Task<AerialReconciliationResult> AerialManager::performValidation(
    const std::vector<CustomAerialDefinition>& stagedAerials, const ScreenWallpapers& screenWallpapers,
    std::optional<AerialRequestTicket> requestTicket,
    std::function<Task<AerialReconciliationResult>(std::string signature)> unlocked) {
    co_await operationGate_.acquire();
    diagnosticStep = Step::validation;
    std::exception_ptr error;
    std::string signature;
    bool prepared = false;
    try {
        // Cancellation is checked inside the try, after the wait for the gate: a task cancelled in
        // the queue still receives the gate, and the path below passes it on.
        co_await platform::core::checkCancellation();
        std::set<std::string> knownMarivoltIDs;
        for (const auto& aerial : stagedAerials) {
            knownMarivoltIDs.insert(aerial.marivoltId);
        }
        signature = repairSignature(screenWallpapers, knownMarivoltIDs);
        activeRequestTicket = std::move(requestTicket);
        operationRestartedServices = false;
        // From here on the ticket and the restart flag belong to this operation, so a failure has
        // to clean them up. An earlier failure skips that.
        prepared = true;
        AerialReconciliationResult result = co_await unlocked(signature);
        finishValidation(signature);
        operationGate_.release();
        co_return result;
    } catch (...) {
        // The exception is kept for later because C++ allows no co_await inside a catch handler,
        // and the cancellation query below needs one.
        error = std::current_exception();
    }
    if (prepared) {
        finishValidation(signature);
    }
    const bool cancelled = co_await platform::core::taskIsCancelled();
    if (shouldRecord(error, cancelled)) {
        // Recorded while the gate is still held, because the next operation resets diagnosticStep
        // as soon as it gets in.
        recordFailure(error);
    }
    operationGate_.release();
    std::rethrow_exception(error);
}

// Runs after success and after failure alike, so services restarted by an operation that later
// failed still count as a reassert of this signature. The ticket and the flag are then cleared for
// the next holder of the gate.
void AerialManager::finishValidation(const std::string& signature) {
    if (operationRestartedServices) {
        selectionGuard.recordReassert(signature, wallDate(clock()));
    }
    activeRequestTicket.reset();
    operationRestartedServices = false;
}

// Builds a text that is equal for equal wanted states. Screens 1 and 2 showing A and B, with the
// identifiers x and y, give the mode name followed by "|1=A;2=B|x;y"; with neither screens nor
// identifiers it ends in "||".
std::string AerialManager::repairSignature(const ScreenWallpapers& screenWallpapers,
                                           const std::set<std::string>& knownMarivoltIDs) const {
    // std::map and std::set already hold their members in ascending order.
    std::string screens;
    for (const auto& [screen, aerial] : screenWallpapers) {
        if (!screens.empty()) {
            screens += ';';
        }
        screens += screen + "=" + aerial;
    }
    std::string identifiers;
    for (const auto& identifier : knownMarivoltIDs) {
        if (!identifiers.empty()) {
            identifiers += ';';
        }
        identifiers += identifier;
    }
    return std::string(toString(mode_)) + "|" + screens + "|" + identifiers;
}

// Gathers the resource path from three places: the preferences, the system extension's binary and
// the installed manifest.source. Each is optional, and one that cannot be read stays empty, so a
// read failure here does not replace the error being recorded. Legacy mode records nothing.
void AerialManager::recordFailure(std::exception_ptr error) {
    if (mode_ != AerialSystemMode::modern) {
        return;
    }
    std::optional<std::string> expected;
    if (auto remote = currentRemoteResourceURL()) {
        expected = remote->path();
    }
    std::optional<std::string> bundled;
    try {
        auto bytes = platform::foundation::readFile(systemAerialsExtensionBinaryPath());
        auto paths = ModernAerialManifestEditor::resourcePaths(bytes.view());
        // With no path or several in the binary there is no single answer, so bundled stays empty
        // rather than holding an arbitrary one.
        if (paths.size() == 1) {
            bundled = *paths.begin();
        }
    } catch (const std::exception&) {
    }
    std::optional<std::string> installed;
    try {
        installed = platform::foundation::readFile(manifestSourcePath()).toString();
    } catch (const std::exception&) {
    }
    AerialRecoveryFailureDiagnostics::record(error, diagnosticStep, expected, bundled, installed,
                                             repairBudget.attemptCount, wallDate(clock()));
}

// Returns the configured resource URL, or nothing when it is absent, is not a string, cannot be
// parsed or has an empty path.
std::optional<platform::foundation::URL> AerialManager::currentRemoteResourceURL() const {
    std::optional<std::string> text;
    std::error_code code;
    // The error_code overload does not throw; a failed check counts as a missing file and leads to
    // the defaults below.
    if (fs::exists(aerialPreferencesPath(), code)) {
        // The file is the answer when it exists, even when it says nothing.
        try {
            auto plist = platform::foundation::readPropertyList(
                platform::foundation::readFile(aerialPreferencesPath(), 1 << 20));
            if (const auto* value = plist.find("remoteResourceURL"); value && value->string()) {
                text = *value->string();
            }
        } catch (const std::exception&) {
        }
    } else {
        try {
            platform::foundation::UserDefaults defaults("com.apple.wallpaper.aerial");
            text = defaults.string("remoteResourceURL");
        } catch (const std::exception&) {
        }
    }
    if (!text) {
        return std::nullopt;
    }
    auto url = platform::foundation::URL::parse(*text);
    if (!url || url->percentEncodedPath().empty()) {
        return std::nullopt;
    }
    return url;
}

// Called between steps of an operation to stop it once its request is outdated. Without a ticket
// or a generation counter there is nothing to compare, and the work goes on. With ticket 4 and a
// counter at 5 it throws, and shouldRecord keeps that error out of the diagnostics.
void AerialManager::checkRequestCurrent() {
    if (!activeRequestTicket || !activeRequestTicket->generation) {
        return;
    }
    if (activeRequestTicket->generation->current() != activeRequestTicket->value) {
        aerial_log::info("Wallpaper request " + std::to_string(activeRequestTicket->value) +
                         " superseded by a newer request; stopping before the next live change");
        throw AerialRequestSupersededError(activeRequestTicket->value);
    }
}

// Checks two bundle identifiers first. The displayed name is a second way to match, which also
// covers an application that reports no identifier.
bool AerialManager::isSystemSettingsRunning() const {
    auto& workspace =
        environment_.workspace ? *environment_.workspace : platform::system::Workspace::shared();
    for (const auto& application : workspace.runningApplications()) {
        const auto& identifier = application->bundleIdentifier();
        if (identifier &&
            (*identifier == "com.apple.SystemSettings" || *identifier == "com.apple.systempreferences")) {
            return true;
        }
        if (application->localizedName() == "System Settings") {
            return true;
        }
    }
    return false;
}

} // namespace marivolt
