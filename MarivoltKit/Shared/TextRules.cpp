/*
 * Applies the text rules to UTF-8 by working on code points or grapheme clusters, and leaves
 * Unicode properties and casing to the platform library. trimmed encodes its result anew from the
 * decoded code points, so invalid input bytes do not come back unchanged.
 */
#include "MarivoltKit/Shared/TextRules.hpp"

#include "Platform/foundation/UnicodeProperties.hpp"

#include <algorithm>

namespace marivolt::text {

namespace fd = platform::foundation;

bool isWhitespaceOrNewline(char32_t codePoint) {
    // White space (Zs, tab) and the line and paragraph breaks, as the platform's
    // whitespacesAndNewlines set holds them.
    if (codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0B || codePoint == 0x0C ||
        codePoint == 0x0D || codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029)
        return true;
    return fd::unicode::isSpaceSeparator(codePoint);
}

std::string trimmed(std::string_view text) {
    const auto scalars = fd::unicodeScalarsReplacingInvalid(text);
    std::size_t start = 0, end = scalars.size();
    while (start < end && isWhitespaceOrNewline(scalars[start]))
        ++start;
    // Stopping at start keeps the range valid: a text of white space alone gives an empty string.
    while (end > start && isWhitespaceOrNewline(scalars[end - 1]))
        --end;
    return fd::utf8Encoded(std::u32string_view(scalars).substr(start, end - start));
}

std::vector<std::string> characters(std::string_view text) {
    return fd::graphemeClusters(text);
}

bool isLetter(std::string_view character) {
    const auto scalars = fd::unicodeScalarsReplacingInvalid(character);
    // The test for emptiness must come first, as front and the begin() + 1 below need at least one
    // code point.
    if (scalars.empty() || !fd::unicode::isLetter(scalars.front()))
        return false;
    // An "e" with a combining accent passes, while "ab" fails because "b" is not a mark.
    return std::all_of(scalars.begin() + 1, scalars.end(), [](char32_t c) { return fd::unicode::isMark(c); });
}

std::string lowercased(std::string_view text) {
    return fd::lowercasedInRootLocale(text);
}

std::string uppercased(std::string_view text) {
    return fd::uppercasedInRootLocale(text);
}

} // namespace marivolt::text
