/*
 * Turns floating-point numbers into text through one template for both widths, and clamps doubles
 * into the 64-bit integer range.
 */
#include "MarivoltEditor/VideoEncoder/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace marivolt {

namespace {

template <class T> std::string shortest(T value) {
    // NaN and infinities go first; otherwise the suffix step below would make "inf.0".
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // 100 arrives as "100" and becomes "100.0", while "1e+20" stays as it is.
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace

std::string shortestText(double value) {
    return shortest(value);
}

std::string shortestText(float value) {
    return shortest(value);
}

std::int64_t truncatedToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or past it saturates.
    constexpr double limit = 9223372036854775808.0;
    // The bounds come before the cast, which is undefined for values out of range.
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace marivolt
