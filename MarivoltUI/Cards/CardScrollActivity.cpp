/*
 * Tracks whether a scrolling container is moving and gets that to three audiences: the views
 * inside it, the views above it and a count for the whole process. Phase changes and disappearance
 * both go through one function, which updates the count, the container's state and its activity
 * object together. Readers inside find the activity through the environment when their field is
 * bound and subscribe to it there. The count is guarded by a mutex, while the rest is view state.
 */
#include "MarivoltUI/Cards/CardScrollActivity.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

// Either source is enough. Inside a pausing container the flag is normally set to false, so the
// activity decides; with no activity around the view, the answer is the flag alone.
bool cardContainerIsScrolling(const declarative::EnvironmentValues& environment) {
    if (environment.get<CardContainerIsScrollingKey>())
        return true;
    const auto activity = environment.get<CardScrollActivityKey>();
    return activity && activity->isScrolling.get();
}

namespace {
// What a reader keeps in its node: the activity it observes and the subscription.
struct CardContainerScrollingObservation {
    // Compared by address only, to notice that the container has changed; it is not used to reach
    // the activity.
    const CardScrollActivity* activity = nullptr;
    platform::reactive::AnyCancellable subscription;
};
} // namespace

// Copying is what binds the field: the lookup uses the address of the new copy, so it has to run
// here, once the members exist. Outside a binding scope this is a plain copy.
CardContainerScrolling::CardContainerScrolling(const CardContainerScrolling& other)
    : flag_(other.flag_), activity_(other.activity_) {
    bind();
}

// Takes over the values without binding, so an assigned field keeps the activity it was given
// until a copy of it is bound.
CardContainerScrolling& CardContainerScrolling::operator=(const CardContainerScrolling& other) {
    flag_ = other.flag_;
    activity_ = other.activity_;
    return *this;
}

void CardContainerScrolling::bind() {
    std::size_t offset = 0;
    auto* scope = declarative::detail::BindingScope::of(this, offset);
    if (!scope)
        return;
    auto& node = *scope->node;
    // Replaces the copied activity with the one around this node, as the copy may come from a view
    // bound elsewhere or not at all.
    activity_ = node.environment().get<CardScrollActivityKey>();
    node.addEnvironmentDependency(typeid(CardScrollActivityKey));
    // The slot is keyed by the field's offset and type, so the next evaluation finds the same
    // observation and keeps its subscription.
    auto* slot = node.findSlot(offset, typeid(CardContainerScrollingObservation));
    if (!slot)
        slot = &node.addSlot(offset, typeid(CardContainerScrollingObservation),
                             std::make_shared<CardContainerScrollingObservation>(), "isScrolling");
    auto observation = std::static_pointer_cast<CardContainerScrollingObservation>(slot->storage);
    // Subscribes again only when the activity is a different object. Going from activity A to none
    // drops A's subscription and makes no new one.
    if (observation->activity != activity_.get()) {
        observation->activity = activity_.get();
        observation->subscription = {};
        if (activity_)
            observation->subscription = declarative::detail::observe(*activity_, node.token(), "isScrolling");
    }
}

void setCardContainerIsScrolling(declarative::EnvironmentValues& environment, bool scrolling) {
    environment.set<CardContainerIsScrollingKey>(scrolling);
}

CardPromotionScrollState& CardPromotionScrollState::shared() {
    static CardPromotionScrollState* state = new CardPromotionScrollState(); // kept for the process
    return *state;
}

// Two containers starting give 2, and one stopping gives 1. A stop at 0 stays at 0 rather than
// going to -1.
void CardPromotionScrollState::containerScrolling(bool scrolling) {
    std::lock_guard guard(lock);
    scrollingContainerCount = std::max(0, scrollingContainerCount + (scrolling ? 1 : -1));
}

int CardPromotionScrollState::count() {
    std::lock_guard guard(lock);
    return scrollingContainerCount;
}

void CardScrollActivityContainer::setScrolling(const declarative::State<bool>& isScrolling,
                                               const std::shared_ptr<CardScrollActivity>& activity,
                                               bool scrolling) {
    // Keeps the count balanced: a step from one non-idle phase to another returns here, and so
    // does the disappearance of an idle container, which must not take away another container's
    // share.
    if (isScrolling.get() == scrolling)
        return;
    CardPromotionScrollState::shared().containerScrolling(scrolling);
    isScrolling.set(scrolling);
    // The activity is null for a container that only reports, or when the flag goes through the
    // environment. The comparison spares its observers a notification without a change.
    if (activity && activity->isScrolling.get() != scrolling)
        activity->isScrolling.set(scrolling);
}

// Read once per process, so changing the variable later has no effect and containers cannot
// disagree on the mode.
bool CardScrollActivityContainer::flagInEnvironment() {
    static const bool on = platform::foundation::environmentSwitch(flagInEnvironmentKey);
    return on;
}

AnyView CardScrollActivityContainer::body() const {
    if (diagnosticsName) {
        const auto name = *diagnosticsName;
        MarivoltPerformanceIsolation::traceChanges([name] { return name; },
                                                   [name] { declarative::printChanges(name); });
    }
    // The content's readers see the container's phase through its activity, which stays the same
    // object for the container's life; the flag over them is the container's own (false), so a
    // container further out or a flag set around this one reaches none of them.
    const bool flagged = flagInEnvironment();
    std::shared_ptr<CardScrollActivity> shared = pausesDescendants && !flagged ? activity.object() : nullptr;
    AnyView shown = content;
    if (pausesDescendants) {
        shown = flagged ? content.environment<CardContainerIsScrollingKey>(*isScrolling)
                        : content.environment<CardScrollActivityKey>(shared)
                              .environment<CardContainerIsScrollingKey>(false);
    }
    const auto scrolling = isScrolling;
    shown = declarative::onScrollPhaseChange(
        std::move(shown), [scrolling, shared](declarative::ScrollPhase, declarative::ScrollPhase phase) {
            setScrolling(scrolling, shared, phase != declarative::ScrollPhase::idle);
        });
    shown = shown.onDisappear([scrolling, shared] { setScrolling(scrolling, shared, false); });
    // Reads the state, so the container's body runs at each change and the new value goes up to
    // the views around it.
    return shown.preference<CardContainerIsScrollingPreferenceKey>(*isScrolling);
}

AnyView cardScrollHoverPause(AnyView view) {
    return CardScrollActivityContainer(true, std::string("CardScrollHoverPauseContainer"), std::move(view));
}

AnyView cardScrollActivityReporter(AnyView view) {
    return CardScrollActivityContainer(false, std::nullopt, std::move(view));
}

} // namespace marivolt
