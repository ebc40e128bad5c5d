#pragma once

// Timeline views: content rebuilt at the dates of a schedule, each build given its date.

#include "Platform/declarative/Nodes.hpp"

namespace platform::declarative {

/// When a timeline view builds its content again.
struct TimelineSchedule {
    enum class Kind : std::uint8_t { animation, periodic };
    Kind kind = Kind::animation;
    /// Animation schedule: the shortest time between two entries (0: every display frame), and
    /// whether it is paused (no entries, nothing ticks).
    double minimumInterval = 0;
    bool paused = false;
    /// Periodic schedule: entries at `start` + k × `interval`.
    core::Clock::WallTime start;
    double interval = 1;

    /// An entry at every display-link frame, at most one per `minimumInterval` seconds.
    static TimelineSchedule animation(double minimumInterval = 0, bool paused = false) {
        TimelineSchedule s;
        s.kind = Kind::animation;
        s.minimumInterval = std::max(0.0, minimumInterval);
        s.paused = paused;
        return s;
    }
    /// An entry at `start` and every `interval` seconds after it.
    static TimelineSchedule periodic(core::Clock::WallTime start, double interval) {
        TimelineSchedule s;
        s.kind = Kind::periodic;
        s.start = start;
        s.interval = interval > 0 ? interval : 1;
        return s;
    }
    bool operator==(const TimelineSchedule&) const = default;
};

/// What a timeline view's content is built for.
struct TimelineContext {
    /// The entry's date (the wall time of the frame, or the periodic entry's own date).
    core::Clock::WallTime date;
    /// Seconds since 1 January 2001 00:00:00 UTC, the reference date the system's dates count from.
    double timeIntervalSinceReferenceDate() const;
};

/// Content rebuilt at each entry of `schedule`; it ticks only while shown in a window.
struct TimelineView : View<TimelineView> {
    TimelineSchedule schedule;
    std::function<AnyView(const TimelineContext&)> content;
    State<std::optional<core::Clock::WallTime>> entry{std::nullopt, "timeline"};

    TimelineView(TimelineSchedule s, std::function<AnyView(const TimelineContext&)> c)
        : schedule(s), content(std::move(c)) {}
    AnyView body() const;
};

class TimelineDriverNode;
/// Drives a timeline view's entries: holds the display link (animation schedule) or a timer
/// (periodic schedule) while it is in a window and reports each entry's date.
struct TimelineDriver : View<TimelineDriver> {
    TimelineSchedule schedule;
    std::function<void(core::Clock::WallTime)> report;
    std::optional<core::Clock::WallTime> shown;
    AnyView content;
    using NodeType = TimelineDriverNode;
};

class TimelineDriverNode final : public SingleChildNode<TimelineDriver> {
public:
    explicit TimelineDriverNode(ViewGraph& graph);
    ~TimelineDriverNode() override;
    void windowChanged(bool inWindow) override;
    /// Whether it ticks now (tests).
    bool isRunning() const { return displayTarget_ != 0 || armed_; }

protected:
    void updated(bool first) override;

private:
    void start();
    void stop();
    void frame();
    void armPeriodic();

    TimelineSchedule running_;
    bool active_ = false;
    std::uint64_t displayTarget_ = 0;
    core::WorkHandle timer_;
    bool armed_ = false;
    long long lastIndex_ = -1; // of the last periodic entry reported
    core::Clock::TimePoint lastEntry_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform::declarative
