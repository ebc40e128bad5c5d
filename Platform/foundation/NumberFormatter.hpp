#pragma once

#include "Platform/foundation/Locale.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// Formatters over ICU: made for one locale (the shared ones for the process locale, on first
// use); all of them may be used from any thread.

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

    NumberFormatter(Settings settings, const Locale& locale);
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

} // namespace platform::foundation
