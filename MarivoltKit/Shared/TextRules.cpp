#include "MarivoltKit/Shared/TextRules.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace marivolt::text {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

bool isWhitespaceOrNewline(char32_t codePoint) {
    // White space (Zs, tab) and the line and paragraph breaks, as the platform's
    // whitespacesAndNewlines set holds them.
    if (codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0B || codePoint == 0x0C ||
        codePoint == 0x0D || codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029)
        return true;
    return u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

std::string trimmed(std::string_view text) {
    auto unicode = fromUtf8(text);
    int32_t start = 0;
    int32_t end = unicode.length();
    while (start < end && isWhitespaceOrNewline(static_cast<char32_t>(unicode.char32At(start))))
        start = unicode.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = unicode.moveIndex32(end, -1);
        if (!isWhitespaceOrNewline(static_cast<char32_t>(unicode.char32At(previous))))
            break;
        end = previous;
    }
    return toUtf8(unicode.tempSubStringBetween(start, end));
}

std::vector<std::string> characters(std::string_view text) {
    auto unicode = fromUtf8(text);
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        // Without break data, fall back to code points.
        for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1))
            out.push_back(toUtf8(unicode.tempSubStringBetween(i, unicode.moveIndex32(i, 1))));
        return out;
    }
    iterator->setText(unicode);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        out.push_back(toUtf8(unicode.tempSubStringBetween(start, end)));
    return out;
}

bool isLetter(std::string_view character) {
    auto unicode = fromUtf8(character);
    if (unicode.isEmpty())
        return false;
    bool first = true;
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        UChar32 codePoint = unicode.char32At(i);
        auto mask = U_GET_GC_MASK(codePoint);
        if (first) {
            if ((mask & U_GC_L_MASK) == 0)
                return false;
            first = false;
        } else if ((mask & U_GC_M_MASK) == 0) {
            return false;
        }
    }
    return true;
}

std::string lowercased(std::string_view text) {
    auto unicode = fromUtf8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string uppercased(std::string_view text) {
    auto unicode = fromUtf8(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUtf8(unicode);
}

} // namespace marivolt::text
