/*
 * Decodes UTF-8 to Unicode scalars and back, and answers questions about characters on top of
 * that. Both decoders loop over `next`, which checks one sequence at a time: the strict one gives
 * up at the first invalid sequence, the lenient one writes U+FFFD and goes on. Properties of a
 * scalar come from the platform's Unicode functions.
 */
#include "MarivoltKit/Packages/PackageText.hpp"

#include "Platform/foundation/UnicodeProperties.hpp"

#include <memory>

namespace marivolt::package_text {

namespace {

// One scalar at `i`, advancing `i`; nullopt (and `i` past one byte) for an invalid sequence.
std::optional<char32_t> next(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return std::nullopt;
    }
    // Checked before the loop so that `s[i + k]` stays inside the view when the text ends in the
    // middle of a sequence.
    if (i + len > s.size()) {
        ++i;
        return std::nullopt;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values above
    // U+10FFFF are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        // Only the lead byte is skipped, so the bytes after it are decoded afresh: E2 82 41
        // becomes U+FFFD, U+FFFD, "A".
        ++i;
        return std::nullopt;
    }
    i += len;
    return cp;
}

} // namespace

std::optional<std::vector<char32_t>> scalars(std::string_view utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto cp = next(utf8, i);
        if (!cp)
            return std::nullopt;
        out.push_back(*cp);
    }
    return out;
}

std::vector<char32_t> scalarsReplacingInvalid(std::string_view utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();)
        out.push_back(next(utf8, i).value_or(0xFFFD));
    return out;
}

// Expects scalars such as the decoders yield; the values are not checked here.
std::string encode(const std::vector<char32_t>& scalars) {
    std::string out;
    for (char32_t c : scalars) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool isValidUTF8(std::string_view bytes) {
    return scalars(bytes).has_value();
}

bool isControlOrFormat(char32_t scalar) {
    return platform::foundation::unicode::isControlOrFormat(scalar);
}

bool isWhitespaceOrNewline(char32_t scalar) {
    return platform::foundation::unicode::isWhiteSpace(scalar);
}

std::int64_t characterCount(std::string_view utf8) {
    if (utf8.empty())
        return 0;
    if (const auto count = platform::foundation::graphemeClusterCount(utf8))
        return *count;
    // Without a cluster count, scalars are counted instead, each invalid sequence as one.
    return static_cast<std::int64_t>(scalarsReplacingInvalid(utf8).size());
}

bool hasLowercaseLetter(std::string_view utf8) {
    namespace unicode = platform::foundation::unicode;
    for (char32_t c : scalarsReplacingInvalid(utf8)) {
        if (unicode::hasLowercaseProperty(c))
            return true;
        // A cased scalar that is its own lowercase counts as well; "A" fails here because it maps
        // to "a".
        if (unicode::isCased(c) && unicode::simpleLowercase(c) == c)
            return true;
    }
    return false;
}

} // namespace marivolt::package_text
