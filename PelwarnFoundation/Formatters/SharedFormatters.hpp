#pragma once

#include "Platform/foundation/Date.hpp"

#include <unicode/locid.h>
#include <unicode/measunit.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelwarn {

// Shared, preconfigured formatters over ICU. Each shared instance is made once, on first use, for
// the process locale (ICU's default locale) and time zone; the factories make one for a given
// locale. All of them may be used from any thread.

// Dates by a fixed pattern in the locale's calendar and the given (default: local) time zone.
class DateFormatter {
public:
    DateFormatter(std::string pattern, const icu::Locale& locale,
                  std::optional<std::string> timeZone = std::nullopt);
    ~DateFormatter();

    // "yyyy-MM-dd HH:mm".
    static const DateFormatter& minuteTimestamp();
    static DateFormatter makeMinuteTimestamp(const icu::Locale& locale,
                                             std::optional<std::string> timeZone = {});

    std::string string(platform::foundation::Date date) const;
    std::optional<platform::foundation::Date> date(std::string_view text) const;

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
    explicit DateComponentsFormatter(const icu::Locale& locale);
    ~DateComponentsFormatter();
    DateComponentsFormatter(DateComponentsFormatter&&) noexcept;

    static const DateComponentsFormatter& dayHourMinute();
    static DateComponentsFormatter makeDayHourMinute(const icu::Locale& locale) {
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

// Numbers with the settings of one formatting style.
class NumberFormatter {
public:
    enum class Style { none, decimal, percent };

    struct Settings {
        Style style = Style::none;
        std::optional<int> maximumFractionDigits; // the style's default when absent
        double multiplier = 1;                    // applied before formatting (percent: 100)
        std::optional<double> minimum;            // of values read back by number()
        std::optional<double> maximum;
        std::optional<std::string> percentSymbol; // in place of the locale's
    };

    NumberFormatter(Settings settings, const icu::Locale& locale);
    /// The locale by its identifier ("de", "en_US"); an empty identifier is the default locale.
    NumberFormatter(Settings settings, const std::string& localeIdentifier);
    ~NumberFormatter();
    NumberFormatter(NumberFormatter&&) noexcept;

    static const NumberFormatter& decimalOneDigit();
    static const NumberFormatter& percentOneDigit();
    static const NumberFormatter& percentWhole();
    static const NumberFormatter& unitFraction();
    static const NumberFormatter& percentNumber();
    static const NumberFormatter& colorComponent();
    static const NumberFormatter& wholeNumber();

    static Settings decimalOneDigitSettings();
    static Settings percentOneDigitSettings();
    static Settings percentWholeSettings();
    static Settings unitFractionSettings();
    static Settings percentNumberSettings();
    static Settings colorComponentSettings();
    static Settings wholeNumberSettings();

    const Settings& settings() const;

    // The text of a number (nothing for a value that cannot be formatted).
    std::optional<std::string> string(double value) const;
    // Nothing for nothing; else string(value).
    std::optional<std::string> string(std::optional<double> value) const;
    // The number a text stands for, with the multiplier undone; nothing for text that is not a
    // whole number text of the locale or a value outside minimum...maximum.
    std::optional<double> number(std::string_view text) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Measurements in the locale's medium (abbreviated) unit style: "5 km", "3.5 h".
class MeasurementFormatter {
public:
    explicit MeasurementFormatter(const icu::Locale& locale);
    ~MeasurementFormatter();
    MeasurementFormatter(MeasurementFormatter&&) noexcept;

    static const MeasurementFormatter& standard();

    std::optional<std::string> string(double value, const icu::MeasureUnit& unit) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Byte counts in the largest unit that keeps the number at least 1: bytes written in full, larger
// units abbreviated, with no fraction digits up to kilobytes, one for megabytes and two from
// gigabytes up (trailing zeros dropped). Memory counts use 1024 bytes per kilobyte, file counts
// 1000.
class ByteCountFormatter {
public:
    enum class CountStyle { file, memory };

    ByteCountFormatter(CountStyle style, const icu::Locale& locale);
    ~ByteCountFormatter();
    ByteCountFormatter(ByteCountFormatter&&) noexcept;

    static const ByteCountFormatter& memoryBytes();
    static const ByteCountFormatter& fileBytes();

    std::optional<std::string> string(std::int64_t byteCount) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace pelwarn
