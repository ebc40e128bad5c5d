#pragma once

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Locale.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// Formatters over ICU: made for one locale (the shared ones for the process locale and time zone,
// on first use); all of them may be used from any thread.

// Dates by a fixed pattern in the locale's calendar and the given (default: local) time zone.
class DateFormatter {
public:
    DateFormatter(std::string pattern, const Locale& locale,
                  std::optional<std::string> timeZone = std::nullopt);
    ~DateFormatter();

    // "yyyy-MM-dd HH:mm".
    static const DateFormatter& minuteTimestamp();
    static DateFormatter makeMinuteTimestamp(const Locale& locale, std::optional<std::string> timeZone = {});

    std::string string(Date date) const;
    std::optional<Date> date(std::string_view text) const;

    DateFormatter(DateFormatter&&) noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Durations in days, hours and minutes, units written in full ("1 day, 2 hours, 5 minutes").
// Seconds are cut to whole minutes (toward zero); units that are zero are left out, and a duration
// under a minute reads "0 minutes".
class DateComponentsFormatter {
public:
    explicit DateComponentsFormatter(const Locale& locale);
    ~DateComponentsFormatter();
    DateComponentsFormatter(DateComponentsFormatter&&) noexcept;

    static const DateComponentsFormatter& dayHourMinute();
    static DateComponentsFormatter makeDayHourMinute(const Locale& locale) {
        return DateComponentsFormatter(locale);
    }

    std::optional<std::string> string(double seconds) const;

    // The positional form with the units minutes and seconds and zero padding: the seconds always
    // two digits, the minutes unpadded and not cut to hours ("0:07", "1:05", 3,725 s "62:05"),
    // a leading "-" for a negative duration; seconds are cut toward zero. Nothing for a value that
    // is not finite or too large to count.
    static std::optional<std::string> positionalMinutesSeconds(double seconds);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::foundation
