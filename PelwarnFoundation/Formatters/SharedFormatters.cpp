/*
 * Formats and parses dates and numbers, and formats durations, measurements and byte counts, on
 * top of ICU. Each formatter keeps what it needs in a State behind a pointer, filled by the
 * constructor and then used by const methods. Where a State holds an ICU object that is unsafe to
 * share, a mutex beside it serialises the calls. The shared instances are function statics, built
 * with the default locale on first use. Constructors that set up ICU formats throw on an ICU
 * error, while conversions that can report failure give an empty optional.
 */
#include "PelwarnFoundation/Formatters/SharedFormatters.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/measfmt.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace pelwarn {

namespace number = icu::number;

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU counts in int32_t, so the text's size must fit in one. Malformed UTF-8 turns into
// replacement characters instead of failing.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Read when a shared formatter is first built; a later change of ICU's default locale does not
// reach formatters that already exist.
const icu::Locale& processLocale() {
    return icu::Locale::getDefault();
}

} // namespace

// MARK: dates

struct DateFormatter::State {
    std::mutex mutex; // guards format (ICU date formats are not safe to share between threads)
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(std::string pattern, const icu::Locale& locale,
                             std::optional<std::string> timeZone)
    : state_(std::make_unique<State>()) {
    UErrorCode status = U_ZERO_ERROR;
    state_->format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), locale, status);
    if (U_FAILURE(status)) {
        throw std::invalid_argument("invalid date pattern \"" + pattern + "\": " + u_errorName(status));
    }
    if (timeZone) {
        // The format takes ownership of the zone. Without a name it keeps ICU's default zone as of
        // construction; a name ICU does not know gives a zone that behaves as GMT, not an error.
        state_->format->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(*timeZone)));
    }
    // Strict parsing refuses fields out of range: 30 February is an error instead of rolling over
    // into March.
    state_->format->setLenient(false);
}

// Defined here because destroying or moving the unique_ptr needs the complete State. A moved-from
// formatter has lost its state and must not be asked to convert anything.
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;

const DateFormatter& DateFormatter::minuteTimestamp() {
    static const DateFormatter shared = makeMinuteTimestamp(processLocale());
    return shared;
}

DateFormatter DateFormatter::makeMinuteTimestamp(const icu::Locale& locale,
                                                 std::optional<std::string> timeZone) {
    return DateFormatter("yyyy-MM-dd HH:mm", locale, std::move(timeZone));
}

std::string DateFormatter::string(platform::foundation::Date date) const {
    icu::UnicodeString out;
    std::lock_guard lock(state_->mutex);
    // UDate counts milliseconds since 1970 as a double, hence the factor here and the division in
    // date().
    state_->format->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), out);
    return utf8(out);
}

std::optional<platform::foundation::Date> DateFormatter::date(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = unicode(text);
    icu::ParsePosition position(0);
    std::lock_guard lock(state_->mutex);
    UDate value = state_->format->parse(input, position);
    // The whole text must be consumed: trailing characters leave the index short of the input's
    // length and give nothing.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length() || U_FAILURE(status)) {
        return std::nullopt;
    }
    return platform::foundation::Date::fromUnixTime(value / 1000.0);
}

// MARK: durations

struct DateComponentsFormatter::State {
    std::mutex mutex; // guards format
    std::unique_ptr<icu::MeasureFormat> format;
};

DateComponentsFormatter::DateComponentsFormatter(const icu::Locale& locale)
    : state_(std::make_unique<State>()) {
    UErrorCode status = U_ZERO_ERROR;
    state_->format = std::make_unique<icu::MeasureFormat>(locale, UMEASFMT_WIDTH_WIDE, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot make a duration format: ") + u_errorName(status));
    }
}

DateComponentsFormatter::~DateComponentsFormatter() = default;
DateComponentsFormatter::DateComponentsFormatter(DateComponentsFormatter&&) noexcept = default;

const DateComponentsFormatter& DateComponentsFormatter::dayHourMinute() {
    static const DateComponentsFormatter shared(processLocale());
    return shared;
}

// Cuts the time to whole minutes and splits those: 93784 seconds are 1563 minutes, so 1 day, 2
// hours and 3 minutes. Truncation goes toward zero, so -59 seconds give zero minutes without a
// sign.
std::optional<std::string> DateComponentsFormatter::string(double seconds) const {
    // The bound lies just under 2^53, up to which doubles hold whole numbers exactly, and it keeps
    // the cast to long long well defined. NaN and the infinities are refused first.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) {
        return std::nullopt;
    }
    auto totalMinutes = static_cast<long long>(std::trunc(seconds / 60.0));
    bool negative = totalMinutes < 0;
    long long remaining = negative ? -totalMinutes : totalMinutes;
    long long days = remaining / 1440, hours = remaining / 60 % 24, minutes = remaining % 60;

    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    auto add = [&](long long value, icu::MeasureUnit* unit) {
        // Zero parts are left out, except minutes when nothing came before them, so there is at
        // least one measure to format: 3600 seconds give hours alone, 30 seconds give zero
        // minutes.
        if (value == 0 && !(unit->getSubtype() == std::string_view("minute") && measures.empty())) {
            // The create functions hand over ownership of the unit. A Measure adopts it below, so
            // a skipped unit has to be deleted here.
            delete unit;
            return;
        }
        // Only the first measure carries the sign: -5400 seconds become -1 hour and 30 minutes.
        double signedValue =
            negative && measures.empty() ? -static_cast<double>(value) : static_cast<double>(value);
        measures.emplace_back(icu::Formattable(signedValue), unit, status);
    };
    // The largest unit must go first, because add looks at whether measures is empty to place the
    // sign and to decide on zero minutes.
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

// Minutes are not split into hours: 3725 seconds give "62:05". The sign is written apart from the
// number because -5 seconds have zero minutes, and a plain 0 could not carry the minus of "-0:05".
std::optional<std::string> DateComponentsFormatter::positionalMinutesSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) {
        return std::nullopt;
    }
    auto total = static_cast<long long>(std::trunc(seconds));
    bool negative = total < 0;
    long long remaining = negative ? -total : total;
    long long secondsPart = remaining % 60;
    std::string text = (negative ? "-" : "") + std::to_string(remaining / 60) + ":";
    if (secondsPart < 10) {
        text += "0";
    }
    return text + std::to_string(secondsPart);
}

// MARK: numbers

struct NumberFormatter::State {
    Settings settings;
    icu::Locale locale;
    number::LocalizedNumberFormatter format; // immutable, safe to share
    std::mutex mutex;                        // guards parser
    std::unique_ptr<icu::NumberFormat> parser;
};

NumberFormatter::NumberFormatter(Settings settings, const std::string& localeIdentifier)
    : NumberFormatter(settings, localeIdentifier.empty() ? icu::Locale::getDefault()
                                                         : icu::Locale(localeIdentifier.c_str())) {}

NumberFormatter::NumberFormatter(Settings settings, const icu::Locale& locale)
    : state_(std::make_unique<State>()) {
    state_->settings = settings;
    state_->locale = locale;
    // The digits are a maximum, so trailing zeros are not printed: with a limit of one, 2.0 shows
    // as 2.
    int defaultFraction = settings.style == Style::decimal ? 3 : 0;
    int fraction = settings.maximumFractionDigits.value_or(defaultFraction);
    // The percent style multiplies by 100 on top of the multiplier, so 0.25 shows as 25. Scaling
    // comes before rounding, so the fraction limit applies to the number as shown.
    double scale = settings.multiplier * (settings.style == Style::percent ? 100.0 : 1.0);

    // Ties go to the even digit: without fraction digits 2.5 gives 2 and 3.5 gives 4.
    number::LocalizedNumberFormatter format = number::NumberFormatter::withLocale(locale)
                                                  .precision(number::Precision::maxFraction(fraction))
                                                  .roundingMode(UNUM_ROUND_HALFEVEN);
    if (scale != 1.0) {
        format = format.scale(number::Scale::byDouble(scale));
    }
    if (settings.style == Style::none) {
        format = format.grouping(UNUM_GROUPING_OFF);
    }
    UErrorCode status = U_ZERO_ERROR;
    if (settings.style == Style::percent) {
        // The unit adds the percent sign only; the factor of 100 comes from scale.
        format = format.unit(icu::NoUnit::percent());
        if (settings.percentSymbol) {
            icu::DecimalFormatSymbols symbols(locale, status);
            symbols.setSymbol(icu::DecimalFormatSymbols::kPercentSymbol, unicode(*settings.percentSymbol));
            format = format.symbols(symbols);
        }
        // LocalizedNumberFormatter cannot parse, so a separate object does. The percent instance
        // divides what it reads by 100, turning 25 percent into 0.25.
        state_->parser.reset(icu::NumberFormat::createPercentInstance(locale, status));
    } else {
        state_->parser.reset(icu::NumberFormat::createInstance(locale, status));
    }
    // One test covers both the symbols and the parser, since ICU calls that receive a failed
    // status leave it in place.
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot make a number format: ") + u_errorName(status));
    }
    state_->format = std::move(format);
}

NumberFormatter::~NumberFormatter() = default;
NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;

const NumberFormatter::Settings& NumberFormatter::settings() const {
    return state_->settings;
}

namespace {

// The minimum and maximum limit what number() accepts; string() does not apply them.
NumberFormatter::Settings numberSettings(NumberFormatter::Style style, int fractionDigits,
                                         double multiplier = 1, std::optional<double> minimum = {},
                                         std::optional<double> maximum = {}) {
    NumberFormatter::Settings settings;
    settings.style = style;
    settings.maximumFractionDigits = fractionDigits;
    settings.multiplier = multiplier;
    settings.minimum = minimum;
    settings.maximum = maximum;
    return settings;
}

} // namespace

NumberFormatter::Settings NumberFormatter::decimalOneDigitSettings() {
    return numberSettings(Style::decimal, 1);
}
NumberFormatter::Settings NumberFormatter::percentOneDigitSettings() {
    return numberSettings(Style::percent, 1);
}
NumberFormatter::Settings NumberFormatter::percentWholeSettings() {
    return numberSettings(Style::percent, 0);
}
// The value runs from 0 to 1 but is shown from 0 to 100: 0.5 shows as 50, and 50 parses back to
// 0.5. Typing 150 gives 1.5, which is over the maximum and refused.
NumberFormatter::Settings NumberFormatter::unitFractionSettings() {
    return numberSettings(Style::none, 0, 100, 0.0, 1.0);
}
NumberFormatter::Settings NumberFormatter::percentNumberSettings() {
    Settings settings = numberSettings(Style::percent, 0);
    settings.percentSymbol = "";
    return settings;
}
// Shown and held on the same scale: 300 can be formatted, but parsing it gives nothing.
NumberFormatter::Settings NumberFormatter::colorComponentSettings() {
    return numberSettings(Style::none, 0, 1, 0.0, 255.0);
}
NumberFormatter::Settings NumberFormatter::wholeNumberSettings() {
    return numberSettings(Style::none, 0);
}

// Defines an accessor with a static of its own. The name is pasted to "Settings", so each name
// used below needs a settings function to match.
#define PELWARN_SHARED_NUMBER_FORMATTER(name)                                                                \
    const NumberFormatter& NumberFormatter::name() {                                                         \
        static const NumberFormatter shared(name##Settings(), processLocale());                              \
        return shared;                                                                                       \
    }
PELWARN_SHARED_NUMBER_FORMATTER(decimalOneDigit)
PELWARN_SHARED_NUMBER_FORMATTER(percentOneDigit)
PELWARN_SHARED_NUMBER_FORMATTER(percentWhole)
PELWARN_SHARED_NUMBER_FORMATTER(unitFraction)
PELWARN_SHARED_NUMBER_FORMATTER(percentNumber)
PELWARN_SHARED_NUMBER_FORMATTER(colorComponent)
PELWARN_SHARED_NUMBER_FORMATTER(wholeNumber)
#undef PELWARN_SHARED_NUMBER_FORMATTER

std::optional<std::string> NumberFormatter::string(double value) const {
    // Only NaN is refused here; an infinity is passed on to ICU.
    if (std::isnan(value)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = state_->format.formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return utf8(out);
}

std::optional<std::string> NumberFormatter::string(std::optional<double> value) const {
    if (!value) {
        return std::nullopt;
    }
    // The dereferenced value is a plain double, which selects the other overload, so this does not
    // call itself.
    return string(*value);
}

std::optional<double> NumberFormatter::number(std::string_view text) const {
    icu::UnicodeString input = unicode(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    {
        // The lock ends with the parse; what follows uses locals and settings that stay unchanged
        // after construction.
        std::lock_guard lock(state_->mutex);
        state_->parser->parse(input, result, position);
    }
    // A number followed by anything else is refused: "12abc" stops at index 2 of 5.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    double value = result.getDouble(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Only the multiplier is undone, as the percent parser has already divided by 100. This must
    // precede the limit test, because the limits, both inclusive, are in units of the returned
    // value.
    value /= state_->settings.multiplier;
    const auto& settings = state_->settings;
    if ((settings.minimum && value < *settings.minimum) || (settings.maximum && value > *settings.maximum)) {
        return std::nullopt;
    }
    return value;
}

// MARK: measurements

struct MeasurementFormatter::State {
    icu::Locale locale;
};

MeasurementFormatter::MeasurementFormatter(const icu::Locale& locale) : state_(std::make_unique<State>()) {
    state_->locale = locale;
}
MeasurementFormatter::~MeasurementFormatter() = default;
MeasurementFormatter::MeasurementFormatter(MeasurementFormatter&&) noexcept = default;

const MeasurementFormatter& MeasurementFormatter::standard() {
    static const MeasurementFormatter shared(processLocale());
    return shared;
}

std::optional<std::string> MeasurementFormatter::string(double value, const icu::MeasureUnit& unit) const {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Built anew on each call because the unit varies; the stored locale is only read, so no lock
    // is needed.
    icu::UnicodeString out = number::NumberFormatter::withLocale(state_->locale)
                                 .unit(unit)
                                 .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                                 .precision(number::Precision::maxFraction(3))
                                 .formatDouble(value, status)
                                 .toString(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return utf8(out);
}

// MARK: byte counts

struct ByteCountFormatter::State {
    CountStyle style;
    icu::Locale locale;
};

// The braces fill State in member order, so style must stay declared before locale.
ByteCountFormatter::ByteCountFormatter(CountStyle style, const icu::Locale& locale)
    : state_(std::make_unique<State>(State{style, locale})) {}
ByteCountFormatter::~ByteCountFormatter() = default;
ByteCountFormatter::ByteCountFormatter(ByteCountFormatter&&) noexcept = default;

const ByteCountFormatter& ByteCountFormatter::memoryBytes() {
    static const ByteCountFormatter shared(CountStyle::memory, processLocale());
    return shared;
}

const ByteCountFormatter& ByteCountFormatter::fileBytes() {
    static const ByteCountFormatter shared(CountStyle::file, processLocale());
    return shared;
}

// Picks the largest unit in which the count reaches at least 1: 1234567 bytes in file style are
// 1.234567 megabytes, shown with one fraction digit as 1.2.
std::optional<std::string> ByteCountFormatter::string(std::int64_t byteCount) const {
    const double base = state_->style == CountStyle::memory ? 1024.0 : 1000.0;
    // Indexed by unit in the same order as units below; a change to one array must be made in the
    // other and in kLargest.
    static constexpr int kFractionDigits[] = {0, 0, 1, 2, 2, 2};
    constexpr int kLargest = 5; // petabytes
    // Converted before taking the absolute value, because the lowest int64_t has no positive
    // counterpart.
    double magnitude = std::fabs(static_cast<double>(byteCount));
    int unit = 0;
    // Stops at petabytes, so the largest counts show thousands of them.
    while (unit < kLargest && magnitude >= std::pow(base, unit + 1)) {
        ++unit;
    }
    // Has to round as the formatter below does, with ties away from zero, or the step to the next
    // unit could disagree with the printed number.
    auto rounded = [&](int u) {
        double scaled = magnitude / std::pow(base, u);
        double factor = std::pow(10.0, kFractionDigits[u]);
        return std::round(scaled * factor) / factor;
    };
    // 999.7 kB rounds to 1000: show it in the next unit instead.
    if (unit < kLargest && unit > 0 && rounded(unit) >= base) {
        // In memory style 1048300 bytes are 1023.73 kilobytes, which round to 1024 and so become 1
        // megabyte. Plain bytes are whole numbers below the base and cannot round up to it.
        ++unit;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Both styles share these labels: 1024 bytes in memory style and 1000 in file style are each
    // one kilobyte.
    icu::MeasureUnit units[] = {icu::MeasureUnit::getByte(),     icu::MeasureUnit::getKilobyte(),
                                icu::MeasureUnit::getMegabyte(), icu::MeasureUnit::getGigabyte(),
                                icu::MeasureUnit::getTerabyte(), icu::MeasureUnit::getPetabyte()};
    // Divides the signed count, so a negative count keeps its minus; magnitude serves only to
    // choose the unit.
    double value = static_cast<double>(byteCount) / std::pow(base, unit);
    icu::UnicodeString out = number::NumberFormatter::withLocale(state_->locale)
                                 .unit(units[unit])
                                 .unitWidth(unit == 0 ? UNUM_UNIT_WIDTH_FULL_NAME : UNUM_UNIT_WIDTH_SHORT)
                                 .precision(number::Precision::maxFraction(kFractionDigits[unit]))
                                 .roundingMode(UNUM_ROUND_HALFUP)
                                 .formatDouble(value, status)
                                 .toString(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return utf8(out);
}

} // namespace pelwarn
