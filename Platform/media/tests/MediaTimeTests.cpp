/*
 * Pins down the arithmetic of MediaTime, a value counted in ticks of a timescale: exact results
 * across different timescales, rounding where exactness is impossible, and the behaviour of
 * infinite, indefinite and invalid times.
 */
#include "Platform/media/MediaTime.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace platform::media {
namespace {

TEST(MediaTimeTest, ComparesAndAddsAcrossTimescales) {
    EXPECT_EQ(MediaTime(1, 24), MediaTime(25, 600));
    EXPECT_LT(MediaTime(1, 30), MediaTime(1, 24));
    EXPECT_EQ(MediaTime(1, 24) + MediaTime(1, 30), MediaTime(3, 40));
    // 120 is the least common multiple of 24 and 30: 5/120 + 4/120 = 9/120, which equals 3/40.
    EXPECT_EQ((MediaTime(1, 24) + MediaTime(1, 30)).timescale(), 120);
    EXPECT_EQ(MediaTime(2000, 60000) - MediaTime(1, 30), MediaTime::zero());
    // Timescales without a common multiple in 32 bits still add, rounded to the larger.
    MediaTime odd = MediaTime(1, 2147483629) + MediaTime(1, 2147483587);
    // One tick is about 4.7e-10 s here, so this tolerance leaves no room for being a tick off.
    EXPECT_NEAR(odd.seconds(), 2.0 / 2147483600.0, 1e-15);
    EXPECT_EQ(MediaTime::fromSeconds(0.6, 600), MediaTime(360, 600));
    EXPECT_EQ(MediaTime::fromSeconds(1.0 / 3, 600).value(), 200);
    // 1001 * 600 / 30000 is 20.02, rounded to 20.
    EXPECT_EQ(MediaTime(1001, 30000).convertedTo(600).value(), 20);
}

TEST(MediaTimeTest, SpecialValuesOrderAndPropagate) {
    MediaTime inf = MediaTime::positiveInfinity(), ninf = MediaTime::negativeInfinity();
    EXPECT_LT(ninf, MediaTime(-1000000, 1));
    EXPECT_LT(MediaTime(1000000, 1), inf);
    EXPECT_LT(inf, MediaTime::indefinite());
    EXPECT_LT(MediaTime::indefinite(), MediaTime::invalid());
    EXPECT_EQ(inf + MediaTime(5, 1), inf);
    EXPECT_EQ(MediaTime(5, 1) - inf, ninf);
    // Opposite infinities have no meaningful sum, so the result is invalid.
    EXPECT_FALSE((inf - inf).isValid());
    EXPECT_TRUE((MediaTime::indefinite() + MediaTime(1, 1)).isIndefinite());
    EXPECT_FALSE((MediaTime::invalid() + inf).isValid());
    EXPECT_FALSE(MediaTime(5, 0).isValid());
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_TRUE(std::isinf(inf.seconds()));
    EXPECT_FALSE(MediaTime::fromSeconds(NAN, 600).isValid());
    EXPECT_EQ(MediaTime::fromSeconds(INFINITY, 600), inf);
    // Finite, but its tick count exceeds 64 bits, so it becomes the infinity of its sign.
    EXPECT_EQ(MediaTime::fromSeconds(1e300, 600), inf);
    EXPECT_EQ(MediaTime::fromSeconds(-1e300, 600), ninf);
    EXPECT_EQ(MediaTime(INT64_MAX, 1) + MediaTime(1, 1), inf) << "overflow saturates";
}

} // namespace
} // namespace platform::media
