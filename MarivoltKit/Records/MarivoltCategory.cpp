/*
 * Backs the category values with a fixed table of identifiers, titles, symbols and descriptions.
 * The enum value is the row index, so moving a row without moving its enum case would give
 * categories each other's texts. Lookup by raw identifier scans the table and casts the row number
 * back to a value.
 */
#include "MarivoltKit/Records/MarivoltCategory.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

namespace marivolt {

namespace {

// title and description are English texts that also serve as translation keys, so rewording one
// changes which translation is found.
struct Entry {
    std::string rawValue;
    std::string title;
    std::string symbol;
    std::string description;
};

const std::vector<Entry>& entries() {
    static const std::vector<Entry> table{
        {"abstract", "Abstract", "scribble.variable", "Abstract art and geometric patterns"},
        {"anime", "Anime", "a.square", "Anime and manga artwork"},
        {"gaming", "Gaming", "gamecontroller", "Video game scenes and characters"},
        {"fantasy", "Fantasy", "scroll", "Fantasy worlds, dragons, and magic"},
        {"movies-tv", "Movies & TV", "video", "Movies, TV shows, and cinematic scenes"},
        {"music", "Music", "music.mic", "Music artists, concerts, and album art"},
        {"sci-fi", "Sci-Fi", "gyroscope", "Science fiction, space, and futuristic themes"},
        {"animals", "Animals", "pawprint", "Wildlife, pets, and nature"},
        {"landscape", "Landscape", "mountain.2", "Natural landscapes, cities, and scenery"},
        {"sports", "Sports", "car", "Sports, racing, and athletic scenes"},
        {"technology", "Technology", "applelogo", "Tech products, software, and digital art"},
        {"other", "Other", "drop", "Miscellaneous and uncategorized marivolts"},
    };
    return table;
}

} // namespace

std::optional<MarivoltCategory> MarivoltCategory::fromRawValue(std::string_view rawValue) {
    const auto& table = entries();
    // "sci-fi" is found at row 6, the position of scifi in the enum; "Sci-Fi" is the title and
    // does not match.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].rawValue == rawValue)
            return MarivoltCategory(static_cast<Value>(i));
    return std::nullopt;
}

const std::vector<MarivoltCategory>& MarivoltCategory::allCases() {
    // Derived from the table, so a new row appears here by itself, in table order.
    static const std::vector<MarivoltCategory> cases = [] {
        std::vector<MarivoltCategory> out;
        for (std::size_t i = 0; i < entries().size(); ++i)
            out.emplace_back(static_cast<Value>(i));
        return out;
    }();
    return cases;
}

const std::string& MarivoltCategory::rawValue() const {
    return entries()[value_].rawValue;
}
// Returns a reference into the static table, unlike displayName, which builds a translated string.
const std::string& MarivoltCategory::title() const {
    return entries()[value_].title;
}
const std::string& MarivoltCategory::symbolName() const {
    return entries()[value_].symbol;
}
std::string MarivoltCategory::categoryIdentifier() const {
    // The two hyphenated identifiers are fixed here and do not depend on the table's raw values.
    switch (value_) {
    case scifi:
        return "sci-fi";
    case moviesTv:
        return "movies-tv";
    default: {
        std::string identifier = rawValue();
        // Works on a copy, so the table stays unchanged. Only A to Z are shifted, independent of
        // locale: "G" becomes "g".
        for (auto& c : identifier)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return identifier;
    }
    }
}
std::string MarivoltCategory::displayName() const {
    return KitResources::localized(entries()[value_].title);
}
std::string MarivoltCategory::descriptionText() const {
    return KitResources::localized(entries()[value_].description);
}

} // namespace marivolt
