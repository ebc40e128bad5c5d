#include "Platform/foundation/TextCase.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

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
    unicode.toUpper(icu::Locale::getDefault());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace platform::foundation
