/*
 * Backs the interest values with a fixed table, using the enum value as the row index, so rows and
 * enum cases must keep the same order. Raw identifiers and titles come straight from the table,
 * while display names and descriptions are translated on each call.
 */
#include "MarivoltKit/Records/MarivoltInterest.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

namespace marivolt {

namespace {

// title and description double as translation keys; rawValue is the text that fromRawValue
// compares.
struct Entry {
    std::string rawValue;
    std::string title;
    std::string symbol;
    std::string description;
};

const std::vector<Entry>& entries() {
    // Some raw identifiers also occur in MarivoltCategory, but at other positions: abstract is 6
    // here and 0 there. Converting between the two has to go through the raw identifier, not the
    // number.
    static const std::vector<Entry> table{
        {"cute", "Cute", "heart.fill", "Cute, cozy, soft, playful, and charming marivolts"},
        {"anime", "Anime", "sparkles", "Anime-inspired art, characters, and worlds"},
        {"gaming", "Gaming", "gamecontroller.fill", "Game worlds, characters, and action-heavy scenes"},
        {"fantasy", "Fantasy", "wand.and.stars", "Magic, dreamlike worlds, and mythical themes"},
        {"sci-fi", "Sci-Fi", "gyroscope", "Futuristic, cyberpunk, space, and sci-fi visuals"},
        {"nature", "Nature", "leaf.fill", "Landscapes, wildlife, animals, and natural scenery"},
        {"abstract", "Abstract", "scribble.variable", "Shapes, patterns, motion, and non-literal art"},
        {"technology", "Technology", "cpu.fill", "Digital art, interfaces, hardware, and tech themes"},
    };
    return table;
}

} // namespace

std::optional<MarivoltInterest> MarivoltInterest::fromRawValue(std::string_view rawValue) {
    const auto& table = entries();
    // "nature" is found at row 5 and becomes the value nature; an unknown or differently cased
    // text gives nothing.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].rawValue == rawValue)
            return MarivoltInterest(static_cast<Value>(i));
    return std::nullopt;
}

const std::vector<MarivoltInterest>& MarivoltInterest::allCases() {
    // Built once from the row count, so the list follows the table without a second place to edit.
    static const std::vector<MarivoltInterest> cases = [] {
        std::vector<MarivoltInterest> out;
        for (std::size_t i = 0; i < entries().size(); ++i)
            out.emplace_back(static_cast<Value>(i));
        return out;
    }();
    return cases;
}

const std::string& MarivoltInterest::rawValue() const {
    return entries()[value_].rawValue;
}
const std::string& MarivoltInterest::title() const {
    return entries()[value_].title;
}
const std::string& MarivoltInterest::symbolName() const {
    return entries()[value_].symbol;
}
std::string MarivoltInterest::displayName() const {
    return KitResources::localized(entries()[value_].title);
}
std::string MarivoltInterest::descriptionText() const {
    return KitResources::localized(entries()[value_].description);
}

} // namespace marivolt
