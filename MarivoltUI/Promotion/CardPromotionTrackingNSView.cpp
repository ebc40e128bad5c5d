/*
 * Turns pointer input into hover, tap, menu and location reports for the host. Input arrives by
 * tracking-area callbacks, the window-wide event monitor and refreshes queued by an update or a
 * move to a window; they meet in updateActiveCard, which keeps, switches or ends the active card.
 * activeID_ is shared with the host: the view sets it and reports it, and the next update
 * overwrites it. A tap spans press, release and a posted performTap, after which refreshes stay
 * blocked until the pointer acts again inside the interaction bounds.
 */
#include "MarivoltUI/Promotion/CardPromotionTrackingNSView.hpp"

#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"
#include "MarivoltUI/Promotion/CardPromotionInteractionExclusion.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <chrono>
#include <cmath>

namespace marivolt {

namespace core = platform::core;
using platform::ui::Application;
using platform::ui::Event;
using Point = CardPromotionTrackingNSView::Point;
using Rect = CardPromotionTrackingNSView::Rect;

namespace {

// Standardizes first, so a negative size still grows outward: x 50 with width -20 becomes x 30
// with width 20, and grown by 1 it is x 29 with width 22.
Rect grown(const Rect& r, double by) {
    Rect s = r.standardized();
    return Rect(s.origin.x - by, s.origin.y - by, s.size.width + 2 * by, s.size.height + 2 * by);
}

// Two null rectangles count as equal whatever == says of them; otherwise a host that leaves its
// interaction bounds null could queue a refresh on every update.
bool sameRect(const Rect& a, const Rect& b) {
    return a == b || (a.isNull() && b.isNull());
}

// Needs the view to be owned by a shared_ptr already, so nothing that queues work may be called
// from the constructor or the destructor.
std::weak_ptr<CardPromotionTrackingNSView> weakOf(CardPromotionTrackingNSView& view) {
    return std::static_pointer_cast<CardPromotionTrackingNSView>(view.shared_from_this());
}

} // namespace

CardPromotionTrackingNSView::CardPromotionTrackingNSView(core::Clock& clock)
    : CardPromotionTrackingNSView(clock, CardPromotionDiagnostics::shared()) {}

// Both references are kept for the view's whole life, so the clock and the diagnostics must
// outlive it.
CardPromotionTrackingNSView::CardPromotionTrackingNSView(core::Clock& clock,
                                                         CardPromotionDiagnostics& diagnostics)
    : View(Rect(0, 0, 0, 0)), clock_(clock), diagnostics_(diagnostics) {}

// The queued closures hold the view weakly and would do nothing by now; this withdraws the timer
// and the monitor themselves.
CardPromotionTrackingNSView::~CardPromotionTrackingNSView() {
    cancelPendingClear();
    removeEventMonitor();
}

std::uint64_t CardPromotionTrackingNSView::monitoredEvents() {
    return Application::eventMask(Event::Type::leftMouseDown) |
           Application::eventMask(Event::Type::leftMouseUp) |
           Application::eventMask(Event::Type::rightMouseDown) |
           Application::eventMask(Event::Type::mouseMoved) |
           Application::eventMask(Event::Type::leftMouseDragged) |
           Application::eventMask(Event::Type::rightMouseDragged) |
           Application::eventMask(Event::Type::otherMouseDragged);
}

// ---- Update pass --------------------------------------------------------------------------------

void CardPromotionTrackingNSView::update(Inputs next) {
    // All comparisons come before inputs_ and activeID_ are overwritten below.
    const bool framesEqual = inputs_.frames == next.frames;
    // Compared with the view's own identifier, not the host's previous one: when the host merely
    // echoes a card the view has just reported, nothing counts as changed and no refresh follows.
    const bool activeEqual = activeID_ == next.activeID;
    const bool boundsEqual = sameRect(inputs_.interactionBounds, next.interactionBounds);
    const bool exclusionEqual = inputs_.interactionExclusionFrames == next.interactionExclusionFrames;
    const bool wasEnabled = inputs_.isEnabled;
    const bool enabledChanged = wasEnabled != next.isEnabled;

    // Decides whether the queued refresh may promote a card under a resting pointer. Enabling
    // allows it, and so does a host switch to another card. With no active card only changed
    // geometry allows it: a host that clears the identifier over unchanged frames does not get the
    // same card promoted again at once.
    bool allowsNewActivation = false;
    if (!next.isEnabled)
        allowsNewActivation = false;
    else if (!wasEnabled)
        allowsNewActivation = true;
    else if (!next.activeID)
        allowsNewActivation = !framesEqual || !boundsEqual || !exclusionEqual;
    else
        allowsNewActivation = !activeEqual;

    // The index holds positions in the frame list, so it must be rebuilt with each new list. An
    // identifier listed at 0 and again at 3 ends up at 3, in line with hitCard's search from the
    // end.
    if (!framesEqual) {
        frameIndex_.clear();
        for (std::size_t i = 0; i < next.frames.size(); ++i)
            frameIndex_.insert_or_assign(next.frames[i].first, i);
    }
    // Empty handlers become no-ops so that later calls need no test. onTap is left empty on
    // purpose, since beginTap and endTap read that as taps being off.
    if (!next.onHoverChanged)
        next.onHoverChanged = [](const std::optional<CardPromotionID>&, const std::optional<Point>&) {};
    if (!next.contextMenu)
        next.contextMenu = [](const CardPromotionID&) { return std::shared_ptr<platform::ui::Menu>(); };
    if (!next.onPointerLocationChanged)
        next.onPointerLocationChanged = [](const std::optional<Point>&) {};
    // The host's identifier is authoritative: it overwrites what the view set itself.
    activeID_ = next.activeID;
    inputs_ = std::move(next);

    // Has to follow the move into inputs_, because it looks the active frame up through the new
    // index and the new list.
    recordUpdate(!framesEqual, !activeEqual, enabledChanged);

    // Disabling queues only the location reset; activeID_ stays as the host has just set it.
    if (!inputs_.isEnabled)
        schedulePointerLocationReset();
    else if (enabledChanged || !framesEqual || !activeEqual || !boundsEqual || !exclusionEqual)
        scheduleRefresh(allowsNewActivation);
}

void CardPromotionTrackingNSView::recordUpdate(bool framesChanged, bool activeChanged, bool enabledChanged) {
    const auto& context = inputs_.diagnosticsContext;
    // A change of interaction bounds or exclusion frames alone leaves no record, nor does an
    // update without an active card.
    if (!context || !diagnostics_.enabled() || !inputs_.activeID ||
        !(enabledChanged || framesChanged || activeChanged))
        return;
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    const std::string id = inputs_.activeID->description();
    const Rect* frame = frameFor(*inputs_.activeID);
    const std::string frameText = frame ? CardPromotionDiagnostics::rectDescription(*frame) : "nil";
    const std::string signature = id + "|" + frameText + "|" + flag(framesChanged) + "|" +
                                  flag(activeChanged) + "|" + flag(enabledChanged) + "|" +
                                  flag(inputs_.isEnabled);
    diagnostics_.recordDetail(
        [](auto& c) { c.trackingViewUpdates += 1; }, "trackingView:" + *context, signature, 0.15,
        [&] {
            return *context + " trackingView active=" + id + " frame=" + frameText +
                   " framesChanged=" + flag(framesChanged) + " activeChanged=" + flag(activeChanged) +
                   " enabledChanged=" + flag(enabledChanged) + " enabled=" + flag(inputs_.isEnabled);
        });
}

// ---- Platform view --------------------------------------------------------------------------------

void CardPromotionTrackingNSView::updateTrackingAreas() {
    View::updateTrackingAreas();
    // The previous area goes first, or each pass would add another one and the callbacks would
    // multiply.
    if (trackingArea_)
        removeTrackingArea(*trackingArea_);
    platform::ui::TrackingArea area;
    area.options = platform::ui::TrackingArea::mouseEnteredAndExited |
                   platform::ui::TrackingArea::mouseMoved | platform::ui::TrackingArea::inVisibleRect;
    trackingArea_ = addTrackingArea(area);
}

void CardPromotionTrackingNSView::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    if (window()) {
        installEventMonitor();
        // Arriving in a window may keep the card that is already active but never promotes a new
        // one under a resting pointer.
        scheduleRefresh(false);
    } else {
        removeEventMonitor();
    }
}

void CardPromotionTrackingNSView::mouseEntered(const Event& event) {
    handleTrackingEvent(event);
}

void CardPromotionTrackingNSView::mouseMoved(const Event& event) {
    handleTrackingEvent(event);
}

void CardPromotionTrackingNSView::mouseExited(const Event&) {
    // The location is withdrawn at once, while the card gets the grace period in case the pointer
    // comes back.
    setPointerLocation(std::nullopt);
    scheduleClear();
}

// ---- Point tests ------------------------------------------------------------------------------------

const Rect* CardPromotionTrackingNSView::frameFor(const CardPromotionID& id) const {
    // The pointer leads into inputs_.frames and is dead after the next update, so callers must not
    // hold it across a host callback.
    auto found = frameIndex_.find(id);
    return found == frameIndex_.end() ? nullptr : &inputs_.frames[found->second].second;
}

bool CardPromotionTrackingNSView::isTrackingActive() const {
    // A view scrolled wholly out of sight or under a hidden ancestor counts as inactive, although
    // it is still in its window and its monitor still sees events.
    return inputs_.isEnabled && window() && !isHiddenOrHasHiddenAncestor() && !visibleRect().isEmpty();
}

bool CardPromotionTrackingNSView::isPointerExcluded(Point windowLocation) const {
    auto* w = window();
    if (!w)
        return false;
    const Rect content = w->contentLayoutRect();
    // Half-open: a point exactly on the maximum x or y edge is already outside the content.
    const bool inContent = windowLocation.x >= content.minX() && windowLocation.x < content.maxX() &&
                           windowLocation.y >= content.minY() && windowLocation.y < content.maxY();
    if (!inContent)
        return true;
    // The geometric test above is the cheap one and settles title-bar points before the hit test
    // walks the view tree.
    if (isCoveredAt(windowLocation))
        return true;
    return CardPromotionInteractionExclusionRegistry::shared().contains(windowLocation, *w);
}

bool CardPromotionTrackingNSView::isCoveredAt(Point windowLocation) const {
    // Another screen pushed over the grid (a detail page over Browse) leaves this view in the
    // window: the pointer is the grid's only where the view the window shows there lies in the
    // content this view is laid over. (The monitor sees the whole window's events, so without
    // this a click on the covering screen was taken as a tap on a card hidden beneath it.)
    auto* w = window();
    const platform::ui::View* content = superview();
    if (!w || !content || !w->contentView())
        return false;
    // Climbs to the root so that views lying beside the window's content view count as covers too.
    platform::ui::View* top = w->contentView().get();
    while (top->superview())
        top = top->superview();
    // This view's own hitTest returns null, so it never appears here as its own cover. Finding no
    // view at all counts as uncovered.
    const platform::ui::View* shown = top->hitTest(windowLocation);
    return shown && !shown->isDescendant(content);
}

bool CardPromotionTrackingNSView::isInInteractionBounds(Point p) const {
    return (inputs_.interactionBounds.isNull() ? bounds() : inputs_.interactionBounds).contains(p);
}

bool CardPromotionTrackingNSView::isInExclusionFrame(Point p) const {
    for (const auto& frame : inputs_.interactionExclusionFrames) {
        if (frame.contains(p))
            return true;
    }
    return false;
}

bool CardPromotionTrackingNSView::acceptsInteraction(Point p) const {
    return isInInteractionBounds(p) && !isInExclusionFrame(p);
}

std::optional<std::pair<CardPromotionID, Rect>> CardPromotionTrackingNSView::hitCard(Point p) const {
    // From the end: the card drawn above wins where frames overlap.
    for (auto entry = inputs_.frames.rbegin(); entry != inputs_.frames.rend(); ++entry) {
        // With 1 point of growth on each side, two cards less than 2 points apart both claim the
        // middle of the gap, and the later one gets it.
        if (grown(entry->second, 1).contains(p))
            return *entry;
    }
    return std::nullopt;
}

std::optional<CardPromotionID> CardPromotionTrackingNSView::tapTarget(Point p) const {
    // The active card is asked first, so it takes the press even where a later frame overlaps it.
    if (activeID_) {
        if (const Rect* frame = frameFor(*activeID_); frame && grown(*frame, 1).contains(p))
            return activeID_;
    }
    if (auto hit = hitCard(p))
        return hit->first;
    return std::nullopt;
}

// ---- Hover ---------------------------------------------------------------------------------------------

void CardPromotionTrackingNSView::updateActiveCard(Point p, bool allowsNewActivation) {
    // Disabled ends the hover at once; the other ways out of this method go through the grace
    // period.
    if (!inputs_.isEnabled) {
        cancelPendingClear();
        setPointerLocation(std::nullopt);
        clearActiveCard();
        return;
    }
    if (!isInInteractionBounds(p)) {
        setPointerLocation(std::nullopt);
        scheduleClear();
        return;
    }
    // Reported before the exclusion test: over an exclusion frame the host still learns where the
    // pointer is, though the card there is on its way out.
    setPointerLocation(p);
    if (isInExclusionFrame(p)) {
        scheduleClear();
        return;
    }
    if (activeID_) {
        // The wider margin of 2 against hitCard's 1 keeps the active card from flickering with its
        // neighbour at a shared edge.
        if (const Rect* frame = frameFor(*activeID_); frame && grown(*frame, 2).contains(p)) {
            const Rect s = frame->standardized();
            // A copy, because setActiveCard takes a reference and its report may lead the host to
            // overwrite activeID_.
            auto id = *activeID_;
            // Measured from the frame's own corner: a pointer at (130, 60) over a frame at (100,
            // 40) gives (30, 20). Within the margin it can fall just outside the card, such as
            // -1.5.
            setActiveCard(id, Point{p.x - s.origin.x, p.y - s.origin.y});
            return;
        }
    }
    if (allowsNewActivation) {
        if (auto hit = hitCard(p)) {
            const Rect s = hit->second.standardized();
            setActiveCard(hit->first, Point{p.x - s.origin.x, p.y - s.origin.y});
            return;
        }
    }
    scheduleClear();
}

void CardPromotionTrackingNSView::setActiveCard(const CardPromotionID& id, Point location) {
    // Coming back within the grace period, or reaching another card, thus ends in no report of
    // "none" in between.
    cancelPendingClear();
    activeID_ = id;
    // The handler is copied before the call: it may re-enter update, which replaces inputs_ and
    // would destroy the function while it runs. The other reports do the same.
    auto report = inputs_.onHoverChanged;
    report(id, location);
}

void CardPromotionTrackingNSView::clearActiveCard() {
    cancelPendingClear();
    if (!activeID_)
        return;
    // Reset before reporting, so a handler that looks at the view already finds no active card,
    // and a second clear reports nothing.
    activeID_.reset();
    auto report = inputs_.onHoverChanged;
    report(std::nullopt, std::nullopt);
}

void CardPromotionTrackingNSView::cancelPendingClear() {
    if (pendingClear_) {
        pendingClear_->cancel();
        pendingClear_.reset();
    }
}

void CardPromotionTrackingNSView::scheduleClear() {
    // The first deadline stands: later requests never push it back.
    if (!activeID_ || pendingClear_)
        return;
    auto weak = weakOf(*this);
    pendingClear_ = core::postAfter(
        core::MainExecutor::shared(),
        std::chrono::duration_cast<core::Clock::Duration>(
            std::chrono::duration<double>(hoverClearDelaySeconds)),
        [weak] {
            if (auto view = weak.lock()) {
                // This work is already running, so its handle is dropped first and clearActiveCard
                // finds nothing to cancel.
                view->pendingClear_.reset();
                view->clearActiveCard();
            }
        },
        clock_);
}

void CardPromotionTrackingNSView::setPointerLocation(const std::optional<Point>& location) {
    if (location.has_value() == pointerLocation_.has_value()) {
        if (!location)
            return;
        // Measured from the last reported point, so slow movement adds up: steps of 0.3 go
        // unreported at 0.3 and are reported at 0.6.
        if (std::fabs(location->x - pointerLocation_->x) < 0.5 &&
            std::fabs(location->y - pointerLocation_->y) < 0.5)
            return;
    }
    pointerLocation_ = location;
    auto report = inputs_.onPointerLocationChanged;
    report(location);
}

void CardPromotionTrackingNSView::scheduleRefresh(bool allowsNewActivation) {
    auto weak = weakOf(*this);
    // The pointer is read when the work runs, not when it is queued, so the refresh acts on the
    // latest position and inputs.
    core::MainExecutor::shared().post([weak, allowsNewActivation] {
        if (auto view = weak.lock())
            view->refreshFromCurrentPointerLocation(allowsNewActivation);
    });
}

void CardPromotionTrackingNSView::schedulePointerLocationReset() {
    auto weak = weakOf(*this);
    core::MainExecutor::shared().post([weak] {
        if (auto view = weak.lock())
            view->setPointerLocation(std::nullopt);
    });
}

void CardPromotionTrackingNSView::refreshFromCurrentPointerLocation(bool allowsNewActivation) {
    // After a tap the pointer still rests on the card; without the flag the host's next update
    // could promote it again straight away.
    if (awaitsPointerInteraction_ || !isTrackingActive() || !window())
        return;
    const Point location = window()->mouseLocationOutsideOfEventStream();
    if (isPointerExcluded(location)) {
        setPointerLocation(std::nullopt);
        clearActiveCard();
        return;
    }
    updateActiveCard(convertPoint(location, nullptr), allowsNewActivation);
}

// ---- Events -----------------------------------------------------------------------------------------------

void CardPromotionTrackingNSView::handleTrackingEvent(const Event& event) {
    if (isPointerExcluded(event.locationInWindow)) {
        setPointerLocation(std::nullopt);
        // Skips the grace period: under a cover or outside the content a promoted card must not
        // linger.
        clearActiveCard();
        return;
    }
    handlePointer(convertPoint(event.locationInWindow, nullptr));
}

void CardPromotionTrackingNSView::handlePointer(Point p) {
    if (!isTrackingActive())
        return;
    // Real pointer input within the bounds lifts the block a tap left behind, exclusion frames
    // included.
    if (isInInteractionBounds(p))
        awaitsPointerInteraction_ = false;
    updateActiveCard(p, true);
}

void CardPromotionTrackingNSView::installEventMonitor() {
    if (eventMonitor_ || !Application::exists())
        return;
    auto weak = weakOf(*this);
    eventMonitor_ = Application::shared().addLocalMonitorForEvents(
        monitoredEvents(), [weak](const Event& event) -> std::optional<Event> {
            // The monitor may outlive the view for a moment; events then pass through untouched.
            if (auto view = weak.lock())
                return view->handleMonitoredEvent(event);
            return event;
        });
}

void CardPromotionTrackingNSView::removeEventMonitor() {
    if (!eventMonitor_)
        return;
    if (Application::exists())
        Application::shared().removeMonitor(*eventMonitor_);
    eventMonitor_.reset();
}

std::optional<Event> CardPromotionTrackingNSView::handleMonitoredEvent(const Event& event) {
    // A local monitor sees the events of all the application's windows, so those of other windows
    // are passed on unread.
    if (!window() || platform::ui::Window::currentEventWindow() != window() || !isTrackingActive())
        return event;
    const Point location = event.locationInWindow;
    const Point p = convertPoint(location, nullptr);
    if (isPointerExcluded(location)) {
        // Dragging across an excluded place gives the tap up for good, even if the button is
        // released back on the card.
        pendingTapID_.reset();
        pendingTapStartLocation_.reset();
        setPointerLocation(std::nullopt);
        clearActiveCard();
        return event;
    }
    switch (event.type) {
    case Event::Type::leftMouseDown:
        // Hover goes first, so tapTarget already knows the card under the press as the active one.
        handlePointer(p);
        beginTap(p);
        return event;
    case Event::Type::leftMouseUp: {
        // Read before the hover update, whose reports may let the host replace the frames the tap
        // is judged by.
        const bool tapped = endTap(p);
        handlePointer(p);
        if (tapped)
            return std::nullopt;
        return event;
    }
    case Event::Type::rightMouseDown:
        handlePointer(p);
        if (showContextMenu(event, p))
            return std::nullopt;
        return event;
    default:
        handlePointer(p);
        return event;
    }
}

// ---- Taps and menus
// -----------------------------------------------------------------------------------------

void CardPromotionTrackingNSView::beginTap(Point p) {
    // Without a tap handler no tap is recognised, so the release is never consumed and the card
    // beneath gets the whole click.
    std::optional<CardPromotionID> target;
    if (inputs_.onTap && inputs_.isEnabled && acceptsInteraction(p))
        target = tapTarget(p);
    if (target) {
        pendingTapID_ = target;
        pendingTapStartLocation_ = p;
    } else {
        // Forgets an earlier press whose release never came, so the next release cannot complete
        // it.
        pendingTapID_.reset();
        pendingTapStartLocation_.reset();
    }
}

bool CardPromotionTrackingNSView::endTap(Point p) {
    bool tapped = false;
    if (inputs_.onTap && inputs_.isEnabled && acceptsInteraction(p) && pendingTapID_ &&
        pendingTapStartLocation_) {
        // Looked up afresh: the frame may have moved since the press, and a card that has left the
        // list yields no tap.
        const Rect* frame = frameFor(*pendingTapID_);
        const double dx = pendingTapStartLocation_->x - p.x;
        const double dy = pendingTapStartLocation_->y - p.y;
        // Compares squares to spare a root: moving 3 and 4 points gives 25 and still counts, 4 and
        // 4 gives 32 and does not.
        tapped = frame && grown(*frame, 1).contains(p) &&
                 dx * dx + dy * dy <= tapMovementTolerance * tapMovementTolerance;
    }
    if (tapped) {
        auto weak = weakOf(*this);
        auto id = *pendingTapID_;
        // Posted so that it runs after the hover update of the same release; run at once, its
        // block would be lifted by handlePointer and the card promoted again.
        core::MainExecutor::shared().post([weak, id] {
            if (auto view = weak.lock())
                view->performTap(id);
        });
    }
    pendingTapID_.reset();
    pendingTapStartLocation_.reset();
    return tapped;
}

void CardPromotionTrackingNSView::performTap(const CardPromotionID& id) {
    // Set before the reports below, so a refresh the host queues in answer to them is already
    // blocked.
    awaitsPointerInteraction_ = true;
    cancelPendingClear();
    clearActiveCard();
    setPointerLocation(std::nullopt);
    if (auto tap = inputs_.onTap)
        tap(id);
}

bool CardPromotionTrackingNSView::showContextMenu(const Event&, Point p) {
    if (!inputs_.isEnabled || !acceptsInteraction(p))
        return false;
    auto target = tapTarget(p);
    if (!target)
        return false;
    auto menu = inputs_.contextMenu(*target);
    // Without items there is nothing to show, and false lets the right click travel on.
    if (!menu || menu->items.empty())
        return false;
    menu->popUp(p, this);
    return true;
}

} // namespace marivolt
