// Keeping the extension path healthy: a fresh first-acquire clock and one restart of the system's
// wallpaper process after an update, the recovery of an extension that is selected but not
// running, and the back-off after transient failures.
#include "Marivolt/WallpaperPath/BuildIdentity.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <sys/syscall.h>
#include <unistd.h>

namespace marivolt {

using pelwarn::AppLogger;
using platform::core::Task;
using Selection = ExtensionWallpaperSelection;

namespace {

constexpr double notVisibleRecheckSeconds = 60;
constexpr double selectionGraceSeconds = 60;
// Within this time after a restart made for a missing extension, finding it missing again counts
// as proof that the restart didn't help.
constexpr double missingExtensionRestartSpacing = 600;
constexpr double recentAgentRestartSeconds = 60;
constexpr double liveRendererRecheckSeconds = 90;
constexpr double afterRestartRecheckSeconds = 45;
constexpr double transientBaseSeconds = 30;
constexpr double transientMaximumSeconds = 1800;

// Whether `pid` is still a live process and `isOurs` says it is the expected one; the question
// and the null signal go through one pidfd, so a process that reused the identifier after the
// check is not taken for it.
template <class Check> bool isLiveProcess(pid_t pid, Check&& isOurs) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // No descriptor means the process can't be pinned, for example because it has already exited;
    // it then counts as not live.
    if (pidfd < 0)
        return false;
    bool alive = false;
    // Signal 0 delivers nothing and only tests for existence. EPERM also means alive, since the
    // process exists but may not be signalled. errno has to be read before close, which may
    // overwrite it.
    if (isOurs())
        alive = ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 || errno == EPERM;
    ::close(pidfd);
    return alive;
}

} // namespace

// Must have the same "build|system" form as lastServedBuildAndSystem, because the two strings are
// compared directly. An unknown build leaves the part before the bar empty.
std::string WallpaperPathController::buildAndSystem() const {
    return currentBuild().value_or("") + "|" +
           platform::system::OperatingSystemVersion::currentVersionString();
}

// A key that is absent or doesn't hold a string becomes empty text, so with nothing recorded the
// result is just "|".
std::string WallpaperPathController::lastServedBuildAndSystem() const {
    auto text = [&](const char* key) {
        const auto stored = group_.object(key);
        const auto* value = stored ? stored->string() : nullptr;
        return value ? *value : std::string();
    };
    return text(ExtensionHealthKeys::lastAcquireBuild) + "|" + text(ExtensionHealthKeys::lastAcquireOS);
}

// Restarts the first-acquire clock once for each pair of build and system that the extension has
// not yet served. It restarts no process; that is left to restartAgentAfterUpdate.
Task<void> WallpaperPathController::requireFreshAcquireAfterUpdate() {
    auto self = shared_from_this();
    const auto current = buildAndSystem();
    const auto served = lastServedBuildAndSystem();
    if (current == served)
        co_return;
    if (preferences_.wallpaperExtensionFreshnessCheck().get() == current)
        co_return;
    // With the desktop hidden, the check returns before the pair is stored below, so the next run
    // comes here again instead of taking the pair as handled.
    if (!isDesktopVisible()) {
        waitingForVisibleDesktop_ = true;
        scheduleHealthCheck(notVisibleRecheckSeconds);
        co_return;
    }
    waitingForVisibleDesktop_ = false;
    preferences_.wallpaperExtensionFreshnessCheck().set(current);
    AppLogger::info("Waiting for the wallpaper extension to load on this app build and macOS (last served " +
                    served + ")");
    // The new time also gives recoverMissingExtension its full 60 seconds of grace again.
    preferences_.wallpaperExtensionSelectedAt().set(now());
}

Task<void> WallpaperPathController::restartAgentAfterUpdate() {
    auto self = shared_from_this();
    if (preferences_.wallpaperExtensionAgentRestartBuild().get() == currentBuildIdentity())
        co_return;
    if (!isDesktopVisible()) {
        waitingForVisibleDesktop_ = true;
        scheduleHealthCheck(notVisibleRecheckSeconds);
        co_return;
    }
    waitingForVisibleDesktop_ = false;
    AppLogger::info("Restarting WallpaperAgent to load the wallpaper extension of build " +
                    currentBuild().value_or(""));
    // Set before the restart, so the extension gets a new grace period while the agent comes back
    // up and isn't reported missing meanwhile.
    preferences_.wallpaperExtensionSelectedAt().set(now());
    co_await restartWallpaperAgent();
}

// Passes a series of exits, each with a harmless reason for a missing process: hidden desktop,
// recent selection, recent agent restart, extension not shown, a renderer still at work. Only when
// none applies does it restart the agent, or give up and mark the extension as crashed for this
// login.
Task<void> WallpaperPathController::recoverMissingExtension() {
    auto self = shared_from_this();
    const auto executable = extensionExecutablePath();
    if (!executable)
        co_return;
    const auto name = std::filesystem::path(*executable).filename().string();
    if (!isDesktopVisible()) {
        waitingForVisibleDesktop_ = true;
        co_return;
    }
    const double nowSeconds = now().timeIntervalSince1970();
    if (const auto selectedAt = preferences_.wallpaperExtensionSelectedAt().get()) {
        const double age = nowSeconds - selectedAt->timeIntervalSince1970();
        // The extra second puts the recheck just past the grace period: at an age of 20 seconds it
        // comes 41 seconds later, at an age of -300 it comes after 61.
        if (age < selectionGraceSeconds) {
            // A selection from the future (a clock set back) counts as just made.
            scheduleHealthCheck(selectionGraceSeconds + 1 - std::max(age, 0.0));
            co_return;
        }
    }
    auto sinceMissingRestart = [&]() -> std::optional<double> {
        if (!lastMissingExtensionRestart_)
            return std::nullopt;
        return nowSeconds - lastMissingExtensionRestart_->timeIntervalSince1970();
    };
    const auto sinceOurRestart = sinceMissingRestart();
    const bool ourRestartIsRecent = sinceOurRestart && *sinceOurRestart < missingExtensionRestartSpacing;
    // The wait for a recent agent restart is skipped when the restart was made here. The follow-up
    // check comes after 45 seconds, inside the 60-second window, and would otherwise be put off
    // instead of reaching a verdict.
    if (!ourRestartIsRecent) {
        const double restartedAt = groupKeys_.agentRestartedAt.get();
        // Zero or less means no restart is recorded. A restart 15 seconds ago leads to a recheck
        // in 46.
        if (restartedAt > 0) {
            const double age = nowSeconds - restartedAt;
            if (age < recentAgentRestartSeconds) {
                scheduleHealthCheck(recentAgentRestartSeconds + 1 - std::max(age, 0.0));
                co_return;
            }
        }
    }

    Store store;
    try {
        store = Selection::readIndex(storeURL_);
    } catch (const std::exception&) {
        co_return;
    }
    // If no connected display shows the extension, there is no reason to expect its process.
    const auto displays = connectedDisplays();
    const bool shown = std::any_of(displays.begin(), displays.end(), [&](const ConnectedDisplay& display) {
        return Selection::desktopProviders(display.uuid, store).count(provider_) != 0;
    });
    if (!shown)
        co_return;

    const auto running = co_await env_.processesNamed(name);
    if (!running.empty())
        co_return;

    // Selected but not running.
    const pid_t rendererPID = static_cast<pid_t>(groupKeys_.rendererPID.get());
    // Values below 1 are no single process and are ruled out before the identifier is used.
    if (rendererPID >= 1 &&
        isLiveProcess(rendererPID, [&] { return healthRecords_.isRecordedRenderer(rendererPID); })) {
        // The renderer still serves a session: the extension may only be between launches.
        scheduleHealthCheck(liveRendererRecheckSeconds);
        co_return;
    }
    // The restart made within the last 600 seconds didn't bring the extension back, so a second
    // one isn't tried.
    if (ourRestartIsRecent) {
        AppLogger::warning("Marivolt's wallpaper extension is still not running after a WallpaperAgent "
                           "restart; classic path until the next login");
        healthRecords_.markExtensionCrashedThisLogin();
        co_return;
    }
    // The restart is entered in the health records before it happens; a refusal there leads to the
    // classic path below.
    if (healthRecords_.recordExtensionRestart()) {
        // Remembered before the restart so that the check 45 seconds later sees it as recent (45 <
        // 600): by then the extension runs, or it is marked as crashed.
        lastMissingExtensionRestart_ = now();
        AppLogger::warning("Marivolt's wallpaper extension isn't running while selected; restarting "
                           "WallpaperAgent to relaunch it");
        co_await restartWallpaperAgent();
        scheduleHealthCheck(afterRestartRecheckSeconds);
        co_return;
    }
    AppLogger::warning("Marivolt's wallpaper extension isn't running while selected, after " +
                       std::to_string(extensionRestartBudget) +
                       " restarts this hour; classic path until the next login");
    healthRecords_.markExtensionCrashedThisLogin();
}

// Doubles the wait with each failure in a row: 30, 60, 120, 240, 480 and 960 seconds, then 1800,
// as 1920 is over the maximum. The retry time and the health check use the same delay, so the
// check comes when the retry is due.
void WallpaperPathController::scheduleTransientRetry() {
    const int before = transientFailures_;
    ++transientFailures_;
    // 30 * 2^n grows past the maximum long before the exponent could overflow a double.
    const double delay =
        std::min(transientBaseSeconds * std::pow(2.0, std::min(before, 16)), transientMaximumSeconds);
    transientRetryAt_ = now().addingTimeInterval(delay);
    scheduleHealthCheck(delay);
}

} // namespace marivolt
