/*
 * Checks the small shared helpers: the timing function and its number format, the weak object
 * holder and the build suffix. The timing tests pass in a clock and a stream, so durations and
 * printed text are exact and nothing depends on real time.
 */
#include "PelwarnFoundation/Shared/BuildConfiguration.hpp"
#include "PelwarnFoundation/Shared/Measure.hpp"
#include "PelwarnFoundation/Shared/WeakObjectContainer.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace pelwarn {
namespace {

// A clock that advances only when the test says so.
struct SteppedClock {
    double now = 100;
    // The returned function reads now through this, so the SteppedClock must outlive every
    // measurement that uses it.
    std::function<double()> function() {
        return [this] { return now; };
    }
};

TEST(Measure, TimesOnlyTheBlockAndPrints) {
    SteppedClock clock;
    std::ostringstream out;
    int setups = 0, blocks = 0;
    double mean = measure(
        "decode", 1, true,
        [&] {
            ++setups;
            clock.now += 50; // setup time never counts
        },
        [&] {
            ++blocks;
            clock.now += 0.25;
        },
        {clock.function(), &out});
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(blocks, 1);
    EXPECT_DOUBLE_EQ(mean, 0.25);
    EXPECT_EQ(out.str(), "decode \u25BF\n\tExecution time: 0.25s\n\tNumber of tests: 1\n\n");
}

TEST(Measure, MeanOverTestsWithoutLabelAndSilent) {
    SteppedClock clock;
    std::ostringstream out;
    double step = 0.00001;
    int run = 0;
    double mean = measure(
        std::nullopt, 4, true, [] {},
        [&] {
            // The block lengthens its own step, so a mean of 2.5 steps, (1 + 2 + 3 + 4) / 4, shows
            // that all four runs were counted.
            ++run;
            clock.now += step * run; // 1, 2, 3 and 4 steps: mean 2.5 steps
        },
        {clock.function(), &out});
    EXPECT_NEAR(mean, 2.5e-05, 1e-12);
    // The expected text is formatted from the returned mean, because the sum of clock steps may
    // differ from 2.5e-05 in its last digits.
    EXPECT_EQ(out.str(), "Execution time: " + formatMeasuredSeconds(mean) + "s\nNumber of tests: 4\n\n");
    EXPECT_NE(out.str().find(" \u00D7 10^-05s"), std::string::npos);

    std::ostringstream silent;
    // The setup may be an empty function.
    measure("quiet", 2, false, {}, [] {}, {clock.function(), &silent});
    EXPECT_EQ(silent.str(), "");
}

TEST(Measure, SecondsFormat) {
    EXPECT_EQ(formatMeasuredSeconds(1.5e-05), "1.5 \u00D7 10^-05");
    EXPECT_EQ(formatMeasuredSeconds(5e-05), "5 \u00D7 10^-05");
    EXPECT_EQ(formatMeasuredSeconds(0.25), "0.25");
    EXPECT_EQ(formatMeasuredSeconds(0.0001), "0.0001");
    EXPECT_EQ(formatMeasuredSeconds(2.0), "2.0");
    EXPECT_EQ(formatMeasuredSeconds(0.0), "0.0");
    // Prints enough digits to give back the same double, so the rounding error of the sum stays
    // visible.
    EXPECT_EQ(formatMeasuredSeconds(0.1 + 0.2), "0.30000000000000004");
}

TEST(MeasureDeathTest, NoTestsStopsTheProcess) {
    // Zero runs end the process instead of throwing, so the call runs in a death test's child
    // process.
    EXPECT_DEATH(measure(std::nullopt, 0, false, {}, [] {}), "Number of tests must be greater than 0");
}

TEST(WeakObjectContainer, DoesNotKeepTheObject) {
    auto object = std::make_shared<int>(7);
    WeakObjectContainer<int> container(object);
    EXPECT_EQ(container.object(), object);
    object.reset();
    EXPECT_EQ(container.object(), nullptr);
    EXPECT_EQ(WeakObjectContainer<int>(nullptr).object(), nullptr);
}

TEST(BuildConfiguration, Suffix) {
    EXPECT_EQ(suffix(BuildConfiguration::_release), "");
    EXPECT_EQ(suffix(BuildConfiguration::_debug), "-debug");
}

} // namespace
} // namespace pelwarn
