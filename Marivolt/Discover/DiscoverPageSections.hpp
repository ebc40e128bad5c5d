#pragma once

// The rules by which the Discover page turns its catalog into shelves: the restoration key and
// the restoration values of a shelf, the classic rows' large and tinted styles, the modern kind of
// an ordinary section, which modern rows carry the atmosphere band, the lookup of a shelf's items,
// the identity of a collection wallpaper shelf, and the shelf stress run that drives every shelf
// with navigation commands for performance diagnosis. Plain functions of their inputs; the stress
// run is a main-executor task. Main thread only.

#include "Marivolt/Catalog/MarivoltSection.hpp"
#include "Marivolt/Discover/DiscoverShelfNavigation.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernLayout.hpp"
#include "Marivolt/DiscoverHero/DiscoverPresentationEntry.hpp"
#include "Platform/core/Task.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

namespace discover_page {

// The key under which a shelf remembers its scrolled item: "route:<route>" for a present,
// non-empty route; else "section:<title>|<first three ids joined by ,>|<item count>".
std::string shelfRestorationKey(const MarivoltSection& section, const std::optional<std::string>& route);

// What a shelf is given to come back at its remembered item.
struct ShelfRestoration {
    int targetIndex = 0;
    std::optional<std::string> initialScrollID;
    bool isRestoringInitialScroll = false;
    bool operator==(const ShelfRestoration&) const = default;
};
// The remembered id counts only when one of `ids` carries it, and is restored only when it is not
// the first item's (the first needs no restoration).
ShelfRestoration restoration(const std::optional<std::string>& rememberedID, const std::vector<std::string>& ids);

// Classic rows: every third row (0, 3, 6, ...) is large; rows 3-5, 9-11, ... are tinted.
constexpr bool classicIsLargeStyle(std::size_t index) {
    return index % 3 == 0;
}
constexpr bool classicHasTintedBackground(std::size_t index) {
    return (index / 3) % 2 == 1;
}

// A modern ordinary section is editorial when its style is exactly "hero" or "large".
DiscoverModernSectionKind modernKind(const std::string& style);
// The modern presentation of an ordinary section at `width`.
DiscoverModernShelfPresentation ordinaryPresentation(const MarivoltSection& section, double width);
// The modern presentation of a collection-cards placement at `width`.
DiscoverModernShelfPresentation collectionCardsPresentation(const DiscoverCollectionPlacement& placement,
                                                            double width);

// Even modern rows carry the atmosphere band, unless "noSectionBackground" is in the mode.
bool modernRowHasBackground(std::size_t index, bool backgroundSwitchedOff);
bool sectionBackgroundSwitchedOff();

// The row identity of a shelf: "discover-section-<id>".
std::string rowIdentifier(const std::string& id);
// A collection wallpaper shelf is built afresh when its placement shows another collection.
std::string collectionWallpaperShelfIdentity(const DiscoverCollectionPlacement& placement);

// The ids of the shelves of the current presentation joined with "|" (the stress task's key).
std::string shelfListKey(const std::vector<std::string>& ids);
std::vector<std::string> ids(const std::vector<MarivoltSection>& sections);
std::vector<std::string> ids(const std::vector<DiscoverPresentationEntry>& entries);

// The items of the shelf `sectionID`. Modern: the collection wallpaper shelf's visible items, else
// the first ordinary section with that id; classic: the first section with that id. None else.
std::optional<std::vector<MarivoltCatalogItem>>
itemsForSection(const std::string& sectionID, bool modern, const std::vector<MarivoltSection>& sections,
                const DiscoverCollectionPresentationIndex& presentation);

// The shelf stress run. Each command goes through `issue` (which advances the page's sequence and
// stores the command, as a click on a shelf arrow does); `shelfIDs` reads the current list.
struct ShelfStress {
    using Duration = std::chrono::milliseconds;
    bool enabled = false;    // "stressDiscoverShelves"
    bool aggressive = false; // "aggressiveDiscoverShelfStress"
    std::function<std::vector<std::string>()> shelfIDs;
    std::function<void(const std::string& sectionID, int delta)> issue;
    std::function<void()> countCommand;   // the diagnostics' stress-command counter
    std::function<void()> startMonitor;   // the diagnostics' main-thread monitor
    // Waits; an error of the wait (a cancelled sleep) is ignored, the cancellation check follows.
    std::function<platform::core::Task<void>(Duration)> wait;

    static constexpr Duration initialPause{1000};
    int passes() const { return aggressive ? 160 : 24; }
    Duration spacing() const { return aggressive ? Duration(16) : Duration(120); }

    platform::core::Task<void> run() const;
};

} // namespace discover_page

} // namespace marivolt
