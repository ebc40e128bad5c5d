#pragma once

// Unicode questions the package checks ask of texts held in UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt::package_text {

// The scalars of valid UTF-8, or nullopt.
std::optional<std::vector<char32_t>> scalars(std::string_view utf8);
// Decodes leniently: an invalid sequence becomes U+FFFD.
std::vector<char32_t> scalarsReplacingInvalid(std::string_view utf8);
std::string encode(const std::vector<char32_t>& scalars);
bool isValidUTF8(std::string_view bytes);
// General category Cc or Cf.
bool isControlOrFormat(char32_t scalar);
bool isWhitespaceOrNewline(char32_t scalar);
// Extended grapheme clusters.
std::int64_t characterCount(std::string_view utf8);
// True when some character of the text counts as lowercase.
bool hasLowercaseLetter(std::string_view utf8);

} // namespace marivolt::package_text
