// Case mappings, case folding and the Unicode scalar helpers of TextCase.hpp, as tables.

#include "Platform/foundation/TextCase.hpp"

#include <gtest/gtest.h>

namespace platform::foundation {
namespace {

TEST(TextCase, LowercasingAndFolding) {
    struct Case {
        std::string text, lower, folded;
    } cases[] = {
        {"STRASSE", "strasse", "strasse"},
        {"Straße", "straße", "strasse"},   // folding expands the sharp s, lowering keeps it
        {"ÀÉÎÕÜ Ǆ", "àéîõü ǆ", "àéîõü ǆ"}, // letters beyond ASCII, a digraph
        {"ΣΑΣ", "σας", "σασ"},             // the final sigma in lower case only
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         "a\xEF\xBF\xBD"
         "b"}, // not UTF-8: U+FFFD
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lowercased(c.text), c.lower);
        EXPECT_EQ(caseFolded(c.text), c.folded);
    }
}

TEST(TextCase, ContainmentUnderCaseFolding) {
    struct Case {
        const char* haystack;
        const char* needle;
        bool contained;
    } cases[] = {
        {"Die Straße", "STRASSE", true},
        {"Aurora Drift", "drift", true},
        {"Aurora", "", true},
        {"", "a", false},
        {"Café", "CAFE", false}, // accents still count
        {"résumé", "SUMÉ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containsCaseFolded(c.haystack, c.needle), c.contained) << c.haystack << " / " << c.needle;
}

TEST(TextCase, ScalarsOfWellFormedUtf8Only) {
    EXPECT_EQ(unicodeScalars("aé€😀"), std::u32string(U"aé€😀"));
    EXPECT_EQ(unicodeScalars(""), std::u32string());
    for (const char* malformed : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "a\x80"})
        EXPECT_FALSE(unicodeScalars(malformed))
            << "byte 0x" << std::hex << int(unsigned(malformed[0] & 0xFF));
}

TEST(TextCase, LettersMarksAndNumbers) {
    for (char32_t yes : {U'a', U'Z', U'é', U'\u0301', U'\u0663', U'7', U'Ⅻ', U'中'})
        EXPECT_TRUE(isLetterMarkOrNumber(yes)) << std::hex << std::uint32_t(yes);
    for (char32_t no : {U'-', U'_', U' ', U'.', U'😀', U'\u200B', char32_t(0x110000)})
        EXPECT_FALSE(isLetterMarkOrNumber(no)) << std::hex << std::uint32_t(no);
}

} // namespace
} // namespace platform::foundation
