#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// A point in time: seconds since 2001-01-01 00:00:00 UTC (the reference date), as a double.
class Date {
public:
    // Seconds between 1970-01-01 and 2001-01-01, both UTC.
    static constexpr double kUnixToReferenceSeconds = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate) : seconds_(secondsSinceReferenceDate) {}

    static Date now();
    static constexpr Date fromUnixTime(double secondsSince1970) {
        return Date(secondsSince1970 - kUnixToReferenceSeconds);
    }
    static constexpr Date distantPast() { return Date(-63114076800.0); }
    static constexpr Date distantFuture() { return Date(63113904000.0); }

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double timeIntervalSince1970() const { return seconds_ + kUnixToReferenceSeconds; }
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

    // ISO 8601 internet date-time in UTC with the suffix "Z": "2025-03-01T09:30:00Z", or with
    // milliseconds ("2025-03-01T09:30:00.250Z") when fractionalSeconds is set. Whole seconds
    // are truncated toward the past.
    std::string iso8601String(bool fractionalSeconds = false) const;

    // Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)". A lower-case "t" or "z" is
    // accepted; anything else (missing zone, out-of-range fields, trailing text) gives nullopt.
    static std::optional<Date> fromISO8601(std::string_view text);

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

private:
    double seconds_ = 0;
};

} // namespace platform::foundation
