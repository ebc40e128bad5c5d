/*
 * Reduces coordinates and frames to half-point integers, so that frames differing by less than the
 * rounding can see compare equal.
 */
#include "MarivoltUI/Promotion/CardPromotionSignatures.hpp"

#include <cmath>
#include <limits>

namespace marivolt {

std::int64_t cardPromotionSignatureCoordinate(double value) {
    constexpr auto upper = std::numeric_limits<std::int64_t>::max();
    constexpr auto lower = std::numeric_limits<std::int64_t>::min();
    // NaN would fail both range tests below and reach the cast, which is undefined for it.
    if (std::isnan(value))
        return upper;
    // 10.3 doubles to 20.6 and 10.6 to 21.2; both give 21, while 10.2 gives 20.
    double rounded = std::round(value * 2);
    // 2^63 is the first double past the range; -2^63 is the lowest value inside it.
    if (rounded >= 9223372036854775808.0)
        return upper;
    if (rounded < -9223372036854775808.0)
        return lower;
    return static_cast<std::int64_t>(rounded);
}

CardPromotionSourceFrameSignature
CardPromotionSourceFrameSignature::of(const CardPromotionID& id, const platform::graphics::Rect& frame) {
    return {id, cardPromotionSignatureCoordinate(frame.minX()),
            cardPromotionSignatureCoordinate(frame.minY()), cardPromotionSignatureCoordinate(frame.width()),
            cardPromotionSignatureCoordinate(frame.height())};
}

} // namespace marivolt
