// Keeping the system wallpaper store on the staged custom aerials. Each run decides between
// skipping (Lock Screen Support off, playback inactive), holding back (the user chose a wallpaper in
// System Settings, or re-applies are paused), waiting for the system's aerial catalog, confirming
// a valid store, and repairing an outside change at most twice per signature and request.
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Aerials/AerialManagerLog.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "Platform/core/Cancellation.hpp"

#include <ctime>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::Task;
using platform::foundation::Date;

namespace {

Date wallDate(const platform::core::Clock& clock) {
    const auto since = clock.wallNow().time_since_epoch();
    return Date::fromUnixTime(std::chrono::duration<double>(since).count());
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// "2026-01-02 10:00:00 +0000".
std::string dateText(Date date) {
    // The cast drops fractions of a second. gmtime_r yields UTC, which is why the offset can be
    // written as a fixed +0000. The text for a four-digit year takes 25 characters and a
    // terminator, well within the buffer of 40.
    const auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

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

// Every kind other than likelySystemRewrite reads as a user change, expectedState included. The
// words are asked for only on the repair path, which is entered after expectedState has already
// returned.
const char* classWords(WallpaperExternalChangeClassification::Kind kind) {
    return kind == WallpaperExternalChangeClassification::Kind::likelySystemRewrite ? "likely system rewrite"
                                                                                    : "likely user change";
}

// Rethrows the stored exception to learn its type and swallows it again, so the caller still holds
// the pointer and can pass the same exception on.
bool isSupersededOrCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AerialRequestSupersededError&) {
        return true;
    } catch (const platform::core::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// A chain of gates in which the first that applies returns, so their order decides the outcome.
// Cheap refusals come first, then the store check, then the user's choice, and only a store that
// is wrong for no accepted reason reaches the repair. Staging is called in its Unlocked form, not
// through the public operation that passes performGated.
Task<AerialReconciliationResult> AerialManager::validateAndRepairUnlocked(
    std::vector<CustomAerialDefinition> stagedAerials, ScreenWallpapers screenWallpapers,
    AerialReconcileReason reason, bool playbackActive, bool lockScreenEnabled,
    std::optional<platform::foundation::UUID> recoveryRequestID, std::string signature) {
    // Taken from the request itself, so these ids are known even if the manifest on disk is
    // missing or cannot be parsed.
    std::set<std::string> knownMarivoltIDs;
    for (const auto& aerial : stagedAerials) {
        knownMarivoltIDs.insert(aerial.marivoltId);
    }
    const std::string reasonText(toString(reason));
    aerial_log::info("Wallpaper reconciliation start: reason=" + reasonText + ", mode=" +
                     std::string(toString(mode_)) + ", playbackActive=" + boolText(playbackActive) +
                     ", lockScreenEnabled=" + boolText(lockScreenEnabled) +
                     ", stagedCount=" + std::to_string(stagedAerials.size()) + ", selectedDisplays=" +
                     std::to_string(screenWallpapers.size()) + ", selected=" + entriesText(screenWallpapers) +
                     ", knownIDs=" + WallpaperManager::idList(knownMarivoltIDs) + ", recentWrite=" +
                     boolText(hasRecentWrite()) + ", ambiguousRetry=" + boolText(ambiguousRepairAttempted) +
                     ", repairAttempts=" + std::to_string(repairBudget.attemptCount));

    // Stands before the guard, the repair budget and the store are touched, so a request that is
    // no longer current leaves without altering any of them.
    checkRequestCurrent();

    AerialReconciliationResult result;
    // Comes before the guard sees the request id, so a request made while the feature is off is
    // not recorded by the guard.
    if (!lockScreenEnabled) {
        result.pausedForUserIntent = true;
        result.message = "Lock Screen Support disabled; reconciliation skipped";
        co_return result;
    }

    // The request has to be observed before the pause is tested below. In the other order a new
    // request would be turned away by the very pause it is meant to lift.
    if (selectionGuard.observeRequest(recoveryRequestID)) {
        aerial_log::info("Wallpaper request " +
                         (recoveryRequestID ? recoveryRequestID->uuidString() : "none") +
                         " clears any paused Lock Screen sync");
    }

    // Ends the run before staging, so during a pause neither the assets nor the store are touched.
    // The signature ties the question to this set of inputs.
    if (auto pausedUntil = selectionGuard.pauseInForce(signature, wallDate(clock()))) {
        const std::string pause = "Automatic Lock Screen re-apply paused until " + dateText(*pausedUntil) +
                                  " after 9 re-applies within 60 s";
        aerial_log::warning(pause + ": reason=" + reasonText + ", signature=" + signature);
        result.pausedForUserIntent = true;
        result.message = pause;
        co_return result;
    }

    // With no display selected there is nothing to compare in the store, so just the assets are
    // brought up to date and the selection is left as it is. An empty selection without playback
    // falls through to the next test and is skipped there.
    if (screenWallpapers.empty() && playbackActive) {
        const bool staged = co_await stageCustomAerialsUnlocked(stagedAerials);
        result.assetsChanged = result.repaired = staged;
        result.message = "No desired wallpaper selection";
        co_return result;
    }
    if (!playbackActive) {
        result.pausedForUserIntent = true;
        result.message = "Playback inactive; reconciliation skipped";
        co_return result;
    }

    // The store already shows the wanted aerials, but the assets behind them may still be out of
    // date, so staging runs all the same. noteSelectionMatched must come before the test of
    // yieldedToUser because it can both set and clear that flag.
    if (wallpaperManager_->isConfiguredForAerials(screenWallpapers)) {
        noteSelectionMatched(screenWallpapers, false);
        if (selectionGuard.yieldedToUser) {
            result.pausedForUserIntent = true;
            result.message = yieldMessage;
            co_return result;
        }
        const bool staged = co_await stageCustomAerialsUnlocked(stagedAerials);
        // Reached only if staging did not throw. A failed staging keeps the repair count and the
        // ambiguous flag as they were.
        resetRepairState();
        result.assetsChanged = result.repaired = staged;
        result.message = "Desired wallpaper state already valid";
        co_return result;
    }

    // Tested before an attempt is registered, so waiting for the catalog uses up none of the
    // repair budget. The result is not marked as paused for user intent, since the user has chosen
    // nothing here.
    if (isWaitingForSystemAerialCatalog()) {
        aerial_log::info(
            "Waiting for macOS to create its aerial catalog before setting the Lock Screen: reason=" +
            reasonText);
        result.message = "Waiting for macOS to create its aerial catalog before setting the Lock Screen";
        co_return result;
    }

    // Aerials of this request that are not in the manifest yet are joined with those the manifest
    // already lists. Without the union, a staged aerial the catalog does not show could be taken
    // for a foreign choice.
    const ManifestAerialIDs ids = currentManifestAerialIDs();
    std::set<std::string> marivoltIDs = knownMarivoltIDs;
    marivoltIDs.insert(ids.marivolt.begin(), ids.marivolt.end());
    // Once the manager has yielded, the flag alone keeps it back and the store is not compared
    // again. Otherwise the call decides, and it sets the flag itself when it answers true.
    if (selectionGuard.yieldedToUser ||
        yieldToSystemSettingsChoice(screenWallpapers, marivoltIDs, ids.valid)) {
        aerial_log::info(std::string(yieldMessage) + ": reason=" + reasonText +
                         ", wallpaper=" + wallpaperManager_->storeSummary(screenWallpapers));
        result.pausedForUserIntent = true;
        result.message = yieldMessage;
        co_return result;
    }

    const bool recent = hasRecentWrite();
    // Works on a snapshot taken after the match test above, so the store can have become correct
    // in between. That is how expectedState can still come out here. The flag for an earlier
    // ambiguous repair is passed in as it stood before this run.
    const WallpaperExternalChangeClassification classification =
        WallpaperManager::classify(wallpaperManager_->configurationSnapshot(), screenWallpapers,
                                   knownMarivoltIDs, ids.valid, true, true, recent, ambiguousRepairAttempted);
    aerial_log::info("Wallpaper reconciliation classified: " + classification.description() +
                     ", validManifestIDs=" + std::to_string(ids.valid.size()) + ", recentWrite=" +
                     boolText(recent) + ", ambiguousRetry=" + boolText(ambiguousRepairAttempted));
    if (classification.kind() == WallpaperExternalChangeClassification::Kind::expectedState) {
        const bool staged = co_await stageCustomAerialsUnlocked(stagedAerials);
        resetRepairState();
        result.assetsChanged = result.repaired = staged;
        result.message = "Desired wallpaper state became valid during classification";
        co_return result;
    }
    co_return co_await repairExternalWallpaperChange(std::move(stagedAerials), std::move(screenWallpapers),
                                                     std::move(knownMarivoltIDs), reason, classification,
                                                     recoveryRequestID);
}

// Registers the attempt, stages the assets, selects the wallpapers and then asks the store again.
// The repaired flag rests on that last answer, not on whether the selection reported a change.
Task<AerialReconciliationResult> AerialManager::repairExternalWallpaperChange(
    std::vector<CustomAerialDefinition> stagedAerials, ScreenWallpapers screenWallpapers,
    std::set<std::string> knownMarivoltIDs, AerialReconcileReason reason,
    WallpaperExternalChangeClassification classification,
    std::optional<platform::foundation::UUID> recoveryRequestID) {
    const std::string words = classWords(classification.kind());
    const std::string reasonText(toString(reason));
    const std::string& detail = classification.reason();
    AerialReconciliationResult result;
    // The attempt is charged before any work is done, so a repair that fails still counts and a
    // store that keeps being changed back cannot be rewritten without end.
    if (!registerRepairAttempt(screenWallpapers, knownMarivoltIDs, recoveryRequestID)) {
        // Cleared on refusal, so the next classification is not told of an ambiguous retry.
        ambiguousRepairAttempted = false;
        aerial_log::warning(std::string(repairPausedMessage) + ": classification=" + words +
                            ", reason=" + reasonText + ", detail=" + detail);
        result.pausedForUserIntent = true;
        result.message = repairPausedMessage;
        co_return result;
    }

    aerial_log::info("Repairing external wallpaper change (" + words + ", " + reasonText + "): " + detail);
    // Set before the first suspension, so a later run sees that a repair was tried even if this
    // one ends in an exception.
    ambiguousRepairAttempted = true;
    AerialReconciliationResult selection;
    std::exception_ptr error;
    // Staging and selection share one handler, so a failure of either takes the same path below:
    // refund the attempt if the request was superseded or cancelled, otherwise leave it charged,
    // and rethrow in both cases.
    try {
        result.assetsChanged = co_await stageCustomAerialsUnlocked(stagedAerials);
        selection = co_await selectCustomAerialsUnlocked(screenWallpapers);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // A superseded or cancelled attempt did not repair anything: it is given back.
        if (isSupersededOrCancelled(error)) {
            repairBudget.refund();
        }
        std::rethrow_exception(error);
    }

    result.selectionChanged = selection.selectionChanged;
    // Selection can return normally although the store did not validate, so the store is asked
    // again. If it still differs, the attempt stays charged and the message joins the detail with
    // what the selection reported.
    if (wallpaperManager_->isConfiguredForAerials(screenWallpapers)) {
        resetRepairState();
        result.repaired = true;
        result.message = detail;
        co_return result;
    }
    aerial_log::warning(std::string("Wallpaper repair did not validate after selection: selectionChanged=") +
                        boolText(selection.selectionChanged) + ", message=" + selection.message);
    result.message = detail + "; " + selection.message;
    co_return result;
}

// The budget is keyed by a signature built from the displays, their aerials and the known ids,
// together with the request id. This function only consumes; giving an attempt back or clearing
// the count is left to the callers.
bool AerialManager::registerRepairAttempt(
    const ScreenWallpapers& screenWallpapers, const std::set<std::string>& knownMarivoltIDs,
    const std::optional<platform::foundation::UUID>& recoveryRequestID) {
    const std::string signature = repairSignature(screenWallpapers, knownMarivoltIDs);
    if (repairBudget.consume(signature, recoveryRequestID)) {
        aerial_log::info("Wallpaper repair attempt " + std::to_string(repairBudget.attemptCount) + "/" +
                         std::to_string(AerialRepairBudget::maximumAttempts) +
                         " for signature: " + signature);
        return true;
    }
    aerial_log::warning("Wallpaper repair attempt limit reached for signature: " + signature);
    return false;
}

// Compares the store with the baseline kept by noteSelectionMatched. Without a baseline or a
// readable store it answers false and the run continues. The displays asked about are those of the
// baseline, not of the present request, so that both sides cover the same places.
bool AerialManager::yieldToSystemSettingsChoice(const ScreenWallpapers&,
                                                const std::set<std::string>& marivoltIDs,
                                                const std::set<std::string>& validAerialIDs) {
    if (!selectionGuard.established) {
        return false;
    }
    auto current = wallpaperManager_->choiceIdentifiersByLocation(selectionGuard.established->displays);
    if (!current) {
        return false;
    }
    if (!WallpaperManager::gainedForeignChoice(selectionGuard.established->storeChoices, *current,
                                               marivoltIDs, validAerialIDs)) {
        return false;
    }
    const bool settingsRunning = isSystemSettingsRunning();
    const bool recent = hasRecentWrite();
    // A foreign choice counts as the user's own only while System Settings is running and Marivolt
    // has not written lately. If Settings is closed, or a write was recent, the change goes on to
    // classification and may be repaired.
    const bool yielded = settingsRunning && !recent;
    if (yielded) {
        selectionGuard.yieldedToUser = true;
    }
    aerial_log::info(std::string("Wallpaper selection left Marivolt: systemSettingsRunning=") +
                     boolText(settingsRunning) + ", recentWrite=" + boolText(recent) +
                     ", yielded=" + boolText(yielded));
    return yielded;
}

bool AerialManager::isWaitingForSystemAerialCatalog() const {
    std::error_code code;
    // The error_code overload does not throw on a failed lookup but answers false, so in legacy
    // mode a directory that cannot be examined is treated as not there yet.
    if (mode_ == AerialSystemMode::legacy) {
        return !fs::exists(legacyCustomerDirectory(), code);
    }
    if (fs::exists(modernEntriesPath(), code)) {
        return false;
    }
    // Without entries.json the run can still go on if there is a trusted system catalog and a
    // current resource URL. Lacking either one, it waits.
    return !(hasTrustedSystemAerialCatalog() && currentRemoteResourceURL().has_value());
}

} // namespace marivolt
