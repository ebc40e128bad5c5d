#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::foundation {

namespace utf8detail {

// Texts up to this long that are all ASCII are answered without the validator: a scan of their
// bytes costs less than the call into the validator's chosen implementation.
inline constexpr std::size_t kShortText = 64;

// Whether every byte of a short text is below 0x80 (so the text is UTF-8), taken a word at a
// time: nearly every short text (names, keys, tags, titles) is ASCII. A text of 8 bytes or more
// is read in whole words, the last one ending with the text (overlapping the word before it); one
// of 4 to 7 bytes as two overlapping half words; one of 1 to 3 bytes by its first, middle and last
// byte, which between them are every byte.
inline bool isShortAscii(std::string_view text) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t high;
    if (n >= 8) {
        std::uint64_t word;
        high = 0;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&word, p + i, 8);
            high |= word;
        }
        std::memcpy(&word, p + n - 8, 8);
        high |= word;
    } else if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        high = first | last;
    } else if (n > 0) {
        high = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) |
               static_cast<unsigned char>(p[n - 1]);
    } else {
        return true;
    }
    return (high & 0x8080808080808080ULL) == 0;
}

// The full validation, for a text the ASCII scan above did not answer.
bool validateUtf8(std::string_view text) noexcept;

} // namespace utf8detail

/// True when `text` is well-formed UTF-8: no stray continuation bytes, no truncated sequences,
/// no overlong forms, no surrogates and nothing past U+10FFFF.
/// Safe to call while the process exits (from threads that outlive main): simdjson's validator
/// is used until exit begins, the checks by hand after.
inline bool isValidUtf8(std::string_view text) noexcept {
    if (text.size() <= utf8detail::kShortText && utf8detail::isShortAscii(text)) [[likely]]
        return true;
    return utf8detail::validateUtf8(text);
}

/// The checks by hand that isValidUtf8 makes once the process has begun to exit.
bool isValidUtf8Scalar(std::string_view text) noexcept;

} // namespace platform::foundation
