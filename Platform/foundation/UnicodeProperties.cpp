/*
 * Most functions here turn UTF-8 into ICU's UTF-16 string, let ICU normalise, segment or map it,
 * and turn the result back into UTF-8. Counting clusters and cutting a prefix instead run a break
 * iterator directly over the caller's bytes. ICU calls do nothing once their status holds a
 * failure, so several calls can share one check before a fallback is chosen. The predicates at the
 * end look up one scalar at a time and keep no state.
 */
#include "Platform/foundation/UnicodeProperties.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace platform::foundation {

namespace {

// ICU puts U+FFFD in place of ill-formed input here, so the functions built on this conversion
// need no validation of their own.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::u32string unicodeScalarsReplacingInvalid(std::string_view text) {
    const auto unicode = fromUtf8(text);
    std::u32string scalars;
    scalars.reserve(static_cast<std::size_t>(unicode.length()));
    // The index counts UTF-16 units, and moveIndex32 steps over a whole surrogate pair: U+1F600
    // takes two units but gives one scalar. Stepping by one would read it twice.
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        scalars.push_back(static_cast<char32_t>(unicode.char32At(i)));
    }
    return scalars;
}

std::string utf8Encoded(std::u32string_view scalars) {
    icu::UnicodeString unicode;
    for (char32_t scalar : scalars) {
        const bool valid = scalar <= 0x10FFFF && (scalar < 0xD800 || scalar > 0xDFFF);
        unicode.append(static_cast<UChar32>(valid ? scalar : 0xFFFD));
    }
    return toUtf8(unicode);
}

std::string removingNonspacingMarks(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    const icu::UnicodeString decomposed = nfd->normalize(fromUtf8(text), status);
    icu::UnicodeString unmarked;
    // Marks can be filtered only after decomposition: a precomposed "é" is a single letter, while
    // its decomposed form is "e" followed by U+0301, which is dropped.
    for (int32_t i = 0; U_SUCCESS(status) && i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        // Spacing and enclosing marks have other categories and stay in the text.
        if (u_charType(c) != U_NON_SPACING_MARK) {
            unmarked.append(c);
        }
    }
    // Composition rejoins what the filter left: U+AC00 was split into U+1100 and U+1161, both
    // letters, and becomes one syllable again.
    const icu::UnicodeString composed = U_SUCCESS(status) ? nfc->normalize(unmarked, status) : unmarked;
    return U_SUCCESS(status) ? toUtf8(composed) : std::string(text);
}

std::string precomposedWithCanonicalMapping(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    const icu::UnicodeString composed = nfc->normalize(fromUtf8(text), status);
    // The fallback returns the input bytes untouched, so ill-formed sequences become U+FFFD only
    // when normalisation succeeds.
    return U_SUCCESS(status) ? toUtf8(composed) : std::string(text);
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    const auto unicode = fromUtf8(text);
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        // Without break data, fall back to scalars.
        for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
            out.push_back(toUtf8(unicode.tempSubStringBetween(i, unicode.moveIndex32(i, 1))));
        }
        return out;
    }
    // The iterator refers to this string without copying it, so the string must stay unchanged and
    // outlive the iterator.
    iterator->setText(unicode);
    int32_t start = iterator->first();
    // Each pair of neighbouring boundaries encloses one cluster: "ab" has boundaries 0, 1 and 2,
    // giving [0,1) and [1,2). Empty text ends at once with no clusters.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        out.push_back(toUtf8(unicode.tempSubStringBetween(start, end)));
    }
    return out;
}

std::optional<std::int64_t> graphemeClusterCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Read in place from the UTF-8: no UTF-16 copy of a long text.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    std::optional<std::int64_t> count;
    if (U_SUCCESS(status)) {
        ubrk_setUText(it, utext, &status);
        ubrk_first(it);
        std::int64_t clusters = 0;
        // The boundary at 0 is passed by ubrk_first, so each further boundary ends exactly one
        // cluster.
        while (ubrk_next(it) != UBRK_DONE) {
            ++clusters;
        }
        count = clusters;
    }
    // Either handle may exist although the other failed to open, so each is closed on its own, on
    // success and failure alike.
    if (it) {
        ubrk_close(it);
    }
    if (utext) {
        utext_close(utext);
    }
    return count;
}

std::string graphemeClusterPrefix(std::string_view text, std::size_t limit) {
    // Fewer bytes than the limit cannot hold more clusters than it.
    if (text.size() <= limit) {
        return std::string(text);
    }
    if (limit == 0) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    std::string out;
    if (U_SUCCESS(status)) {
        ubrk_setUText(it, utext, &status);
        ubrk_first(it);
        // Indices of a UTF-8 UText are byte offsets into `text`.
        int32_t end = 0;
        std::size_t kept = 0;
        // With limit 2, "e" + U+0301 + "bc" has boundaries at bytes 3, 4 and 5; end stops at 4,
        // keeping the accent with its letter.
        for (int32_t next = ubrk_next(it); next != UBRK_DONE && kept < limit; next = ubrk_next(it)) {
            end = next;
            ++kept;
        }
        out.assign(text.substr(0, static_cast<std::size_t>(end)));
    } else {
        // Without break data, cut at scalars.
        const auto scalars = unicodeScalarsReplacingInvalid(text);
        // This path can split a cluster, and it writes ill-formed input as U+FFFD instead of
        // keeping the original bytes.
        out = utf8Encoded(std::u32string_view(scalars).substr(0, std::min(limit, scalars.size())));
    }
    if (it) {
        ubrk_close(it);
    }
    if (utext) {
        utext_close(utext);
    }
    return out;
}

std::string lowercasedInRootLocale(std::string_view text) {
    auto unicode = fromUtf8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

// Whole-text mapping may change the length: "ß" becomes "SS".
std::string uppercasedInRootLocale(std::string_view text) {
    auto unicode = fromUtf8(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUtf8(unicode);
}

namespace unicode {

bool isLetter(char32_t scalar) {
    // The mask has one bit per general category, so a single test covers all the letter
    // categories.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_L_MASK) != 0;
}

bool isNumber(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_N_MASK) != 0;
}

bool isMark(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_M_MASK) != 0;
}

bool isSpaceSeparator(char32_t scalar) {
    // Narrower than isWhiteSpace: a tab is a control character, so it passes there but not here.
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isControlOrFormat(char32_t scalar) {
    const auto type = u_charType(static_cast<UChar32>(scalar));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isWhiteSpace(char32_t scalar) {
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

bool isPunctuation(char32_t scalar) {
    return u_ispunct(static_cast<UChar32>(scalar));
}

bool hasLowercaseProperty(char32_t scalar) {
    // Wider than the lower-case letter category: U+00AA counts although its category is "other
    // letter".
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_LOWERCASE);
}

bool isCased(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_CASED);
}

char32_t simpleLowercase(char32_t scalar) {
    // One scalar in, one out: U+0130 gives plain "i", whereas the whole-text mapping adds U+0307.
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(scalar)));
}

} // namespace unicode

} // namespace platform::foundation
