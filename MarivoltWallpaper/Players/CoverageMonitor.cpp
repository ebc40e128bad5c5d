/*
 * Measures which displays other windows cover and how far, and publishes both results to
 * subscribers. The first subscribe() follows the server's announcements, if it makes them, and
 * measures once. After that an announcement reaches refresh() through a debounce, while a server
 * without announcements is measured by a repeating timer whose period follows the latest
 * fractions. refresh() does the measuring, sends only what differs and decides whether the timer
 * needs a new period. The last unsubscribe() undoes all this, so a subscribe() needs its matching
 * unsubscribe() on the same monitor.
 */
#include "MarivoltWallpaper/Players/CoverageMonitor.hpp"

#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Subjects.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/ui/Screen.hpp"

#include <unistd.h>

#include <chrono>
#include <mutex>

namespace marivolt::wallpaper {

namespace core = platform::core;
namespace system = platform::system;

namespace {

std::mutex installedMutex; // guards installed()
// Never destroyed: the monitor's timers and its server outlive the process's statics.
std::shared_ptr<CoverageMonitor>& installed() {
    static auto* monitor = new std::shared_ptr<CoverageMonitor>();
    return *monitor;
}

// The bundles whose windows never count towards the fractions: the main application and the
// maker's other application.
const char* const kIgnoredBundles[] = {"com.pelwarn.Marivolt", "com.pelwarn.Kovanta"};

constexpr auto kDebounce = std::chrono::milliseconds(300);
constexpr double kFastInterval = 1.0;
constexpr double kSlowInterval = 5.0;
constexpr double kFastThreshold = 0.9;

} // namespace

// The lock spans both the check and the creation, so two threads asking at once get the same
// monitor.
std::shared_ptr<CoverageMonitor> CoverageMonitor::shared() {
    std::lock_guard lock(installedMutex);
    if (!installed()) {
        installed() = WindowCoverageMonitor::make(system::WindowServer::shared());
    }
    return installed();
}

// Only later shared() calls see the replacement; whoever holds the former monitor keeps it and
// must end its subscription there.
void CoverageMonitor::setShared(std::shared_ptr<CoverageMonitor> monitor) {
    std::lock_guard lock(installedMutex);
    installed() = std::move(monitor); // null: the window-server monitor again on the next use
}

WindowCoverageMonitor::WindowCoverageMonitor(Measure measure, MeasureFractions measureFractions,
                                             Changes changes, core::Clock& clock)
    : measure_(std::move(measure)), measureFractions_(std::move(measureFractions)),
      changes_(std::move(changes)), clock_(clock) {}

// The private constructor is out of reach for make_shared, and shared ownership is required
// because the callbacks get their reference from weak_from_this(). The clock is kept by reference
// and must outlive the monitor.
std::shared_ptr<WindowCoverageMonitor> WindowCoverageMonitor::make(Measure measure,
                                                                   MeasureFractions measureFractions,
                                                                   Changes changes, core::Clock* clock) {
    return std::shared_ptr<WindowCoverageMonitor>(
        new WindowCoverageMonitor(std::move(measure), std::move(measureFractions), std::move(changes),
                                  clock ? *clock : core::defaultClock()));
}

// Bounds must match exactly. If the server calls a display 70 and the toolkit screen with the same
// bounds is 1, the result lists 1. Displays with equal bounds all take the first matching screen's
// number.
std::vector<DisplayCoverage::Display>
WindowCoverageMonitor::displayNumbers(const std::vector<DisplayCoverage::Display>& displays,
                                      const std::vector<ToolkitScreen>& screens) {
    if (screens.empty()) {
        return displays;
    }
    std::vector<DisplayCoverage::Display> out;
    for (const auto& display : displays) {
        for (const auto& [number, frame] : screens) {
            if (frame == display.bounds) {
                out.push_back({number, display.bounds});
                break;
            }
        }
    }
    return out;
}

std::shared_ptr<WindowCoverageMonitor>
WindowCoverageMonitor::make(std::shared_ptr<system::WindowServer> server, core::Clock* clock) {
    // The toolkit's screens are read on the main thread, where every measurement runs.
    auto snapshot = [server] {
        DisplayCoverage::Snapshot s = DisplayCoverage::snapshot(*server);
        std::vector<ToolkitScreen> screens;
        for (const auto& screen : platform::ui::Screen::screens()) {
            screens.emplace_back(screen->displayID(), screen->frame());
        }
        s.displays = displayNumbers(s.displays, screens);
        return s;
    };
    const std::int32_t self = std::int32_t(getpid());
    Measure measure = [snapshot, self] {
        DisplayCoverage::Snapshot s = snapshot();
        return DisplayCoverage::coveredDisplays(s.windows, s.displays, self, false);
    };
    // Process ids are collected anew for each measurement, because an application gets another id
    // when it is relaunched. One without a bundle identifier is not ignored.
    MeasureFractions fractions = [snapshot, self] {
        std::set<std::int32_t> ignored;
        for (const auto& application : system::Workspace::shared().runningApplications()) {
            const auto& bundle = application->bundleIdentifier();
            for (const char* identifier : kIgnoredBundles) {
                if (bundle && *bundle == identifier) {
                    ignored.insert(std::int32_t(application->processIdentifier()));
                }
            }
        }
        DisplayCoverage::Snapshot s = snapshot();
        return DisplayCoverage::coverageFractions(s.windows, s.displays, self, ignored);
    };
    Changes changes = [server] { return server->changes(); };
    if (dynamic_cast<system::UnavailableWindowServer*>(server.get())) {
        // No display at all (a headless session): no window can ever cover one, so nothing is
        // measured on a timer. A subject that never sends stands for the announcements.
        auto never = std::make_shared<platform::reactive::PassthroughSubject<system::WindowServerChange>>();
        // Returning a publisher, even a silent one, keeps refresh() from starting its timer;
        // nullopt here would bring the polling back.
        changes = [never]() -> std::optional<platform::reactive::AnyPublisher<system::WindowServerChange>> {
            return never->eraseToAnyPublisher();
        };
    }
    return make(std::move(measure), std::move(fractions), std::move(changes), clock);
}

void WindowCoverageMonitor::subscribe() {
    if (++subscribers_ != 1) {
        return;
    }
    // The monitor owns the observation, so a strong reference in its callback would keep the
    // monitor alive in a cycle.
    std::weak_ptr<WindowCoverageMonitor> weak = weak_from_this();
    auto announced = changes_ ? changes_() : std::nullopt;
    if (announced) {
        // Activations, workspace switches and every change of the stack or of a window's
        // geometry are announced: each schedules the debounced measurement, and no timer runs.
        observation_ = announced->sink([weak](system::WindowServerChange) {
            if (auto self = weak.lock()) {
                self->scheduleRefresh();
            }
        });
    }
    // This has to follow the sink above: refresh() looks at observation_ to decide whether a timer
    // is needed.
    refresh(); // starts the timer when nothing is announced
}

void WindowCoverageMonitor::unsubscribe() {
    // A surplus call is ignored; a negative count would make the next subscribe() miss the step to
    // 1 that starts the watching.
    if (subscribers_ < 1) {
        return;
    }
    if (--subscribers_ > 0) {
        return;
    }
    timer_.cancel();
    timer_ = {};
    // Without this reset a leftover 5 would equal the desired interval on the next subscribe(),
    // and refresh() would start no timer.
    scheduledInterval_ = 0;
    pending_.cancel();
    pending_ = {};
    observation_.cancel();
    if (!covered_.value().empty()) {
        covered_.send(std::set<std::uint32_t>{});
    }
    if (!fractions_.value().empty()) {
        fractions_.send(Fractions{});
    }
}

WindowCoverageMonitor::~WindowCoverageMonitor() {
    timer_.cancel();
    pending_.cancel();
    observation_.cancel();
}

void WindowCoverageMonitor::refresh() {
    std::set<std::uint32_t> covered = measure_();
    if (covered != covered_.value()) {
        covered_.send(covered);
    }
    Fractions fractions = measureFractions_();
    if (fractions != fractions_.value()) {
        fractions_.send(fractions);
    }
    // Only the timer of a server that announces nothing follows the coverage.
    if (subscribers_ >= 1 && !observation_.isActive() && desiredInterval() != scheduledInterval_) {
        // Reached only when the period changes, so an unchanged one leaves the running timer's
        // rhythm alone. The subscriber check matters because a listener may unsubscribe from
        // within a send above.
        rescheduleTimer();
    }
}

// Fractions of 0.4 and 0.93 give 1 s, since one display at the threshold or above is enough; an
// empty map gives 5 s. It reads the published value, so refresh() must send the new fractions
// first.
double WindowCoverageMonitor::desiredInterval() const {
    for (const auto& [display, fraction] : fractions_.value()) {
        if (fraction >= kFastThreshold) {
            return kFastInterval;
        }
    }
    return kSlowInterval;
}

void WindowCoverageMonitor::rescheduleTimer() {
    timer_.cancel();
    const double period = desiredInterval();
    std::weak_ptr<WindowCoverageMonitor> weak = weak_from_this();
    // Timers here fire when due; there is no tolerance to give for coalescing.
    timer_ = core::postRepeating(
        core::MainExecutor::shared(),
        std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(period)),
        [weak] {
            if (auto self = weak.lock()) {
                self->refresh();
            }
        },
        clock_);
    scheduledInterval_ = period;
}

// Each call replaces the pending measurement: changes at 0, 100 and 250 ms lead to one measurement
// at 550 ms.
void WindowCoverageMonitor::scheduleRefresh() {
    pending_.cancel();
    std::weak_ptr<WindowCoverageMonitor> weak = weak_from_this();
    pending_ = core::postAfter(
        core::MainExecutor::shared(), kDebounce,
        [weak] {
            if (auto self = weak.lock()) {
                // Cleared before measuring, so that listeners called by refresh() no longer see a
                // measurement as pending.
                self->pending_ = {};
                self->refresh();
            }
        },
        clock_);
}

} // namespace marivolt::wallpaper
