// One evaluation pass: gather what the store, the player, the agent and the extension report,
// decide the path, and carry the decision out in the store, the renderer job and the records.
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperPathDecision.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperSelectionPlanner.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <array>

namespace marivolt {

using pelwarn::AppLogger;
using platform::core::Task;
using Reason = WallpaperPath::ClassicReason;
using Selection = ExtensionWallpaperSelection;
using State = ExtensionSelectionState;
using Action = ExtensionSelectionAction;

namespace {

// Handed to the planner's grace-period test in apply(), which tells a selection lost soon after it
// was made from one lost later.
constexpr double acquireGraceSeconds = 30;

// The case names of the reasons, in case order.
constexpr std::array<const char*, 11> reasonCaseNames{
    "notEmbedded",        "notPlaying",          "unsupportedOS",    "userChoice",
    "remoteOverride",     "notRegistered",       "acquireFailures",  "neverAcquired",
    "incompatibleSystem", "rendererUnavailable", "extensionCrashed",
};

// The path as the log shows it: "extension", or "classic(" and the reason qualified with its
// module and type, ")".
std::string describe(const WallpaperPath& path) {
    // This test comes first because an extension path has no classic reason to dereference below.
    if (path.isExtension())
        return "extension";
    // The enum value is the index, so the name table must keep the enum's order and gain an entry
    // with every new case. Value 3, for example, gives
    // "classic(MarivoltKit.WallpaperPath.ClassicReason.userChoice)".
    return std::string("classic(MarivoltKit.WallpaperPath.ClassicReason.") +
           reasonCaseNames[static_cast<std::size_t>(*path.classicReason())] + ")";
}

// Keeps a store that could not be read apart from one that was read and does not select the
// extension.
std::string describe(std::optional<bool> storeSelects) {
    if (!storeSelects)
        return "unknown";
    return *storeSelects ? "true" : "false";
}

} // namespace

Task<void> WallpaperPathController::apply(bool explicitRequest) {
    // Holds the controller alive across every co_await below; the lambdas capture only this.
    auto self = shared_from_this();
    using platform::foundation::PropertyList;

    // 1. What the controller last did to the store.
    const State state =
        extensionSelectionStateFromString(preferences_.wallpaperExtensionSelectionState().get())
            .value_or(State::notSelected);
    const bool embedded = extensionIdentifier_.has_value();
    // With no extension and no selection on record there is nothing to undo, so the pass ends
    // here. Any other recorded state goes on, so that the planner can still ask for the prior
    // wallpaper to be restored.
    if (!embedded && state == State::notSelected) {
        settings_.wallpaperClassicPathReason().set(
            std::string(WallpaperPath::analyticsIdentifier(Reason::notEmbedded)));
        setActivePath(ActiveWallpaperPath::classic);
        co_return;
    }

    // 2-4. Preference, store, playback, displays and the system.
    const bool classicChosen = settings_.wallpaperPathPreference().get() == "classic";
    // An empty result means the read threw and must not be taken for false: the steps below write
    // no selection and restore nothing while the answer is unknown.
    auto readStoreSelects = [this]() -> std::optional<bool> {
        try {
            return Selection::isDesktopSelected(provider_, Selection::readIndex(storeURL_));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    std::optional<bool> storeSelects = readStoreSelects();
    const bool isPlaying = playerManager_->configuration.get().playbackState == PlaybackState::playing;
    const auto displays = connectedDisplays();
    // The emptiness test matters because with no screens 0 >= 0 would count as everything given
    // back. Only the counts are compared: two screens and two excluded identifiers give true, two
    // and one give false.
    const bool allGivenBack = !displays.empty() && excludedDisplayIdentifiers().size() >= displays.size();
    // Playback alone puts the extension in use. When paused, a recorded or stored selection does
    // so too, unless every screen was given back: paused and selected with one of two screens
    // excluded is in use, with both excluded it is not.
    bool inUse = isPlaying;
    if (!isPlaying && !allGivenBack)
        inUse =
            state == State::selected || state == State::yielded || storeSelects == std::optional<bool>(true);
    const std::int64_t osMajor = platform::system::OperatingSystemVersion::current().majorVersion;

    // 5. The facts, with the defaults for what only the reachable extension path reads.
    WallpaperPathInputs inputs;
    inputs.extensionEmbedded = embedded;
    inputs.osMajorVersion = osMajor;
    inputs.preference =
        classicChosen ? WallpaperPathInputs::Preference::classic : WallpaperPathInputs::Preference::automatic;
    inputs.extensionInUseOrPlaying = inUse;
    inputs.remoteForceClassic = false;
    // This and the two values below reach the decision unchanged when step 6 is skipped, for
    // instance because the user chose classic.
    inputs.extensionRegistered = false;
    inputs.acquireFailures = 0;
    inputs.systemCompatible = true;

    // 6. The extension path is within reach: its health and records.
    if (embedded && !classicChosen && inUse && osMajor >= WallpaperPathDecision::minimumOSMajorVersion) {
        // A remembered reason, or failing that this login's crash mark, skips the registration and
        // all the restarts below, so a known failure is not provoked again on every pass.
        std::optional<Reason> remembered = rememberedFallback();
        if (!remembered && healthRecords_.extensionCrashedThisLogin())
            remembered = Reason::extensionCrashed;
        // Read anew at each use, since the awaited steps below may restart the clock that this
        // date stands for.
        auto selectedAt = [this] { return preferences_.wallpaperExtensionSelectedAt().get(); };
        auto lastAcquire = [this]() -> std::optional<Date> {
            const double at = groupKeys_.lastAcquire.get();
            // Zero or a negative number means no acquire is on record; converting it would yield a
            // date at or before 1970.
            if (!(at > 0))
                return std::nullopt;
            return Date::fromUnixTime(at);
        };
        if (!remembered) {
            const bool registered =
                co_await ensureRegistered(provider_, storeSelects == std::optional<bool>(true));
            inputs.extensionRegistered = registered;
            // The health steps run only when the record and the store agree that the extension is
            // selected; otherwise a process that is not running proves nothing.
            if (registered && state == State::selected && storeSelects == std::optional<bool>(true)) {
                co_await requireFreshAcquireAfterUpdate();
                co_await restartAgentAfterUpdate();
                co_await recoverMissingExtension();
                // Asked again because the recovery just awaited may have set the crash mark, which
                // then counts in this same pass.
                if (healthRecords_.extensionCrashedThisLogin())
                    remembered = Reason::extensionCrashed;
            }
            // storeSelects is still the answer from the start of the pass. The reason found here
            // is only local; step 9 makes it lasting through remember().
            if (!remembered && storeSelects &&
                WallpaperSelectionPlanner::isWithinGracePeriod(state, *storeSelects, selectedAt(),
                                                               lastAcquire(), now(), acquireGraceSeconds)) {
                AppLogger::warning("WallpaperAgent dropped the extension before loading it");
                remembered = Reason::neverAcquired;
            }
        }
        const bool systemCompatible = healthRecords_.isSystemCompatibleWithExtension();
        const std::int64_t acquireFailures = groupKeys_.acquireFailures.get();
        const auto withoutAcquire = WallpaperSelectionPlanner::secondsSelectedWithoutAcquire(
            state, storeSelects == std::optional<bool>(true), selectedAt(), lastAcquire(), now());
        // Wakes the controller when the timeout runs out: after 10 seconds without an acquire, the
        // check is due in the timeout less 10. Once the time is up no check is needed, as the
        // decision below already gets the full figure.
        if (withoutAcquire && *withoutAcquire < WallpaperPathDecision::neverAcquiredTimeout)
            scheduleHealthCheck(WallpaperPathDecision::neverAcquiredTimeout - *withoutAcquire);
        inputs.rememberedFallback = remembered;
        inputs.systemCompatible = systemCompatible;
        inputs.acquireFailures = acquireFailures;
        inputs.secondsSelectedWithoutAcquire = withoutAcquire;
    }

    // 7.
    WallpaperPath path = WallpaperPathDecision::decide(inputs);

    // Changes the stored preference only; the local state keeps its value from the start of the
    // pass, which the planner, the log and the failure branches rely on.
    auto storeState = [this](State next) {
        preferences_.wallpaperExtensionSelectionState().set(std::string(toString(next)));
    };
    auto logPath = [&](const WallpaperPath& shown) {
        AppLogger::info("Wallpaper path: " + describe(shown) + " (preference " +
                        (classicChosen ? "classic" : "automatic") + ", selection " +
                        std::string(toString(state)) +
                        ", store selects extension: " + describe(storeSelects) + ")");
    };
    auto resetTransient = [this] {
        transientFailures_ = 0;
        transientRetryAt_.reset();
    };

    // 8. The extension path.
    if (path.isExtension()) {
        // Applies only while the classic path is active, so an extension path already in effect is
        // not held up. With a retry due in 12 seconds, the pass books a check for then and leaves
        // store and records alone.
        if (settings_.activeWallpaperPath().get() == ActiveWallpaperPath::classic && !explicitRequest &&
            transientRetryAt_ && *transientRetryAt_ > now()) {
            // A background pass waits out the back-off; an explicit request does not.
            scheduleHealthCheck(transientRetryAt_->timeIntervalSince1970() - now().timeIntervalSince1970());
            co_return;
        }
        // Without a readable store nobody can tell whether a selection is needed, so an extension
        // not yet selected waits on the classic path. One already selected carries on and stops
        // before planning.
        if (!storeSelects && state != State::selected) {
            AppLogger::warning("WallpaperAgent's store is unreadable; trying the extension path again later");
            co_await enterClassicPath();
            scheduleTransientRetry();
            co_return;
        }
        // Taken before the active path changes, so that no reaction of the helper to that change
        // can predate it.
        const Date handOffStart = now();
        settings_.wallpaperClassicPathReason().reset();
        const bool changed = setActivePath(ActiveWallpaperPath::extension);
        const bool ready = co_await prepareRenderer();
        // Falls through to step 9 with the path replaced, so the reason is logged and recorded
        // like any other classic decision.
        if (!ready) {
            scheduleTransientRetry();
            path = WallpaperPath::classic(Reason::rendererUnavailable);
        } else {
            if (changed) {
                co_await waitForHelperHandOff(handOffStart);
                // The wait may have outlasted the first answer, and the plan must rest on what the
                // store says now.
                storeSelects = readStoreSelects();
                if (!storeSelects && state != State::selected) {
                    AppLogger::warning(
                        "WallpaperAgent's store is unreadable after the hand-off; trying again later");
                    co_await enterClassicPath();
                    scheduleTransientRetry();
                    co_return;
                }
            }
            logPath(path);
            settings_.wallpaperClassicPathReason().reset();
            // Reached only in the selected state; the selection is left as it is, and the
            // dereference below needs a value.
            if (!storeSelects)
                co_return;
            const auto plan = WallpaperSelectionPlanner::plan(path, state, *storeSelects, explicitRequest);
            if (plan.action == Action::none) {
                // The back-off ends only once the store really shows the selection, not merely
                // because nothing had to be done.
                if (*storeSelects)
                    resetTransient();
                if (plan.nextState == State::selected) {
                    co_await reconcileDisplays();
                    storeState(State::selected);
                } else if (plan.nextState == State::yielded) {
                    storeState(State::yielded);
                }
                co_return;
            }
            // Select.
            if (state == State::notSelected &&
                playerManager_->configuration.get().playbackState != PlaybackState::playing) {
                // Playback was sampled before the renderer and hand-off waits. Selecting now would
                // take over the desktop for a player that has since stopped.
                AppLogger::info("Playback stopped before the extension was selected; staying classic");
                co_await enterClassicPath();
                co_return;
            }
            switch (co_await select(provider_)) {
            case ExtensionSelectionOutcome::selected:
                resetTransient();
                storeState(plan.nextState);
                break;
            case ExtensionSelectionOutcome::rejected:
                // The next pass finds the remembered reason, takes the classic path and restores
                // the prior wallpaper.
                remember(Reason::neverAcquired);
                rerun_ = true;
                // Recorded as selected although the choice did not last, so that the next pass has
                // a selection to undo.
                storeState(State::selected);
                break;
            case ExtensionSelectionOutcome::failed:
                co_await enterClassicPath();
                scheduleTransientRetry();
                // Puts back the state the pass began with, as nothing was written to the store.
                storeState(state);
                break;
            }
            co_return;
        }
    }

    // 9. The classic path.
    const Reason reason = *path.classicReason();
    if (reason == Reason::notRegistered)
        scheduleTransientRetry();
    logPath(path);
    settings_.wallpaperClassicPathReason().set(std::string(WallpaperPath::analyticsIdentifier(reason)));
    // Remembers a reason only if the extension was actually in play, so a plain classic session
    // leaves none behind. Tested before enterClassicPath(), while the active path still tells what
    // was in effect.
    if (state != State::notSelected ||
        settings_.activeWallpaperPath().get() == ActiveWallpaperPath::extension)
        remember(reason);
    // The recorded state stays untouched here, so a later pass that can read the store still knows
    // there may be something to restore.
    if (!storeSelects) {
        co_await enterClassicPath();
        co_return;
    }
    const auto plan = WallpaperSelectionPlanner::plan(path, state, *storeSelects, explicitRequest);
    State next = plan.nextState;
    if (plan.action == Action::restore) {
        const bool restored = co_await restore(provider_);
        // A failed restore keeps the old state, so the next pass plans from it again instead of
        // forgetting the selection.
        if (!restored)
            next = state;
    }
    co_await enterClassicPath();
    storeState(next);
}

} // namespace marivolt
