#pragma once

#include <string_view>

namespace platform::update {

// Compares two version strings the way people read them: runs of digits compare by their numeric
// value (so "1.10" orders after "1.9" and "010" equals "10"), every other character by its byte
// value. The whole strings are compared, without a locale. Negative, zero or positive.
int compareVersionStrings(std::string_view a, std::string_view b);

} // namespace platform::update
