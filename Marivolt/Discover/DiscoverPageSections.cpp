/*
 * Holds the rules that turn sections, placements and presentation entries into shelf keys,
 * headings, row styles and item lists, plus a coroutine that sends navigation commands to the
 * shelves. Apart from one cached mode flag the functions keep no state, so equal inputs give equal
 * results. ShelfStress::run() reaches the page only through its function members: it reads the
 * ids, then issues and waits in turn until its passes are done or its task is cancelled.
 */
#include "Marivolt/Discover/DiscoverPageSections.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/core/MainExecutor.hpp"

namespace marivolt::discover_page {

namespace core = platform::core;

std::string shelfRestorationKey(const MarivoltSection& section, const std::optional<std::string>& route) {
    if (route && !route->empty())
        return "route:" + *route;
    // Without a route the key is built from content: title "New" with items a, b, c, d gives
    // "section:New|a,b,c|4". Adding an item changes the key through the count, while swapping the
    // fourth item for another leaves it as it was.
    std::string key = "section:" + section.title + "|";
    for (std::size_t i = 0; i < section.items.size() && i < 3; ++i) {
        if (i > 0)
            key += ",";
        key += section.items[i].marivoltId;
    }
    return key + "|" + std::to_string(section.items.size());
}

ShelfRestoration restoration(const std::optional<std::string>& rememberedID, const std::vector<std::string>& ids) {
    ShelfRestoration out;
    if (!rememberedID)
        return out;
    // The first match decides. With ids a, b, c a remembered "c" gives targetIndex 2; an id that
    // is no longer in the list falls out of the loop and leaves the defaults, so the shelf starts
    // at its beginning.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] != *rememberedID)
            continue;
        if (i == 0)
            return out; // the first item needs no restoration
        out.targetIndex = static_cast<int>(i);
        out.initialScrollID = rememberedID;
        out.isRestoringInitialScroll = true;
        return out;
    }
    return out;
}

DiscoverModernSectionKind modernKind(const std::string& style) {
    return style == "hero" || style == "large" ? DiscoverModernSectionKind::editorial
                                               : DiscoverModernSectionKind::standard;
}

DiscoverModernShelfPresentation ordinaryPresentation(const MarivoltSection& section, double width) {
    DiscoverModernShelfPresentation presentation;
    presentation.kind = modernKind(section.style);
    presentation.title = section.title;
    presentation.subtitle = section.subtitle;
    presentation.isCollection = false;
    presentation.availableWidth = width;
    return presentation;
}

DiscoverModernShelfPresentation collectionCardsPresentation(const DiscoverCollectionPlacement& placement,
                                                            double width) {
    DiscoverModernShelfPresentation presentation;
    presentation.kind = DiscoverModernSectionKind::collections;
    presentation.title = placement.title();
    presentation.isCollection = false;
    presentation.availableWidth = width;
    return presentation;
}

bool modernRowHasBackground(std::size_t index, bool backgroundSwitchedOff) {
    return index % 2 == 0 && !backgroundSwitchedOff;
}

bool sectionBackgroundSwitchedOff() {
    // The static is filled on the first call and kept for the life of the process, so a later
    // change of mode has no effect here.
    static const bool off = MarivoltPerformanceIsolation::isMode("noSectionBackground");
    return off;
}

std::string rowIdentifier(const std::string& id) {
    return "discover-section-" + id;
}

std::string collectionWallpaperShelfIdentity(const DiscoverCollectionPlacement& placement) {
    const auto& collections = placement.collections();
    // A placement with no collections still gets an identity, its own id followed by a bare "|".
    // Only the first collection counts; a change further back keeps the identity.
    return placement.id() + "|" + (collections.empty() ? std::string() : collections.front().recordID);
}

// Order matters: the same ids in another order give another key. An empty list gives an empty key.
std::string shelfListKey(const std::vector<std::string>& ids) {
    std::string key;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            key += "|";
        key += ids[i];
    }
    return key;
}

std::vector<std::string> ids(const std::vector<MarivoltSection>& sections) {
    std::vector<std::string> out;
    out.reserve(sections.size());
    for (const auto& section : sections)
        out.push_back(section.id);
    return out;
}

std::vector<std::string> ids(const std::vector<DiscoverPresentationEntry>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& entry : entries)
        out.push_back(entry.id);
    return out;
}

std::optional<std::vector<MarivoltCatalogItem>>
itemsForSection(const std::string& sectionID, bool modern, const std::vector<MarivoltSection>& sections,
                const DiscoverCollectionPresentationIndex& presentation) {
    // An entry in itemsBySection wins even when its list is empty, so the caller gets an empty
    // list and not the items of an ordinary section with the same id. No value at all means that
    // the shelf is unknown.
    if (modern) {
        if (auto found = presentation.itemsBySection.find(sectionID); found != presentation.itemsBySection.end())
            return found->second;
        for (const auto& section : presentation.ordinarySections)
            if (section.id == sectionID)
                return section.items;
        return std::nullopt;
    }
    for (const auto& section : sections)
        if (section.id == sectionID)
            return section.items;
    return std::nullopt;
}

// When enabled, shelfIDs, issue and wait must be set, as they are called without a test;
// startMonitor and countCommand may be left empty.
core::Task<void> ShelfStress::run() const {
    if (!enabled)
        co_return;
    if (shelfIDs().empty())
        co_return;
    if (startMonitor)
        startMonitor();
    try {
        co_await wait(initialPause);
    } catch (...) {
    }
    // The list is read again because the shelves may have changed during the initial pause. From
    // here on it is fixed: shelves that appear later get no commands in this run.
    const auto list = shelfIDs();
    int delta = 1;
    // In the normal mode five shelves get 24 x 5 = 120 commands, and at 120 ms each the waits
    // alone come to 14.4 s.
    for (int pass = 0; pass < passes(); ++pass) {
        for (const auto& id : list) {
            // This check is what stops a cancelled run, since errors of the waits are swallowed.
            // It comes before the command, so none is issued once cancellation is seen.
            if (co_await core::taskIsCancelled())
                co_return;
            if (countCommand)
                countCommand();
            issue(id, delta);
            try {
                co_await wait(spacing());
            } catch (...) {
            }
        }
        // The direction turns after a full pass, not after each shelf. Both pass counts, 24 and
        // 160, are even, so the deltas sent to a shelf add up to zero over a complete run.
        delta = -delta;
    }
}

} // namespace marivolt::discover_page
