#pragma once

#include "MarivoltKit/Display/DisplayCoverage.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/system/WindowServer.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace marivolt::wallpaper {

// Which displays hosted by the system wallpaper extension are hidden by other windows, as
// display numbers, and how much of each display's desktop other windows cover. Counted
// subscribers: the monitor only needs to watch while somebody listens. The shared monitor is the
// window-server monitor below; tests put a settable one in its place.
class CoverageMonitor {
public:
    virtual ~CoverageMonitor() = default;
    virtual void subscribe() = 0;
    virtual void unsubscribe() = 0;
    // The current set at once on subscribing, then every change.
    virtual platform::reactive::AnyPublisher<std::set<std::uint32_t>> coveredDisplays() = 0;
    // Display number to the covered fraction (0...1) of its desktop: the current map at once on
    // subscribing, then every change. A display the monitor has not measured is not in the map.
    using Fractions = std::map<std::uint32_t, double>;
    virtual platform::reactive::AnyPublisher<Fractions> coveredFractions() = 0;

    // The agent's monitor, made on first use: a `WindowCoverageMonitor` over the shared window
    // server. `setShared` puts another in place (null restores the window-server one).
    static std::shared_ptr<CoverageMonitor> shared();
    static void setShared(std::shared_ptr<CoverageMonitor> monitor);
};

// Measures while subscribed. Where the window server announces its changes, every announced
// change (the stack, a window's geometry, the active window, the current desktop, the displays)
// schedules one measurement 0.3 s later, a burst giving one measurement after its last change, and
// no timer runs. Where it announces nothing, a repeating timer measures every 5 s, every second
// while some display is at least 90% covered. Both published values change only when a
// measurement differs; the last unsubscribe empties them. Main thread only.
class WindowCoverageMonitor final : public CoverageMonitor,
                                    public std::enable_shared_from_this<WindowCoverageMonitor> {
public:
    using Measure = std::function<std::set<std::uint32_t>()>;
    using MeasureFractions = std::function<Fractions()>;
    // The announcements to follow while subscribed; none when the window server makes none.
    using Changes = std::function<
        std::optional<platform::reactive::AnyPublisher<platform::system::WindowServerChange>>()>;

    static std::shared_ptr<WindowCoverageMonitor> make(Measure measure, MeasureFractions measureFractions,
                                                       Changes changes = {},
                                                       platform::core::Clock* clock = nullptr);
    // Stops the timer and the pending measurement: nothing of a destroyed monitor stays scheduled.
    ~WindowCoverageMonitor() override;

    // The live monitor over `server`: covered displays and fractions of the windows of other
    // processes than this one (the fractions also leave out the windows of the running
    // applications in the bundles "com.pelwarn.Marivolt" and "com.pelwarn.Kovanta", asked at
    // every measurement), published under the toolkit's display numbers (`displayNumbers`).
    static std::shared_ptr<WindowCoverageMonitor> make(std::shared_ptr<platform::system::WindowServer> server,
                                                       platform::core::Clock* clock = nullptr);

    // The window server's displays under the toolkit's numbers: a display takes the number of the
    // toolkit screen with the same bounds. While the toolkit knows screens, a display none of them
    // matches is left out; while it knows none, the server's numbers stand.
    using ToolkitScreen = std::pair<std::uint32_t, platform::graphics::Rect>;
    static std::vector<DisplayCoverage::Display>
    displayNumbers(const std::vector<DisplayCoverage::Display>& displays,
                   const std::vector<ToolkitScreen>& screens);

    void subscribe() override;
    void unsubscribe() override;
    platform::reactive::AnyPublisher<std::set<std::uint32_t>> coveredDisplays() override {
        return covered_.eraseToAnyPublisher();
    }
    platform::reactive::AnyPublisher<Fractions> coveredFractions() override {
        return fractions_.eraseToAnyPublisher();
    }

    std::int64_t subscriberCount() const { return subscribers_; }
    // The period of the running timer in seconds; 0 while none runs.
    double scheduledInterval() const { return scheduledInterval_; }
    bool hasPendingMeasurement() const { return pending_.isValid() && !pending_.isCancelled(); }
    bool followsChanges() const { return observation_.isActive(); }

private:
    WindowCoverageMonitor(Measure measure, MeasureFractions measureFractions, Changes changes,
                          platform::core::Clock& clock);
    void refresh();
    double desiredInterval() const;
    void rescheduleTimer();
    void scheduleRefresh();

    platform::reactive::CurrentValueSubject<std::set<std::uint32_t>> covered_{std::set<std::uint32_t>{}};
    platform::reactive::CurrentValueSubject<Fractions> fractions_{Fractions{}};
    Measure measure_;
    MeasureFractions measureFractions_;
    Changes changes_;
    platform::core::Clock& clock_;
    std::int64_t subscribers_ = 0;
    platform::core::WorkHandle timer_;
    platform::core::WorkHandle pending_;
    platform::reactive::AnyCancellable observation_;
    double scheduledInterval_ = 0;
};

// A monitor whose covered set and fractions are set by hand (the null monitor when nobody sets
// them: nothing covered, no fractions).
class SettableCoverageMonitor final : public CoverageMonitor {
public:
    void subscribe() override { ++subscribers_; }
    void unsubscribe() override {
        if (subscribers_ > 0) {
            --subscribers_;
        }
    }
    platform::reactive::AnyPublisher<std::set<std::uint32_t>> coveredDisplays() override {
        return covered_.eraseToAnyPublisher();
    }
    platform::reactive::AnyPublisher<Fractions> coveredFractions() override {
        return fractions_.eraseToAnyPublisher();
    }
    void setCovered(std::set<std::uint32_t> displays) { covered_.send(std::move(displays)); }
    void setCoveredFractions(Fractions fractions) { fractions_.send(std::move(fractions)); }
    int subscriberCount() const { return subscribers_; }

private:
    platform::reactive::CurrentValueSubject<std::set<std::uint32_t>> covered_{std::set<std::uint32_t>{}};
    platform::reactive::CurrentValueSubject<Fractions> fractions_{Fractions{}};
    int subscribers_ = 0;
};

} // namespace marivolt::wallpaper
