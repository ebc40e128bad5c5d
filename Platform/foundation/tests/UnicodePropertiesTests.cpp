// Scalars with replacement, grapheme clusters, root-locale case mappings and character
// properties, as tables.

#include "Platform/foundation/UnicodeProperties.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::foundation {
namespace {

TEST(UnicodeProperties, ScalarsReplacingInvalidRoundTrip) {
    EXPECT_EQ(unicodeScalarsReplacingInvalid("aé😀"), std::u32string(U"aé😀"));
    // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
    EXPECT_EQ(unicodeScalarsReplacingInvalid("a\xFF"
                                             "b"),
              std::u32string(U"a\uFFFDb"));
    EXPECT_EQ(unicodeScalarsReplacingInvalid("\xED\xA0\x80"), std::u32string(U"\uFFFD\uFFFD\uFFFD"))
        << "an encoded surrogate: each byte its own U+FFFD";
    EXPECT_EQ(utf8Encoded(U"aé😀"), "aé😀");
    // Neither value is a Unicode scalar: one is a surrogate, the other lies just past the last
    // code point, 0x10FFFF.
    EXPECT_EQ(utf8Encoded(std::u32string{char32_t(0xD800), char32_t(0x110000)}), "\uFFFD\uFFFD");
}

TEST(UnicodeProperties, GraphemeClusters) {
    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    } cases[] = {
        {"", {}},
        {"ab", {"a", "b"}},
        {"e\u0301x", {"e\u0301", "x"}},                                 // a combining accent
        {"\U0001F1E9\U0001F1EA!", {"\U0001F1E9\U0001F1EA", "!"}},       // a flag of two indicators
        {"\U0001F469\u200D\U0001F4BB", {"\U0001F469\u200D\U0001F4BB"}}, // a joined sequence
        {"\r\n", {"\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(graphemeClusters(c.text), c.clusters);
        EXPECT_EQ(graphemeClusterCount(c.text), std::int64_t(c.clusters.size()));
        // Every prefix by clusters is the first clusters joined, cut at a boundary.
        for (std::size_t n = 0; n <= c.clusters.size() + 1; ++n) {
            // n runs one past the cluster count, where the prefix must stop at the whole text:
            // "ab" gives "", "a", "ab" and "ab" for n from 0 to 3.
            std::string expected;
            for (std::size_t i = 0; i < std::min(n, c.clusters.size()); ++i)
                expected += c.clusters[i];
            EXPECT_EQ(graphemeClusterPrefix(c.text, n), expected) << n;
        }
    }
    // Ill-formed bytes are kept as they stand, each sequence one cluster.
    EXPECT_EQ(graphemeClusterPrefix(std::string("a\xFF\xFE") + "bc", 3), "a\xFF\xFE");
}

TEST(UnicodeProperties, RootLocaleCaseMappings) {
    // A mapping can change the number of scalars: "İ" becomes "i" and a combining dot, "ß" becomes
    // "SS".
    EXPECT_EQ(lowercasedInRootLocale("İSTANBUL"), "i\u0307stanbul") << "no Turkish tailoring";
    EXPECT_EQ(uppercasedInRootLocale("straße"), "STRASSE");
    EXPECT_EQ(uppercasedInRootLocale("istanbul"), "ISTANBUL");
}

// Both spellings of "Café" must give the same result. The marks removed are not only accents: the
// Hindi word loses its virama and vowel sign too, so the result suits loose matching better than
// display.
TEST(UnicodeProperties, RemovingNonspacingMarks) {
    struct Case {
        std::string text, expected;
    };
    for (const auto& c : std::vector<Case>{
             {"Caf\u00E9", "Cafe"},                        // composed
             {"Cafe\u0301", "Cafe"},                       // decomposed
             {"\u00C5ngstr\u00F6m", "Angstrom"},           // ring above, diaeresis
             {"\uD55C\uAD6D\uC5B4", "\uD55C\uAD6D\uC5B4"}, // Hangul syllables come back whole
             {"\u0928\u092E\u0938\u094D\u0924\u0947", "\u0928\u092E\u0938\u0924"}, // virama, vowel sign
             {"stra\u00DFe", "stra\u00DFe"},                                       // no decomposition
             {"", ""},
             {std::string("a\xFF") + "b", "a\uFFFDb"}}) { // ill-formed UTF-8
        EXPECT_EQ(removingNonspacingMarks(c.text), c.expected) << c.text;
    }
}

TEST(UnicodeProperties, CharacterProperties) {
    using namespace unicode;
    // Conditions are joined in one expectation, so a failure names the line, not the character at
    // fault.
    EXPECT_TRUE(isLetter(U'ß') && isLetter(U'中') && !isLetter(U'1') && !isLetter(U'\u0301'));
    EXPECT_TRUE(isMark(U'\u0301') && !isMark(U'a'));
    EXPECT_TRUE(isSpaceSeparator(U' ') && isSpaceSeparator(U'\u3000') && !isSpaceSeparator(U'\t'));
    EXPECT_TRUE(isControlOrFormat(U'\t') && isControlOrFormat(U'\u200B') && !isControlOrFormat(U'a'));
    // White space is a property of its own, not a general category: a tab is a control character
    // and no space separator, yet counts here, while U+200B is a format character and does not.
    EXPECT_TRUE(isWhiteSpace(U'\t') && isWhiteSpace(U'\u2028') && !isWhiteSpace(U'\u200B'));
    // General category P: the ASCII symbols $ + < = > ^ ` | ~ are not punctuation.
    EXPECT_TRUE(isPunctuation(U'-') && isPunctuation(U'\u00BF') && isPunctuation(U'\u3001'));
    EXPECT_FALSE(isPunctuation(U'$') || isPunctuation(U'+') || isPunctuation(U'a') || isPunctuation(U' '));
    // "ª" has the general category of other letters, yet holds the Lowercase property, so a test
    // of the category alone would miss it.
    EXPECT_TRUE(hasLowercaseProperty(U'a') && hasLowercaseProperty(U'ª') && !hasLowercaseProperty(U'A'));
    EXPECT_TRUE(isCased(U'A') && !isCased(U'1'));
    EXPECT_EQ(simpleLowercase(U'Ä'), U'ä');
    // A character without a lowercase form comes back unchanged.
    EXPECT_EQ(simpleLowercase(U'1'), U'1');
}

} // namespace
} // namespace platform::foundation
