#pragma once

// The Discover page's built-in performance probe. Switched on by the performance-mode tokens
// "diagnoseDiscover" or "stressDiscoverShelves", it measures how late the main executor runs (a
// 100 ms heartbeat on the injectable clock), counts the page's view rebuilds and the shelves'
// scroll, visibility, control-frame and navigation reports, and two seconds after the first figure
// of a round logs one summary line with every figure, after which they start again from zero.
// A heartbeat 250 ms late or more is logged at once as well ("stall: mainLagMS=..."), so the
// log's time of day tells when each stall ended.
// Switched off (the normal case) every recording call returns after one test of a bool and nothing
// runs in the background.
//
// One instance per process (`shared()`, made on first use with the process's performance mode);
// `make` builds one over a configuration of its own (tests). The tokens are read once, when the
// instance is made. Every line goes to standard output and to the log at level info, each
// beginning "[DiscoverPerfDiagnostics] ".
//
// Threads: the counters are guarded by one mutex of this object (`lock_`); the heartbeat and the
// summary are main-executor tasks that hold the object weakly. Recording may come from any thread.

#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace marivolt {

class DiscoverPerfDiagnostics : public std::enable_shared_from_this<DiscoverPerfDiagnostics> {
public:
    static constexpr const char* kPrefix = "[DiscoverPerfDiagnostics] ";
    static constexpr platform::core::Clock::Duration kHeartbeat = std::chrono::milliseconds(100);
    static constexpr platform::core::Clock::Duration kSummaryDelay = std::chrono::seconds(2);

    enum class BodyKind { discover, section, shelfCell };
    // The counters their callers increment through record(_:).
    enum class Counter {
        heroProgressChanges,
        heroEngagementChanges,
        shelfScrollPositionChanges,
        shelfScrollPositionWritesSuppressed,
        shelfControlFrameUpdates,
        stressCommands,
    };

    struct Configuration {
        // Whether a token is in the performance mode (case ignored).
        std::function<bool(std::string_view)> isMode;
        // The mode as configured, logged after "started mode=".
        std::string mode;
        // The heartbeat's and the summary's clock; null: the default clock.
        platform::core::Clock* clock = nullptr;
    };

    // The figures of the current round.
    struct Figures {
        double maxMainLagMS = 0;
        std::int64_t stallsOver250MS = 0;
        std::int64_t stallsOver1000MS = 0;
        std::int64_t discoverBodyPasses = 0;
        std::int64_t sectionBodyPasses = 0;
        std::int64_t shelfCellBodyPasses = 0;
        std::int64_t heroProgressChanges = 0;
        std::int64_t heroEngagementChanges = 0;
        std::int64_t shelfScrollPositionChanges = 0;
        std::int64_t shelfVisibleCountChanges = 0;
        std::int64_t shelfControlFrameUpdates = 0;
        std::int64_t stressCommands = 0;
        std::int64_t shelfNavigationCommands = 0;
        std::int64_t shelfNavigationMoves = 0;
        std::int64_t shelfScrollPositionWritesSuppressed = 0;
        bool operator==(const Figures&) const = default;
    };

    // The process's instance over MarivoltPerformanceIsolation's mode and the default clock.
    static DiscoverPerfDiagnostics& shared();
    static std::shared_ptr<DiscoverPerfDiagnostics> make(Configuration configuration);

    bool enabled() const { return enabled_; }
    bool isStressEnabled() const { return isStressEnabled_; }

    // Starts the heartbeat once (the Discover screen calls it each time it is shown).
    void startMonitorIfNeeded();
    void recordBodyPass(BodyKind kind);
    void recordShelfVisibleCountChange();
    void recordShelfNavigation(bool moved);
    void record(Counter counter);

    // Prints and logs "[DiscoverPerfDiagnostics] " and the message.
    void log(const std::string& message) const;
    // Builds the summary line, resets the round and logs the line (nothing when disabled).
    void logSummary();
    // The summary text of figures, with the three layout tokens as the mode says now.
    std::string summaryText(const Figures& figures) const;

    Figures figures() const;
    bool monitorStarted() const;
    bool summaryScheduled() const;

    // Cancels the heartbeat and a pending summary: neither waits on the clock past the probe.
    ~DiscoverPerfDiagnostics();
    DiscoverPerfDiagnostics(const DiscoverPerfDiagnostics&) = delete;
    DiscoverPerfDiagnostics& operator=(const DiscoverPerfDiagnostics&) = delete;

private:
    explicit DiscoverPerfDiagnostics(Configuration configuration);
    // With lock_ held.
    // Records one heartbeat (a summary follows) and gives how late it was, in milliseconds.
    double recordHeartbeat(platform::core::Clock::TimePoint now);
    // Records the heartbeat task's first turn, which was due at once, and gives how late it was.
    double recordFirstTurn(platform::core::Clock::TimePoint now);
    // Records a turn that came `now`, due `expected` after the last one, and gives its lag.
    double recordTurn(platform::core::Clock::TimePoint now, platform::core::Clock::Duration expected);
    // Logs a stall line for a lag of 250 ms or more (without lock_ held).
    void noteLag(double lag) const;
    void scheduleSummary();

    Configuration configuration_;
    platform::core::Clock& clock_;
    const bool enabled_;
    const bool isStressEnabled_;

    mutable std::mutex lock_; // guards every field below
    bool monitorStarted_ = false;
    bool summaryScheduled_ = false;
    platform::core::Clock::TimePoint lastMainTick_;
    Figures figures_;
    platform::core::TaskHandle<void> heartbeatTask_;
    platform::core::TaskHandle<void> summaryTask_;
};

} // namespace marivolt
