/*
 * Keeps the carousel's current item, settled item, offset and navigation focus in step with what
 * the scroll view and keyboard report. A step only asks the proxy to scroll; the geometry reports
 * that follow move the current item, and the idle phase settles it. Appearing or changing width
 * schedules a delayed, unanimated realignment, and while layoutAdjustmentGeneration is non-zero,
 * scroll metrics are ignored. Delayed work runs on the main executor and touches the same unlocked
 * fields, so the model belongs on the main thread.
 */
#include "MarivoltUI/Hero/HeroCarouselModel.hpp"

#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/ScreenReader.hpp"

#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
namespace ui = platform::ui;
using declarative::ScrollPhase;

// Members initialise in declaration order, so currentID has to be declared before settledID: it
// copies the parameter that settledID then moves from.
HeroCarouselModel::HeroCarouselModel(std::optional<ID> startingID)
    : currentID(startingID), settledID(std::move(startingID)), voiceOverEnabled(ui::screenReaderEnabled()) {}

// Has to run before the field is written, since observers are told of a change that is about to
// happen.
void HeroCarouselModel::willChange() {
    objectWillChange.send(platform::reactive::Void{});
}

std::optional<std::size_t> HeroCarouselModel::indexOf(const std::optional<ID>& id) const {
    if (!id)
        return std::nullopt;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == *id)
            return i;
    return std::nullopt;
}

// Falls back to 0 even when there are no items, so check ids before indexing with the result.
std::size_t HeroCarouselModel::currentIndex() const {
    return indexOf(currentID).value_or(0);
}

std::size_t HeroCarouselModel::settledIndex() const {
    return indexOf(settledID).value_or(currentIndex());
}

void HeroCarouselModel::step(int by) {
    const long n = long(ids.size());
    if (n < 2)
        return;
    const long current = long(currentIndex());
    // Clamps instead of wrapping: with 5 items at index 4, a step of +1 gives min(5, 4) = 4 and
    // nothing scrolls. Signed arithmetic keeps a step back from 0 at -1 until it is clamped.
    const long target = std::max(0L, std::min(current + by, n - 1));
    if (target == current)
        return;
    // currentID is left alone until the scroll reports back, so two steps made before that aim at
    // the same item.
    scrollToItem(ids[std::size_t(target)], true);
}

void HeroCarouselModel::scrollToItem(const ID& id, bool animated) {
    if (!proxy)
        return;
    const auto scroll = [this, &id] { proxy->scrollTo(id, declarative::UnitPoint::leading()); };
    if (!animated) {
        declarative::Transaction transaction;
        transaction.disablesAnimations = true;
        declarative::withTransaction(transaction, scroll);
        return;
    }
    declarative::withAnimation(reduceMotion ? declarative::Animation::easeInOut(0.2)
                                            : declarative::Animation::spring(0.45, 0.9, 0),
                               scroll);
}

void HeroCarouselModel::scrollGeometryChanged(const declarative::ScrollGeometry& geometry) {
    // Width goes first: if it schedules an alignment, the metrics from the same resize are then
    // ignored and cannot change the current item.
    widthChanged(geometry.containerSize.width);
    metricsChanged(HeroCarouselScrollMetrics::of(geometry));
}

void HeroCarouselModel::widthChanged(double width) {
    // The stored width stays put on small changes, so slow drift adds up: from 800, 800.4 is
    // ignored but 800.8 is taken.
    if (std::abs(scrollViewWidth - width) <= 0.5)
        return;
    willChange();
    scrollViewWidth = width;
    const double resting = heroCarouselPageStride * double(currentIndex());
    if (std::abs(scrollOffset - resting) > 0.001)
        scrollOffset = resting;
    if (currentID)
        scheduleLayoutAlignment(*currentID);
}

void HeroCarouselModel::metricsChanged(const HeroCarouselScrollMetrics& metrics) {
    if (!isGhostScrollViewVisible || scrollViewWidth <= 0 || layoutAdjustmentGeneration != 0)
        return;
    const auto position = heroCarouselScrollPosition(metrics, geometry(), ids.size());
    std::optional<ID> nearest;
    if (position.nearestIndex)
        nearest = ids[*position.nearestIndex];
    // A small move is dropped only if the nearest item is unchanged or absent. From a stored 2.0,
    // 2.2 is skipped and 2.3 passes.
    if (std::abs(position.pageOffset - scrollOffset) < 0.25 && (!nearest || nearest == currentID))
        return;
    willChange();
    scrollOffset = position.pageOffset;
    if (nearest && nearest != currentID)
        setCurrentID(*nearest);
    reportScrollProgress();
}

void HeroCarouselModel::phaseChanged(ScrollPhase phase) {
    // Releases engagement even while hidden or aligning, so a gesture ending then cannot leave the
    // listener believing it is still held.
    if (phase == ScrollPhase::idle)
        setScrollEngaged(false);
    if (!isGhostScrollViewVisible || layoutAdjustmentGeneration != 0)
        return;
    if (phase == ScrollPhase::idle)
        settleOnCurrentItem();
    setScrollEngaged(phase != ScrollPhase::idle);
}

void HeroCarouselModel::appeared() {
    isGhostScrollViewVisible = true;
    voiceOverEnabled = ui::screenReaderEnabled();
    // Without a width yet, the first width report schedules the alignment instead.
    if (currentID && scrollViewWidth > 0)
        scheduleLayoutAlignment(*currentID);
}

void HeroCarouselModel::disappeared() {
    isGhostScrollViewVisible = false;
    cancelLayoutAlignment();
    setScrollEngaged(false);
}

void HeroCarouselModel::settleOnCurrentItem() {
    if (!currentID)
        return;
    if (auto index = indexOf(currentID)) {
        const double resting = heroCarouselPageStride * double(*index);
        if (std::abs(scrollOffset - resting) > 0.001) {
            willChange();
            scrollOffset = resting;
            reportScrollProgress();
        }
    }
    // Coming to rest again on the same item reports nothing; the callback hears only of a newly
    // settled item that is still in ids.
    if (settledID != currentID) {
        willChange();
        settledID = currentID;
        if (auto index = indexOf(settledID); index && onSettledIndexChange)
            onSettledIndexChange(*index);
    }
}

void HeroCarouselModel::setScrollEngaged(bool engaged) {
    if (isScrollEngaged == engaged)
        return;
    isScrollEngaged = engaged;
    if (onScrollEngagementChange)
        onScrollEngagementChange(engaged);
}

void HeroCarouselModel::reportScrollProgress() const {
    if (onScrollProgress)
        onScrollProgress(heroCarouselProgress(scrollOffset, ids.size()));
}

void HeroCarouselModel::scheduleLayoutAlignment(const ID& id) {
    // A new number makes any earlier callback stop at its comparison, and being non-zero it holds
    // back scroll metrics from this moment on.
    const long generation = ++layoutAdjustmentGeneration;
    layoutAlignmentTask_.cancel();
    std::weak_ptr<HeroCarouselModel> weak = weak_from_this();
    auto& main = core::MainExecutor::shared();
    layoutAlignmentTask_ = core::postAfter(main, alignmentDelay, [weak, generation, id, &main] {
        auto self = weak.lock();
        if (!self || self->layoutAdjustmentGeneration != generation)
            return;
        self->scrollToItem(id, false);
        // The second delay keeps metrics ignored while the reports caused by this scroll arrive;
        // only then does zero let them count again.
        self->layoutAlignmentTask_ = core::postAfter(main, alignmentSettleDelay, [weak, generation] {
            auto self = weak.lock();
            if (!self || self->layoutAdjustmentGeneration != generation)
                return;
            self->layoutAdjustmentGeneration = 0;
            self->layoutAlignmentTask_ = {};
        });
    });
}

void HeroCarouselModel::cancelLayoutAlignment() {
    layoutAlignmentTask_.cancel();
    layoutAlignmentTask_ = {};
    // No alignment is pending any more: scroll reports and phases count again at once, so the
    // carousel follows the next swipe after it comes back.
    layoutAdjustmentGeneration = 0;
}

void HeroCarouselModel::setCurrentID(const ID& id) {
    willChange();
    currentID = id;
    // The focused button is about to go: focus moves to the carousel itself.
    const std::size_t index = currentIndex();
    // Guards the subtraction, which would wrap around for an empty list.
    const std::size_t last = ids.empty() ? 0 : ids.size() - 1;
    if ((index == 0 && navigationFocus == NavigationFocus::previous) ||
        (index == last && navigationFocus == NavigationFocus::next))
        setNavigationFocus(NavigationFocus::carousel, navigationFocus,
                           declarative::FocusReason::programmatic);
}

void HeroCarouselModel::setNavigationFocus(std::optional<NavigationFocus> focus,
                                           std::optional<NavigationFocus> old,
                                           declarative::FocusReason reason) {
    willChange();
    navigationFocus = focus;
    // The ring shows for focus that came by Tab, or from one of the carousel's own buttons.
    const bool fromButton = old == NavigationFocus::previous || old == NavigationFocus::next;
    // Tab onto the carousel shows the ring, as does any move there from one of its buttons; a
    // pointer click from elsewhere does not.
    isTabFocused =
        focus == NavigationFocus::carousel && (reason == declarative::FocusReason::keyboard || fromButton);
}

void HeroCarouselModel::focusChanged(NavigationFocus part, bool focused, declarative::FocusReason reason) {
    if (focused) {
        if (navigationFocus == part)
            return;
        const auto old = navigationFocus ? navigationFocus : releasedFocus_;
        releasedFocus_.reset();
        setNavigationFocus(part, old, reason);
        return;
    }
    // A loss reported by a part that no longer holds focus is stale and must not clear the new
    // holder.
    if (navigationFocus != part)
        return;
    // Focus moving from one part to another loses the first before the second gains it:
    // remember where it came from until the turn ends.
    releasedFocus_ = part;
    setNavigationFocus(std::nullopt, std::nullopt, reason);
    std::weak_ptr<HeroCarouselModel> weak = weak_from_this();
    // Posted, so a gain in the same turn still finds the released part; focus arriving later
    // counts as coming from outside.
    core::MainExecutor::shared().post([weak] {
        if (auto self = weak.lock())
            self->releasedFocus_.reset();
    });
}

bool HeroCarouselModel::keyPressed(std::uint16_t keyCode) {
    if (!navigationFocus)
        return false;
    // Arrow keys count as handled even at either end, where the step itself does nothing.
    if (keyCode == ui::KeyCode::leftArrow) {
        step(-1);
        return true;
    }
    if (keyCode == ui::KeyCode::rightArrow) {
        step(+1);
        return true;
    }
    return false;
}

void HeroCarouselModel::setHovering(bool hovering) {
    if (isHovering == hovering)
        return;
    willChange();
    isHovering = hovering;
}

} // namespace marivolt
