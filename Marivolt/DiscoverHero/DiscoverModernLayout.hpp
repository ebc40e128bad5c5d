#pragma once

// The small values the modern Discover page, its shelves and the collection posters share: the
// kind of a shelf, a shelf's presentation with the card size that follows from its kind and its
// width, the index that sorts the page's entries into ordinary sections and collection shelves,
// and the decorative band behind a section. Plain values rebuilt when their inputs change; main
// thread only.

#include "Marivolt/Catalog/MarivoltSection.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "Marivolt/DiscoverHero/DiscoverPresentationEntry.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

// The kinds of a modern shelf; the order is a table index (the header's type sizes).
enum class DiscoverModernSectionKind { hero, collections, standard, editorial, newest };

struct DiscoverModernShelfPresentation {
    DiscoverModernSectionKind kind = DiscoverModernSectionKind::standard;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> eyebrow;
    bool isCollection = false;   // shows curated collections (the header adds the badge)
    double availableWidth = 0;   // points the shelf's content may use

    // The collection posters size their cards as a collections shelf of this width.
    static constexpr double collectionPosterWidth = 990;

    // Card sizes in points. With scale = availableWidth / 900, a card is its kind's base width
    // times the scale capped per kind, and never narrower than the base at scale 0.8 (a width
    // that is not a number gives that floor too). Posters (collections) are 1.5 times as tall as
    // wide, every other card 1.6 times as wide as tall.
    double cardWidth() const;
    double cardHeight() const;

    // A kind's base width and cap.
    static double baseWidth(DiscoverModernSectionKind kind);
    static double scaleCap(DiscoverModernSectionKind kind);

    bool operator==(const DiscoverModernShelfPresentation&) const = default;
};

// The page's entries sorted for lookup while the shelves are drawn.
struct DiscoverCollectionPresentationIndex {
    std::vector<MarivoltSection> ordinarySections; // in page order
    // Entry id -> collection id -> collection, for the shelves of collection cards.
    std::map<std::string, std::map<std::string, DiscoverCollection>> cardsBySection;
    // Entry id -> the one collection whose wallpapers the shelf shows.
    std::map<std::string, DiscoverCollection> wallpapersBySection;
    // Entry id -> that collection's wallpapers that no blocked tag hides, in its order.
    std::map<std::string, std::vector<MarivoltCatalogItem>> itemsBySection;

    // The empty index (no entries, no blocked tags).
    DiscoverCollectionPresentationIndex() = default;
    // Walks the entries in page order; blocked tags are compared lower-cased (root locale). A
    // later entry with an id already seen replaces what the earlier one wrote. Never fails: a
    // collection id repeated within one cards shelf keeps its first collection (the others are
    // logged and dropped).
    DiscoverCollectionPresentationIndex(const std::vector<DiscoverPresentationEntry>& sections,
                                        const std::set<std::string>& blockedTags);

    // Files one collection shelf under `entryID`: a cards shelf maps its collections by id (an
    // empty one maps none but is present); a wallpapers shelf files its first collection and
    // that collection's visible items, and nothing at all without a collection. `blocked` holds
    // lower-cased tags. Returns how many repeated collection ids were dropped.
    std::size_t addCollectionShelf(const std::string& entryID, DiscoverCollectionPresentationStyle style,
                                   const std::vector<DiscoverCollection>& collections,
                                   const std::set<std::string>& blocked);
};

// A decorative band for the background of a section: a gradient of white from the vertical
// centre to the bottom of its frame (0.03 to 0.1 in the dark appearance, 0.18 to 0.28 in the
// light one), one composited group, taking no pointer input.
struct DiscoverModernSectionAtmosphereBand : platform::declarative::View<DiscoverModernSectionAtmosphereBand> {
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;

    static platform::declarative::LinearGradient gradient(platform::declarative::ColorScheme scheme);
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
