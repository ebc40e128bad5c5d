#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt::text {

// White space and line breaks as Unicode defines them (spaces, tabs, U+00A0, U+2028, ...).
bool isWhitespaceOrNewline(char32_t codePoint);
// The text without white space and line breaks at either end (UTF-8 in and out).
std::string trimmed(std::string_view text);
// The user-perceived characters (extended grapheme clusters) of a UTF-8 text.
std::vector<std::string> characters(std::string_view text);
// Whether one user-perceived character is a letter: a letter of any script, possibly followed by
// combining marks.
bool isLetter(std::string_view character);
// ASCII-free lower and upper casing of a UTF-8 text (root locale).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

} // namespace marivolt::text
