#pragma once

#include "Platform/core/Clock.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace platform::ui {

/// Redraws what is on screen: layers and views ask for a redraw when they change, and while any
/// layer animates the link redraws at its frame rate, timed by the default clock (so a manual clock
/// steps it in tests). Redraws are coalesced and run on the main executor. The frame rate is the
/// highest refresh rate of the connected screens (60 without screens or when they do not say),
/// unless one is set. Main thread only.
class DisplayLink {
public:
    static DisplayLink& shared();

    /// Registers a redraw handler (a window); the returned id removes it.
    std::uint64_t addTarget(std::function<void()> redraw);
    void removeTarget(std::uint64_t id);

    /// Something visible changed: every target redraws once, soon.
    void setNeedsDisplay();
    /// Something in one target changed: that target redraws once, soon.
    void setNeedsDisplay(std::uint64_t target);

    /// Animations running; the link ticks while the count is above zero.
    void animationBegan();
    void animationEnded();
    int runningAnimations() const { return running_; }

    double framesPerSecond() const;
    /// Fixes the frame rate; 0 goes back to following the screens.
    void setFramesPerSecond(double fps) { fps_ = fps > 0 ? fps : 0; }

private:
    DisplayLink() = default;
    void scheduleTick();

    std::map<std::uint64_t, std::function<void()>> targets_;
    std::uint64_t nextId_ = 0;
    void postRedraw();
    bool redrawPosted_ = false;
    bool allDirty_ = false;
    std::set<std::uint64_t> dirty_;
    int running_ = 0;
    double fps_ = 0; // set by setFramesPerSecond; 0 follows the screens
    core::WorkHandle tick_;
    std::uint64_t generation_ = 0; // of the tick in force; older ticks stop
};

} // namespace platform::ui
