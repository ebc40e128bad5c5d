// Colour work: component readers checked against the published sRGB and Display P3 matrices
// (computed by Python in the same test), the P3 shifter and its variations, caps, the dark tests
// and the dynamic colours under each appearance.

#include "PelwarnCore/Extensions/ColorExtensions.hpp"
#include "PelwarnCore/Extensions/DynamicColors.hpp"

#include "Platform/foundation/Process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

using namespace pelwarn;
using platform::graphics::ColorSpace;
using platform::ui::SystemColor;

namespace {

// An absolute path, so the PATH of the test run does not matter.
constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python program and returns what it printed.
std::string runPython(const std::string& program) {
    // The shell receives the program between single quotes, so the program itself must not contain
    // one; double quotes and line breaks pass unchanged.
    const std::string command = std::string(kPython) + " -c '" + program + "'";
    // pclose runs on every way out and waits for the interpreter. Its exit status is dropped, so a
    // failed program shows as missing output.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    // A pipe that could not be opened gives an empty string. Lines longer than the buffer arrive
    // in pieces and are joined again.
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        out += buffer;
    }
    return out;
}

TEST(PelwarnColors, ConversionsMatchThePublishedMatrices) {
    // The third sample's 0.03 and 0.04 lie below 0.04045, so they take the straight part of the
    // sRGB curve (0.03 / 12.92 is about 0.0023); the others cover full red, a translucent colour
    // and white.
    const std::vector<Color> samples = {Color::sRGB(1, 0, 0), Color::sRGB(0.2, 0.6, 0.9, 0.5),
                                        Color::sRGB(0.03, 0.5, 0.04), Color::sRGB(1, 1, 1)};
    std::string list;
    for (const auto& c : samples) {
        // Gives tuples such as (1.000000,0.000000,0.000000), each with a trailing comma, which
        // Python accepts in a list. Alpha is left out because the matrices do not touch it.
        list +=
            "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "),";
    }
    // sRGB's curve, the D65 matrices of sRGB and Display P3 (the P3 primaries with the sRGB curve).
    const std::string program = R"(
import numpy as np
def lin(c): return c/12.92 if c <= 0.04045 else ((c+0.055)/1.055)**2.4
def enc(c): return 12.92*c if c <= 0.0031308 else 1.055*c**(1/2.4)-0.055
S = np.array([[0.4124564,0.3575761,0.1804375],[0.2126729,0.7151522,0.0721750],[0.0193339,0.1191920,0.9503041]])
P = np.array([[0.4865709,0.2656677,0.1982173],[0.2289746,0.6917385,0.0792869],[0.0,0.0451134,1.0439444]])
for rgb in [)" + list + R"(]:
    l = np.array([lin(c) for c in rgb])
    p = np.linalg.inv(P) @ S @ l
    print(" ".join("%.6f" % v for v in list(l) + [enc(max(v, 0.0)) for v in p]))
)";
    std::istringstream lines(runPython(program));
    for (const auto& colour : samples) {
        // One printed line per sample, in the same order: three linear sRGB values, then the three
        // encoded Display P3 values. Full red gives 1 0 0 and then about 0.917, 0.200 and 0.139.
        double expected[6] = {};
        for (auto& v : expected) {
            // A failed read leaves the stream failed, so a missing interpreter or module ends the
            // test at the first number instead of comparing with zeros.
            ASSERT_TRUE(lines >> v) << "python3 with numpy (packages python3, python3-numpy) gave no answer";
        }
        auto linear = linearSRGBComponents(colour);
        ASSERT_TRUE(linear);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((*linear)[i], expected[i], 1e-4) << i;
        }
        // Alpha is carried over without the curve. The components are floats, so the expected
        // value is narrowed the same way and can be compared exactly.
        EXPECT_EQ((*linear)[3], float(colour.alpha));
        const Color p3 = colour.converted(ColorSpace::displayP3);
        // Looser than the linear check: near black the curve multiplies by 12.92, so a linear
        // difference of 1e-4 grows to about 1.3e-3.
        EXPECT_NEAR(p3.red, expected[3], 2e-3);
        EXPECT_NEAR(p3.green, expected[4], 2e-3);
        EXPECT_NEAR(p3.blue, expected[5], 2e-3);
    }
}

TEST(PelwarnColors, HueSaturationBrightnessShiftsAndVariations) {
    // hsba of a colour in its own space.
    const auto hsba = hsbaComponents(Color::sRGB(0.5, 0.25, 0.25, 0.4));
    // Red is the largest component and green equals blue, so the hue is 0. Saturation is (0.5 -
    // 0.25) / 0.5 = 0.5 and brightness is the largest component, 0.5.
    EXPECT_NEAR(hsba[0], 0, 1e-6);
    EXPECT_NEAR(hsba[1], 0.5, 1e-6);
    EXPECT_NEAR(hsba[2], 0.5, 1e-6);
    EXPECT_NEAR(hsba[3], 0.4, 1e-6);

    // No offsets: the colour as converted to Display P3 and read back.
    const Color orange = Color::sRGB(0.9, 0.5, 0.1, 0.7);
    const Color same = adjusted(orange, 0, 0, 0);
    const Color p3 = orange.converted(ColorSpace::displayP3);
    // The result is in Display P3 even when the source is sRGB and all offsets are zero.
    EXPECT_EQ(same.colorSpace, ColorSpace::displayP3);
    EXPECT_NEAR(same.red, p3.red, 1e-6);
    EXPECT_NEAR(same.green, p3.green, 1e-6);
    EXPECT_NEAR(same.blue, p3.blue, 1e-6);
    EXPECT_EQ(same.alpha, 0.7);

    struct Case {
        double hue, offset, expected;
    };
    const Case shifts[] = {
        {0.1, -0.3, 0.8}, // below 0 wraps up into 0...1
        {0.5, 0.25, 0.75},
        {0.9, 0.4, 0.3}, // above 1 wraps too
        {0.3, -1.0, 0.3},
    };
    for (const auto& c : shifts) {
        // Built in Display P3, where the shift happens, so no conversion moves the hue first.
        // Saturation and brightness are above zero because a grey or black has no hue to read
        // back.
        const Color source = colorWithHSB(c.hue, 0.5, 0.5, 1, ColorSpace::displayP3);
        EXPECT_NEAR(hsbaComponents(adjusted(source, c.offset, 0, 0))[0], c.expected, 1e-5)
            << c.hue << " " << c.offset;
    }
    // Saturation and brightness offsets add, the alpha stays.
    const Color shifted = adjusted(colorWithHSB(0.2, 0.5, 0.5, 0.3, ColorSpace::displayP3), 0, 0.2, -0.1);
    EXPECT_NEAR(hsbaComponents(shifted)[1], 0.7, 1e-5);
    EXPECT_NEAR(hsbaComponents(shifted)[2], 0.4, 1e-5);
    EXPECT_EQ(shifted.alpha, 0.3);

    const Color base = colorWithHSB(0.5, 0.6, 0.4, 1, ColorSpace::displayP3);
    // The hues are 0.15 apart and the base sits at index count / 2, rounded down. For 4 that is
    // index 2, so the first hue is 0.5 - 2 * 0.15 = 0.2 and the last 0.5 + 0.15 = 0.65; for 5 it
    // is index 2 again, with one more hue at the end.
    const struct {
        std::int64_t count;
        std::vector<double> hues;
    } variations[] = {
        {0, {}},
        {1, {0.5}},
        {4, {0.2, 0.35, 0.5, 0.65}},
        {5, {0.2, 0.35, 0.5, 0.65, 0.8}},
    };
    for (const auto& v : variations) {
        auto colours = hueVariations(base, v.count);
        // Ends the test on a wrong size, since the loop below indexes the expected hues by the
        // colours' count.
        ASSERT_EQ(colours.size(), v.hues.size()) << v.count;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const auto c = hsbaComponents(colours[i]);
            EXPECT_NEAR(c[0], v.hues[i], 1e-5) << v.count << " #" << i;
            // The base brightness of 0.4 plus 1.0: the sum is kept above 1, not clamped.
            EXPECT_NEAR(c[2], 1.4, 1e-5) << "pushed a full 1.0 brighter";
        }
    }
}

TEST(PelwarnColors, GreysAndCaps) {
    EXPECT_EQ(sRGBWhite(0.25, 0.5), Color::sRGB(0.25, 0.25, 0.25, 0.5));
    const Color translucent = colorWithHSB(0.6, 0.9, 0.9, 0.5, ColorSpace::sRGB);
    // Saturation and brightness both start at 0.9 and come down to their limits, 0.5 and 0.7,
    // while the hue stays.
    const auto cappedDown = hsbaComponents(capped(translucent, 0.5, 0.7));
    EXPECT_NEAR(cappedDown[0], 0.6, 1e-5);
    EXPECT_NEAR(cappedDown[1], 0.5, 1e-5);
    EXPECT_NEAR(cappedDown[2], 0.7, 1e-5);
    EXPECT_EQ(cappedDown[3], 1) << "capped colours are opaque";
    // Here the last argument is a floor: brightness rises from 0.2 to 0.6. Saturation is already
    // under its limit of 0.5 and keeps its 0.3.
    const auto raised =
        hsbaComponents(cappedMinimumBrightness(colorWithHSB(0.1, 0.3, 0.2, 0.2, ColorSpace::sRGB), 0.5, 0.6));
    EXPECT_NEAR(raised[1], 0.3, 1e-5);
    EXPECT_NEAR(raised[2], 0.6, 1e-5);
    EXPECT_EQ(raised[3], 1);
}

TEST(PelwarnAppearance, OnlyDarkAquaIsDark) {
    struct Case {
        AppearanceName name;
        bool dark;
    };
    // The test is on the exact name: vibrant dark and the high contrast dark appearances count as
    // not dark, which also decides the brightness boosts checked further down.
    const Case cases[] = {
        {AppearanceName::aqua, false},
        {AppearanceName::darkAqua, true},
        {AppearanceName::vibrantDark, false},
        {AppearanceName::accessibilityHighContrastDarkAqua, false},
        {AppearanceName::accessibilityHighContrastVibrantDark, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDark(Appearance{c.name}), c.dark) << appearanceNameString(c.name);
    }
    EXPECT_EQ(appearanceNameString(AppearanceName::vibrantDark), "NSAppearanceNameVibrantDark");
    using platform::system::AppearanceSettings;
    // Dark alone gives dark aqua. Adding increased contrast switches to the high contrast name,
    // for which isDark answers false.
    AppearanceSettings settings;
    settings.dark = true;
    EXPECT_EQ(appearanceFor(settings).name, AppearanceName::darkAqua);
    settings.increaseContrast = true;
    EXPECT_EQ(appearanceFor(settings).name, AppearanceName::accessibilityHighContrastDarkAqua);
    EXPECT_EQ(appearanceFor(AppearanceSettings{}).name, AppearanceName::aqua);
}

// Resolves the system colour without going through DynamicColor, as the reference for the
// expectations below.
Color systemColour(SystemColor name, AppearanceName appearance) {
    return resolve(ColorValue(name), Appearance{appearance});
}

// Both sides are brought to sRGB first, so colours held in different spaces can be compared by
// their components.
void expectColour(const Color& actual, const Color& expected, const std::string& what) {
    const Color a = actual.converted(ColorSpace::sRGB), e = expected.converted(ColorSpace::sRGB);
    EXPECT_NEAR(a.red, e.red, 1e-6) << what;
    EXPECT_NEAR(a.green, e.green, 1e-6) << what;
    EXPECT_NEAR(a.blue, e.blue, 1e-6) << what;
    EXPECT_NEAR(a.alpha, e.alpha, 1e-6) << what;
}

TEST(PelwarnDynamicColors, EachColourUnderEachAppearance) {
    const AppearanceName appearances[] = {AppearanceName::aqua, AppearanceName::darkAqua,
                                          AppearanceName::vibrantDark,
                                          AppearanceName::accessibilityHighContrastDarkAqua};
    for (auto name : appearances) {
        const std::string what(appearanceNameString(name));
        const Appearance appearance{name};
        const Color label = systemColour(SystemColor::label, name);
        const Color accent = systemColour(SystemColor::controlAccent, name);
        expectColour(DynamicColor::label().resolve(appearance), label, what);
        expectColour(DynamicColor::secondaryLabel().resolve(appearance),
                     systemColour(SystemColor::secondaryLabel, name), what);
        expectColour(DynamicColor::controlAccent().resolve(appearance), accent, what);

        // Toward white only in vibrant dark; plain dark aqua blends toward black.
        const Color toward = name == AppearanceName::vibrantDark ? Color::white() : Color::black();
        expectColour(DynamicColor::emphasizedLabel().resolve(appearance), *blended(label, 0.5, toward),
                     what + " emphasized");

        // +0.6 brightness only in dark aqua, +0.1 in every other appearance.
        const double boost = name == AppearanceName::darkAqua ? 0.6 : 0.1;
        // Read in Display P3, the space in which the offsets are added; the brightness of the sRGB
        // components could differ.
        const float accentBrightness = hsbaComponents(accent.converted(ColorSpace::displayP3))[2];
        // The expected value is the plain sum, with no cap at 1.
        EXPECT_NEAR(hsbaComponents(DynamicColor::brightenedAccent().resolve(appearance))[2],
                    accentBrightness + boost, 1e-5)
            << what;
        const Color red = systemColour(SystemColor::systemRed, name);
        EXPECT_NEAR(hsbaComponents(DynamicColor::brightenedRed().resolve(appearance))[2],
                    hsbaComponents(red.converted(ColorSpace::displayP3))[2] + boost, 1e-5)
            << what;
        // These offsets are the same in each appearance, unlike the boost: saturation up by 0.2
        // and brightness down by 0.025.
        const auto deep = hsbaComponents(DynamicColor::deepenedAccent().resolve(appearance));
        const auto accentP3 = hsbaComponents(accent.converted(ColorSpace::displayP3));
        EXPECT_NEAR(deep[1], accentP3[1] + 0.2, 1e-5) << what;
        EXPECT_NEAR(deep[2], accentP3[2] - 0.025, 1e-5) << what;

        EXPECT_EQ(DynamicColor::faintFill().resolve(appearance).alpha, 0.08) << what;
        expectColour(DynamicColor::midLabel().resolve(appearance),
                     *blended(label, 0.5, systemColour(SystemColor::secondaryLabel, name)), what + " mid");
        expectColour(DynamicColor::midSecondaryLabel().resolve(appearance),
                     *blended(systemColour(SystemColor::secondaryLabel, name), 0.5,
                              systemColour(SystemColor::tertiaryLabel, name)),
                     what + " mid secondary");
    }
    // Each read builds a colour whose provider runs again on each resolution.
    int calls = 0;
    DynamicColor counting([&](const Appearance&) {
        ++calls;
        return Color::black();
    });
    // The same appearance twice on one object: a cached result would leave the count at 1.
    counting.resolve(Appearance{});
    counting.resolve(Appearance{});
    EXPECT_EQ(calls, 2);
}

TEST(PelwarnDynamicColors, WrappedColoursAreDynamicOnlyWhenAsked) {
    // The flag alone decides whether the colour reports itself dynamic.
    const DynamicColor plain(ColorValue(Color::sRGB(0.1, 0.2, 0.3)), false);
    EXPECT_FALSE(plain.isDynamic());
    EXPECT_EQ(plain.resolve(Appearance{AppearanceName::darkAqua}), Color::sRGB(0.1, 0.2, 0.3));
    // With the flag set the system colour keeps both its forms, and the appearance passed to
    // resolve picks the light or the dark one.
    const DynamicColor wrapped(ColorValue(SystemColor::label), true);
    EXPECT_TRUE(wrapped.isDynamic());
    const auto value = platform::ui::systemColorValue(SystemColor::label);
    EXPECT_EQ(wrapped.resolve(Appearance{AppearanceName::aqua}), value.light);
    EXPECT_EQ(wrapped.resolve(Appearance{AppearanceName::darkAqua}), value.dark);
    // Handed to declarative views with both resolutions.
    const auto declarativeColour = wrapped.color();
    EXPECT_EQ(declarativeColour.resolve(platform::declarative::ColorScheme::light), value.light);
    EXPECT_EQ(declarativeColour.resolve(platform::declarative::ColorScheme::dark), value.dark);
    // Notifications are found by their name, so this text has to match the one macOS posts to the
    // letter.
    EXPECT_EQ(interfaceThemeChangedNotification(), "AppleInterfaceThemeChangedNotification");
}

} // namespace
