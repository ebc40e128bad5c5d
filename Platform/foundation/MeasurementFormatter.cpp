/*
 * Writes numbers with units in a locale's conventions through ICU, giving no text when ICU fails.
 * toIcuUnit() maps the local unit enum for all the formatting paths. The two formatter classes
 * store only their settings and build the ICU formatter anew on each call, while their shared
 * instances are created on first use. Byte counts first pick a unit by magnitude, then correct
 * that choice for rounding, and only then are formatted.
 */
#include "Platform/foundation/MeasurementFormatter.hpp"

#include "Platform/foundation/IcuSupport.hpp"

#include <unicode/measfmt.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>

#include <cmath>

namespace platform::foundation {

namespace number = icu::number;

icu::MeasureUnit toIcuUnit(MeasureUnit unit) {
    switch (unit) {
    case MeasureUnit::second:
        return icu::MeasureUnit::getSecond();
    case MeasureUnit::minute:
        return icu::MeasureUnit::getMinute();
    case MeasureUnit::hour:
        return icu::MeasureUnit::getHour();
    case MeasureUnit::day:
        return icu::MeasureUnit::getDay();
    case MeasureUnit::kilometer:
        return icu::MeasureUnit::getKilometer();
    case MeasureUnit::byte:
        return icu::MeasureUnit::getByte();
    case MeasureUnit::kilobyte:
        return icu::MeasureUnit::getKilobyte();
    case MeasureUnit::megabyte:
        return icu::MeasureUnit::getMegabyte();
    case MeasureUnit::gigabyte:
        return icu::MeasureUnit::getGigabyte();
    case MeasureUnit::terabyte:
        return icu::MeasureUnit::getTerabyte();
    case MeasureUnit::petabyte:
        return icu::MeasureUnit::getPetabyte();
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new unit is not mapped.
    return icu::MeasureUnit();
}

std::optional<std::string> measureText(double value, MeasureUnit unit, UnitWidth width,
                                       const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const UMeasureFormatWidth icuWidth = width == UnitWidth::wide     ? UMEASFMT_WIDTH_WIDE
                                         : width == UnitWidth::narrow ? UMEASFMT_WIDTH_NARROW
                                                                      : UMEASFMT_WIDTH_SHORT;
    icu::MeasureFormat format(toIcuLocale(locale), icuWidth, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Measure takes ownership of the unit it is given, so it gets a heap clone rather than the
    // temporary.
    icu::Measure measure(icu::Formattable(value), toIcuUnit(unit).clone(), status);
    icu::UnicodeString out;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format.formatMeasures(&measure, 1, out, position, status);
    // An empty result counts as a failure too, so a returned text always has content.
    if (U_FAILURE(status) || out.isEmpty())
        return std::nullopt;
    return utf8(out);
}

struct MeasurementFormatter::State {
    Locale locale;
};

MeasurementFormatter::MeasurementFormatter(const Locale& locale) : state_(std::make_unique<State>()) {
    state_->locale = locale;
}
MeasurementFormatter::~MeasurementFormatter() = default;
// A moved-from formatter has no state left, so string() must not be called on it.
MeasurementFormatter::MeasurementFormatter(MeasurementFormatter&&) noexcept = default;

const MeasurementFormatter& MeasurementFormatter::standard() {
    // The locale is captured on the first call; a later change of the process locale does not
    // reach this instance.
    static const MeasurementFormatter shared(Locale::current());
    return shared;
}

std::optional<std::string> MeasurementFormatter::string(double value, MeasureUnit unit) const {
    // Infinities and NaN have no sensible measurement text, so they are turned away before ICU
    // sees them.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = number::NumberFormatter::withLocale(toIcuLocale(state_->locale))
                                 .unit(toIcuUnit(unit))
                                 .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                                 .precision(number::Precision::maxFraction(3))
                                 .formatDouble(value, status)
                                 .toString(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return utf8(out);
}

struct ByteCountFormatter::State {
    CountStyle style;
    Locale locale;
};

ByteCountFormatter::ByteCountFormatter(CountStyle style, const Locale& locale)
    : state_(std::make_unique<State>(State{style, locale})) {}
ByteCountFormatter::~ByteCountFormatter() = default;
ByteCountFormatter::ByteCountFormatter(ByteCountFormatter&&) noexcept = default;

const ByteCountFormatter& ByteCountFormatter::memoryBytes() {
    static const ByteCountFormatter shared(CountStyle::memory, Locale::current());
    return shared;
}

const ByteCountFormatter& ByteCountFormatter::fileBytes() {
    static const ByteCountFormatter shared(CountStyle::file, Locale::current());
    return shared;
}

// Takes the largest unit whose size the count reaches. In file style 1,500,000 passes 1000 and
// 1000², so it is megabytes and shows 1.5.
std::optional<std::string> ByteCountFormatter::string(std::int64_t byteCount) const {
    const double base = state_->style == CountStyle::memory ? 1024.0 : 1000.0;
    // Indexed by unit, in the same order as the units table below: none for bytes and kilobytes,
    // one for megabytes, two from gigabytes up.
    static constexpr int kFractionDigits[] = {0, 0, 1, 2, 2, 2};
    constexpr int kLargest = 5; // petabytes
    // Converting to double before taking the absolute value avoids the overflow that negating the
    // smallest int64 would cause. The sign comes back when value is computed from byteCount.
    double magnitude = std::fabs(static_cast<double>(byteCount));
    int unit = 0;
    // Stops at petabytes, so larger counts just show a bigger number of them.
    while (unit < kLargest && magnitude >= std::pow(base, unit + 1)) {
        ++unit;
    }
    // Predicts the number the formatter will show for unit u, using that unit's decimals.
    auto rounded = [&](int u) {
        double scaled = magnitude / std::pow(base, u);
        double factor = std::pow(10.0, kFractionDigits[u]);
        return std::round(scaled * factor) / factor;
    };
    // 999.7 kB rounds to 1000: show it in the next unit instead.
    if (unit < kLargest && unit > 0 && rounded(unit) >= base) {
        // 999,700 bytes in file style become 0.9997 MB, shown as 1 MB. Plain bytes are exempt
        // because whole counts below the base never round up to it.
        ++unit;
    }
    UErrorCode status = U_ZERO_ERROR;
    static constexpr MeasureUnit units[] = {MeasureUnit::byte,     MeasureUnit::kilobyte,
                                            MeasureUnit::megabyte, MeasureUnit::gigabyte,
                                            MeasureUnit::terabyte, MeasureUnit::petabyte};
    double value = static_cast<double>(byteCount) / std::pow(base, unit);
    icu::UnicodeString out = number::NumberFormatter::withLocale(toIcuLocale(state_->locale))
                                 .unit(toIcuUnit(units[unit]))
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

} // namespace platform::foundation
