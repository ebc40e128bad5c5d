/*
 * Does the arithmetic of rational times without leaving integers, except where seconds come in or
 * go out as floating point. Special kinds are settled first, by rank when comparing and by
 * precedence when adding or subtracting, so the integer steps run on numeric times, whose
 * timescale is positive. Sums and differences bring both operands to one timescale through
 * convertedTo before they touch the values.
 */
#include "Platform/media/MediaTime.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace platform::media {

namespace {

// Places the kinds on one line for comparison. Two times of the same special kind share a rank, so
// invalid equals invalid, unlike NaN.
int rank(MediaTime::Kind kind) {
    switch (kind) {
    case MediaTime::Kind::negativeInfinity:
        return 0;
    case MediaTime::Kind::numeric:
        return 1;
    case MediaTime::Kind::positiveInfinity:
        return 2;
    case MediaTime::Kind::indefinite:
        return 3;
    case MediaTime::Kind::invalid:
        return 4;
    }
    return 4;
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (std::isnan(seconds) || timescale <= 0) {
        return invalid();
    }
    if (std::isinf(seconds)) {
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    }
    // Halves round away from zero: 0.5 s at 25 is 12.5 and becomes 13/25.
    long double v = std::roundl(static_cast<long double>(seconds) * timescale);
    // Out of the 64-bit range: the infinity of its sign (checked before converting).
    if (v >= 9.2e18L) {
        return positiveInfinity();
    }
    if (v <= -9.2e18L) {
        return negativeInfinity();
    }
    return MediaTime(static_cast<std::int64_t>(v), timescale);
}

double MediaTime::seconds() const {
    switch (kind_) {
    case Kind::numeric:
        return static_cast<double>(value_) / timescale_;
    case Kind::positiveInfinity:
        return std::numeric_limits<double>::infinity();
    case Kind::negativeInfinity:
        return -std::numeric_limits<double>::infinity();
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

MediaTime MediaTime::convertedTo(std::int32_t timescale) const {
    if (!isNumeric() || timescale <= 0) {
        return *this;
    }
    if (timescale == timescale_) {
        return *this;
    }
    // A 64-bit value times a 32-bit timescale can pass 64 bits, so the product is kept in 128.
    __int128 num = static_cast<__int128>(value_) * timescale;
    __int128 q = num / timescale_;
    __int128 r = num % timescale_;
    // Division truncates toward zero, so a remainder of at least half moves q one step away from
    // zero: 1/4 at timescale 2 gives q 0, r 2 and ends as 1/2, and -1/4 ends as -1/2.
    if (2 * (r < 0 ? -r : r) >= timescale_) {
        q += (num < 0) ? -1 : 1;
    }
    return MediaTime(static_cast<std::int64_t>(q), timescale);
}

std::strong_ordering MediaTime::operator<=>(const MediaTime& other) const {
    if (kind_ != Kind::numeric || other.kind_ != Kind::numeric) {
        return rank(kind_) <=> rank(other.kind_);
    }
    // Cross-multiplying avoids division and its rounding; both timescales are positive, so the
    // order holds. 1/2 against 2/4 compares 4 with 4: equal.
    __int128 lhs = static_cast<__int128>(value_) * other.timescale_;
    __int128 rhs = static_cast<__int128>(other.value_) * timescale_;
    if (lhs < rhs) {
        return std::strong_ordering::less;
    }
    if (lhs > rhs) {
        return std::strong_ordering::greater;
    }
    return std::strong_ordering::equal;
}

namespace {

// Shared body of + and -. The order of the checks sets the precedence: invalid, then indefinite,
// then the infinities.
MediaTime combine(const MediaTime& a, const MediaTime& b, bool subtract) {
    using Kind = MediaTime::Kind;
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    if (a.isIndefinite() || b.isIndefinite()) {
        return MediaTime::indefinite();
    }
    Kind bk = b.kind();
    // Subtracting an infinity is adding the opposite one, so +infinity minus +infinity meets
    // unlike signs below and is invalid.
    if (subtract) {
        bk = bk == Kind::positiveInfinity   ? Kind::negativeInfinity
             : bk == Kind::negativeInfinity ? Kind::positiveInfinity
                                            : bk;
    }
    bool aInf = !a.isNumeric(), bInf = bk != Kind::numeric;
    if (aInf && bInf) {
        return a.kind() == bk ? (bk == Kind::positiveInfinity ? MediaTime::positiveInfinity()
                                                              : MediaTime::negativeInfinity())
                              : MediaTime::invalid();
    }
    if (aInf) {
        return a;
    }
    if (bInf) {
        return bk == Kind::positiveInfinity ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    // A common timescale: the least common multiple when it fits, else the larger one (rounding).
    long long common = std::lcm(static_cast<long long>(a.timescale()), static_cast<long long>(b.timescale()));
    // 1/24 + 1/30 meet at 120 as 5 + 4, giving 9/120.
    std::int32_t scale = common <= std::numeric_limits<std::int32_t>::max()
                             ? static_cast<std::int32_t>(common)
                             : std::max(a.timescale(), b.timescale());
    MediaTime x = a.convertedTo(scale), y = b.convertedTo(scale);
    std::int64_t v;
    bool overflow = subtract ? __builtin_sub_overflow(x.value(), y.value(), &v)
                             : __builtin_add_overflow(x.value(), y.value(), &v);
    if (overflow) {
        // A sum overflows only when both operands have the same sign, so x's sign tells the
        // direction; a difference overflows toward the larger operand.
        return (subtract ? x.value() > y.value() : x.value() > 0) ? MediaTime::positiveInfinity()
                                                                  : MediaTime::negativeInfinity();
    }
    return MediaTime(v, scale);
}

} // namespace

MediaTime MediaTime::operator+(const MediaTime& other) const {
    return combine(*this, other, false);
}
MediaTime MediaTime::operator-(const MediaTime& other) const {
    return combine(*this, other, true);
}

std::string MediaTime::description() const {
    switch (kind_) {
    case Kind::invalid:
        return "invalid";
    case Kind::indefinite:
        return "indefinite";
    case Kind::positiveInfinity:
        return "+infinity";
    case Kind::negativeInfinity:
        return "-infinity";
    case Kind::numeric:
        break;
    }
    // The longest numeric text has 60 characters, so it fits with its terminator.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld/%d (%.3f s)", static_cast<long long>(value_), timescale_, seconds());
    return buf;
}

} // namespace platform::media
