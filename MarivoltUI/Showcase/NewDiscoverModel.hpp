#pragma once

// The records the Discover design showcase shows: featured and wallpaper cards, curated
// collections, shelves and the page's blocks (a shelf with its style). Plain values, neither
// persisted nor encoded; every identifier is a random UUID made when the record is built.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The decorative pattern drawn over a card's palette when it shows no picture.
enum class NewDiscoverPatternKind { softOrbits, rain, waves, stars, field, neon };

enum class NewDiscoverSectionStyle {
    shelf,       // a plain shelf
    atmospheric, // a shelf over its own dark editorial background
};

struct NewDiscoverCard {
    platform::foundation::UUID id;
    std::string title;
    std::string subtitle;
    std::string kicker;
    std::vector<platform::declarative::Color> colors;
    NewDiscoverPatternKind pattern = NewDiscoverPatternKind::softOrbits;
    std::optional<std::filesystem::path> imageURL; // a local image file; none when none was found
    bool operator==(const NewDiscoverCard&) const = default;
};

struct NewDiscoverCollection {
    platform::foundation::UUID id;
    std::string title;
    std::string subtitle;
    std::int64_t count = 0; // announced on the card, whatever the number of artworks
    std::vector<NewDiscoverCard> artworks;
    bool operator==(const NewDiscoverCollection&) const = default;
};

struct NewDiscoverSection {
    platform::foundation::UUID id;
    std::string title;
    std::string subtitle;
    std::vector<platform::declarative::Color> baseColors;
    std::vector<NewDiscoverCard> wallpapers;
    bool operator==(const NewDiscoverSection&) const = default;
};

struct NewDiscoverBlock {
    platform::foundation::UUID id;
    NewDiscoverSectionStyle style = NewDiscoverSectionStyle::shelf;
    NewDiscoverSection section;
    bool operator==(const NewDiscoverBlock&) const = default;
};

} // namespace marivolt
