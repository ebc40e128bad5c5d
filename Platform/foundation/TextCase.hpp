#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

/// `text` (UTF-8) with the first letter of every word in title case and every other letter in
/// lower case, words and case mappings by Unicode's rules in the root locale ("ölbild am see"
/// gives "Ölbild Am See", "ǆungla" gives "ǅungla"). Bytes that are not UTF-8 become U+FFFD.
std::string capitalized(std::string_view text);

/// `text` (UTF-8) in upper case by the current locale's rules ("straße" gives "STRASSE"; in a
/// Turkish locale "i" gives "İ"). Bytes that are not UTF-8 become U+FFFD.
std::string uppercased(std::string_view text);

/// `text` (UTF-8) in lower case by the current locale's rules ("STRASSE" gives "strasse"; in a
/// Turkish locale "I" gives "ı"). Bytes that are not UTF-8 become U+FFFD.
std::string lowercased(std::string_view text);

/// `text` (UTF-8) under Unicode's default case folding, for comparing texts without regard to
/// case ("Straße" and "STRASSE" both give "strasse"). Bytes that are not UTF-8 become U+FFFD.
std::string caseFolded(std::string_view text);

/// Whether `caseFolded(needle)` occurs in `caseFolded(haystack)`; an empty needle always does.
bool containsCaseFolded(std::string_view haystack, std::string_view needle);

/// The Unicode scalars of `text`, or nothing when it is not well-formed UTF-8.
std::optional<std::u32string> unicodeScalars(std::string_view text);

/// Whether `scalar` is a letter, a mark or a number by its Unicode general category.
bool isLetterMarkOrNumber(char32_t scalar);

} // namespace platform::foundation
