#pragma once

#include "Platform/foundation/Locale.hpp"

#include <string>
#include <vector>

namespace platform::foundation {

/// Joins items as a list in a locale's words: the "and" list (conjunction) of the standard width
/// ("Anime, 4K, and Red" in English, "Anime, 4K und Rot" in German). No items give the empty text,
/// one item gives itself. Items are UTF-8; bytes that are not become U+FFFD. When the locale has
/// no list patterns (or ICU fails) the items are joined with ", ".
class ListFormatter {
public:
    static std::string localizedString(const std::vector<std::string>& items,
                                       const Locale& locale = Locale::current());
};

} // namespace platform::foundation
