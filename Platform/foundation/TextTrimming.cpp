/*
 * Scans UTF-8 text inward from both ends, one code point at a time, and copies out what lies
 * between the two stopping points.
 */
#include "Platform/foundation/TextTrimming.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace platform::foundation {

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    // ICU's macros give a negative value for malformed bytes, which ends the scan there and keeps
    // them.
    auto isSpace = [](UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); };
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isSpace(c)) {
            break;
        }
        begin = next;
    }
    std::int32_t end = length;
    // Stopping at begin makes text of nothing but white space come out empty.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (!isSpace(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(std::size_t(begin), std::size_t(end - begin)));
}

} // namespace platform::foundation
