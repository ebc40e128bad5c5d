/*
 * Writes and reads dates by a pattern and spells out durations, using ICU for the locale's rules.
 * Each formatter owns a State that pairs an ICU format with a mutex, and its const methods lock
 * that mutex around their use of the format. The shared instances take the current locale when
 * first used and keep it from then on. The positional minutes and seconds form is plain arithmetic
 * and needs neither ICU nor a lock.
 */
#include "Platform/foundation/DateFormatter.hpp"

#include "Platform/foundation/IcuSupport.hpp"

#include <unicode/measfmt.h>
#include <unicode/measure.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace platform::foundation {

// Kept behind a pointer because a mutex cannot be moved while the formatter can. A moved-from
// formatter has no State, so its formatting methods must not be called.
struct DateFormatter::State {
    std::mutex mutex; // guards format (ICU date formats are not safe to share between threads)
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(std::string pattern, const Locale& locale, std::optional<std::string> timeZone)
    : state_(std::make_unique<State>()) {
    UErrorCode status = U_ZERO_ERROR;
    state_->format =
        std::make_unique<icu::SimpleDateFormat>(unicodeText(pattern), toIcuLocale(locale), status);
    if (U_FAILURE(status)) {
        throw std::invalid_argument("invalid date pattern \"" + pattern + "\": " + u_errorName(status));
    }
    if (timeZone) {
        // The format takes ownership of the zone. ICU answers an unknown identifier with a zone
        // that behaves like GMT, not with null, so a misspelt name raises no error here.
        state_->format->adoptTimeZone(icu::TimeZone::createTimeZone(unicodeText(*timeZone)));
    }
    // Out-of-range fields are then refused when parsing; a lenient format would roll 30 February
    // over into March.
    state_->format->setLenient(false);
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;

const DateFormatter& DateFormatter::minuteTimestamp() {
    static const DateFormatter shared = makeMinuteTimestamp(Locale::current());
    return shared;
}

DateFormatter DateFormatter::makeMinuteTimestamp(const Locale& locale, std::optional<std::string> timeZone) {
    return DateFormatter("yyyy-MM-dd HH:mm", locale, std::move(timeZone));
}

std::string DateFormatter::string(Date date) const {
    icu::UnicodeString out;
    std::lock_guard lock(state_->mutex);
    // UDate counts milliseconds since 1970, hence the factor of 1000.
    state_->format->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), out);
    return utf8(out);
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = unicodeText(text);
    icu::ParsePosition position(0);
    std::lock_guard lock(state_->mutex);
    UDate value = state_->format->parse(input, position);
    // parse stops quietly at the first character it cannot use, so the end position must equal the
    // input length: "2025-03-01 09:30x" stops at 16 of 17 and gives nullopt.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length() || U_FAILURE(status)) {
        return std::nullopt;
    }
    return Date::fromUnixTime(value / 1000.0);
}

struct DateComponentsFormatter::State {
    std::mutex mutex; // guards format
    std::unique_ptr<icu::MeasureFormat> format;
};

DateComponentsFormatter::DateComponentsFormatter(const Locale& locale) : state_(std::make_unique<State>()) {
    UErrorCode status = U_ZERO_ERROR;
    state_->format = std::make_unique<icu::MeasureFormat>(toIcuLocale(locale), UMEASFMT_WIDTH_WIDE, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot make a duration format: ") + u_errorName(status));
    }
}

DateComponentsFormatter::~DateComponentsFormatter() = default;
DateComponentsFormatter::DateComponentsFormatter(DateComponentsFormatter&&) noexcept = default;

const DateComponentsFormatter& DateComponentsFormatter::dayHourMinute() {
    static const DateComponentsFormatter shared(Locale::current());
    return shared;
}

std::optional<std::string> DateComponentsFormatter::string(double seconds) const {
    // Checked before the cast, because converting NaN or a value too large for long long is
    // undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) {
        return std::nullopt;
    }
    auto totalMinutes = static_cast<long long>(std::trunc(seconds / 60.0));
    bool negative = totalMinutes < 0;
    long long remaining = negative ? -totalMinutes : totalMinutes;
    // For 93900 seconds there are 1565 minutes, which split into 1 day, 2 hours and 5 minutes.
    long long days = remaining / 1440, hours = remaining / 60 % 24, minutes = remaining % 60;

    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    // Skips zero units, but keeps zero minutes when nothing came before, so the list never ends up
    // empty. It looks at what is already in the list, so the calls must run from the largest unit
    // to the smallest.
    auto add = [&](long long value, icu::MeasureUnit* unit) {
        if (value == 0 && !(unit->getSubtype() == std::string_view("minute") && measures.empty())) {
            // A Measure takes ownership of its unit; a skipped unit gets no Measure and has to be
            // freed here.
            delete unit;
            return;
        }
        // Only the first unit carries the sign: -65 minutes becomes -1 hour and 5 minutes.
        double signedValue =
            negative && measures.empty() ? -static_cast<double>(value) : static_cast<double>(value);
        measures.emplace_back(icu::Formattable(signedValue), unit, status);
    };
    add(days, icu::MeasureUnit::createDay(status));
    add(hours, icu::MeasureUnit::createHour(status));
    add(minutes, icu::MeasureUnit::createMinute(status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    icu::UnicodeString out;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    std::lock_guard lock(state_->mutex);
    state_->format->formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), out, position,
                                   status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return utf8(out);
}

std::optional<std::string> DateComponentsFormatter::positionalMinutesSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) {
        return std::nullopt;
    }
    auto total = static_cast<long long>(std::trunc(seconds));
    bool negative = total < 0;
    long long remaining = negative ? -total : total;
    long long secondsPart = remaining % 60;
    // The sign comes from the flag because the minutes may be 0 and would lose it: -5 seconds
    // reads "-0:05". A value such as -0.5 is cut to 0 first and reads "0:00".
    std::string text = (negative ? "-" : "") + std::to_string(remaining / 60) + ":";
    if (secondsPart < 10) {
        text += "0";
    }
    return text + std::to_string(secondsPart);
}

} // namespace platform::foundation
