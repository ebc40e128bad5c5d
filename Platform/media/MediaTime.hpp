#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace platform::media {

// A rational point or span on a media timeline: value / timescale seconds. Besides numeric
// values there are the invalid time (the default), positive and negative infinity and the
// indefinite time (a duration that is not known). Comparison and arithmetic are exact for
// numeric times of any two timescales.
class MediaTime {
public:
    enum class Kind : std::uint8_t { invalid, numeric, positiveInfinity, negativeInfinity, indefinite };

    constexpr MediaTime() = default;
    // A numeric time; a timescale of 0 or below gives the invalid time.
    constexpr MediaTime(std::int64_t value, std::int32_t timescale)
        : value_(value), timescale_(timescale), kind_(timescale > 0 ? Kind::numeric : Kind::invalid) {}

    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime positiveInfinity() { return special(Kind::positiveInfinity); }
    static constexpr MediaTime negativeInfinity() { return special(Kind::negativeInfinity); }
    static constexpr MediaTime indefinite() { return special(Kind::indefinite); }
    // The nearest time at `timescale` to `seconds`; a NaN gives the invalid time and an
    // infinite value the infinity of its sign.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);

    std::int64_t value() const { return value_; }
    std::int32_t timescale() const { return timescale_; }
    Kind kind() const { return kind_; }
    bool isValid() const { return kind_ != Kind::invalid; }
    bool isNumeric() const { return kind_ == Kind::numeric; }
    bool isIndefinite() const { return kind_ == Kind::indefinite; }
    bool isPositiveInfinity() const { return kind_ == Kind::positiveInfinity; }
    bool isNegativeInfinity() const { return kind_ == Kind::negativeInfinity; }

    // Seconds as a double: NaN for invalid and indefinite times, +-infinity for the infinities.
    double seconds() const;
    // The same time at another timescale, rounded to the nearest value.
    MediaTime convertedTo(std::int32_t timescale) const;

    // Numeric times compare by value; the order is negative infinity < numeric < positive
    // infinity < indefinite < invalid (so every valid time sorts before the invalid one).
    std::strong_ordering operator<=>(const MediaTime& other) const;
    bool operator==(const MediaTime& other) const { return (*this <=> other) == 0; }

    // Sums and differences of numeric times keep the larger timescale; any non-numeric operand
    // gives the obvious special value (invalid wins, then indefinite, then the infinities).
    MediaTime operator+(const MediaTime& other) const;
    MediaTime operator-(const MediaTime& other) const;

    std::string description() const;

private:
    static constexpr MediaTime special(Kind kind) {
        MediaTime t;
        t.kind_ = kind;
        return t;
    }

    std::int64_t value_ = 0;
    std::int32_t timescale_ = 0;
    Kind kind_ = Kind::invalid;
};

// A span of a timeline: its start and its duration.
struct MediaTimeRange {
    MediaTime start = MediaTime::zero();
    MediaTime duration = MediaTime::zero();

    MediaTime end() const { return start + duration; }
    bool containsTime(const MediaTime& t) const { return t >= start && t < end(); }
    bool operator==(const MediaTimeRange&) const = default;
};

} // namespace platform::media
