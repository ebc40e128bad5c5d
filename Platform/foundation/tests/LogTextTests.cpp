#include "Platform/foundation/LogText.hpp"

#include <gtest/gtest.h>

using platform::foundation::logSafeText;

TEST(LogTextTest, EscapesWhatCouldEndOrForgeALine) {
    struct Case {
        std::string text;
        std::string logged;
    } cases[] = {
        {"plain text", "plain text"},
        {"two\nlines", "two\\nlines"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {"a \\n that was typed", "a \\\\n that was typed"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xf0\x9f\x8e\xac", "caf\xc3\xa9 \xf0\x9f\x8e\xac"}, // UTF-8 stays
        {"bad \xff\xfe utf8 \xc3", "bad \\xff\\xfe utf8 \\xc3"},
        {"c1 \xc2\x85 next", "c1 \\xc2\\x85 next"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logSafeText(c.text), c.logged) << c.text;
    }
}

TEST(LogTextTest, CutsLongTextAtTheLimitWithoutSplittingACharacter) {
    const std::string text = "line one\n" + std::string(130'000, 'x');
    const std::string logged = logSafeText(text, 100);
    EXPECT_EQ(logged.find('\n'), std::string::npos);
    EXPECT_TRUE(logged.starts_with("line one\\nxxx")) << logged;
    EXPECT_TRUE(logged.ends_with("... (130009 bytes)")) << logged;
    EXPECT_LE(logged.size(), 100 + std::string("... (130009 bytes)").size());

    // A two-byte character that would straddle the limit is left out whole, as is an escape.
    EXPECT_EQ(logSafeText("abc\xc3\xa9", 4), "abc... (5 bytes)");
    EXPECT_EQ(logSafeText("abc\n", 4), "abc... (4 bytes)");
    EXPECT_EQ(logSafeText("abcd", 4), "abcd");
}
