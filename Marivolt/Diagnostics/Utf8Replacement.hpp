#pragma once

#include <string>
#include <string_view>

namespace marivolt::diagnostics {

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD: each maximal subpart of
// an ill-formed sequence (the longest prefix that could start a well-formed one, or a single
// byte) becomes one replacement character, so any bytes give a text.
std::string decodeUtf8Replacing(std::string_view bytes);

} // namespace marivolt::diagnostics
