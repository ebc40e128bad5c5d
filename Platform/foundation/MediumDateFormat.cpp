/*
 * Formats a date through an ICU date-only formatter made afresh for each call.
 */
#include "Platform/foundation/MediumDateFormat.hpp"

#include "Platform/foundation/IcuSupport.hpp"

#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace platform::foundation {

std::string mediumDateString(Date date, const Locale& locale, const std::optional<std::string>& timeZone) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, toIcuLocale(locale)));
    if (!format) {
        return {};
    }
    // The formatter takes ownership of the zone. ICU answers an unknown identifier with GMT, not
    // null.
    if (timeZone) {
        format->adoptTimeZone(icu::TimeZone::createTimeZone(unicodeText(*timeZone)));
    }
    icu::UnicodeString text;
    // ICU counts milliseconds, so 1.5 s becomes 1500.
    format->format(date.timeIntervalSince1970() * 1000.0, text);
    return utf8(text);
}

} // namespace platform::foundation
