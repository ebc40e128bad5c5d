#include "Platform/foundation/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using platform::foundation::isValidUtf8;
using platform::foundation::isValidUtf8Scalar;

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
        {"\xC1\xBF", false},         // overlong lead C1
        {"\xE0\xA0\x80", true},     // U+0800, the first three-byte form
        {"\xED\x9F\xBF", true},     // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", true},     // U+E000, just above them
        {"\xF0\x90\x80\x80", true}, // U+10000, the first four-byte form
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x28\xA1", false},    // a second byte that is no continuation
        {"\xF0\x9F\x98\x28", false},
        {std::string("a\0b", 3), true},
    };
    // The checks by hand (used once the process exits) agree with the vector code.
    for (auto* check : {&isValidUtf8, &isValidUtf8Scalar}) {
        SCOPED_TRACE(check == &isValidUtf8 ? "isValidUtf8" : "isValidUtf8Scalar");
        for (const auto& c : cases) {
            EXPECT_EQ(check(c.text), c.valid) << testing::PrintToString(c.text);
            for (std::size_t run : {7u, 63u, 64u, 1000u}) {
                const std::string text = std::string(run, 'x') + c.text + std::string(run, 'y');
                EXPECT_EQ(check(text), c.valid) << run << " " << testing::PrintToString(c.text);
            }
        }
    }
}

// The short texts are scanned a word at a time before any validation: a byte past ASCII in any
// place of a text of any short length (whole words, the half word, the last bytes), and texts
// just past the short length, are still judged.
TEST(Utf8, ByteAboveAsciiInEveryPlace) {
    for (std::size_t length = 1; length <= 72; ++length) {
        const std::string ascii(length, 'a');
        EXPECT_TRUE(isValidUtf8(ascii)) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string stray = ascii;
            stray[at] = '\x80';
            EXPECT_FALSE(isValidUtf8(stray)) << length << " " << at;
            stray[at] = '\xFF';
            EXPECT_FALSE(isValidUtf8(stray)) << length << " " << at;
            if (at + 1 < length) {
                std::string accented = ascii;
                accented[at] = '\xC3';
                accented[at + 1] = '\xA9';
                EXPECT_TRUE(isValidUtf8(accented)) << length << " " << at;
            }
        }
    }
}

} // namespace
