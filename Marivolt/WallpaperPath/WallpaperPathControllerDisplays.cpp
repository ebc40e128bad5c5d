// The displays that keep a wallpaper of their own while the extension is selected: those on which
// live wallpaper is switched off and those the user changed in System Settings; giving them back
// and taking the others back, and noticing the changes made in System Settings.
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperAgentProcess.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperSelectionPlanner.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <algorithm>

namespace marivolt {

using pelwarn::AppLogger;
using platform::core::Task;
using Selection = ExtensionWallpaperSelection;

namespace {

// A store write by this controller stays "own" for this long, and checkForSystemSettingsChanges
// then neither reads it as a choice of the user nor asks for an evaluation because of it.
constexpr double ownWriteSeconds = 10;
constexpr double recheckSeconds = 2;
// Counting from attempt 1, rechecks run up to attempt 5. Attempts 1 to 4 look at the displays the
// extension holds and may schedule another check; attempt 5 does neither, so the chain ends.
constexpr int lastHeldAttempt = 4;
constexpr const char* systemSettingsIdentifier = "com.apple.systempreferences";

std::string joined(const std::set<std::string>& ids, const char* separator) {
    std::string text;
    for (const auto& id : ids) {
        if (!text.empty())
            text += separator;
        text += id;
    }
    return text;
}

// ["A", "B"]
std::string arrayNotation(const std::set<std::string>& ids) {
    std::string text = "[";
    for (const auto& id : ids) {
        if (text.size() > 1)
            text += ", ";
        text += "\"" + id + "\"";
    }
    return text + "]";
}

// One matching provider is enough: a display with several desktop providers in the store still
// counts as showing this one.
bool showsProvider(const std::string& displayID, const Selection::Store& store, const std::string& provider) {
    return Selection::desktopProviders(displayID, store).count(provider) != 0;
}

} // namespace

// Shared last step of reconcileDisplays and writeSelection. `store` is the version about to be
// written and `original` the one read before any selecting, so the displays' own wallpapers can
// still be found there or in the prior. Swapping the two would take the freshly selected extension
// for the original state.
WallpaperPathController::Store
WallpaperPathController::storeWithDisplaysGivenBack(Store store, const Store& original) const {
    const auto prior = readPriorQuietly();
    auto applied =
        Selection::applyingDisplays(std::move(store), original, prior ? &*prior : nullptr, provider_,
                                    excludedDisplayIdentifiers(), displaysChangedInSystemSettings());
    // Displays without a wallpaper to return are only logged; the resulting store is used all the
    // same.
    if (!applied.nothingToHandBack.empty())
        AppLogger::warning("No wallpaper of its own to give back to display(s) " +
                           joined(applied.nothingToHandBack, ", ") + "; Marivolt keeps them");
    return std::move(applied.store);
}

// Compares what each connected display shows with what it should show, and writes the store and
// restarts the agent only when the two differ. An unreadable store ends the pass without any
// change.
Task<void> WallpaperPathController::reconcileDisplays() {
    // Holding a shared pointer in the coroutine frame keeps the controller alive while the
    // coroutine is suspended.
    auto self = shared_from_this();
    Store store;
    try {
        store = Selection::readIndex(storeURL_);
    } catch (const std::exception&) {
        co_return;
    }
    const auto prior = readPriorQuietly();
    const auto excluded = excludedDisplayIdentifiers();
    const auto changed = displaysChangedInSystemSettings();
    std::set<std::string> giveBack;
    std::set<std::string> takeBack;
    for (const auto& display : connectedDisplays()) {
        const bool shown = showsProvider(display.uuid, store, provider_);
        // An excluded display is handed back only if it shows the extension and a foreign choice
        // is found for it. Without that second test, a display with nothing to return would be
        // picked again on each pass.
        if (excluded.count(display.uuid)) {
            if (shown &&
                Selection::hasForeignDesktopChoice(display.uuid, prior ? &*prior : nullptr, provider_))
                giveBack.insert(display.uuid);
        } else if (!shown && !changed.count(display.uuid)) {
            // Reached by displays that are neither excluded nor changed by the user yet don't show
            // the extension. With A excluded, B changed and C neither, all three showing something
            // else, only C lands here.
            takeBack.insert(display.uuid);
        }
    }
    if (giveBack.empty() && takeBack.empty())
        co_return;
    // Selecting works on the store as a whole, so it is done only when a display has to be taken
    // back. When displays are only given back, the store as read is the base.
    Store base = store;
    if (!takeBack.empty()) {
        try {
            base = Selection::selecting(provider_, Selection::defaultConfiguration(), store, now());
        } catch (const std::exception& error) {
            AppLogger::error(std::string("Could not update the displays' wallpapers: ") + error.what());
            co_return;
        }
    }
    // Selecting may have covered excluded and changed displays too; this step returns them, with
    // the untouched `store` as the reference.
    const Store target = storeWithDisplaysGivenBack(std::move(base), store);
    // An identical result needs neither a write nor an agent restart.
    if (target == store)
        co_return;
    AppLogger::info("Displays: giving back " + arrayNotation(giveBack) + ", taking back " +
                    arrayNotation(takeBack));
    try {
        Selection::writeIndex(target, storeURL_);
    } catch (const std::exception& error) {
        AppLogger::error(std::string("Could not update the displays' wallpapers: ") + error.what());
        co_return;
    }
    // Set only after a successful write, and before the restart, so that a store check running
    // while the agent restarts already sees the write as our own.
    lastStoreWrite_ = now();
    co_await restartWallpaperAgent();
}

// ---- System Settings ----

bool WallpaperPathController::isSystemSettingsRunning() const {
    for (const auto& application : env_.runningApplications()) {
        // An application that has terminated but is still listed does not count as running.
        if (application->bundleIdentifier() == std::string(systemSettingsIdentifier) &&
            !application->isTerminated())
            return true;
    }
    return false;
}

// Sorts the connected displays that don't show the extension into those the user changed, which
// are remembered and left alone, and those that lost it otherwise, which lead to an evaluation or
// a later recheck. It runs only while the extension path is active and the selection state is
// "selected".
Task<void> WallpaperPathController::checkForSystemSettingsChanges(int attempt) {
    auto self = shared_from_this();
    if (settings_.activeWallpaperPath().get() != ActiveWallpaperPath::extension ||
        preferences_.wallpaperExtensionSelectionState().get() != "selected")
        co_return;
    Store store;
    try {
        store = Selection::readIndex(storeURL_);
    } catch (const std::exception&) {
        co_return;
    }
    const auto displays = connectedDisplays();
    // With a write 8 seconds ago this is true, at 10 seconds it is false. If nothing has been
    // written yet it is false as well.
    const bool ownWrite = lastStoreWrite_ && now().timeIntervalSince(*lastStoreWrite_) < ownWriteSeconds;

    auto& changedKey = settings_.wallpaperDisplaysChangedInSystemSettings();
    // A listed display that shows the extension again was given it back by choice, so it leaves
    // the list: with A and B listed and A showing it, B remains. After an own write the store
    // reflects that write instead, so the list stays as it is.
    if (!ownWrite) {
        auto listed = changedKey.get();
        std::set<std::string> chosenAgain;
        for (const auto& display : displays) {
            if (std::find(listed.begin(), listed.end(), display.uuid) != listed.end() &&
                showsProvider(display.uuid, store, provider_))
                chosenAgain.insert(display.uuid);
        }
        if (!chosenAgain.empty()) {
            std::erase_if(listed, [&](const std::string& id) { return chosenAgain.count(id) != 0; });
            changedKey.set(listed);
        }
    }

    std::set<std::string> candidates;
    // Both sets are read after the list was updated above, so a display that was just chosen again
    // is a candidate in this same pass.
    const auto excluded = excludedDisplayIdentifiers();
    const auto changed = displaysChangedInSystemSettings();
    for (const auto& display : displays) {
        if (!excluded.count(display.uuid) && !changed.count(display.uuid))
            candidates.insert(display.uuid);
    }

    // An absent value and an empty set differ: absent means that no extension process runs or the
    // attempts are used up, empty means that it runs and holds none of the connected displays.
    std::optional<std::set<std::string>> held;
    const auto executable = extensionExecutablePath().value_or("");
    auto environment = WallpaperAgentProcess::Environment::system();
    const auto running = co_await WallpaperAgentProcess::processIdentifiersCommand(executable, environment);
    if (!running.empty() && attempt <= lastHeldAttempt) {
        const auto heldIDs = ExtensionHealthRecords(group_, *clock_).extensionHeldDisplays();
        held.emplace();
        // The health records name displays by displayID while the sets here use the uuid, so the
        // held ones are translated.
        for (const auto& display : displays) {
            if (heldIDs.count(display.displayID))
                held->insert(display.uuid);
        }
    }

    const bool settingsRunning = isSystemSettingsRunning();
    const auto found = WallpaperSelectionPlanner::displaysChangedInSystemSettings(
        store, provider_, candidates, settingsRunning, ownWrite, held);
    if (!found.empty()) {
        AppLogger::info("Changed in System Settings: " + joined(found, ", ") +
                        "; Marivolt leaves them until Use Marivolt");
        // The list is read afresh because it may have changed while the coroutine was suspended.
        // Going through a set drops duplicates and leaves the list sorted.
        auto listed = changedKey.get();
        std::set<std::string> all(listed.begin(), listed.end());
        all.insert(found.begin(), found.end());
        changedKey.set(std::vector<std::string>(all.begin(), all.end()));
        // Displays now left to the user must not count as lost below.
        for (const auto& id : found)
            candidates.erase(id);
    }

    bool lost = false;
    for (const auto& id : candidates)
        lost = lost || !showsProvider(id, store, provider_);
    if (!lost || ownWrite)
        co_return;
    // With System Settings closed the loss is acted on at once. While it is open, the check is
    // repeated after two seconds until the attempts run out.
    if (!settingsRunning)
        requestEvaluation(false);
    else if (attempt <= lastHeldAttempt)
        scheduleStoreCheck(attempt + 1, recheckSeconds);
}

// Undoes the "leave it alone" mark of one display. Once off the list, reconcileDisplays can take
// the display back, unless live wallpaper is switched off on it. An identifier that is not listed
// changes nothing, but the evaluation is still requested.
void WallpaperPathController::useMarivolt(const std::string& displayID) {
    auto listed = settings_.wallpaperDisplaysChangedInSystemSettings().get();
    std::erase(listed, displayID);
    settings_.wallpaperDisplaysChangedInSystemSettings().set(listed);
    requestEvaluation(true);
}

} // namespace marivolt
