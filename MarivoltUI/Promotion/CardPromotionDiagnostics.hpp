#pragma once

// The process-wide recorder of the promotion overlay's traffic, for a developer who switched it on
// at launch (`MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnabled()`). It counts events
// in one window of counters, prints the window as one summary line 1.0 s after its first event,
// prints throttled detail lines (a key's repeated signature never prints again) and prints every
// violation line at once. Lines go to standard output and to the application log at info, each
// prefixed "[CardPromotionDiagnostics] ".
//
// Off, every recording returns before taking the lock. Lines are built under the lock and printed
// after it is released. No other lock is held while holding it.

#include "Platform/core/Clock.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace marivolt {

class CardPromotionDiagnostics : public std::enable_shared_from_this<CardPromotionDiagnostics> {
public:
    // One window of counts; the summary prints them all and sets them back to 0 together.
    struct Counters {
        std::int64_t suppressedTrackingCallbacks = 0;
        std::int64_t scrollExits = 0;
        std::int64_t hostPasses = 0;
        std::int64_t scrollingHostPasses = 0;
        std::int64_t trackingHostPasses = 0;
        std::int64_t scrollingTrackingHostPasses = 0;
        std::int64_t stateWrites = 0;
        std::int64_t hostResolutionSamples = 0;
        std::int64_t sourceUpdates = 0;
        std::int64_t publishedSnapshots = 0;
        std::int64_t skippedPublishes = 0;
        std::int64_t trackingViewUpdates = 0;
        std::int64_t framePreferenceReductions = 0;
        std::int64_t framePreferenceEntries = 0;
        std::int64_t framePreferenceMaxTotal = 0;
        std::int64_t payloadPreferenceReductions = 0;
        std::int64_t payloadPreferenceEntries = 0;
        std::int64_t payloadPreferenceMaxTotal = 0;
        std::int64_t scrollingFramePreferenceReductions = 0;
        std::int64_t scrollingFramePreferenceEntries = 0;
        std::int64_t scrollingPayloadPreferenceReductions = 0;
        std::int64_t scrollingPayloadPreferenceEntries = 0;
        std::int64_t violations = 0;
        bool operator==(const Counters&) const = default;
    };

    static constexpr const char* linePrefix = "[CardPromotionDiagnostics] ";
    static constexpr double summaryDelaySeconds = 1.0;

    // The process's recorder, made on first use with the launch switch; never destroyed.
    static CardPromotionDiagnostics& shared();
    // A recorder of its own (tests, tools): `enabled` fixed, detail times and the summary's delay
    // taken from `clock`.
    static std::shared_ptr<CardPromotionDiagnostics>
    make(bool enabled, platform::core::Clock& clock = platform::core::defaultClock());

    bool enabled() const { return enabled_; }

    // Writes "[CardPromotionDiagnostics] " and the message as one line to standard output, then
    // to the application log at info; nothing for an absent message.
    static void log(const std::optional<std::string>& message);
    // "x=%.1f y=%.1f w=%.1f h=%.1f" of the standardised rectangle, written with std::to_chars so
    // that every locale gets full stops.
    static std::string rectDescription(const platform::graphics::Rect& rect);
    // "x=%.1f y=%.1f".
    static std::string pointDescription(const platform::graphics::Point& point);

    // A host pass: counts it, and prints a violation line when tracking is on while scrolling.
    void recordHostPass(const std::string& context, bool isScrolling, bool isTrackingEnabled, bool hasActive);
    // A write of promotion state; "active" and "location" written while scrolling are violations.
    void recordStateWrite(const std::string& context, const std::string& field, bool isScrolling);
    // A frame ("frame") or payload ("payload") preference reduction that appended `entries` to
    // reach `total`; any other kind counts nothing.
    void recordPreferenceReduction(const std::string& kind, std::int64_t entries, std::int64_t total,
                                   bool isScrolling);
    // A cancelled exit: one line per context and card for the life of the process.
    void recordCancelExit(const std::string& context, const std::string& id);

    // The recording sequence of every other site: when enabled, takes the lock, lets `count`
    // change the window, schedules the summary and releases the lock.
    template <class Count> void record(Count&& count) {
        if (!enabled_)
            return;
        std::lock_guard guard(lock_);
        count(counters_);
        scheduleSummaryIfNeeded();
    }
    // The same with a detail line: `text()` is called, under the lock, only when the line is due
    // (`signature` is new for `key` and `minimumInterval` seconds passed since its last line); the
    // line is printed after the lock is released. Callers test `enabled()` before building the
    // signature.
    template <class Count, class Text>
    void recordDetail(Count&& count, const std::string& key, const std::string& signature,
                      double minimumInterval, Text&& text) {
        if (!enabled_)
            return;
        std::optional<std::string> line;
        {
            std::lock_guard guard(lock_);
            count(counters_);
            if (shouldLogDetail(key, signature, minimumInterval))
                line = text();
            scheduleSummaryIfNeeded();
        }
        log(line);
    }

    // What the window holds now, and whether its summary is queued.
    Counters counters() const;
    bool summaryScheduled() const;

    // The summary line of a window: "summary: hostPasses=... violations=...".
    static std::string summaryText(const Counters& counters);

    CardPromotionDiagnostics(const CardPromotionDiagnostics&) = delete;
    CardPromotionDiagnostics& operator=(const CardPromotionDiagnostics&) = delete;

private:
    CardPromotionDiagnostics(bool enabled, platform::core::Clock& clock) : enabled_(enabled), clock_(clock) {}

    // Under the lock.
    bool shouldLogDetail(const std::string& key, const std::string& signature, double minimumInterval);
    void scheduleSummaryIfNeeded();
    std::optional<std::string> takeSummaryLine();
    double secondsSinceReferenceDate() const;

    const bool enabled_;
    platform::core::Clock& clock_;
    mutable std::mutex lock_; // guards every field below
    Counters counters_;
    bool summaryScheduled_ = false;
    // One entry per detail key ever printed; they are kept for the life of the recorder.
    std::map<std::string, std::string> lastDetailSignatures_;
    std::map<std::string, double> lastDetailLogTimes_;
};

} // namespace marivolt
