/*
 * Joins items into one sentence-like list with ICU's "and" pattern for the given locale, and falls
 * back to plain commas whenever ICU reports a failure.
 */
#include "Platform/foundation/ListFormatter.hpp"

#include "Platform/foundation/IcuSupport.hpp"

#include <unicode/listformatter.h>

#include <memory>

namespace platform::foundation {

namespace {

std::string joinedWithCommas(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

} // namespace

std::string ListFormatter::localizedString(const std::vector<std::string>& items, const Locale& locale) {
    if (items.empty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // The factory reports failure through status, so both it and the pointer are checked before
    // use. The same status then goes into format() and is checked again, because a failed format
    // may leave out incomplete.
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(
        toIcuLocale(locale), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    if (U_FAILURE(status) || !formatter)
        return joinedWithCommas(items);
    std::vector<icu::UnicodeString> unicode;
    unicode.reserve(items.size());
    for (const auto& item : items)
        unicode.push_back(unicodeText(item));
    icu::UnicodeString out;
    formatter->format(unicode.data(), static_cast<int32_t>(unicode.size()), out, status);
    if (U_FAILURE(status))
        return joinedWithCommas(items);
    return utf8(out);
}

} // namespace platform::foundation
