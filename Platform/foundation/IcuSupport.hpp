#pragma once

// Conversions between this folder's value types and ICU's, for the sources of this folder only
// (nothing outside Platform/foundation includes ICU).

#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/MeasureUnit.hpp"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace platform::foundation {

inline std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

inline icu::UnicodeString unicodeText(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline icu::Locale toIcuLocale(const Locale& locale) {
    return icu::Locale(locale.identifier().c_str());
}

inline Locale fromIcuLocale(const icu::Locale& locale) {
    return Locale(locale.getName());
}

icu::MeasureUnit toIcuUnit(MeasureUnit unit);

} // namespace platform::foundation
