/*
 * Checks how a thermal state and three flags become a frame rate, a render scale, a pause and a
 * reason text. The first test compares constructed values with ones filled in field by field, so
 * the expectations bypass the rules being tested. The second pins the default value and the
 * equality that those comparisons rest on.
 */
#include "MarivoltWallpaper/Scenes/SceneLimits.hpp"

#include <gtest/gtest.h>

using marivolt::wallpaper::SceneLimits;
using Thermal = SceneLimits::ThermalState;

namespace {

SceneLimits limits(int fps, double scale, bool paused, std::optional<std::string> reason) {
    SceneLimits value;
    value.framesPerSecond = fps;
    value.renderScale = scale;
    value.paused = paused;
    value.reason = std::move(reason);
    return value;
}

TEST(SceneLimitsTest, TheTightestConstraintOfEachConditionInForce) {
    struct Case {
        Thermal thermal;
        bool onBattery, lowPower, covered;
        SceneLimits expected;
    };
    // In the critical row, heat alone gives 20 fps and coverage alone 15, so 15 wins; heat's 0.6
    // beats the 0.7 of the other two, and heat alone brings the pause.
    const Case cases[] = {
        {Thermal::nominal, false, false, false, limits(30, 1.0, false, std::nullopt)},
        {Thermal::fair, false, false, false, limits(30, 0.85, false, "the Mac is warm")},
        {Thermal::serious, true, false, false, limits(20, 0.6, false, "the Mac is hot, on battery")},
        {Thermal::critical, false, true, true,
         limits(15, 0.6, true, "the Mac is too hot, Low Power Mode, mostly covered")},
        {Thermal::nominal, false, true, false, limits(20, 0.7, false, "Low Power Mode")},
        {Thermal::nominal, false, false, true, limits(15, 0.7, false, "mostly covered")},
        // The scale of a warm Mac gives way to a smaller one; the reasons keep the table's order.
        {Thermal::fair, true, true, true,
         limits(15, 0.7, false, "the Mac is warm, Low Power Mode, on battery, mostly covered")},
        {Thermal::critical, false, false, false, limits(20, 0.6, true, "the Mac is too hot")},
    };
    for (const auto& c : cases) {
        // The three adjacent bools can be swapped without a compile error. Battery comes before
        // low power here, but after it in the reason text.
        const SceneLimits value(c.thermal, c.onBattery, c.lowPower, c.covered);
        EXPECT_EQ(value, c.expected) << "fps " << value.framesPerSecond << " scale " << value.renderScale
                                     << " reason " << value.reason.value_or("(none)");
    }
}

TEST(SceneLimitsTest, TheUnconstrainedValueAndEquality) {
    EXPECT_EQ(SceneLimits(), SceneLimits(Thermal::nominal, false, false, false));
    // Without these literal numbers, the check above would still pass if both constructors drifted
    // together.
    EXPECT_EQ(SceneLimits(), limits(30, 1.0, false, std::nullopt));
    // A change of reasons alone is a change of limits.
    const SceneLimits battery(Thermal::nominal, true, false, false);
    const SceneLimits lowPower(Thermal::nominal, false, true, false);
    // Equal rates and scales here keep the inequality below from resting on either number.
    EXPECT_EQ(battery.framesPerSecond, lowPower.framesPerSecond);
    EXPECT_EQ(battery.renderScale, lowPower.renderScale);
    EXPECT_NE(battery, lowPower);
}

} // namespace
