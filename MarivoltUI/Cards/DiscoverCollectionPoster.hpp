#pragma once

// The poster of a curated collection: its artwork filling a tile with 18-point continuous
// corners, a dark frosted band rising from the bottom edge (at most 180 points high: the whole
// poster when it is lower), and over it the title (two lines at most) and the description (two
// lines, always reserved) in white. One accessibility element: "<title>, <count> wallpapers" in
// the interface library's strings, the description as its value. It fills the size offered.

#include "MarivoltUI/Cards/CardImage.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace marivolt {

// The poster's layout values (a namespace of constants, never made).
struct DiscoverCollectionPosterLayout {
    DiscoverCollectionPosterLayout() = delete;
    static constexpr double cornerRadius = 18;
    static constexpr double captionMaxHeight = 180;
    static constexpr double textInset = 20;
    static constexpr double textSpacing = 6;
    static constexpr double titleSize = 22;
    static constexpr double descriptionSize = 13;
};

struct DiscoverCollectionPoster : platform::declarative::View<DiscoverCollectionPoster> {
    // The accessibility label's key in the interface library's strings tables.
    static constexpr const char* accessibilityLabelKey = "%@, %lld wallpapers";

    std::string title;
    std::int64_t count = 0;
    std::string description; // trimmed of white space and line breaks at both ends
    CardImage captionImage;  // a pre-rendered band; none: the caption material
    platform::declarative::AnyView artwork;
    platform::declarative::Environment<platform::declarative::LocaleLanguageKey> language;

    // Trims the description and builds the artwork once.
    DiscoverCollectionPoster(std::string posterTitle, std::int64_t wallpaperCount, const std::string& text,
                             CardImage band,
                             const std::function<platform::declarative::AnyView()>& makeArtwork);

    // The label as read for a language ("" the process's).
    static std::string accessibilityLabel(const std::string& title, std::int64_t count,
                                          const std::string& language);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
