#include "PelwarnFoundation/Shared/Measure.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Date.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace pelwarn {

std::string formatMeasuredSeconds(double seconds) {
    char buffer[64];
    double magnitude = std::fabs(seconds);
    bool scientific = magnitude != 0 && std::isfinite(seconds) && (magnitude < 1e-4 || magnitude >= 1e16);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds,
                                scientific ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (!std::isfinite(seconds)) {
        return text;
    }
    if (!scientific && text.find('.') == std::string::npos) {
        text += ".0";
    }
    std::string out;
    for (char c : text) {
        if (c == 'e' || c == 'E') {
            out += " \u00D7 10^";
        } else {
            out += c;
        }
    }
    return out;
}

double measure(const std::optional<std::string>& label, int tests, bool printsResults,
               const std::function<void()>& setup, const std::function<void()>& block,
               const MeasureOptions& options) {
    if (tests < 1) {
        AppLogger::critical("Number of tests must be greater than 0");
        std::cerr << "Number of tests must be greater than 0" << std::endl;
        std::abort();
    }
    std::function<double()> clock = options.clock;
    if (!clock) {
        clock = [] { return platform::foundation::Date::now().timeIntervalSinceReferenceDate(); };
    }
    double total = 0;
    for (int i = 0; i < tests; ++i) {
        if (setup) {
            setup();
        }
        double start = clock();
        block();
        double end = clock();
        total += end - start;
    }
    double mean = total / tests;
    if (!printsResults) {
        return mean;
    }
    std::ostream& out = options.output ? *options.output : std::cout;
    std::string formatted = formatMeasuredSeconds(mean);
    if (label) {
        out << *label << " \u25BF\n";
        out << "\tExecution time: " << formatted << "s\n";
        out << "\tNumber of tests: " << tests << "\n\n";
    } else {
        out << "Execution time: " << formatted << "s\n";
        out << "Number of tests: " << tests << "\n\n";
    }
    out.flush();
    return mean;
}

} // namespace pelwarn
