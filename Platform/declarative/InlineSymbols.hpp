#pragma once

// Symbols inside a text: the system's symbol font keeps its pictures at private-use code points
// of the supplementary plane, which no font of this system draws. A `Text` draws each code point
// of this table as the named system symbol, inline, at its run's size, weight and colour.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::declarative::symbols {

/// Every code point a text draws as a symbol, with the symbol's name.
const std::vector<std::pair<char32_t, std::string>>& inlineCodePoints();
/// The symbol a code point stands for; none for a code point outside the table.
std::optional<std::string> inlineSymbolName(char32_t codePoint);

} // namespace platform::declarative::symbols
