#include "Platform/foundation/LocalizedText.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <string>
#include <thread>
#include <vector>

using platform::foundation::FoldedText;
using platform::foundation::LocalizedContainment;

// A text folded once answers every pattern as the text itself does: texts that fold and texts
// that do not (other scripts, control characters, empty), patterns that fold and patterns that
// do not, in locales with and without a tailoring. One containment serves many texts in turn.
TEST(LocalizedTextTests, AFoldedTextAnswersAsItsText) {
    const std::vector<std::string> texts = {
        "Café Nights", "CAFE",   "Cafe\u0301", "Harbour", "a-b",   "a b",    "Straße",
        "Ærø",         "naïve",  "東京の夜",   "Tab\there", "",      "Forest", "Haag",
    };
    const std::vector<std::string> patterns = {"cafe", "CAFÉ", "bour", "bor", "ab",    "a  b",
                                               "strasse", "aero", "naive", "東京", "tab", "a"};
    const icu::Locale previous = icu::Locale::getDefault();
    for (const char* locale : {"en_US", "de_DE", "da_DK", "ja_JP"}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        std::vector<FoldedText> folded;
        for (const auto& text : texts)
            folded.emplace_back(text);
        for (const auto& pattern : patterns) {
            LocalizedContainment plain(pattern);
            LocalizedContainment kept(pattern);
            LocalizedContainment searched(pattern, false); // ICU's string search for every text
            for (std::size_t i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(folded[i].text(), texts[i]);
                EXPECT_EQ(kept(folded[i]), plain(texts[i])) << locale << ": " << texts[i] << " / " << pattern;
                EXPECT_EQ(plain(texts[i]), searched(texts[i])) << locale << ": " << texts[i] << " / " << pattern;
            }
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(previous, status);
    // The answers themselves, where they do not depend on the locale.
    LocalizedContainment cafe("cafe");
    EXPECT_TRUE(cafe(FoldedText("Café Nights")));
    EXPECT_TRUE(cafe(FoldedText("CAFE\u0301")));
    EXPECT_FALSE(cafe(FoldedText("")));
    EXPECT_FALSE(cafe(FoldedText("Harbour")));
    LocalizedContainment tokyo("東京");
    EXPECT_TRUE(tokyo(FoldedText("東京の夜")));
    LocalizedContainment nothing("");
    EXPECT_FALSE(nothing("Harbour"));
    EXPECT_FALSE(nothing(FoldedText("Harbour")));
}

// A containment made after the default locale changed follows the new locale's rules, on
// whichever thread it is made.
TEST(LocalizedTextTests, AContainmentMadeAfterTheLocaleChangedFollowsTheNewLocale) {
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // Danish reads "aa" as "å", a letter of its own after "z": "Haag" holds no "a" there.
    struct Case {
        const char* locale;
        bool found;
    } cases[] = {{"en_US", true}, {"da_DK", false}, {"en_US", true}, {"da_DK", false}};
    for (const auto& c : cases) {
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
        bool found = false;
        std::thread([&] { found = LocalizedContainment("a")("Haag"); }).join();
        EXPECT_EQ(found, c.found) << c.locale;
    }
    icu::Locale::setDefault(previous, status);
}
