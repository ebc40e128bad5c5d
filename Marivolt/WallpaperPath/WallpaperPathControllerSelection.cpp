// Moving the system wallpaper store between the user's own wallpaper and the extension: the
// extension's registration with the plug-in registry, its selection with the prior wallpaper kept,
// and the restore of that prior wallpaper.
#include "Marivolt/WallpaperPath/BuildIdentity.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "MarivoltKit/Extension/WallpaperExtensionRegistration.hpp"
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <chrono>

namespace marivolt {

using pelwarn::AppLogger;
using platform::core::CancellationError;
using platform::core::Task;
using Selection = ExtensionWallpaperSelection;
namespace fs = std::filesystem;

namespace {

constexpr double selectionCheckSeconds = 30;
constexpr double registrationCheckSeconds = 0.5;
// Six checks with half a second after each failed one give the registry about three seconds, plus
// the time the checks take.
constexpr int registrationChecks = 6;
// Read failures one and two ask for a later retry; the third gives up on the prior wallpaper.
constexpr int priorReadFailureLimit = 3;

// Runs the plug-in tool and parses its output, so callers run it on the thread pool rather than in
// the coroutine itself.
bool isRegistered(const std::string& provider, const std::string& path) {
    return WallpaperExtensionRegistration::parsePluginKitOutput(
        WallpaperExtensionRegistration::runPluginKit(), provider, path);
}

} // namespace

// ---- registration ----

Task<bool> WallpaperPathController::ensureRegistered(std::string provider, bool restartIfSelected) {
    // Keeps the controller alive across the suspensions below. The lambdas capture copies of the
    // strings, so the pool threads don't touch the controller.
    auto self = shared_from_this();
    const std::string path = extensionURL_.string();
    auto check = [provider, path] { return isRegistered(provider, path); };
    if (co_await platform::core::runOn(platform::core::ThreadPool::shared(), check))
        co_return true;
    const auto& identity = currentBuildIdentity();
    // One repair for each build identity. It is recorded before the attempt, so a repair that
    // fails isn't repeated by the same build.
    if (preferences_.wallpaperExtensionRepairBuild().get() == identity)
        co_return false;
    preferences_.wallpaperExtensionRepairBuild().set(identity);
    AppLogger::info("Wallpaper extension not registered; re-adding it");

    auto add = [path] { WallpaperExtensionRegistration::addPlugIn(path); };
    co_await platform::core::runOn(platform::core::ThreadPool::shared(), add);
    bool registered = false;
    const auto pause = std::chrono::duration_cast<platform::core::Clock::Duration>(
        std::chrono::duration<double>(registrationCheckSeconds));
    for (int checks = 0; checks < registrationChecks && !registered; ++checks) {
        registered = co_await platform::core::runOn(platform::core::ThreadPool::shared(), check);
        if (registered)
            break;
        try {
            co_await platform::core::sleepFor(pause, *clock_);
        } catch (const CancellationError&) {
            // A cancelled sleep counts as one that ran out.
        }
    }
    // Reached only after a repair; an extension that was registered from the start returns above
    // and causes no restart.
    if (registered && restartIfSelected)
        co_await restartWallpaperAgent();
    co_return registered;
}

// ---- selection ----

std::optional<WallpaperPathController::Store> WallpaperPathController::readPriorQuietly() const {
    // For callers that can do without the prior: a failed read is neither logged nor counted,
    // unlike in readPrior.
    try {
        return Selection::readIndex(priorURL_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Saves the user's wallpaper as the prior and then writes the selection. Returns nothing on
// success and the error text on failure.
std::optional<std::string> WallpaperPathController::writeSelection(const std::string& provider) {
    try {
        const Store store = Selection::readIndex(storeURL_);
        const auto prior = readPriorQuietly();
        std::optional<Store> kept;
        // Decides what becomes the prior. With no trace of the extension, the store is entirely
        // the user's and is kept whole. With the extension present but not selected for the
        // desktop, its choices are first replaced from the old prior, if there is one. If it is
        // already selected, the prior file stays untouched, as overwriting it would lose the
        // user's wallpaper.
        if (!Selection::containsChoice(provider, store))
            kept = store;
        else if (!Selection::isDesktopSelected(provider, store))
            kept = prior ? Selection::restoring(store, *prior, provider) : store;
        if (kept) {
            // The prior goes to disk before the store changes. If this write throws, the store
            // still holds the user's wallpaper.
            fs::create_directories(priorURL_.parent_path());
            Selection::writeIndex(*kept, priorURL_);
        }
        auto selected = Selection::selecting(provider, Selection::defaultConfiguration(), store, now());
        Selection::writeIndex(storeWithDisplaysGivenBack(std::move(selected), store), storeURL_);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    // Not reached after a failure, so only a completed write counts as our own.
    lastStoreWrite_ = now();
    return std::nullopt;
}

// Writes the selection, restarts the agent and reads the store back, at most twice. "failed" means
// that the first write didn't succeed, "rejected" that the agent dropped the selection both times.
Task<ExtensionSelectionOutcome> WallpaperPathController::select(std::string provider) {
    auto self = shared_from_this();
    // Starts the grace period that recoverMissingExtension respects, and clears the acquire
    // failures and the crash mark so that they don't count against the new selection.
    preferences_.wallpaperExtensionSelectedAt().set(now());
    group_.removeObject(ExtensionHealthKeys::acquireFailures);
    group_.removeObject(ExtensionHealthKeys::crashedLogin);
    for (int attempt = 1;; ++attempt) {
        const bool retry = attempt > 1;
        if (auto failure = writeSelection(provider)) {
            AppLogger::error("Could not select the wallpaper extension: " + *failure);
            // Only the first attempt may report failure. On the second, a selection has already
            // been written once, so the outcome is "selected" and the health check in 30 seconds
            // looks again.
            if (!retry)
                co_return ExtensionSelectionOutcome::failed;
            scheduleHealthCheck(selectionCheckSeconds);
            co_return ExtensionSelectionOutcome::selected;
        }
        co_await restartWallpaperAgent();
        Store store;
        // The store is read back because the restarted agent may not have kept what was written.
        // If it can't be read, the result is left to the later check.
        try {
            store = Selection::readIndex(storeURL_);
        } catch (const std::exception& error) {
            AppLogger::error(std::string("Could not select the wallpaper extension: ") + error.what());
            scheduleHealthCheck(selectionCheckSeconds);
            co_return ExtensionSelectionOutcome::selected;
        }
        if (Selection::isDesktopSelected(provider, store)) {
            AppLogger::info("Selected the wallpaper extension (attempt " + std::to_string(attempt) + ")");
            scheduleHealthCheck(selectionCheckSeconds);
            co_return ExtensionSelectionOutcome::selected;
        }
        if (retry) {
            AppLogger::warning("WallpaperAgent did not keep the wallpaper extension selected");
            co_return ExtensionSelectionOutcome::rejected;
        }
    }
}

// ---- the prior wallpaper ----

PriorRead WallpaperPathController::readPrior() {
    // The error_code overload doesn't throw; an error while looking for the file gives the same
    // answer as a missing file, and restore then only removes the extension's choices.
    std::error_code missing;
    if (!fs::exists(priorURL_, missing))
        return {};
    try {
        auto prior = Selection::readIndex(priorURL_);
        priorReadFailures_ = 0;
        return {PriorRead::Kind::prior, std::move(prior)};
    } catch (const std::exception& error) {
        ++priorReadFailures_;
        AppLogger::error("Could not read the prior wallpaper (" + std::to_string(priorReadFailures_) +
                         "): " + error.what());
        // The first two failures in a row stop the restore and keep the file for another try. The
        // third returns the same result as a missing prior, so a damaged file can't block the
        // restore forever.
        if (priorReadFailures_ < priorReadFailureLimit) {
            scheduleHealthCheck(selectionCheckSeconds);
            return {PriorRead::Kind::retryLater, std::nullopt};
        }
        AppLogger::warning("Giving up on the prior wallpaper; Marivolt's slots return to the default");
        return {};
    }
}

// Also clears the list of displays changed by the user, which matters only while the extension is
// selected. Called only once the store is seen to be free of the extension; the prior could not be
// used again after this.
void WallpaperPathController::forgetPrior() {
    settings_.wallpaperDisplaysChangedInSystemSettings().set({});
    std::error_code ignored;
    fs::remove(priorURL_, ignored);
}

// Takes the extension's choices out of the store, using the prior where it can be read, and
// returns true only once the store no longer contains them.
Task<bool> WallpaperPathController::restore(std::string provider) {
    auto self = shared_from_this();
    preferences_.wallpaperExtensionSelectedAt().reset();
    auto readStore = [&]() -> std::optional<Store> {
        try {
            return Selection::readIndex(storeURL_);
        } catch (const std::exception& error) {
            AppLogger::error(std::string("Could not restore the prior wallpaper: ") + error.what());
            return std::nullopt;
        }
    };
    auto store = readStore();
    if (!store)
        co_return false;
    // The extension is already gone from the store, so the prior is out of date and is dropped
    // without a write or an agent restart.
    if (!Selection::containsChoice(provider, *store)) {
        forgetPrior();
        priorReadFailures_ = 0;
        co_return true;
    }
    const auto read = readPrior();
    if (read.kind == PriorRead::Kind::retryLater)
        co_return false;
    auto restoredFrom = [&](const Store& current) {
        Store restored = read.prior ? Selection::restoring(current, *read.prior, provider)
                                    : Selection::removingChoices(provider, current);
        // The prior may itself hold choices of the extension. They are removed too, or the check
        // after the restart would find them and report failure.
        if (Selection::containsChoice(provider, restored))
            restored = Selection::removingChoices(provider, std::move(restored));
        return restored;
    };
    Store restored = restoredFrom(*store);
    for (int attempt = 1;; ++attempt) {
        try {
            Selection::writeIndex(restored, storeURL_);
        } catch (const std::exception& error) {
            AppLogger::error(std::string("Could not restore the prior wallpaper: ") + error.what());
            co_return false;
        }
        lastStoreWrite_ = now();
        co_await restartWallpaperAgent();
        // The prior is dropped only after the restarted agent is seen to have kept the restored
        // store. An unreadable store counts as not restored and keeps the prior.
        auto after = readStore();
        if (!after)
            co_return false;
        if (!Selection::containsChoice(provider, *after)) {
            AppLogger::info("Restored the wallpaper chosen before the extension (attempt " +
                            std::to_string(attempt) + ")");
            forgetPrior();
            co_return true;
        }
        // Two attempts at most; the prior file remains for a later call.
        if (attempt > 1) {
            AppLogger::warning(
                "WallpaperAgent did not keep the restored wallpaper; keeping the prior to retry");
            co_return false;
        }
        // The second attempt starts from the store as the agent left it, so changes made meanwhile
        // aren't overwritten with the first result. If the extension has disappeared by now, the
        // work is done.
        store = readStore();
        if (!store)
            co_return false;
        if (!Selection::containsChoice(provider, *store)) {
            forgetPrior();
            priorReadFailures_ = 0;
            co_return true;
        }
        restored = restoredFrom(*store);
    }
}

} // namespace marivolt
