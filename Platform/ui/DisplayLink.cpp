/*
 * Gathers redraw requests into one posted pass on the main executor and keeps requests coming
 * while animations run. Both setNeedsDisplay forms mark what is dirty and call postRedraw, whose
 * pass calls the targets' handlers. animationBegan starts a chain of ticks, each asking for a
 * redraw and scheduling the next while running_ is above zero.
 */
#include "Platform/ui/DisplayLink.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace platform::ui {

DisplayLink& DisplayLink::shared() {
    // Never deleted, so the posted calls that capture this stay valid.
    static auto* link = new DisplayLink();
    return *link;
}

std::uint64_t DisplayLink::addTarget(std::function<void()> redraw) {
    // Ids start at 1 and are not reused after removal.
    auto id = ++nextId_;
    targets_[id] = std::move(redraw);
    return id;
}

void DisplayLink::removeTarget(std::uint64_t id) {
    targets_.erase(id);
    dirty_.erase(id);
}

void DisplayLink::setNeedsDisplay() {
    if (targets_.empty()) {
        return;
    }
    allDirty_ = true;
    postRedraw();
}

void DisplayLink::setNeedsDisplay(std::uint64_t target) {
    if (!targets_.count(target)) {
        return;
    }
    dirty_.insert(target);
    postRedraw();
}

void DisplayLink::postRedraw() {
    if (redrawPosted_) {
        return;
    }
    redrawPosted_ = true;
    core::MainExecutor::shared().post([this] {
        // Cleared before the handlers run, as are the dirty marks, so a request made during a
        // redraw posts another pass instead of being lost.
        redrawPosted_ = false;
        // A redraw may close another window: look each target up again before calling it.
        std::vector<std::uint64_t> ids;
        if (std::exchange(allDirty_, false)) {
            for (auto& [id, redraw] : targets_) {
                ids.push_back(id);
            }
        } else {
            ids.assign(dirty_.begin(), dirty_.end());
        }
        dirty_.clear();
        for (auto id : ids) {
            auto it = targets_.find(id);
            if (it != targets_.end()) {
                // Called through a copy, because a handler may remove its own target and so
                // destroy the stored function while it runs.
                auto redraw = it->second;
                redraw();
            }
        }
    });
}

void DisplayLink::animationBegan() {
    ++running_;
    // Start the tick afresh on the clock in force now: a tick pending on another clock (a test's
    // manual clock that is gone) would never come.
    tick_.cancel();
    // cancel() cannot call back a tick that has already posted to the executor; the new generation
    // makes that one return without effect.
    ++generation_;
    scheduleTick();
}

void DisplayLink::animationEnded() {
    if (running_ > 0) {
        --running_;
    }
    // Draws the final state. A pending tick is left to fire once more, and it schedules no other
    // if nothing runs.
    setNeedsDisplay();
}

double DisplayLink::framesPerSecond() const {
    if (fps_ > 0) {
        return fps_;
    }
    double fastest = 0;
    if (qGuiApp) {
        for (auto* screen : QGuiApplication::screens()) {
            fastest = std::max(fastest, screen->refreshRate());
        }
    }
    // Screens at 60 and 144 Hz give 144.
    return fastest >= 1 ? fastest : 60;
}

void DisplayLink::scheduleTick() {
    // At 60 frames per second this is 16,666,666 ns. The rate is read for each tick, so a change
    // takes effect from the next one scheduled.
    auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / framesPerSecond()));
    auto generation = generation_;
    tick_ = core::defaultClock().callAfter(interval, [this, generation] {
        core::MainExecutor::shared().post([this, generation] {
            if (generation != generation_) {
                return; // a newer tick has taken over
            }
            setNeedsDisplay();
            if (running_ > 0) {
                scheduleTick();
            }
        });
    });
}

} // namespace platform::ui
