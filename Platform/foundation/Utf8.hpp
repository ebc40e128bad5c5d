#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::foundation {

namespace utf8detail {

// Texts up to this long that are all ASCII are answered without the validator: a scan of their
// bytes costs less than the call into the validator's chosen implementation.
inline constexpr std::size_t kShortText = 64;

// Whether every byte of a short text is below 0x80 (so the text is UTF-8), taken eight bytes at a
// time: nearly every short text (names, keys, tags, titles) is ASCII.
inline bool isShortAscii(std::string_view text) noexcept {
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t high = 0;
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        high |= word;
    }
    if (left >= 4) {
        std::uint32_t word;
        std::memcpy(&word, at, 4);
        high |= word;
        at += 4;
        left -= 4;
    }
    for (; left > 0; ++at, --left)
        high |= static_cast<unsigned char>(*at);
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
