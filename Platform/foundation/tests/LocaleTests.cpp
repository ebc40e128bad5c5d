#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/MeasurementFormatter.hpp"
#include "Platform/foundation/PluralRules.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace platform::foundation {
namespace {

TEST(Locale, IdentifierLanguageAndRegion) {
    struct Case {
        const char* given;
        const char* identifier;
        const char* language;
        const char* region;
    };
    for (const Case& c : {Case{"de_DE", "de_DE", "de", "DE"}, Case{"en_US_POSIX", "en_US_POSIX", "en", "US"},
                          Case{"de-de", "de_DE", "de", "DE"}, Case{"sr_Latn_RS", "sr_Latn_RS", "sr", "RS"},
                          Case{"fr", "fr", "fr", ""}, Case{"", "", "", ""}}) {
        const Locale locale(c.given);
        EXPECT_EQ(locale.identifier(), c.identifier) << c.given;
        EXPECT_EQ(locale.languageCode(), c.language) << c.given;
        EXPECT_EQ(locale.regionCode(), c.region) << c.given;
    }
    EXPECT_EQ(Locale::root(), Locale(""));
    EXPECT_EQ(Locale("de-de"), Locale("de_DE"));
}

// current() follows the process locale as it is when asked, not as it was at the first call.
TEST(Locale, CurrentFollowsTheProcessLocale) {
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr_TR"), status);
    const Locale turkish = Locale::current();
    const std::string turkishLanguage = Locale::currentLanguageCode();
    icu::Locale::setDefault(icu::Locale("ja_JP"), status);
    const Locale japanese = Locale::current();
    const std::string japaneseLanguage = Locale::currentLanguageCode();
    icu::Locale::setDefault(previous, status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(turkish.identifier(), "tr_TR");
    EXPECT_EQ(japanese.languageCode(), "ja");
    EXPECT_EQ(turkishLanguage, turkish.languageCode());
    EXPECT_EQ(japaneseLanguage, "ja");
}

TEST(MeasureText, UnitsAndWidths) {
    struct Case {
        double value;
        MeasureUnit unit;
        UnitWidth width;
        const char* locale;
        const char* expected;
    };
    for (const Case& c : {
             Case{30, MeasureUnit::second, UnitWidth::wide, "en_US", "30 seconds"},
             Case{1, MeasureUnit::minute, UnitWidth::wide, "en_US", "1 minute"},
             Case{2, MeasureUnit::hour, UnitWidth::narrow, "en_US", "2h"},
             Case{15, MeasureUnit::minute, UnitWidth::abbreviated, "en_US", "15 min"},
             Case{5, MeasureUnit::minute, UnitWidth::wide, "de_DE", "5 Minuten"},
             Case{1.5, MeasureUnit::kilometer, UnitWidth::abbreviated, "de_DE", "1,5 km"},
         }) {
        EXPECT_EQ(measureText(c.value, c.unit, c.width, Locale(c.locale)), c.expected) << c.expected;
    }
}

} // namespace
} // namespace platform::foundation

namespace platform::foundation {
namespace {

TEST(PluralCategory, ByTheLanguagesRules) {
    struct Case {
        const char* language;
        std::int64_t count;
        const char* category;
    } cases[] = {
        {"en", 1, "one"}, {"en", 0, "other"}, {"en", 2, "other"}, {"de", 1, "one"},
        {"pl", 3, "few"}, {"pl", 5, "many"},  {"ja", 1, "other"}, {"en", INT64_MAX, "other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pluralCategory(c.count, Locale(c.language)), std::optional<std::string>(c.category))
            << c.language << " " << c.count;
}

} // namespace
} // namespace platform::foundation
