/*
 * Turns a schedule into a series of dates and rebuilds a view's content for each one. The view's
 * body builds the content for the stored entry date and wraps it in a driver, whose report
 * callback writes the next date back into that state. The driver's node gets its ticks from the
 * shared display link or from a one-shot timer armed again after each entry, and holds either only
 * while it is in a window.
 */
#include "Platform/declarative/Timeline.hpp"

#include "Platform/ui/DisplayLink.hpp"

#include <cmath>

namespace platform::declarative {

namespace {

using Seconds = std::chrono::duration<double>;

/// 1 January 2001 00:00:00 UTC on the system clock.
constexpr std::chrono::seconds referenceDate{978307200};

double secondsBetween(core::Clock::WallTime from, core::Clock::WallTime to) {
    return std::chrono::duration_cast<Seconds>(to - from).count();
}

// Counted from the start, not from the entry before, so rounding does not add up over many
// entries: interval 0.5 and index 3 give start + 1.5 s.
core::Clock::WallTime entryDate(const TimelineSchedule& s, long long index) {
    return s.start +
           std::chrono::duration_cast<core::Clock::WallTime::duration>(Seconds(double(index) * s.interval));
}

/// The index of the last periodic entry at or before `now` (-1 before the first).
long long entryIndexAt(const TimelineSchedule& s, core::Clock::WallTime now) {
    double elapsed = secondsBetween(s.start, now);
    if (elapsed < 0) {
        return -1;
    }
    // The small addition keeps a time that lies on an entry from rounding down to the one before:
    // 0.3 / 0.1 is 2.9999999999999996, which floor alone would make 2.
    auto index = static_cast<long long>(std::floor(elapsed / s.interval + 1e-9));
    return index;
}

} // namespace

double TimelineContext::timeIntervalSinceReferenceDate() const {
    return secondsBetween(core::Clock::WallTime(referenceDate), date);
}

AnyView TimelineView::body() const {
    core::Clock::WallTime date;
    if (entry.get()) {
        date = *entry.get();
    } else if (schedule.kind == TimelineSchedule::Kind::periodic) {
        // Built between entries: the content shows the latest entry's date.
        auto now = core::defaultClock().wallNow();
        // Before the start the index is -1, raised to 0 here, so the content is given the start
        // date.
        date = entryDate(schedule, std::max(0LL, entryIndexAt(schedule, now)));
    } else {
        date = core::defaultClock().wallNow();
    }
    auto state = entry;
    return TimelineDriver{{},
                          schedule,
                          [state](core::Clock::WallTime t) { state.set(t); },
                          entry.get(),
                          content ? content(TimelineContext{date}) : AnyView()};
}

TimelineDriverNode::TimelineDriverNode(ViewGraph& graph) : SingleChildNode(graph) {}

TimelineDriverNode::~TimelineDriverNode() {
    stop();
}

void TimelineDriverNode::updated(bool first) {
    if (first) {
        active_ = graph().inWindow();
        if (active_) {
            start();
        }
    } else if (active_ && !(running_ == value().schedule)) {
        // An equal schedule keeps the running source: starting again on each rebuild would reset
        // the time of the last entry.
        start();
    }
    SingleChildNode::updated(first);
}

void TimelineDriverNode::windowChanged(bool inWindow) {
    active_ = inWindow;
    if (inWindow) {
        start();
    } else {
        stop();
    }
}

void TimelineDriverNode::start() {
    stop();
    running_ = value().schedule;
    lastEntry_ = core::defaultClock().now();
    if (running_.kind == TimelineSchedule::Kind::animation) {
        if (running_.paused) {
            return; // paused: the content stays as built, nothing ticks
        }
        // The callback holds a bare pointer to the node, so it tests the weak token, which expires
        // with the node, before using it.
        displayTarget_ = ui::DisplayLink::shared().addTarget([this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired()) {
                frame();
            }
        });
        ui::DisplayLink::shared().animationBegan();
        return;
    }
    lastIndex_ = entryIndexAt(running_, core::defaultClock().wallNow());
    armPeriodic();
}

void TimelineDriverNode::stop() {
    if (displayTarget_) {
        ui::DisplayLink::shared().removeTarget(displayTarget_);
        displayTarget_ = 0;
        ui::DisplayLink::shared().animationEnded();
    }
    timer_.cancel();
    armed_ = false;
}

void TimelineDriverNode::frame() {
    // The display link also calls its targets for redraws between frames: at most one entry per
    // half frame, so an entry's own redraw does not make another.
    double frameSeconds = 1 / ui::DisplayLink::shared().framesPerSecond();
    // At 60 frames a second the floor is 8.3 ms and the slack below 4.2 ms. With a minimum
    // interval of 1/30 s, a tick 16.7 ms after the last entry is dropped and one after 30 ms
    // passes.
    double interval = std::max(running_.minimumInterval, frameSeconds / 2);
    auto now = core::defaultClock().now();
    double since = std::chrono::duration_cast<Seconds>(now - lastEntry_).count();
    // A little slack: ticks of a 60 Hz link land a hair before each 1/30 s.
    if (since + frameSeconds / 4 < interval) {
        return;
    }
    lastEntry_ = now;
    if (value().report) {
        value().report(core::defaultClock().wallNow());
    }
}

void TimelineDriverNode::armPeriodic() {
    auto& clock = core::defaultClock();
    // Follows the last entry handled, not the clock, so late entries are reported one after
    // another without delay, each with its own date: 3 s late at an interval of 1 s gives three in
    // a row.
    long long next = lastIndex_ + 1;
    auto date = entryDate(running_, next);
    double delay = std::max(0.0, secondsBetween(clock.wallNow(), date));
    armed_ = true;
    timer_ = clock.callAfter(std::chrono::duration_cast<core::Clock::Duration>(Seconds(delay)),
                             [this, alive = std::weak_ptr<bool>(alive_), next, date] {
                                 // The token is tested inside the posted work, as the node may go
                                 // between the timer firing and the work running.
                                 core::MainExecutor::shared().post([this, alive, next, date] {
                                     if (alive.expired() || !armed_) {
                                         return;
                                     }
                                     lastIndex_ = next;
                                     if (value().report) {
                                         value().report(date);
                                     }
                                     armPeriodic();
                                 });
                             });
}

} // namespace platform::declarative
