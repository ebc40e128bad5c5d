#pragma once

#include "Platform/core/Clock.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

/// A display link of one screen: calls its target at a steady frame rate on the main executor.
/// X11 gives no per-screen vertical sync without GL, so the link is a repeating timer of the main
/// executor at the preferred rate, never faster than the screen's refresh rate, on the clock it
/// was added with (a manual clock steps it in tests). Nothing runs before it is added to the run
/// loop; once invalidated it wakes nothing again. Main thread only.
class ScreenDisplayLink {
public:
    struct FrameRateRange {
        double minimum = 0;
        double maximum = 0;
        double preferred = 0;
        bool operator==(const FrameRateRange&) const = default;
    };

    /// Made by `Screen::displayLink(target)`; `refreshRate` is the screen's.
    ScreenDisplayLink(std::uint32_t displayID, std::string screenName, double refreshRate,
                      std::function<void()> target);
    ~ScreenDisplayLink();
    ScreenDisplayLink(const ScreenDisplayLink&) = delete;
    ScreenDisplayLink& operator=(const ScreenDisplayLink&) = delete;

    /// A preferred rate of 0 (the default) runs at the screen's refresh rate. Takes effect at once
    /// when the link already runs.
    void setPreferredFrameRateRange(FrameRateRange range);
    FrameRateRange preferredFrameRateRange() const { return range_; }

    /// Starts the ticks: the first one interval from now.
    void addToMainRunLoop(core::Clock& clock = core::defaultClock());
    /// Stops the ticks for good; a tick already due does not reach the target.
    void invalidate();

    bool isValid() const { return valid_; }
    bool isRunning() const { return running_; }
    /// The rate the link ticks at: the preferred rate bounded by the range and the screen.
    double framesPerSecond() const;
    std::uint32_t displayID() const { return displayID_; }
    const std::string& screenName() const { return screenName_; }
    double screenRefreshRate() const { return refreshRate_; }

private:
    void schedule();

    std::uint32_t displayID_;
    std::string screenName_;
    double refreshRate_;
    // Shared with the timer's work, which holds it weakly: `alive` is false once invalidated, so
    // a tick already posted stays silent, and the target outlives a link dropped while it runs.
    struct Target {
        bool alive = true;
        std::function<void()> call;
    };
    std::shared_ptr<Target> target_;
    FrameRateRange range_;
    core::Clock* clock_ = nullptr;
    core::WorkHandle timer_;
    bool valid_ = true;
    bool running_ = false;
};

} // namespace platform::ui
