/*
 * Turns edits of a style set into an immediate local change and a delayed asynchronous update.
 * Each accepted edit stages its set and restarts a single timer; the timer, or a flush with an
 * edit pending, starts a main-executor task that runs the update. The callbacks hold the container
 * and this object weakly and skip their work once these are gone.
 */
#include "Marivolt/Settings/StylePreferencesSync.hpp"

#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <utility>

namespace marivolt {

namespace core = platform::core;

StylePreferencesSync::Actions StylePreferencesSync::actions(std::weak_ptr<AppServices> services) {
    Actions actions;
    actions.currentInterests = [services] {
        auto container = services.lock();
        return container ? container->profileManager()->interests() : Interests{};
    };
    actions.stage = [services](const Interests& interests) {
        if (auto container = services.lock())
            container->applyInterestsLocally(interests);
    };
    // The set is taken by value because the coroutine may still need it after the caller's
    // argument is gone. The locked pointer keeps the container alive until the update ends.
    actions.update = [services](Interests interests) -> core::Task<void> {
        if (auto container = services.lock())
            co_await container->updateInterests(std::move(interests));
    };
    return actions;
}

StylePreferencesSync::StylePreferencesSync(Actions actions, core::Clock& clock)
    : actions_(std::move(actions)), clock_(clock) {}

StylePreferencesSync::~StylePreferencesSync() {
    persistTimer_.cancel();
}

std::optional<StylePreferencesSync::Interests> StylePreferencesSync::loadSelection() {
    if (hasLoadedSelection_)
        return std::nullopt;
    hasLoadedSelection_ = true;
    loadedSelection_ = actions_.currentInterests();
    return loadedSelection_;
}

void StylePreferencesSync::selectionChanged(const Interests& oldValue, const Interests& newValue) {
    if (!hasLoadedSelection_ || oldValue == newValue)
        return;
    // Showing the loaded set is no edit of the user's: staging it would write a set that may be
    // older than the profile's back over the newer one.
    const auto loaded = std::exchange(loadedSelection_, std::nullopt);
    // With {A, B, C} loaded into an empty selection, the change to {A, B, C} stops here. The
    // exchange has emptied loadedSelection_, so a later return to that set counts as an edit.
    if (loaded && *loaded == newValue)
        return;
    actions_.stage(newValue);
    hasPendingPersist_ = true;
    // Edits at 0, 200 and 400 ms lead to one timed update, at 750 ms, with the third set.
    persistTimer_.cancel();
    std::weak_ptr<StylePreferencesSync> weak = weak_from_this();
    persistTimer_ = core::postAfter(
        core::MainExecutor::shared(), persistDelay,
        [weak, newValue] {
            if (auto self = weak.lock())
                self->startUpdate(newValue, true);
        },
        clock_);
}

void StylePreferencesSync::flush(const Interests& current) {
    persistTimer_.cancel();
    if (hasLoadedSelection_ && hasPendingPersist_)
        startUpdate(current, false);
}

void StylePreferencesSync::startUpdate(Interests interests, bool clearsPending) {
    // The task works on its own copy of the action, so an update started on leaving the page can
    // finish after this object is destroyed.
    auto update = actions_.update;
    std::weak_ptr<StylePreferencesSync> weak = weak_from_this();
    core::spawnOnMain([update, weak, interests, clearsPending]() -> core::Task<void> {
        co_await update(interests);
        if (clearsPending)
            if (auto self = weak.lock())
                self->hasPendingPersist_ = false;
    });
}

} // namespace marivolt
