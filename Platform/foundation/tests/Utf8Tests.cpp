#include "Platform/foundation/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using platform::foundation::isValidUtf8;

namespace {

// The forms at the edges of UTF-8, alone and after a run of ASCII long enough for the vector
// code's blocks (so a fault at a block boundary shows too).
TEST(Utf8, WellFormedTextOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},          // U+00E9
        {"\xE2\x82\xAC", true},      // U+20AC
        {"\xF0\x9F\x98\x80", true},  // U+1F600
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong "/" in three bytes
        {"\xF0\x80\x80\xAF", false}, // overlong "/" in four bytes
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xC3", false},             // cut short
        {"\xE2\x82", false},
        {"\x80", false}, // a stray continuation byte
        {"\xFF", false},
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
        for (std::size_t run : {63u, 64u, 1000u}) {
            const std::string text = std::string(run, 'x') + c.text + std::string(run, 'y');
            EXPECT_EQ(isValidUtf8(text), c.valid) << run << " " << testing::PrintToString(c.text);
        }
    }
}

} // namespace
