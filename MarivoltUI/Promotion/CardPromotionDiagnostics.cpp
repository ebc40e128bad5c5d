/*
 * Counts events from the promotion hosts and coordinator and writes them as log lines. Recorders
 * raise counters under lock_ and start a timer; when it fires, the counters become one summary
 * line and return to zero. Forbidden combinations, such as tracking while scrolling, are logged at
 * once, and detail lines pass a filter on repeats and time. Lines are built under the lock but
 * logged after its release, so slow output does not hold up other recorders.
 */
#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>

namespace marivolt {

namespace core = platform::core;
using platform::graphics::Point;
using platform::graphics::Rect;

namespace {

// 1 January 2001 00:00:00 UTC in seconds since the Unix epoch.
constexpr double referenceDateUnixSeconds = 978307200.0;

// One decimal in fixed point, as "%.1f" writes it, but never through the C locale: a German
// LC_NUMERIC still gives a full stop.
std::string fixed1(double value) {
    // The largest double has 309 digits before the point; with a sign, the point and one decimal
    // that makes 312 characters, under the 400 here.
    char buffer[400]; // the longest finite double in fixed point fits
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    // to_chars writes no terminating zero, so the length has to come from result.ptr.
    return std::string(buffer, result.ptr);
}

} // namespace

// The switch is read once, on the first call; changing it later does not affect this instance.
CardPromotionDiagnostics& CardPromotionDiagnostics::shared() {
    // Kept for the process: a summary queued at exit finds it still there.
    static auto* instance = new std::shared_ptr<CardPromotionDiagnostics>(
        make(MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnabled()));
    return **instance;
}

// The object must be owned by a shared_ptr, because scheduleSummaryIfNeeded relies on
// weak_from_this. Without an owner that pointer is empty, the timer finds nothing, and
// summaryScheduled_ stays set, so no summary appears.
std::shared_ptr<CardPromotionDiagnostics> CardPromotionDiagnostics::make(bool enabled, core::Clock& clock) {
    return std::shared_ptr<CardPromotionDiagnostics>(new CardPromotionDiagnostics(enabled, clock));
}

// An absent message does nothing, so callers can pass on their optional line without testing it
// first.
void CardPromotionDiagnostics::log(const std::optional<std::string>& message) {
    if (!message)
        return;
    std::string line = std::string(linePrefix) + *message;
    std::cout << line << '\n' << std::flush;
    pelwarn::AppLogger::info(line, "MarivoltUI/CardPromotionOverlay", "log(_:)", __LINE__);
}

// The coordinator also puts this text in its signatures, so frames that agree to one decimal count
// as equal there: x of 10.01 and 10.04 both give "x=10.0".
std::string CardPromotionDiagnostics::rectDescription(const Rect& rect) {
    return "x=" + fixed1(rect.minX()) + " y=" + fixed1(rect.minY()) + " w=" + fixed1(rect.width()) +
           " h=" + fixed1(rect.height());
}

std::string CardPromotionDiagnostics::pointDescription(const Point& point) {
    return "x=" + fixed1(point.x) + " y=" + fixed1(point.y);
}

// The counters overlap: a pass that is both scrolling and tracking raises hostPasses,
// scrollingHostPasses, trackingHostPasses, scrollingTrackingHostPasses and violations by one each.
void CardPromotionDiagnostics::recordHostPass(const std::string& context, bool isScrolling,
                                              bool isTrackingEnabled, bool hasActive) {
    if (!enabled_)
        return;
    std::optional<std::string> line;
    {
        std::lock_guard guard(lock_);
        counters_.hostPasses += 1;
        if (isScrolling)
            counters_.scrollingHostPasses += 1;
        if (isTrackingEnabled) {
            counters_.trackingHostPasses += 1;
            if (isScrolling) {
                counters_.scrollingTrackingHostPasses += 1;
                counters_.violations += 1;
                line = context + " VIOLATION: tracking enabled while scrolling active=" +
                       (hasActive ? "true" : "false");
            }
        }
        // Called inside the locked block because it tests and sets summaryScheduled_.
        scheduleSummaryIfNeeded();
    }
    log(line);
}

void CardPromotionDiagnostics::recordStateWrite(const std::string& context, const std::string& field,
                                                bool isScrolling) {
    if (!enabled_)
        return;
    std::optional<std::string> line;
    {
        std::lock_guard guard(lock_);
        counters_.stateWrites += 1;
        // Only these two fields must stay still during scrolling; a write to another field is
        // counted without a violation.
        if (isScrolling && (field == "active" || field == "location")) {
            counters_.violations += 1;
            line = context + " VIOLATION: " + field + " state write while scrolling";
        }
        scheduleSummaryIfNeeded();
    }
    log(line);
}

// Entries are summed while total keeps its maximum: calls with entries 2 and 3 and totals 5 and 4
// add 5 entries and give a maximum of 5. An unknown kind changes no counter, though it can still
// start the summary timer.
void CardPromotionDiagnostics::recordPreferenceReduction(const std::string& kind, std::int64_t entries,
                                                         std::int64_t total, bool isScrolling) {
    if (!enabled_)
        return;
    std::lock_guard guard(lock_);
    auto& c = counters_;
    if (kind == "frame") {
        c.framePreferenceReductions += 1;
        c.framePreferenceEntries += entries;
        c.framePreferenceMaxTotal = std::max(c.framePreferenceMaxTotal, total);
        if (isScrolling) {
            c.scrollingFramePreferenceReductions += 1;
            c.scrollingFramePreferenceEntries += entries;
        }
    } else if (kind == "payload") {
        c.payloadPreferenceReductions += 1;
        c.payloadPreferenceEntries += entries;
        c.payloadPreferenceMaxTotal = std::max(c.payloadPreferenceMaxTotal, total);
        if (isScrolling) {
            c.scrollingPayloadPreferenceReductions += 1;
            c.scrollingPayloadPreferenceEntries += entries;
        }
    }
    scheduleSummaryIfNeeded();
}

// The counter update is empty, so a cancelled exit shows up only as a detail line and not in the
// summary.
void CardPromotionDiagnostics::recordCancelExit(const std::string& context, const std::string& id) {
    // The signature is the id, which the key holds already: once per context and card.
    recordDetail([](Counters&) {}, "cancelExit:" + context + ":" + id, id, 0,
                 [&] { return context + " cancelExit id=" + id; });
}

// Returns a copy taken under the lock, holding the counts since the last summary was taken.
CardPromotionDiagnostics::Counters CardPromotionDiagnostics::counters() const {
    std::lock_guard guard(lock_);
    return counters_;
}

bool CardPromotionDiagnostics::summaryScheduled() const {
    std::lock_guard guard(lock_);
    return summaryScheduled_;
}

double CardPromotionDiagnostics::secondsSinceReferenceDate() const {
    auto sinceEpoch = std::chrono::duration<double>(clock_.wallNow().time_since_epoch()).count();
    return sinceEpoch - referenceDateUnixSeconds;
}

// A line passes only if its signature differs from the last accepted one for the key and the
// interval has elapsed. Rejected lines store nothing, so a change that came too early can still
// pass later. With an interval of 0.15, A is accepted at 10.00, B is refused at 10.10 and accepted
// at 10.20. Takes no lock itself, though it changes both maps.
bool CardPromotionDiagnostics::shouldLogDetail(const std::string& key, const std::string& signature,
                                               double minimumInterval) {
    if (auto last = lastDetailSignatures_.find(key);
        last != lastDetailSignatures_.end() && last->second == signature)
        return false;
    double now = secondsSinceReferenceDate();
    // Minus infinity lets the first line for a key through, since the elapsed time is then
    // infinite.
    double last = -std::numeric_limits<double>::infinity();
    if (auto time = lastDetailLogTimes_.find(key); time != lastDetailLogTimes_.end())
        last = time->second;
    if (now - last < minimumInterval)
        return false;
    lastDetailSignatures_[key] = signature;
    lastDetailLogTimes_[key] = now;
    return true;
}

// Expects lock_ to be held. One timer is pending at a time, so records made while it waits join
// the same summary.
void CardPromotionDiagnostics::scheduleSummaryIfNeeded() {
    if (summaryScheduled_)
        return;
    summaryScheduled_ = true;
    // A weak pointer keeps the waiting timer from extending the object's life; if the object has
    // gone, the callback returns without logging.
    std::weak_ptr<CardPromotionDiagnostics> weak = weak_from_this();
    core::postAfter(
        core::MainExecutor::shared(),
        std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(summaryDelaySeconds)),
        [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            std::optional<std::string> line;
            {
                std::lock_guard guard(self->lock_);
                line = self->takeSummaryLine();
            }
            log(line);
        },
        clock_);
}

// Expects lock_ to be held, so no count can slip in between building the text and the reset. The
// flag is cleared even when nothing is due; otherwise later records could not start another timer.
std::optional<std::string> CardPromotionDiagnostics::takeSummaryLine() {
    summaryScheduled_ = false;
    const auto& c = counters_;
    // Violations need no test of their own here: the recorders in this file that raise them also
    // raise hostPasses or stateWrites.
    bool due = c.hostPasses > 0 || c.stateWrites > 0 || c.suppressedTrackingCallbacks > 0 ||
               c.scrollExits > 0 || c.hostResolutionSamples > 0 || c.sourceUpdates > 0 ||
               c.publishedSnapshots > 0 || c.skippedPublishes > 0 || c.trackingViewUpdates > 0 ||
               c.framePreferenceReductions > 0 || c.payloadPreferenceReductions > 0 ||
               c.scrollingFramePreferenceReductions > 0 || c.scrollingPayloadPreferenceReductions > 0 ||
               c.scrollingFramePreferenceEntries > 0 || c.scrollingPayloadPreferenceEntries > 0;
    if (!due)
        return std::nullopt;
    // The text must be built before the reset, which would leave only zeros to print.
    std::string line = summaryText(counters_);
    counters_ = Counters{};
    return line;
}

// Zero counts are printed too, so every summary has the same fields in the same order. A new
// counter needs an entry here, and also a test in takeSummaryLine if it can rise alone.
std::string CardPromotionDiagnostics::summaryText(const Counters& c) {
    const std::pair<const char*, std::int64_t> fields[] = {
        {"hostPasses", c.hostPasses},
        {"scrollingHostPasses", c.scrollingHostPasses},
        {"trackingHostPasses", c.trackingHostPasses},
        {"scrollingTrackingHostPasses", c.scrollingTrackingHostPasses},
        {"hostResolutionSamples", c.hostResolutionSamples},
        {"sourceUpdates", c.sourceUpdates},
        {"publishedSnapshots", c.publishedSnapshots},
        {"skippedPublishes", c.skippedPublishes},
        {"trackingViewUpdates", c.trackingViewUpdates},
        {"framePreferenceReductions", c.framePreferenceReductions},
        {"framePreferenceEntries", c.framePreferenceEntries},
        {"framePreferenceMaxTotal", c.framePreferenceMaxTotal},
        {"scrollingFramePreferenceReductions", c.scrollingFramePreferenceReductions},
        {"scrollingFramePreferenceEntries", c.scrollingFramePreferenceEntries},
        {"payloadPreferenceReductions", c.payloadPreferenceReductions},
        {"payloadPreferenceEntries", c.payloadPreferenceEntries},
        {"payloadPreferenceMaxTotal", c.payloadPreferenceMaxTotal},
        {"scrollingPayloadPreferenceReductions", c.scrollingPayloadPreferenceReductions},
        {"scrollingPayloadPreferenceEntries", c.scrollingPayloadPreferenceEntries},
        {"stateWrites", c.stateWrites},
        {"scrollExits", c.scrollExits},
        {"suppressedTrackingCallbacks", c.suppressedTrackingCallbacks},
        {"violations", c.violations},
    };
    std::string line = "summary:";
    for (const auto& [label, value] : fields)
        line += std::string(" ") + label + "=" + std::to_string(value);
    return line;
}

} // namespace marivolt
