// Regular expressions over UTF-8: invalid patterns, whole matches, every match, Unicode classes.

#include "Platform/foundation/RegularExpression.hpp"

#include <gtest/gtest.h>

namespace platform::foundation {
namespace {

TEST(RegularExpression, InvalidPatternsGiveNoExpression) {
    for (const char* pattern : {"(", "[a-", "a{2,1}", "*"})
        EXPECT_FALSE(RegularExpression::make(pattern)) << pattern;
    EXPECT_TRUE(RegularExpression::make(""));
}

TEST(RegularExpression, WholeMatches) {
    const auto expression = RegularExpression::make(R"(/[a-z]+/\d{2})");
    ASSERT_TRUE(expression);
    struct Case {
        const char* text;
        bool matches;
    } cases[] = {
        {"/abc/12", true}, {"/abc/123", false}, {"x/abc/12", false}, {"/ABC/12", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(expression->matchesWhole(c.text), c.matches) << c.text;
    // Classes follow Unicode: a letter beyond ASCII is a word character, U+3000 a space.
    const auto words = RegularExpression::make(R"(\w+\s\w+)");
    EXPECT_TRUE(words->matchesWhole("Ölbild\u3000See"));
}

TEST(RegularExpression, EveryMatchInOrder) {
    const auto expression = RegularExpression::make(R"(https://[^\s"']+\.tar)");
    ASSERT_TRUE(expression);
    EXPECT_EQ(expression->matches(R"(a "https://x.test/a.tar" b https://y.test/é.tar)"),
              (std::vector<std::string>{"https://x.test/a.tar", "https://y.test/é.tar"}));
    EXPECT_TRUE(expression->matches("nothing here").empty());
    // Bytes that are not UTF-8 read as U+FFFD and do not end the search.
    EXPECT_EQ(expression->matches("\xFF https://z.test/b.tar"),
              (std::vector<std::string>{"https://z.test/b.tar"}));
}

TEST(RegularExpression, UnicodeWhiteSpace) {
    for (char32_t yes : {U' ', U'\t', U'\n', U'\u00A0', U'\u2028', U'\u3000'})
        EXPECT_TRUE(isUnicodeWhiteSpace(yes)) << std::hex << std::uint32_t(yes);
    for (char32_t no : {U'a', U'\u200B', U'_'})
        EXPECT_FALSE(isUnicodeWhiteSpace(no)) << std::hex << std::uint32_t(no);
}

} // namespace
} // namespace platform::foundation
