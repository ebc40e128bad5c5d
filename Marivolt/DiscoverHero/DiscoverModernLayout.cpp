/*
 * Sizes shelf cards, sorts the page's entries into lookup tables and builds the white gradient
 * band behind a section. Card height is derived from card width, which combines the base width and
 * scale cap of the kind, so a change to either moves both dimensions. The index constructor makes
 * one pass over the entries: ordinary sections are copied to a list, and placements go through
 * addCollectionShelf, which fills maps keyed by entry id.
 */
#include "Marivolt/DiscoverHero/DiscoverModernLayout.hpp"

#include "Platform/declarative/Effects.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

double DiscoverModernShelfPresentation::baseWidth(DiscoverModernSectionKind kind) {
    switch (kind) {
    case DiscoverModernSectionKind::hero:
        return 320;
    case DiscoverModernSectionKind::collections:
        return 260;
    case DiscoverModernSectionKind::editorial:
        return 360;
    case DiscoverModernSectionKind::standard:
    case DiscoverModernSectionKind::newest:
        return 240;
    }
    return 240;
}

double DiscoverModernShelfPresentation::scaleCap(DiscoverModernSectionKind kind) {
    return kind == DiscoverModernSectionKind::hero ? 1.25 : 1.1;
}

// Below 720 points the width stops shrinking. A hero shelf of 1200 points has scale 1.33, is
// capped at 1.25 and gets cards 400 wide and 250 tall.
double DiscoverModernShelfPresentation::cardWidth() const {
    constexpr double floorScale = 0.8;
    const double scale = availableWidth / 900;
    const double base = baseWidth(kind);
    // The negated form matters: an ordered comparison with NaN is false, so scale <= floorScale
    // would let NaN through to the result.
    if (!(scale > floorScale)) // also a width that is not a number
        return base * floorScale;
    return base * std::min(scale, scaleCap(kind));
}

double DiscoverModernShelfPresentation::cardHeight() const {
    const double width = cardWidth();
    return kind == DiscoverModernSectionKind::collections ? width * 1.5 : width / 1.6;
}

DiscoverCollectionPresentationIndex::DiscoverCollectionPresentationIndex(
    const std::vector<DiscoverPresentationEntry>& sections, const std::set<std::string>& blockedTags) {
    // Lower-casing once here meets the precondition of addCollectionShelf and merges tags that
    // differ only in case.
    std::set<std::string> blocked;
    for (const auto& tag : blockedTags)
        blocked.insert(platform::foundation::lowercasedInRootLocale(tag));
    for (const auto& entry : sections) {
        if (const auto* section = entry.content.section()) {
            ordinarySections.push_back(*section);
        } else if (const auto* placement = entry.content.placement()) {
            addCollectionShelf(entry.id, placement->style(), placement->collections(), blocked);
        }
    }
}

std::size_t DiscoverCollectionPresentationIndex::addCollectionShelf(
    const std::string& entryID, DiscoverCollectionPresentationStyle style,
    const std::vector<DiscoverCollection>& collections, const std::set<std::string>& blocked) {
    if (style == DiscoverCollectionPresentationStyle::collectionCards) {
        std::map<std::string, DiscoverCollection> byID;
        std::set<std::string> reported;
        std::size_t dropped = 0;
        for (const auto& collection : collections) {
            // emplace leaves an existing entry untouched, which is what keeps the first
            // collection. Ids a, a, a give dropped = 2 but one warning.
            if (byID.emplace(collection.id, collection).second)
                continue;
            ++dropped;
            if (reported.insert(collection.id).second)
                pelwarn::AppLogger::warning("[DiscoverCollections] shelf " + entryID +
                                            " repeats collection " + collection.id +
                                            "; the first one is shown");
        }
        cardsBySection[entryID] = std::move(byID);
        return dropped;
    }
    // Returning before either map is written keeps an empty shelf from adding its key with an
    // empty list.
    if (collections.empty())
        return 0;
    const auto& collection = collections.front();
    wallpapersBySection.insert_or_assign(entryID, collection);
    itemsBySection[entryID] = collection.visibleItems(blocked);
    return 0;
}

declarative::LinearGradient DiscoverModernSectionAtmosphereBand::gradient(declarative::ColorScheme scheme) {
    const bool dark = scheme == declarative::ColorScheme::dark;
    const double top = dark ? 0.03 : 0.18;
    const double bottom = dark ? 0.1 : 0.28;
    // Both stops are white and differ only in opacity, so the band lightens what lies behind it
    // more toward the bottom.
    return declarative::LinearGradient{
        declarative::Gradient({{declarative::Color::white().opacity(top), 0},
                               {declarative::Color::white().opacity(bottom), 1}}),
        declarative::UnitPoint::center(), declarative::UnitPoint::bottom()};
}

AnyView DiscoverModernSectionAtmosphereBand::body() const {
    return declarative::compositingGroup(declarative::styleView(gradient(colorScheme.get())))
        .allowsHitTesting(false);
}

} // namespace marivolt
