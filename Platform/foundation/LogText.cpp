/*
 * Escapes untrusted text for a log line in one pass, taking one character or one undecodable byte
 * at a time. Each step yields a piece, either a view of the input or its escape, and the size
 * limit is tested on whole pieces before they are appended.
 */
#include "Platform/foundation/LogText.hpp"

#include "Platform/foundation/Utf8.hpp"

#include <algorithm>

namespace platform::foundation {

namespace {

// The length of the well-formed UTF-8 sequence starting at `text[at]`, 0 when there is none.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte only suggests a length; continuation bytes (0x80 to 0xBF) cannot start a
    // sequence and give 0.
    const std::size_t length = lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
    if (length == 0 || at + length > text.size() || !isValidUtf8(text.substr(at, length))) {
        return 0;
    }
    return length;
}

std::string escapedByte(unsigned char byte) {
    switch (byte) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    static constexpr char digits[] = "0123456789abcdef";
    // Byte 0x1b gives the digits 1 and b, hence "\x1b".
    return {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
}

} // namespace

std::string logSafeText(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 16);
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::string_view piece;
        // Declared outside the branches because piece may point into it until the append.
        std::string escaped;
        std::size_t consumed = 1;
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            piece = text.substr(at, 1);
        } else if (byte >= 0x80) {
            consumed = sequenceLength(text, at);
            // C1 controls (U+0080 to U+009F) steer terminals as the C0 ones do.
            const bool c1 = consumed == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
            if (c1) {
                escaped = escapedByte(byte) + escapedByte(static_cast<unsigned char>(text[at + 1]));
                piece = escaped;
            } else if (consumed == 0) {
                // Skipping just one byte lets a valid character right after the bad one still be
                // recognized.
                consumed = 1;
                escaped = escapedByte(byte);
                piece = escaped;
            } else {
                piece = text.substr(at, consumed);
            }
        } else {
            escaped = escapedByte(byte); // C0 controls and DEL
            piece = escaped;
        }
        // With limit 5, "abc" and an escaped newline fit exactly; a second newline would make 7,
        // so the cut note is added instead. The note itself is not counted against the limit.
        if (out.size() + piece.size() > limit) {
            out += "... (" + std::to_string(text.size()) + " bytes)";
            return out;
        }
        out.append(piece);
        at += consumed;
    }
    return out;
}

} // namespace platform::foundation
