/*
 * Collects timing and event figures for the Discover page and logs them in rounds. Lag is the time
 * between two turns of a main-executor task less the interval that was due; lags and event counts
 * gather in one Figures value under lock_. The first heartbeat or event of a round schedules a
 * summary, which copies the figures, clears them and lets the next round begin. Text is written
 * only after lock_ is released.
 */
#include "Marivolt/Discover/DiscoverPerfDiagnostics.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Task.hpp"

#include <cstdio>
#include <iostream>

namespace marivolt {

namespace core = platform::core;

DiscoverPerfDiagnostics& DiscoverPerfDiagnostics::shared() {
    // Initialisation of a local static is thread-safe and happens once. The static keeps its
    // owning pointer until the process exits, so the returned reference stays valid after the
    // call.
    static const std::shared_ptr<DiscoverPerfDiagnostics> instance =
        make({[](std::string_view token) { return MarivoltPerformanceIsolation::isMode(token); },
              MarivoltPerformanceIsolation::mode(), nullptr});
    return *instance;
}

std::shared_ptr<DiscoverPerfDiagnostics> DiscoverPerfDiagnostics::make(Configuration configuration) {
    // The constructor is private, so std::make_shared could not call it. The object must be owned
    // by a shared_ptr all the same, because the tasks get their weak pointer from
    // weak_from_this().
    return std::shared_ptr<DiscoverPerfDiagnostics>(new DiscoverPerfDiagnostics(std::move(configuration)));
}

namespace {
bool modeHas(const DiscoverPerfDiagnostics::Configuration& configuration, std::string_view token) {
    // A configuration without an isMode function counts as having no tokens, which leaves the
    // probe disabled.
    return configuration.isMode && configuration.isMode(token);
}
} // namespace

// Fields are initialised in the order of their declaration in the class, and clock_, enabled_ and
// isStressEnabled_ read configuration_, so it must stay declared before them. The parameter has
// been moved from by then and must not be read. The stress token alone is enough to enable the
// probe.
DiscoverPerfDiagnostics::DiscoverPerfDiagnostics(Configuration configuration)
    : configuration_(std::move(configuration)),
      clock_(configuration_.clock ? *configuration_.clock : core::defaultClock()),
      enabled_(modeHas(configuration_, "diagnoseDiscover") ||
               modeHas(configuration_, "stressDiscoverShelves")),
      isStressEnabled_(modeHas(configuration_, "stressDiscoverShelves")), lastMainTick_(clock_.now()) {}

DiscoverPerfDiagnostics::~DiscoverPerfDiagnostics() {
    std::lock_guard guard(lock_);
    heartbeatTask_.cancel();
    summaryTask_.cancel();
}

void DiscoverPerfDiagnostics::startMonitorIfNeeded() {
    if (!enabled_)
        return;
    {
        std::lock_guard guard(lock_);
        if (monitorStarted_)
            return;
        // Test and set happen under one hold of lock_, so two callers at once still start a single
        // heartbeat. The tick is reset here because the probe may have been made long before;
        // otherwise that idle time would count as lag.
        monitorStarted_ = true;
        lastMainTick_ = clock_.now();
    }
    log("started mode=" + configuration_.mode);
    // The probe owns the task's handle, so a task that owned the probe in return would form a
    // cycle and could keep it from being destroyed.
    std::weak_ptr<DiscoverPerfDiagnostics> weak = weak_from_this();
    // The tasks sleep without holding the probe, so they need the clock on its own. It is a plain
    // pointer: a configured clock must outlive the probe and its tasks.
    core::Clock* clock = &clock_;
    // Runs for as long as the probe does.
    auto heartbeat = core::spawnOnMain([weak, clock]() -> core::Task<void> {
        // The task's first turn was due at once: its wait for the main executor is a lag of its
        // own, and the first heartbeat is timed from this turn. Timed from the start instead, a
        // long paint before this turn and a late heartbeat after it read as one stall of both,
        // though the main executor turned between them.
        if (auto self = weak.lock(); self && self->enabled_) {
            double lag = 0;
            {
                std::lock_guard guard(self->lock_);
                lag = self->recordFirstTurn(clock->now());
            }
            self->noteLag(lag);
        }
        for (;;) {
            if (co_await core::taskIsCancelled())
                co_return;
            try {
                co_await core::sleepFor(kHeartbeat, *clock);
            } catch (...) {
            }
            // The strong pointer is taken only after the sleep and dropped at the end of each
            // turn, so the probe can be destroyed while the heartbeat sleeps.
            auto self = weak.lock();
            if (!self)
                co_return;
            if (self->enabled_) {
                const auto now = clock->now();
                double lag = 0;
                {
                    // The inner block releases lock_ before noteLag() writes to the log. The guard
                    // must also end before self does: if self is the last owner, dropping it runs
                    // the destructor, which takes the same mutex.
                    std::lock_guard guard(self->lock_);
                    lag = self->recordHeartbeat(now);
                }
                self->noteLag(lag);
            }
        }
    });
    // The task was spawned without lock_ held, since its first turn takes that mutex; only storing
    // the handle needs it.
    std::lock_guard guard(lock_);
    heartbeatTask_ = std::move(heartbeat);
}

double DiscoverPerfDiagnostics::recordHeartbeat(core::Clock::TimePoint now) {
    // Each heartbeat also asks for a summary, so while the monitor runs, rounds go on being logged
    // even when no page events arrive.
    const double lag = recordTurn(now, kHeartbeat);
    scheduleSummary();
    return lag;
}

double DiscoverPerfDiagnostics::recordFirstTurn(core::Clock::TimePoint now) {
    // A figure of the round the first heartbeat opens (its summary is timed from that heartbeat).
    return recordTurn(now, core::Clock::Duration::zero());
}

void DiscoverPerfDiagnostics::noteLag(double lag) const {
    // Each stall on a line of its own: the log's time says when it ended, to line it up with the
    // paint log and the rest of the start.
    if (lag >= 250) {
        char text[64];
        std::snprintf(text, sizeof text, "stall: mainLagMS=%.1f", lag);
        log(text);
    }
}

double DiscoverPerfDiagnostics::recordTurn(core::Clock::TimePoint now, core::Clock::Duration expected) {
    // In whole nanoseconds, so that 250 ms late is exactly 250.0 and 1.2 s apart exactly 1100.0.
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastMainTick_);
    // A heartbeat 350 ms after the last turn, with 100 ms due, is 250 ms late and counts as a
    // stall. One that comes early gives a negative value, which becomes 0.
    const auto late = elapsed - std::chrono::duration_cast<std::chrono::nanoseconds>(expected);
    const double lag = late.count() > 0 ? static_cast<double>(late.count()) / 1e6 : 0.0;
    if (lag > figures_.maxMainLagMS)
        figures_.maxMainLagMS = lag;
    if (lag >= 250)
        ++figures_.stallsOver250MS;
    // The two counters overlap: a lag of 1100 ms raises both, so stallsOver250MS is never below
    // stallsOver1000MS within a round.
    if (lag >= 1000)
        ++figures_.stallsOver1000MS;
    // The next turn is measured from when this one ran, not from when it was due, so one delay is
    // not charged again to the heartbeats after it.
    lastMainTick_ = now;
    return lag;
}

void DiscoverPerfDiagnostics::scheduleSummary() {
    // The caller holds lock_. Later figures of the round return here, so they neither add a
    // summary nor push back the pending one.
    if (summaryScheduled_)
        return;
    summaryScheduled_ = true;
    std::weak_ptr<DiscoverPerfDiagnostics> weak = weak_from_this();
    core::Clock* clock = &clock_;
    summaryTask_ = core::spawnOnMain([weak, clock]() -> core::Task<void> {
        try {
            co_await core::sleepFor(kSummaryDelay, *clock);
        } catch (...) {
        }
        if (auto self = weak.lock())
            self->logSummary();
    });
}

void DiscoverPerfDiagnostics::recordBodyPass(BodyKind kind) {
    // enabled_ is const and can be read without the lock, which keeps the disabled path free of
    // locking.
    if (!enabled_)
        return;
    std::lock_guard guard(lock_);
    switch (kind) {
    case BodyKind::discover:
        ++figures_.discoverBodyPasses;
        break;
    case BodyKind::section:
        ++figures_.sectionBodyPasses;
        break;
    case BodyKind::shelfCell:
        ++figures_.shelfCellBodyPasses;
        break;
    }
    scheduleSummary();
}

void DiscoverPerfDiagnostics::recordShelfVisibleCountChange() {
    if (!enabled_)
        return;
    std::lock_guard guard(lock_);
    ++figures_.shelfVisibleCountChanges;
    scheduleSummary();
}

void DiscoverPerfDiagnostics::recordShelfNavigation(bool moved) {
    if (!enabled_)
        return;
    std::lock_guard guard(lock_);
    ++figures_.shelfNavigationCommands;
    // Every command counts, moves only when the shelf moved: ten calls of which seven moved give
    // shelfNavigationCommands=10 and shelfNavigationMoves=7.
    if (moved)
        ++figures_.shelfNavigationMoves;
    scheduleSummary();
}

void DiscoverPerfDiagnostics::record(Counter counter) {
    if (!enabled_)
        return;
    std::lock_guard guard(lock_);
    switch (counter) {
    case Counter::heroProgressChanges:
        ++figures_.heroProgressChanges;
        break;
    case Counter::heroEngagementChanges:
        ++figures_.heroEngagementChanges;
        break;
    case Counter::shelfScrollPositionChanges:
        ++figures_.shelfScrollPositionChanges;
        break;
    case Counter::shelfScrollPositionWritesSuppressed:
        ++figures_.shelfScrollPositionWritesSuppressed;
        break;
    case Counter::shelfControlFrameUpdates:
        ++figures_.shelfControlFrameUpdates;
        break;
    case Counter::stressCommands:
        ++figures_.stressCommands;
        break;
    }
    scheduleSummary();
}

void DiscoverPerfDiagnostics::log(const std::string& message) const {
    const std::string line = kPrefix + message;
    // std::endl flushes each line, so lines already written are not left in the buffer if the
    // process stalls or ends abruptly.
    std::cout << line << std::endl;
    pelwarn::AppLogger::info(line);
}

std::string DiscoverPerfDiagnostics::summaryText(const Figures& f) const {
    char lag[64];
    std::snprintf(lag, sizeof lag, "%.1f", f.maxMainLagMS);
    auto n = [](std::int64_t value) { return std::to_string(value); };
    // The chain starts with a std::string so that + joins text; two string literals cannot be
    // added. The parentheses around each choice are needed because ?: binds more loosely than +.
    return std::string("summary: shelfLayout=") +
           (modeHas(configuration_, "nonLazyDiscoverShelves") ? "nonLazy" : "lazy") + " shelfControls=" +
           (modeHas(configuration_, "noDiscoverShelfControlsPreference") ? "disabled" : "state") +
           " shelfScrollPosition=" +
           (modeHas(configuration_, "noDiscoverShelfScrollPosition") ? "disabled" : "reader") +
           " mainMaxLagMS=" + lag + " stallsOver250MS=" + n(f.stallsOver250MS) +
           " stallsOver1000MS=" + n(f.stallsOver1000MS) + " discoverBodyPasses=" + n(f.discoverBodyPasses) +
           " sectionBodyPasses=" + n(f.sectionBodyPasses) +
           " shelfCellBodyPasses=" + n(f.shelfCellBodyPasses) +
           " heroProgressChanges=" + n(f.heroProgressChanges) +
           " heroEngagementChanges=" + n(f.heroEngagementChanges) +
           " shelfScrollPositionChanges=" + n(f.shelfScrollPositionChanges) +
           " shelfScrollPositionWritesSuppressed=" + n(f.shelfScrollPositionWritesSuppressed) +
           " shelfVisibleCountChanges=" + n(f.shelfVisibleCountChanges) +
           " shelfControlFrameUpdates=" + n(f.shelfControlFrameUpdates) +
           " stressCommands=" + n(f.stressCommands) +
           " shelfNavigationCommands=" + n(f.shelfNavigationCommands) +
           " shelfNavigationMoves=" + n(f.shelfNavigationMoves);
}

void DiscoverPerfDiagnostics::logSummary() {
    if (!enabled_)
        return;
    std::string text;
    {
        // Copying and clearing under one hold of lock_ puts an event from another thread in
        // exactly one round. The flag is cleared in the same step, so the next figure schedules a
        // new summary. lastMainTick_ is left alone: a lag that spans the change of round is still
        // measured in full and falls into the new one.
        std::lock_guard guard(lock_);
        text = summaryText(figures_);
        figures_ = Figures{};
        summaryScheduled_ = false;
    }
    log(text);
}

DiscoverPerfDiagnostics::Figures DiscoverPerfDiagnostics::figures() const {
    // The whole struct is copied under the lock, so the figures returned belong to one moment.
    std::lock_guard guard(lock_);
    return figures_;
}
bool DiscoverPerfDiagnostics::monitorStarted() const {
    std::lock_guard guard(lock_);
    return monitorStarted_;
}
bool DiscoverPerfDiagnostics::summaryScheduled() const {
    std::lock_guard guard(lock_);
    return summaryScheduled_;
}

} // namespace marivolt
