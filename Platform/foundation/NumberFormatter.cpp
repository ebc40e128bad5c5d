/*
 * Writes doubles as locale text and reads such text back, both through ICU. The constructor turns
 * Settings and a locale into two ICU objects in State: a formatter that string() uses without a
 * lock, and a parser that number() uses under the mutex. Formatting scales by the multiplier and
 * then rounds; number() divides by the multiplier and then checks the range. The shared formatters
 * are made on first use from their Settings functions.
 */
#include "Platform/foundation/NumberFormatter.hpp"

#include "Platform/foundation/IcuSupport.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace platform::foundation {

namespace number = icu::number;

struct NumberFormatter::State {
    Settings settings;
    Locale locale;
    number::LocalizedNumberFormatter format; // immutable, safe to share
    std::mutex mutex;                        // guards parser
    std::unique_ptr<icu::NumberFormat> parser;
};

NumberFormatter::NumberFormatter(Settings settings, const std::string& localeIdentifier)
    : NumberFormatter(settings, localeIdentifier.empty() ? Locale::current() : Locale(localeIdentifier)) {}

NumberFormatter::NumberFormatter(Settings settings, const Locale& locale)
    : state_(std::make_unique<State>()) {
    state_->settings = settings;
    state_->locale = locale;
    const icu::Locale icuLocale = toIcuLocale(locale);
    int defaultFraction = settings.style == Style::decimal ? 3 : 0;
    int fraction = settings.maximumFractionDigits.value_or(defaultFraction);
    // Percent multiplies by a further 100: with multiplier 1, 0.1234 becomes 12.34, and one
    // fraction digit then gives 12.3. NoUnit::percent() below adds the sign but does not scale.
    double scale = settings.multiplier * (settings.style == Style::percent ? 100.0 : 1.0);

    // The fraction count is an upper limit, so 1.5 is not padded with zeros. Ties go to the even
    // neighbour: with no fraction digits 2.5 becomes 2 and 3.5 becomes 4.
    number::LocalizedNumberFormatter format = number::NumberFormatter::withLocale(icuLocale)
                                                  .precision(number::Precision::maxFraction(fraction))
                                                  .roundingMode(UNUM_ROUND_HALFEVEN);
    if (scale != 1.0) {
        format = format.scale(number::Scale::byDouble(scale));
    }
    if (settings.style == Style::none) {
        format = format.grouping(UNUM_GROUPING_OFF);
    }
    // ICU calls do nothing once status holds a failure, so the one check after both branches
    // covers the symbols and the parser.
    UErrorCode status = U_ZERO_ERROR;
    if (settings.style == Style::percent) {
        format = format.unit(icu::NoUnit::percent());
        if (settings.percentSymbol) {
            icu::DecimalFormatSymbols symbols(icuLocale, status);
            symbols.setSymbol(icu::DecimalFormatSymbols::kPercentSymbol,
                              unicodeText(*settings.percentSymbol));
            format = format.symbols(symbols);
        }
        // The percent parser already turns "50%" into 0.5, which is why number() undoes
        // settings.multiplier alone and not the extra 100.
        state_->parser.reset(icu::NumberFormat::createPercentInstance(icuLocale, status));
    } else {
        state_->parser.reset(icu::NumberFormat::createInstance(icuLocale, status));
    }
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot make a number format: ") + u_errorName(status));
    }
    state_->format = std::move(format);
}

// Defined here, where State is complete, because unique_ptr needs the full type to destroy it. A
// moved-from formatter has no state and must not be used for formatting or parsing.
NumberFormatter::~NumberFormatter() = default;
NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;

const NumberFormatter::Settings& NumberFormatter::settings() const {
    return state_->settings;
}

namespace {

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
NumberFormatter::Settings NumberFormatter::unitFractionSettings() {
    // Holds 0...1 and shows 0...100: 0.5 is written as "50", "50" reads back as 0.5, and "150"
    // gives 1.5, which is over the maximum.
    return numberSettings(Style::none, 0, 100, 0.0, 1.0);
}
NumberFormatter::Settings NumberFormatter::percentNumberSettings() {
    Settings settings = numberSettings(Style::percent, 0);
    settings.percentSymbol = "";
    return settings;
}
NumberFormatter::Settings NumberFormatter::colorComponentSettings() {
    return numberSettings(Style::none, 0, 1, 0.0, 255.0);
}
NumberFormatter::Settings NumberFormatter::wholeNumberSettings() {
    return numberSettings(Style::none, 0);
}

// The static is made once, even when several threads call at the same time, and keeps the locale
// it was made with.
#define SHARED_NUMBER_FORMATTER(name)                                                                        \
    const NumberFormatter& NumberFormatter::name() {                                                         \
        static const NumberFormatter shared(name##Settings(), Locale::current());                            \
        return shared;                                                                                       \
    }
SHARED_NUMBER_FORMATTER(decimalOneDigit)
SHARED_NUMBER_FORMATTER(percentOneDigit)
SHARED_NUMBER_FORMATTER(percentWhole)
SHARED_NUMBER_FORMATTER(unitFraction)
SHARED_NUMBER_FORMATTER(percentNumber)
SHARED_NUMBER_FORMATTER(colorComponent)
SHARED_NUMBER_FORMATTER(wholeNumber)
#undef SHARED_NUMBER_FORMATTER

std::optional<std::string> NumberFormatter::string(double value) const {
    // NaN is turned away before ICU sees it. The minimum and maximum are not applied when writing.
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
    return string(*value);
}

std::optional<double> NumberFormatter::number(std::string_view text) const {
    icu::UnicodeString input = unicodeText(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    {
        // The lock can end before the result is examined, because input, result and position are
        // local to this call.
        std::lock_guard lock(state_->mutex);
        state_->parser->parse(input, result, position);
    }
    // The parser stops at the first character it cannot use without calling that an error, so the
    // end position is checked too: "12abc" stops at 2 of 5.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    double value = result.getDouble(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // The limits are in the caller's units, so the multiplier is undone first. Both ends are
    // inclusive: colorComponent accepts 255 and rejects 256.
    value /= state_->settings.multiplier;
    const auto& settings = state_->settings;
    if ((settings.minimum && value < *settings.minimum) || (settings.maximum && value > *settings.maximum)) {
        return std::nullopt;
    }
    return value;
}

} // namespace platform::foundation
