#pragma once

// The sections of the showcase page and the pieces they share: the card scale read from the
// environment (every card size of a row is multiplied by it), the section header with its
// "Show All" button, the round icon button, the horizontal wallpaper row, and the five sections
// (hero with the page title, collections, plain shelf, atmospheric shelf over its dark editorial
// background, closing utility shelf). Buttons do nothing; rows show no scroll indicators.

#include "MarivoltUI/Showcase/NewDiscoverModel.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <string>
#include <vector>

namespace marivolt {

struct NewDiscoverCardScaleKey {
    using Value = double;
    static double defaultValue() { return 1.0; }
};

// The row sizes before the scale (width x height).
struct NewDiscoverCardSizes {
    static constexpr double heroWidth = 320, heroHeight = 200;
    static constexpr double collectionWidth = 260, collectionHeight = 390;
    static constexpr double shelfWidth = 240, shelfHeight = 150;
    static constexpr double atmosphericWidth = 360, atmosphericHeight = 225;
};

struct NewDiscoverSectionHeader : platform::declarative::View<NewDiscoverSectionHeader> {
    std::string title;
    std::string subtitle;
    bool showsAction = true;
    double titleSize = 22;
    NewDiscoverSectionHeader(std::string t, std::string s, bool action, double size)
        : title(std::move(t)), subtitle(std::move(s)), showsAction(action), titleSize(size) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverSectionHeader&) const = default;
};

struct NewDiscoverIconButton : platform::declarative::View<NewDiscoverIconButton> {
    std::string systemName;
    explicit NewDiscoverIconButton(std::string name) : systemName(std::move(name)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverIconButton&) const = default;
};

struct NewDiscoverHeroSection : platform::declarative::View<NewDiscoverHeroSection> {
    std::vector<NewDiscoverCard> items;
    platform::declarative::Environment<NewDiscoverCardScaleKey> cardScale;
    explicit NewDiscoverHeroSection(std::vector<NewDiscoverCard> cards) : items(std::move(cards)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverHeroSection&) const = default;
};

struct NewDiscoverCollectionSection : platform::declarative::View<NewDiscoverCollectionSection> {
    std::vector<NewDiscoverCollection> collections;
    platform::declarative::Environment<NewDiscoverCardScaleKey> cardScale;
    explicit NewDiscoverCollectionSection(std::vector<NewDiscoverCollection> values)
        : collections(std::move(values)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverCollectionSection&) const = default;
};

struct NewDiscoverWallpaperShelf : platform::declarative::View<NewDiscoverWallpaperShelf> {
    std::vector<NewDiscoverCard> items;
    double cardWidth = NewDiscoverCardSizes::shelfWidth;
    double cardHeight = NewDiscoverCardSizes::shelfHeight;
    platform::declarative::Environment<NewDiscoverCardScaleKey> cardScale;
    NewDiscoverWallpaperShelf(std::vector<NewDiscoverCard> cards, double width, double height)
        : items(std::move(cards)), cardWidth(width), cardHeight(height) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverWallpaperShelf&) const = default;
};

struct NewDiscoverShelfSection : platform::declarative::View<NewDiscoverShelfSection> {
    NewDiscoverSection section;
    explicit NewDiscoverShelfSection(NewDiscoverSection value) : section(std::move(value)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverShelfSection&) const = default;
};

struct NewDiscoverAtmosphericSection : platform::declarative::View<NewDiscoverAtmosphericSection> {
    NewDiscoverSection section;
    explicit NewDiscoverAtmosphericSection(NewDiscoverSection value) : section(std::move(value)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverAtmosphericSection&) const = default;
};

struct NewDiscoverUtilitySection : platform::declarative::View<NewDiscoverUtilitySection> {
    NewDiscoverSection section;
    explicit NewDiscoverUtilitySection(NewDiscoverSection value) : section(std::move(value)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverUtilitySection&) const = default;
};

// The atmospheric shelf's backdrop: a near-black blue with two soft glows and a darkening at the
// top and bottom, filling what it is given; it takes no hits.
struct NewDiscoverEditorialBackground : platform::declarative::View<NewDiscoverEditorialBackground> {
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverEditorialBackground&) const = default;
};

} // namespace marivolt
