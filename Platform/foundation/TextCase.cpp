/*
 * Wraps ICU's case mappings and character properties for UTF-8 text. The four case functions share
 * one path: decode to ICU's UTF-16 string, map it in place, encode it again, so the result may
 * differ in length from the input. They replace malformed bytes, whereas unicodeScalars refuses
 * them.
 */
#include "Platform/foundation/TextCase.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace platform::foundation {

std::string capitalized(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // No break iterator given: ICU's word boundaries for the locale.
    unicode.toTitle(nullptr, icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string uppercased(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The default locale is looked up on each call, so results can differ between environments;
    // text meant for comparison belongs in caseFolded, which takes no locale.
    unicode.toUpper(icu::Locale::getDefault());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getDefault());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string caseFolded(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase();
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Folding both sides lets "SS" be found in "Straße".
bool containsCaseFolded(std::string_view haystack, std::string_view needle) {
    // Both folded texts are well-formed UTF-8, so a byte match is a match of whole scalars.
    return caseFolded(haystack).find(caseFolded(needle)) != std::string::npos;
}

std::optional<std::u32string> unicodeScalars(std::string_view text) {
    std::u32string scalars;
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 scalar = 0;
        // Moves offset past the sequence it reads and yields a negative value for an ill-formed
        // one. Empty text skips the loop and gives an empty string, not nullopt.
        U8_NEXT(text.data(), offset, length, scalar);
        if (scalar < 0)
            return std::nullopt;
        scalars.push_back(static_cast<char32_t>(scalar));
    }
    return scalars;
}

bool isLetterMarkOrNumber(char32_t scalar) {
    // The mask has one bit per general category, so a single AND tests all three groups: "5"
    // passes, "_" does not.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace platform::foundation
