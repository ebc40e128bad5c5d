#include "Platform/foundation/Collator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using platform::foundation::Collator;
using platform::foundation::Locale;

TEST(CollatorTests, OrdersByTheLocalesRulesAndTheStrengthChosen) {
    struct Case {
        const char* locale;
        Collator::Strength strength;
        const char* a;
        const char* b;
        int expected; // the sign of compare(a, b)
    };
    using S = Collator::Strength;
    const std::vector<Case> cases = {
        {"de_DE", S::tertiary, "Äpfel", "Zebra", -1},    // Ä sorts with A in German
        {"sv_SE", S::tertiary, "Äpfel", "Zebra", 1},     // and after Z in Swedish
        {"en_US", S::secondary, "apple", "Apple", 0},    // case does not count at secondary strength
        {"en_US", S::tertiary, "apple", "Apple", -1},    // it does at tertiary
        {"en_US", S::secondary, "resume", "résumé", -1}, // accents still count
        {"en_US", S::primary, "resume", "résumé", 0},    // not at primary
        {"en_US", S::tertiary, "Zebra", "apple", 1},     // not by bytes: Z (0x5A) is below a (0x61)
    };
    for (const auto& c : cases) {
        const Collator collator(Locale(c.locale), c.strength);
        const int result = collator.compare(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.expected) << c.locale << ": " << c.a << " / " << c.b;
    }
}

TEST(CollatorTests, SortsAListAndSurvivesBytesThatAreNotUtf8) {
    std::vector<std::string> names = {"Zen", "abstract", "Öl", "nature"};
    const Collator collator(Locale("de_DE"), Collator::Strength::secondary);
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return collator.less(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"abstract", "nature", "Öl", "Zen"}));
    EXPECT_NE(collator.compare("\xff\xfe", "a"), 0);
}
