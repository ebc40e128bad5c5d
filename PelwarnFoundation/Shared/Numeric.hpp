#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <stdexcept>
#include <string>

namespace pelwarn {

// Ranges for clamping: lower...upper, lower..<upper, lower..., ...upper and ..<upper.
template <class T> struct ClosedRange { T lower, upper; };
template <class T> struct HalfOpenRange { T lower, upper; };
template <class T> struct RangeFrom { T lower; };
template <class T> struct RangeThrough { T upper; };
template <class T> struct RangeUpTo { T upper; };

// The nearest double to the integer (exact up to 2^53).
template <std::integral T> double doubleValue(T value) {
    return static_cast<double>(value);
}

// The value truncated toward zero. A value that is not finite or lies outside int64's range is
// refused with std::domain_error.
template <std::floating_point T> long long intValue(T value) {
    constexpr T limit = static_cast<T>(9223372036854775808.0); // 2^63
    if (!std::isfinite(value) || value >= limit || value < -limit) {
        throw std::domain_error("cannot convert " + std::to_string(value) + " to an integer");
    }
    return static_cast<long long>(value);
}

// Clamping. For a half-open or up-to range of floating-point numbers the largest allowed value is
// the predecessor of the upper bound (its next value toward negative infinity); for integers it is
// upper - 1 (lower for an empty half-open range).
template <class T> T clamped(T value, ClosedRange<T> range) {
    return std::min(range.upper, std::max(range.lower, value));
}
template <class T> T clamped(T value, RangeFrom<T> range) {
    return std::max(range.lower, value);
}
template <class T> T clamped(T value, RangeThrough<T> range) {
    return std::min(range.upper, value);
}

template <std::floating_point T> T clamped(T value, HalfOpenRange<T> range) {
    return std::min(std::nextafter(range.upper, -std::numeric_limits<T>::infinity()),
                    std::max(range.lower, value));
}
template <std::floating_point T> T clamped(T value, RangeUpTo<T> range) {
    return std::min(std::nextafter(range.upper, -std::numeric_limits<T>::infinity()), value);
}

template <std::integral T> T clamped(T value, HalfOpenRange<T> range) {
    T last = range.upper > range.lower ? static_cast<T>(range.upper - 1) : range.lower;
    return std::min(last, std::max(range.lower, value));
}
// An up-to bound at the type's smallest value admits nothing and is refused with
// std::domain_error.
template <std::integral T> T clamped(T value, RangeUpTo<T> range) {
    if (range.upper == std::numeric_limits<T>::min()) {
        throw std::domain_error("..<" + std::to_string(range.upper) + " contains no value");
    }
    return std::min(static_cast<T>(range.upper - 1), value);
}

// (value - from.lower) / (from.upper - from.lower) * (to.upper - to.lower) + to.lower, unclamped.
template <std::floating_point T> T mapped(T value, ClosedRange<T> from, ClosedRange<T> to) {
    return (value - from.lower) / (from.upper - from.lower) * (to.upper - to.lower) + to.lower;
}

// The point of a one-dimensional quadratic Bézier curve at t (not limited to 0...1).
template <std::floating_point T> T quadraticBezier(T t, T p0, T p1, T p2) {
    T u = 1 - t;
    return p0 * u * u + ((2 * p1) * u) * t + p2 * (t * t);
}

} // namespace pelwarn
