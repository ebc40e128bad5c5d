/*
 * Checks the text produced for numbers, byte counts, durations, dates and measurements, and the
 * rules for hex colours, email addresses and unique names. Most tests walk a table of inputs and
 * expected results. English texts are written out as literals, while several checks in other
 * locales build the expected text with ICU's classic API at run time, so they follow the locale
 * data in use. Where a value cannot be formatted or read, the expected result is nullopt, not an
 * empty string.
 */
#include "PelwarnFoundation/Formatters/EmailPredicate.hpp"
#include "PelwarnFoundation/Formatters/HexColor.hpp"
#include "PelwarnFoundation/Formatters/HexFormatter.hpp"
#include "PelwarnFoundation/Formatters/SharedFormatters.hpp"
#include "PelwarnFoundation/Formatters/UniqueName.hpp"

#include <gtest/gtest.h>
#include <unicode/decimfmt.h>
#include <unicode/measfmt.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>

#include <cmath>
#include <memory>

namespace pelwarn {
namespace {

using Settings = NumberFormatter::Settings;

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

TEST(NumberFormatters, EnglishTexts) {
    icu::Locale en("en_US");
    struct Case {
        const char* name;
        Settings settings;
        double value;
        const char* expected;
    };
    // The percent and unit fraction settings multiply by 100 before rounding: 0.4567 becomes 45.67
    // and prints as 45.7%. A tie goes to the even neighbour, so 0.425 becomes 42.5 and then 42.
    const std::vector<Case> cases = {
        {"decimal, one digit", NumberFormatter::decimalOneDigitSettings(), 12345.678, "12,345.7"},
        {"decimal drops a zero fraction", NumberFormatter::decimalOneDigitSettings(), 2.0, "2"},
        {"percent, one digit", NumberFormatter::percentOneDigitSettings(), 0.4567, "45.7%"},
        {"percent, whole (half to even)", NumberFormatter::percentWholeSettings(), 0.425, "42%"},
        {"unit fraction shows 0.42 as 42", NumberFormatter::unitFractionSettings(), 0.42, "42"},
        {"unit fraction is not clamped when formatting", NumberFormatter::unitFractionSettings(), 1.5, "150"},
        {"percent number without its symbol", NumberFormatter::percentNumberSettings(), 0.42, "42"},
        {"colour component", NumberFormatter::colorComponentSettings(), 254.6, "255"},
        {"whole number has no grouping", NumberFormatter::wholeNumberSettings(), 12345.4, "12345"},
    };
    // The case name is printed on failure, since several rows share the same expected text.
    for (const auto& c : cases) {
        EXPECT_EQ(NumberFormatter(c.settings, en).string(c.value), std::optional<std::string>(c.expected))
            << c.name;
    }
    NumberFormatter whole(NumberFormatter::wholeNumberSettings(), en);
    // An absent value and NaN both give no text.
    EXPECT_EQ(whole.string(std::optional<double>()), std::nullopt);
    EXPECT_EQ(whole.string(std::optional<double>(3.0)), "3");
    EXPECT_EQ(whole.string(std::nan("")), std::nullopt);

    // Reading back undoes the multiplier and honours the range.
    NumberFormatter unit(NumberFormatter::unitFractionSettings(), en);
    // Reading divides by the multiplier, so "42" comes back as 0.42.
    EXPECT_EQ(unit.number("42"), 0.42);
    // Formatting 1.5 gave "150" above, but reading "150" back is refused because 1.5 lies outside
    // the range.
    EXPECT_EQ(unit.number("150"), std::nullopt);
    // The whole text must be a number; a valid start such as the 4 is not enough.
    EXPECT_EQ(unit.number("4x"), std::nullopt);
    NumberFormatter component(NumberFormatter::colorComponentSettings(), en);
    // The upper bound 255 is itself allowed; 256 and -1 fall just outside the range.
    EXPECT_EQ(component.number("255"), 255.0);
    EXPECT_EQ(component.number("256"), std::nullopt);
    EXPECT_EQ(component.number("-1"), std::nullopt);
}

// The same settings through ICU's classic formatter API give the same text in other locales.
TEST(NumberFormatters, AgreeWithIcuInOtherLocales) {
    // These locales differ in separators, and some also in digits or in how digits are grouped.
    for (const char* name : {"de_DE", "fr_FR", "ja_JP", "ar_EG", "hi_IN"}) {
        SCOPED_TRACE(name);
        icu::Locale locale(name);
        // One status is shared by all ICU calls for this locale. ICU functions do nothing once it
        // holds an error, so a single check at the end of the loop body covers them.
        UErrorCode status = U_ZERO_ERROR;
        // Builds the reference text. A percent instance already multiplies by 100, so the percent
        // calls below pass a multiplier of 1, and the plain unit fraction call passes 100.
        auto classic = [&](bool percent, int fraction, bool grouping, double multiplier, double value) {
            std::unique_ptr<icu::NumberFormat> format(
                percent ? icu::NumberFormat::createPercentInstance(locale, status)
                        : icu::NumberFormat::createInstance(locale, status));
            format->setMaximumFractionDigits(fraction);
            format->setGroupingUsed(grouping);
            if (multiplier != 1) {
                // setMultiplier belongs to DecimalFormat and not to the NumberFormat base, hence
                // the cast. As a cast to a reference it throws if the type does not match.
                dynamic_cast<icu::DecimalFormat&>(*format).setMultiplier(static_cast<int32_t>(multiplier));
            }
            icu::UnicodeString out;
            format->format(value, out);
            return utf8(out);
        };
        EXPECT_EQ(NumberFormatter(NumberFormatter::decimalOneDigitSettings(), locale).string(1234567.25),
                  classic(false, 1, true, 1, 1234567.25));
        EXPECT_EQ(NumberFormatter(NumberFormatter::percentOneDigitSettings(), locale).string(0.1234),
                  classic(true, 1, true, 1, 0.1234));
        // 12.345 is 1234.5 percent, a tie that is also long enough to be grouped, so rounding and
        // separators are compared together.
        EXPECT_EQ(NumberFormatter(NumberFormatter::percentWholeSettings(), locale).string(12.345),
                  classic(true, 0, true, 1, 12.345));
        EXPECT_EQ(NumberFormatter(NumberFormatter::unitFractionSettings(), locale).string(0.425),
                  classic(false, 0, false, 100, 0.425));
        EXPECT_EQ(NumberFormatter(NumberFormatter::wholeNumberSettings(), locale).string(98765.4),
                  classic(false, 0, false, 1, 98765.4));
        ASSERT_TRUE(U_SUCCESS(status));
    }
}

TEST(ByteCountFormatters, UnitsAndDigits) {
    icu::Locale en("en_US");
    // The file style counts in steps of 1000 and the memory style in steps of 1024, though both
    // print the same unit names.
    ByteCountFormatter file(ByteCountFormatter::CountStyle::file, en);
    ByteCountFormatter memory(ByteCountFormatter::CountStyle::memory, en);
    struct Case {
        std::int64_t bytes;
        const char* fileText;
        const char* memoryText;
    };
    // Kilobytes show no fraction, megabytes up to one digit and gigabytes up to two. For 1,500,000
    // bytes the memory style divides by 1,048,576, gets 1.43 and prints 1.4 MB. Rounding can also
    // move a value up a unit: 999,999 bytes are 999.999 kB, which would round to 1000 kB and is
    // shown as 1 MB.
    for (auto c :
         {Case{0, "0 bytes", "0 bytes"}, Case{1, "1 byte", "1 byte"}, Case{999, "999 bytes", "999 bytes"},
          Case{1000, "1 kB", "1,000 bytes"}, Case{1024, "1 kB", "1 kB"}, Case{999'999, "1 MB", "977 kB"},
          Case{1'500'000, "1.5 MB", "1.4 MB"}, Case{1'073'741'824, "1.07 GB", "1 GB"},
          Case{123'456'789'012, "123.46 GB", "114.98 GB"}, Case{-2'500'000, "-2.5 MB", "-2.4 MB"}}) {
        EXPECT_EQ(file.string(c.bytes), c.fileText) << c.bytes;
        EXPECT_EQ(memory.string(c.bytes), c.memoryText) << c.bytes;
    }

    // Other locales: ICU's abbreviated unit text with the unit's fraction digits.
    for (const char* name : {"de_DE", "fr_FR"}) {
        icu::Locale locale(name);
        UErrorCode status = U_ZERO_ERROR;
        icu::MeasureFormat classic(locale, UMEASFMT_WIDTH_SHORT, status);
        icu::UnicodeString expected;
        icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
        // The Formattable takes ownership of the new Measure, so nothing here deletes it.
        classic.format(
            icu::Formattable(new icu::Measure(1.5, icu::MeasureUnit::createMegabyte(status), status)),
            expected, position, status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(ByteCountFormatter(ByteCountFormatter::CountStyle::file, locale).string(1'500'000),
                  utf8(expected))
            << name;
    }
}

TEST(DurationAndDateFormatters, Texts) {
    DateComponentsFormatter en(icu::Locale("en_US")), de(icu::Locale("de_DE"));
    EXPECT_EQ(en.string(0), "0 minutes");
    // Seconds are cut off, not rounded, and a duration below one minute still prints a minute
    // count.
    EXPECT_EQ(en.string(59), "0 minutes");
    EXPECT_EQ(en.string(3660), "1 hour, 1 minute");
    EXPECT_EQ(en.string(86400 + 7200 + 300), "1 day, 2 hours, 5 minutes");
    // The zero hours between the day and the minute are left out.
    EXPECT_EQ(en.string(86400 + 60), "1 day, 1 minute");
    EXPECT_EQ(de.string(86400 + 7200 + 300), "1 Tag, 2 Stunden und 5 Minuten");
    EXPECT_EQ(en.string(std::nan("")), std::nullopt);

    using platform::foundation::Date;
    auto utc = DateFormatter::makeMinuteTimestamp(icu::Locale("en_US"), "UTC");
    // This time lies 59 seconds into its minute. The text drops them, so reading it back on the
    // next line gives a time 59 seconds earlier.
    EXPECT_EQ(utc.string(Date::fromUnixTime(1766337059)), "2025-12-21 17:10");
    EXPECT_EQ(utc.date("2025-12-21 17:10"), Date::fromUnixTime(1766337000));
    // Text in another date layout is refused.
    EXPECT_EQ(utc.date("21.12.2025"), std::nullopt);
    // The German locale does not change the layout. Tokyo is nine hours ahead of UTC, so 17:10
    // becomes 02:10 on the next day.
    auto tokyo = DateFormatter::makeMinuteTimestamp(icu::Locale("de_DE"), "Asia/Tokyo");
    EXPECT_EQ(tokyo.string(Date::fromUnixTime(1766337000)), "2025-12-22 02:10");

    MeasurementFormatter measurement(icu::Locale("en_US"));
    EXPECT_EQ(measurement.string(5.25, icu::MeasureUnit::getKilometer()), "5.25 km");
    EXPECT_EQ(MeasurementFormatter(icu::Locale("de_DE")).string(5.25, icu::MeasureUnit::getKilometer()),
              "5,25 km");
}

TEST(DurationAndDateFormatters, PositionalMinutesAndSecondsPadTheSecondsAndNeverCutToHours) {
    // Seconds are cut towards zero and minutes run past 59: 3725 is 62 * 60 + 5, so "62:05". The
    // sign stands before the minutes, and -0.5 cuts to zero and loses it. NaN and a value as large
    // as 1e300 give no text.
    const std::vector<std::pair<double, std::optional<std::string>>> cases{
        {0, "0:00"},           {9.99, "0:09"}, {60, "1:00"},   {3599, "59:59"},
        {3725, "62:05"},       {-65, "-1:05"}, {-0.5, "0:00"}, {std::nan(""), std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DateComponentsFormatter::positionalMinutesSeconds(seconds), text) << seconds;
}

TEST(HexFormatter, FieldRules) {
    const HexFormatter& formatter = HexFormatter::shared();
    EXPECT_EQ(&formatter, &HexFormatter::shared());
    // Ten digits plus six letters in both cases make 22.
    EXPECT_EQ(formatter.hexCharacterSet().size(), 22u);

    std::string object;
    // A marker value: it must survive the successful calls, which shows that success does not
    // write to the error text.
    std::string error = "untouched";
    EXPECT_TRUE(formatter.getObjectValue(&object, "#A1B2C3", &error));
    EXPECT_EQ(object, "A1B2C3");
    // The error argument can be left out.
    EXPECT_TRUE(formatter.getObjectValue(&object, "A1#B2C3"));
    EXPECT_EQ(object, "1#B2C3"); // only the first character goes
    EXPECT_TRUE(formatter.getObjectValue(&object, "A1B2C3"));
    EXPECT_EQ(object, "A1B2C3");
    EXPECT_EQ(error, "untouched");

    struct Case {
        const char* partial;
        bool valid;
    };
    // These are the rules while typing: up to six hex digits, with empty text allowed so the field
    // can be cleared. A leading # is refused here although getObjectValue accepts and strips it.
    for (auto c : {Case{"", true}, Case{"A1b2", true}, Case{"A1B2C3", true}, Case{"A1B2C3D", false},
                   Case{"A1G", false}, Case{"#A1", false}, Case{"\u00E91", false}}) {
        EXPECT_EQ(formatter.isPartialStringValid(c.partial), c.valid) << c.partial;
    }

    // Six hex digits come back with their case unchanged. A # does not count as a digit, so
    // "#a1b2c" fails despite its six characters, as does a value that is not a string.
    EXPECT_EQ(formatter.stringForObjectValue(AnyValue("a1b2c3")), "a1b2c3");
    EXPECT_EQ(formatter.stringForObjectValue(AnyValue("#a1b2c")), std::nullopt);
    EXPECT_EQ(formatter.stringForObjectValue(AnyValue("a1b2c")), std::nullopt);
    EXPECT_EQ(formatter.stringForObjectValue(AnyValue(123456)), std::nullopt);
    EXPECT_EQ(formatter.stringForObjectValue(std::nullopt), std::nullopt);
}

TEST(HexColor, ComponentsToText) {
    struct Case {
        std::vector<float> components;
        std::optional<std::string> expected;
    };
    // Each of the first three components is multiplied by 255 and rounded: 0.002 gives 0.51 and so
    // 01, while 0.998 gives 254.49 and so FE. NaN becomes 00, and fewer than three components give
    // nullopt.
    const std::vector<Case> cases = {
        {{1, 0.5f, 0}, "FF8000"}, // 127.5 rounds up
        {{0, 1, 0.2f}, "00FF33"},
        {{0.002f, 0.998f, 1}, "01FEFF"},
        {{1, 1, 1, 0.5f}, "FFFFFF"}, // alpha ignored
        // Components out of range are clamped, so the text is always a colour.
        {{1.5f, -0.25f, 2}, "FF00FF"},
        {{std::nanf(""), 0, 0}, "000000"},
        {{0.5f, 0.5f}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexColorString(c.components), c.expected);
    }
    using platform::graphics::Color;
    EXPECT_EQ(ColorHex::hexString(Color::sRGB(1, 0.5, 0)), "FF8000");
}

TEST(HexColor, TextToColour) {
    using platform::graphics::Color;
    // Turns a colour back into whole numbers from 0 to 255 so that the tests need not compare
    // doubles exactly. An absent colour gives an empty list, which cannot match four expected
    // bytes.
    auto bytes = [](const std::optional<Color>& color) {
        std::vector<int> out;
        if (color) {
            for (double c : {color->red, color->green, color->blue, color->alpha}) {
                out.push_back(static_cast<int>(std::lround(c * 255)));
            }
        }
        return out;
    };
    using Bytes = std::vector<int>;
    EXPECT_EQ(bytes(ColorHex::fromHex("#ff8800")), (Bytes{0xFF, 0x88, 0x00, 0xFF}));
    EXPECT_EQ(bytes(ColorHex::fromHex("ABC")), (Bytes{0xAB, 0xCA, 0xBC, 0xFF})); // ABCABCFF, not AABBCC
    EXPECT_EQ(bytes(ColorHex::fromHex("F")), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // With seven digits the last one is ignored and alpha stays at FF; it takes all eight, as in
    // the next case, to set alpha.
    EXPECT_EQ(bytes(ColorHex::fromHex("1234567")), (Bytes{0x12, 0x34, 0x56, 0xFF}));
    EXPECT_EQ(bytes(ColorHex::fromHex("11223380")), (Bytes{0x11, 0x22, 0x33, 0x80}));
    // Spaces and the # are skipped wherever they stand in this text.
    EXPECT_EQ(bytes(ColorHex::fromHex(" #a1 b2 c3 ")), (Bytes{0xA1, 0xB2, 0xC3, 0xFF}));
    // Without a single hex digit there is no colour, not black.
    for (const char* none : {"", "#", "xyz"}) {
        EXPECT_EQ(ColorHex::fromHex(none), std::nullopt) << none;
    }

    auto linear = ColorHex::linearComponents(Color::sRGB(1, 0.5, 0, 0.25));
    ASSERT_TRUE(linear);
    EXPECT_FLOAT_EQ((*linear)[0], 1.0f);
    // The sRGB curve maps 0.5 to ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.21404. The values 0 and 1
    // map to themselves, and alpha is passed on without conversion.
    EXPECT_NEAR((*linear)[1], 0.21404f, 1e-4);
    EXPECT_FLOAT_EQ((*linear)[2], 0.0f);
    EXPECT_FLOAT_EQ((*linear)[3], 0.25f);
}

TEST(EmailPredicate, Addresses) {
    TextPredicate email = emailAddressPredicate();
    struct Case {
        const char* address;
        bool valid;
    };
    // The whole text must match, so one trailing space is enough to fail. The domain needs a dot
    // and an ending longer than one letter, and letters outside ASCII are refused.
    for (auto c : {Case{"first.last+tag@example.co", true}, Case{"a_b%c@mail.example.com", true},
                   Case{"user@localhost", false}, Case{"user@example.c", false},
                   Case{"us er@example.com", false}, Case{"user@example.com ", false},
                   Case{"a@b@example.com", false}, Case{"", false}, Case{"j\u00F6rg@example.com", false}}) {
        EXPECT_EQ(email.evaluate(c.address), c.valid) << c.address;
    }
}

TEST(UniqueName, SmallestFreeNumber) {
    EXPECT_EQ(makeUniqueName("Untitled", {"Untitled", "Untitled 1"}, " "), "Untitled 2");
    // The plain name wins whenever it is free, even if a numbered one is taken.
    EXPECT_EQ(makeUniqueName("Untitled", {"Untitled 1"}, " "), "Untitled");
    EXPECT_EQ(makeUniqueName("Untitled", {"untitled"}, " "), "Untitled"); // exact comparison
    // Counting starts at 1 and stops at the first gap, so 2 is used although 3 is taken.
    EXPECT_EQ(makeUniqueName("Mix", {"Mix", "Mix-1", "Mix-3"}, "-"), "Mix-2");
}

} // namespace
} // namespace pelwarn
