#pragma once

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

} // namespace platform::foundation
