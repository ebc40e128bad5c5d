#pragma once

#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// A section of catalog wallpapers as the Discover screens pass it around. Its identity is `id`:
// two sections with the same id are equal and hash alike, whatever else they hold.
struct MarivoltSection {
    std::string id;
    std::optional<std::string> identifier;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<MarivoltCatalogItem> items;
    std::string query;
    std::string style;

    bool operator==(const MarivoltSection& other) const { return id == other.id; }
};

} // namespace marivolt

template <> struct std::hash<marivolt::MarivoltSection> {
    std::size_t operator()(const marivolt::MarivoltSection& section) const noexcept {
        return std::hash<std::string>()(section.id);
    }
};
