/*
 * Decides which card is active, which are exiting and when the lift transform is on, and keeps the
 * caller's two bindings in step. A hover report enters through `track`, which cancels or begins
 * exits, writes the active card and schedules the transform; spawned tasks later switch the
 * transform on or remove the exited card. Scrolling, disabling and leaving the tree end the same
 * state by other routes. An exiting card may still be the active one, so the two records overlap
 * on purpose.
 */
#include "MarivoltUI/Promotion/CardPromotionBindingHostState.hpp"

#include "MarivoltUI/Promotion/CardPromotionMainTurn.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;

namespace {

// The change of the active card is written at once: no animation, not even an `animation`
// modifier's, picks it up.
declarative::Transaction withoutAnimation() {
    declarative::Transaction transaction;
    transaction.disablesAnimations = true;
    return transaction;
}

// Movement under half a point on both axes is ignored. The comparison is with the last stored
// location, so slow drift still adds up: from x = 10, a report of 10.3 is dropped, and the next at
// 10.6 counts.
bool locationDiffers(const std::optional<platform::graphics::Point>& a,
                     const std::optional<platform::graphics::Point>& b) {
    if (a.has_value() != b.has_value())
        return true;
    if (!a)
        return false;
    return std::fabs(a->x - b->x) >= 0.5 || std::fabs(a->y - b->y) >= 0.5;
}

} // namespace

// Only the tasks are ended here; the caller's bindings are cleared by `disappeared`, not by
// destruction.
CardPromotionBindingHostState::~CardPromotionBindingHostState() {
    if (transformTask_)
        transformTask_->cancel();
    for (auto& [id, task] : exitTasks_)
        task.cancel();
}

bool CardPromotionBindingHostState::hasExitTask(const ID& id) const {
    return std::any_of(exitTasks_.begin(), exitTasks_.end(),
                       [&](const auto& entry) { return entry.first == id; });
}

// A card that is both exiting and active appears once, in the last place: with A and B exiting and
// A active, the result is B, A.
std::vector<CardPromotionID> CardPromotionBindingHostState::renderedIDs() const {
    const auto active = activeID();
    std::vector<ID> ids;
    ids.reserve(exitingLocations_.size() + 1);
    for (const auto& [id, location] : exitingLocations_)
        if (!active || !(id == *active))
            ids.push_back(id);
    if (active)
        ids.push_back(*active);
    return ids;
}

// The live hover location wins over the one stored at the start of an exit, as an active card can
// have both.
std::optional<platform::graphics::Point> CardPromotionBindingHostState::location(const ID& id) const {
    if (const auto active = activeID(); active && *active == id)
        return hoverLocation_;
    for (const auto& [exiting, location] : exitingLocations_)
        if (exiting == id)
            return location;
    return std::nullopt;
}

void CardPromotionBindingHostState::recordStateWrite(const std::string& field) {
    diagnostics_.recordStateWrite(inputs_.diagnosticsLabel, field, inputs_.effectiveIsScrolling);
}

void CardPromotionBindingHostState::track(const std::optional<ID>& id, const std::optional<Point>& location) {
    if (!inputs_.isTrackingEnabled) {
        diagnostics_.record([](auto& counters) { counters.suppressedTrackingCallbacks += 1; });
        return;
    }
    if (!id) {
        exitActiveCard();
        return;
    }
    // This comes before the comparison with the active card, since a card in its exit can still be
    // active and must lose its removal task when the pointer returns.
    cancelExit(*id);
    const auto active = activeID();
    if (active && *active == *id) {
        if (locationDiffers(location, hoverLocation_)) {
            hoverLocation_ = location;
            recordStateWrite("location");
            changed();
        }
        // A card whose exit was just cancelled lost its transform when that exit began, so it is
        // scheduled again here.
        if (!transformActiveID_ && !pendingTransformID_)
            scheduleTransformActivation(*id);
        return;
    }
    // The old card's exit must begin before the location and the binding are overwritten: it takes
    // the old pointer location, and `beginExit` drops the transform only for a card that is still
    // active.
    if (active)
        beginExit(*active, hoverLocation_);
    if (transformTask_)
        transformTask_->cancel();
    pendingTransformID_.reset();
    transformActiveID_.reset();
    hoverLocation_ = location;
    inputs_.activeID.set(*id, withoutAnimation());
    changed();
    recordStateWrite("active");
    syncPromotedIDs();
    scheduleTransformActivation(*id);
}

void CardPromotionBindingHostState::beginExit(ID id, std::optional<Point> location) {
    // Repeated reports of no card do not push the deadline back; the first exit runs on.
    if (hasExitTask(id))
        return;
    // Besides drawing the exit without the lift, clearing the transform lets `removeAfterDelay`
    // clear the active card at the deadline.
    if (const auto active = activeID(); active && *active == id) {
        if (transformTask_) {
            transformTask_->cancel();
            transformTask_.reset();
        }
        pendingTransformID_.reset();
        transformActiveID_.reset();
    }
    if (auto found = std::find_if(exitingLocations_.begin(), exitingLocations_.end(),
                                  [&](const auto& entry) { return entry.first == id; });
        found != exitingLocations_.end())
        found->second = location;
    else
        exitingLocations_.emplace_back(id, location);
    changed();
    syncPromotedIDs();
    // The deadline is fixed now, whenever the task first runs.
    const auto deadline = clock_.now() + std::chrono::nanoseconds(exitRemovalDelayNanoseconds);
    // `weak_from_this` needs a state owned by a `shared_ptr`; without one the task could never
    // lock it, and the card would stay in its exit.
    auto task = core::spawnOnMain([weak = weak_from_this(), id, clock = &clock_, deadline]() {
        return removeAfterDelay(weak, id, clock, deadline);
    });
    exitTasks_.emplace_back(id, std::move(task));
}

core::Task<void>
CardPromotionBindingHostState::removeAfterDelay(std::weak_ptr<CardPromotionBindingHostState> weak, ID id,
                                                core::Clock* clock, core::Clock::TimePoint deadline) {
    // A cancelled sleep throws. The exception is swallowed, and the check after it ends the task
    // before anything is touched.
    try {
        co_await core::sleepUntil(deadline, *clock);
    } catch (const core::CancellationError&) {
    }
    if (co_await core::taskIsCancelled())
        co_return;
    auto self = weak.lock();
    if (!self)
        co_return;
    // The binding is cleared only if this card is still the active one. If the pointer went from A
    // to B during A's exit, B stays active and only A's exiting entry goes.
    if (const auto active = self->activeID(); active && *active == id && !self->transformActiveID_) {
        self->hoverLocation_.reset();
        self->inputs_.activeID.set(std::nullopt, withoutAnimation());
        self->diagnostics_.record([](auto& counters) { counters.stateWrites += 1; });
    }
    self->removeExiting(id);
    // A card has at most one live exit task, as `beginExit` refuses a second and cancelled ones
    // have returned above, so the entry erased is this task's own.
    std::erase_if(self->exitTasks_, [&](const auto& entry) { return entry.first == id; });
    self->changed();
    self->syncPromotedIDs();
}

void CardPromotionBindingHostState::removeExiting(const ID& id) {
    std::erase_if(exitingLocations_, [&](const auto& entry) { return entry.first == id; });
}

void CardPromotionBindingHostState::cancelExit(const ID& id) {
    const bool exiting = std::any_of(exitingLocations_.begin(), exitingLocations_.end(),
                                     [&](const auto& entry) { return entry.first == id; });
    // `track` calls this for every report that names a card, so a card without an exit must cause
    // no announcement.
    if (!hasExitTask(id) && !exiting)
        return;
    for (auto& [exitingID, task] : exitTasks_)
        if (exitingID == id)
            task.cancel();
    // Dropping the handle as well lets the next `beginExit` start afresh with the full delay.
    std::erase_if(exitTasks_, [&](const auto& entry) { return entry.first == id; });
    removeExiting(id);
    changed();
    syncPromotedIDs();
}

void CardPromotionBindingHostState::exitActiveCard() {
    if (const auto active = activeID())
        beginExit(*active, hoverLocation_);
}

void CardPromotionBindingHostState::beginScrollExit() {
    // With nothing active or pending, the scroll is not counted as an exit.
    if (!activeID() && !transformActiveID_ && !pendingTransformID_)
        return;
    exitActiveCard();
    diagnostics_.record([](auto& counters) { counters.scrollExits += 1; });
}

void CardPromotionBindingHostState::scheduleTransformActivation(const ID& id) {
    // Pointer moves within a card keep the pending activation instead of restarting it.
    if (pendingTransformID_ && *pendingTransformID_ == id)
        return;
    pendingTransformID_ = id;
    if (transformTask_)
        transformTask_->cancel();
    transformTask_ =
        core::spawnOnMain([weak = weak_from_this(), id]() { return activateTransform(weak, id); });
}

core::Task<void>
CardPromotionBindingHostState::activateTransform(std::weak_ptr<CardPromotionBindingHostState> weak, ID id) {
    // One turn of the main executor: the first drawing, without the transform, comes first.
    co_await nextMainTurn();
    if (co_await core::taskIsCancelled())
        co_return;
    auto self = weak.lock();
    if (!self)
        co_return;
    // The caller may have changed the active card during the turn, so it is compared again. The
    // pending mark goes either way, or a later hover could not schedule this card.
    if (const auto active = self->activeID(); active && *active == id)
        self->transformActiveID_ = id;
    self->pendingTransformID_.reset();
    self->changed();
}

// Moving from A to B gives {A}, then {A, B}, then {B} once A's exit ends; A's exit beginning while
// A is active changes nothing and is not written. Without a binding there is nothing to compare,
// so each call is recorded.
void CardPromotionBindingHostState::syncPromotedIDs() {
    const auto rendered = renderedIDs();
    const IDSet promoted(rendered.begin(), rendered.end());
    if (inputs_.promotedIDs) {
        if (inputs_.promotedIDs->get() == promoted)
            return;
        inputs_.promotedIDs->set(promoted, withoutAnimation());
    }
    recordStateWrite("promotedIDs");
}

// While scrolling this does nothing: the scroll began the exit, and `scrollingChanged` exits a
// card still active if the host is disabled when scrolling stops.
void CardPromotionBindingHostState::enabledChanged(bool isEnabled, bool effectiveIsScrolling) {
    if (!isEnabled && !effectiveIsScrolling)
        exitActiveCard();
}

void CardPromotionBindingHostState::scrollingChanged(bool effectiveIsScrolling, bool isEnabled) {
    if (effectiveIsScrolling)
        beginScrollExit();
    else if (!isEnabled)
        exitActiveCard();
}

void CardPromotionBindingHostState::disappeared() {
    if (transformTask_) {
        transformTask_->cancel();
        transformTask_.reset();
    }
    for (auto& [id, task] : exitTasks_)
        task.cancel();
    exitTasks_.clear();
    // With their tasks gone, nothing would ever end these: drop them, and tell the caller once.
    const bool hadState =
        hoverLocation_ || !exitingLocations_.empty() || transformActiveID_ || pendingTransformID_;
    hoverLocation_.reset();
    exitingLocations_.clear();
    transformActiveID_.reset();
    pendingTransformID_.reset();
    if (activeID())
        inputs_.activeID.set(std::nullopt, withoutAnimation());
    if (inputs_.promotedIDs && !inputs_.promotedIDs->get().empty())
        inputs_.promotedIDs->set({}, withoutAnimation());
    if (hadState)
        changed();
}

} // namespace marivolt
