// Setting and selecting custom aerials: the road of one request through the manager. The aerials
// are staged by mode, the system wallpaper store is made to show each one on its display, the
// wallpaper service is restarted to take the change and the result is verified; an empty request
// removes Marivolt's selection unless the store already holds only the system's own aerials.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Aerials/AerialManagerLog.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::Task;

namespace {

platform::foundation::Date wallDate(const platform::core::Clock& clock) {
    const auto since = clock.wallNow().time_since_epoch();
    return platform::foundation::Date::fromUnixTime(std::chrono::duration<double>(since).count());
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// "D1=a, D2=b" in ascending screen order.
std::string entriesText(const AerialManager::ScreenWallpapers& screenWallpapers) {
    std::string text;
    for (const auto& [screen, aerial] : screenWallpapers) {
        if (!text.empty()) {
            text += ", ";
        }
        text += screen + "=" + aerial;
    }
    return text;
}

} // namespace

// ---- the public operations ----
//
// The bodies are named locals, not temporaries of the co_await expression: the compiler's
// handling of temporaries with destructors across a suspension is not to be relied on.

Task<bool> AerialManager::setCustomAerials(std::vector<CustomAerialDefinition> definitions) {
    // The lambda holds its own copy of the definitions and hands another by value to the
    // coroutine, so the data stays valid however long the body waits for its turn. The other
    // public operations follow the same pattern.
    std::function<Task<bool>()> body = [this, definitions]() {
        return setCustomAerialsUnlocked(definitions);
    };
    Task<bool> gated = performGated<bool>(std::move(body));
    co_return co_await std::move(gated);
}

Task<bool> AerialManager::stageCustomAerials(std::vector<CustomAerialDefinition> definitions) {
    std::function<Task<bool>()> body = [this, definitions]() {
        return stageCustomAerialsUnlocked(definitions);
    };
    Task<bool> gated = performGated<bool>(std::move(body));
    co_return co_await std::move(gated);
}

Task<AerialReconciliationResult> AerialManager::selectCustomAerials(ScreenWallpapers screenWallpapers) {
    std::function<Task<AerialReconciliationResult>()> body = [this, screenWallpapers]() {
        return selectCustomAerialsUnlocked(screenWallpapers);
    };
    Task<AerialReconciliationResult> gated = performGated<AerialReconciliationResult>(std::move(body));
    co_return co_await std::move(gated);
}

Task<AerialReconciliationResult>
AerialManager::validateAndRepair(std::vector<CustomAerialDefinition> stagedAerials,
                                 ScreenWallpapers screenWallpapers, AerialReconcileReason reason,
                                 bool playbackActive, bool lockScreenEnabled,
                                 std::optional<platform::foundation::UUID> recoveryRequestID,
                                 std::optional<AerialRequestTicket> requestTicket) {
    // This body takes the signature as an argument because performValidation supplies it, unlike
    // the plain bodies given to performGated. The ticket goes to performValidation alone and is
    // not seen by the body.
    std::function<Task<AerialReconciliationResult>(std::string)> body =
        [this, stagedAerials, screenWallpapers, reason, playbackActive, lockScreenEnabled,
         recoveryRequestID](std::string signature) {
            return validateAndRepairUnlocked(stagedAerials, screenWallpapers, reason, playbackActive,
                                             lockScreenEnabled, recoveryRequestID, std::move(signature));
        };
    Task<AerialReconciliationResult> validation =
        performValidation(stagedAerials, screenWallpapers, std::move(requestTicket), std::move(body));
    co_return co_await std::move(validation);
}

// ---- setting, staging, selecting ----

Task<bool> AerialManager::setCustomAerialsUnlocked(std::vector<CustomAerialDefinition> definitions) {
    aerial_log::info("Requested custom aerial update for " + std::string(toString(mode_)) +
                     " mode: " + definitionsSummary(definitions));
    // Assets come first so that the store is not pointed at aerials which are not in place yet. If
    // staging throws, the selection is not written. The result is true if either half changed
    // something.
    const bool assetsChanged = co_await stageCustomAerialsUnlocked(definitions);
    const AerialReconciliationResult selection =
        co_await selectCustomAerialsUnlocked(screenWallpapers(definitions));
    co_return assetsChanged || selection.selectionChanged;
}

Task<bool> AerialManager::stageCustomAerialsUnlocked(std::vector<CustomAerialDefinition> definitions) {
    diagnosticStep = Step::catalogResolution;
    aerial_log::info("Staging " + std::to_string(definitions.size()) + " custom aerial assets for " +
                     std::string(toString(mode_)) + " mode: " + definitionsSummary(definitions));
    // The road is chosen anew on each call: legacy mode first, then the hardened path if a trusted
    // system catalog is present, and the compatibility path otherwise. A catalog that appears
    // between two calls therefore changes the path of the second.
    if (mode_ == AerialSystemMode::legacy) {
        co_return co_await stageCustomAerialsLegacy(std::move(definitions));
    }
    if (hasTrustedSystemAerialCatalog()) {
        co_return co_await stageCustomAerialsModernHardened(std::move(definitions));
    }
    co_return co_await stageCustomAerialsModernCompatibility(std::move(definitions));
}

Task<bool> AerialManager::stageCustomAerialsLegacy(std::vector<CustomAerialDefinition> definitions) {
    const bool staged = co_await areAerialAssetsStaged(definitions, legacyEntriesPath(), false);
    const fs::path marker = legacyCustomerDirectory() / ".marivolt-asset-refresh-required";
    if (!staged) {
        // Permissions matter only when something has to be written, so assets that are already
        // staged do not involve the daemon. It is also left alone if the directories are writable;
        // if it cannot repair them, staging stops before touching the assets.
        if (!hasLegacyWritePermissions()) {
            if (!(co_await fixLegacyPermissionsViaDaemon())) {
                throw AerialError::daemonUnavailable();
            }
        }
        co_return co_await stageCompatibilityAssets(std::move(definitions), legacyEntriesPath(), marker);
    }
    std::error_code code;
    if (!fs::exists(marker, code)) {
        co_return false;
    }
    // An earlier staging put everything in place but did not finish its service refresh.
    co_await platform::core::checkCancellation();
    // The marker is removed only after the refresh has finished and cancellation has been checked
    // again. A throw or a cancellation in between leaves it in place, so the next call repeats the
    // refresh. The answer is true although no asset was copied, because the services were
    // refreshed.
    co_await refreshLegacyStagedAssets();
    co_await platform::core::checkCancellation();
    fs::remove(marker); // a failure to delete is thrown
    co_return true;
}

Task<AerialReconciliationResult>
AerialManager::selectCustomAerialsUnlocked(ScreenWallpapers screenWallpapers) {
    diagnosticStep = Step::selectionWrite;
    AerialReconciliationResult result;
    if (!screenWallpapers.empty()) {
        // A store that already matches needs neither a write nor a service restart. The match is
        // noted with false because Marivolt did not cause it just now, which lets the earlier
        // baseline be kept if a foreign choice has slipped in.
        if (wallpaperManager_->isConfiguredForAerials(screenWallpapers)) {
            resetRepairState();
            noteSelectionMatched(screenWallpapers, false);
            aerial_log::info("Wallpaper selection already matches desired displays: " +
                             entriesText(screenWallpapers));
            result.message = "Wallpaper selection already matched";
            co_return result;
        }
        // A superseded request leaves before anything is written.
        checkRequestCurrent();
        co_await writeSelectionAndRefresh(screenWallpapers);
        result.selectionChanged = true;
        // The store is read again after the restart, since the restarted service may have altered
        // what was written. Passing true makes this state the new baseline without comparing it
        // with the old one.
        if (wallpaperManager_->isConfiguredForAerials(screenWallpapers)) {
            resetRepairState();
            noteSelectionMatched(screenWallpapers, true);
            result.message = "Selected custom aerial wallpapers";
            co_return result;
        }
        diagnosticStep = Step::selectionVerification;
        // The failure is recorded and reported in the message, not thrown. selectionChanged stays
        // true because the store was in fact written, so callers have to check the store
        // themselves to learn whether the selection holds.
        recordFailure(std::make_exception_ptr(AerialError::invalidIndex()));
        result.message = "Wallpaper selection did not validate after refresh";
        co_return result;
    }

    // No screens: remove Marivolt's selection, unless the store holds the system's aerials only.
    const ManifestAerialIDs ids = currentManifestAerialIDs();
    std::set<std::string> systemIDs;
    // Leaves the system's own aerials: valid ids {a, b, m} with Marivolt ids {m} give {a, b}.
    // set_difference needs both ranges in ascending order, which std::set provides.
    std::set_difference(ids.valid.begin(), ids.valid.end(), ids.marivolt.begin(), ids.marivolt.end(),
                        std::inserter(systemIDs, systemIDs.end()));
    if (wallpaperManager_->holdsUserSelection(systemIDs)) {
        aerial_log::info(
            "Wallpaper selection holds no Marivolt aerials; keeping the user's wallpaper instead of "
            "resetting");
        result.message = "Kept the user's wallpaper selection";
        co_return result;
    }
    // The removal stamps the write time and restarts the service like a selection does, but it
    // neither waits for the service to settle nor checks the store afterwards.
    co_await wallpaperManager_->resetToDefaults();
    lastWallpaperWriteDate = wallDate(clock());
    co_await refreshWallpaperServiceAfterSelection();
    result.selectionChanged = true;
    result.message = "Reset custom aerial wallpaper selection";
    co_return result;
}

Task<void> AerialManager::writeSelectionAndRefresh(ScreenWallpapers screenWallpapers) {
    diagnosticStep = Step::selectionWrite;
    co_await wallpaperManager_->setWallpapersForDisplays(screenWallpapers);
    // Stamped before the refresh so that a store change seen while the service restarts already
    // falls within the recent write period. The refresh stamps it again when it ends, which starts
    // the period anew.
    lastWallpaperWriteDate = wallDate(clock());
    aerial_log::info("Wallpaper state after selection write: " +
                     wallpaperManager_->storeSummary(screenWallpapers));
    co_await refreshWallpaperServiceAfterSelection();
    // The restarted service settles before the caller verifies; the wait counts a sleep of the
    // machine in between.
    co_await platform::core::sleepFor(selectionSettleDelay, platform::core::continuousClock());
}

Task<void> AerialManager::refreshWallpaperServiceAfterSelection() {
    diagnosticStep = Step::serviceRefresh;
    // Set before the restart is tried, so it stays set even if the restart fails part of the way.
    operationRestartedServices = true;
    std::exception_ptr error;
    try {
        // From major version 27 on, the wallpaper services are restarted through
        // restartWallpaperServices; on earlier systems it is enough here to kill the agent
        // process.
        if (platform::system::OperatingSystemVersion::current().majorVersion >= 27) {
            // A task of its own, not a child: cancelling the request never interrupts a restart
            // half-way.
            auto restart = [this]() -> Task<void> { co_await restartWallpaperServices(true); };
            auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), restart);
            co_await handle.value();
        } else {
            killProcess(agentProcessName);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The exception is held back so that the time is stamped on failure too. A restart that failed
    // may still have disturbed the store, and such a change should count as close to Marivolt's
    // own write.
    lastWallpaperWriteDate = wallDate(clock());
    if (error) {
        std::rethrow_exception(error);
    }
}

// Maintains the baseline that yieldToSystemSettingsChoice compares with: the displays and the
// choices the store held when the selection last matched. Either the present state becomes the new
// baseline and ends a yield, or a foreign choice has appeared beside the matching ones and the old
// baseline is held.
void AerialManager::noteSelectionMatched(const ScreenWallpapers& screenWallpapers, bool afterMarivoltWrite) {
    std::set<std::string> displays;
    for (const auto& [screen, aerial] : screenWallpapers) {
        displays.insert(screen);
    }
    bool holdEarlierBaseline = false;
    // The comparison is skipped right after Marivolt's own write, and also if there is no baseline
    // yet. In both cases the present state is taken as the baseline.
    if (!afterMarivoltWrite && selectionGuard.established) {
        if (auto current =
                wallpaperManager_->choiceIdentifiersByLocation(selectionGuard.established->displays)) {
            ManifestAerialIDs ids = currentManifestAerialIDs();
            // The wanted aerials are counted as Marivolt's even if the manifest could not be read
            // or does not list them, so that they are not mistaken for foreign choices.
            for (const auto& [screen, aerial] : screenWallpapers) {
                ids.marivolt.insert(aerial);
            }
            if (WallpaperManager::gainedForeignChoice(selectionGuard.established->storeChoices, *current,
                                                      ids.marivolt, ids.valid)) {
                aerial_log::info(
                    "Wallpaper selection still matches, but the store gained a non-Marivolt choice; "
                    "keeping the earlier baseline");
                // Taking the present state as the baseline would absorb the foreign choice, and
                // later comparisons could no longer see it as gained.
                holdEarlierBaseline = true;
            }
        }
    }
    if (!holdEarlierBaseline) {
        // If the choices cannot be read, both the earlier baseline and the yielded flag stay as
        // they are; the function returns either way.
        if (auto choices = wallpaperManager_->choiceIdentifiersByLocation(displays)) {
            selectionGuard.established = AerialSelectionGuard::Established{displays, *choices};
            selectionGuard.yieldedToUser = false;
        }
        return;
    }
    if (selectionGuard.yieldedToUser) {
        return;
    }
    const bool settingsRunning = isSystemSettingsRunning();
    const bool recent = hasRecentWrite();
    // The same rule as in yieldToSystemSettingsChoice: the hidden choice is the user's if System
    // Settings is running and no write is recent. Otherwise the baseline is still held, so the
    // next match raises the question again.
    const bool yielded = selectionGuard.established.has_value() && settingsRunning && !recent;
    if (yielded) {
        selectionGuard.yieldedToUser = true;
    }
    aerial_log::info(std::string("Hidden wallpaper choice: systemSettingsRunning=") +
                     boolText(settingsRunning) + ", recentWrite=" + boolText(recent) +
                     ", yielded=" + boolText(yielded));
}

// Returns two sets in which Marivolt's ids are also part of the valid ones. A missing or
// unreadable manifest gives two empty sets, so an empty result does not prove that the catalog is
// empty.
AerialManager::ManifestAerialIDs AerialManager::currentManifestAerialIDs() const {
    const fs::path path = mode_ == AerialSystemMode::modern ? modernEntriesPath() : legacyEntriesPath();
    std::error_code code;
    if (!fs::exists(path, code)) {
        aerial_log::warning("Cannot load valid aerial IDs; manifest missing at " + path.string());
        return {};
    }
    ManifestAerialIDs ids;
    try {
        const auto bytes = platform::foundation::readFile(path);
        // The summary lists system and Marivolt assets separately, so they are joined to give
        // valid the same meaning as in the other branch, where each asset of the manifest is
        // inserted.
        if (mode_ == AerialSystemMode::modern && hasTrustedSystemAerialCatalog()) {
            const auto summary =
                ModernAerialManifestEditor::summary(bytes.toString(), AerialConstants::customCategoryID);
            ids.marivolt = summary.marivoltAssetIDs;
            ids.valid = summary.systemAssetIDs;
            ids.valid.insert(ids.marivolt.begin(), ids.marivolt.end());
        } else {
            const AerialManifest manifest = AerialManifest::fromJSON(platform::foundation::parseJson(bytes));
            for (const auto& asset : manifest.assets) {
                ids.valid.insert(asset.id);
                // An asset counts as Marivolt's by its category, not by the form of its id.
                if (std::find(asset.categories.begin(), asset.categories.end(),
                              AerialConstants::customCategoryID) != asset.categories.end()) {
                    ids.marivolt.insert(asset.id);
                }
            }
        }
    } catch (const std::exception& error) {
        aerial_log::warning("Cannot load valid aerial IDs from " + path.string() + ": " + error.what());
        // Ids gathered before the exception are dropped, so callers do not work with half a
        // manifest.
        return {};
    }
    aerial_log::info("Loaded " + std::to_string(ids.valid.size()) + " valid aerial IDs (" +
                     std::to_string(ids.marivolt.size()) + " Marivolt) from " + std::string(toString(mode_)) +
                     " manifest");
    return ids;
}

bool AerialManager::hasRecentWrite() const {
    // Without a recorded write the answer is false. The limit itself is excluded: a write exactly
    // recentWriteSeconds ago is no longer recent.
    return lastWallpaperWriteDate &&
           wallDate(clock()).timeIntervalSince(*lastWallpaperWriteDate) < recentWriteSeconds;
}

// Called once the store has been seen to match. The next outside change then starts with a full
// budget and is not judged as a repeat of an ambiguous one.
void AerialManager::resetRepairState() {
    ambiguousRepairAttempted = false;
    repairBudget.reset();
}

} // namespace marivolt
