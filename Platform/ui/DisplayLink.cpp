#include "Platform/ui/DisplayLink.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <chrono>
#include <vector>

namespace platform::ui {

DisplayLink& DisplayLink::shared() {
    static auto* link = new DisplayLink();
    return *link;
}

std::uint64_t DisplayLink::addTarget(std::function<void()> redraw) {
    auto id = ++nextId_;
    targets_[id] = std::move(redraw);
    return id;
}

void DisplayLink::removeTarget(std::uint64_t id) {
    targets_.erase(id);
}

void DisplayLink::setNeedsDisplay() {
    if (redrawPosted_ || targets_.empty()) {
        return;
    }
    redrawPosted_ = true;
    core::MainExecutor::shared().post([this] {
        redrawPosted_ = false;
        std::vector<std::function<void()>> snapshot;
        for (auto& [id, redraw] : targets_) {
            snapshot.push_back(redraw);
        }
        for (auto& redraw : snapshot) {
            redraw();
        }
    });
}

void DisplayLink::animationBegan() {
    ++running_;
    // A tick left on a clock that is no longer the default one (a test's manual clock) never comes.
    if (!ticking_ || tickClock_ != &core::defaultClock()) {
        tick_.cancel();
        ticking_ = true;
        scheduleTick();
    }
}

void DisplayLink::animationEnded() {
    if (running_ > 0) {
        --running_;
    }
    setNeedsDisplay();
}

void DisplayLink::scheduleTick() {
    auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / fps_));
    tickClock_ = &core::defaultClock();
    tick_ = tickClock_->callAfter(interval, [this] {
        core::MainExecutor::shared().post([this] {
            setNeedsDisplay();
            if (running_ > 0) {
                scheduleTick();
            } else {
                ticking_ = false;
            }
        });
    });
}

} // namespace platform::ui
