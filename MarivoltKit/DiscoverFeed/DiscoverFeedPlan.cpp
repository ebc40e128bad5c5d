#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

#include <algorithm>
#include <string_view>

namespace marivolt {

DiscoverFeedPlan::DuplicatePlacement::DuplicatePlacement(std::string placementID)
    : pelwarn::LocalizedError(KitResources::localized(
          "This Discover catalog lists a section twice. Refresh Discover to try again.")),
      placementID_(std::move(placementID)) {}

int DiscoverFeedPlan::priority(const Shelf& shelf) {
    if (shelf.identifier == std::string_view(kTrendingIdentifier))
        return 0;
    if (shelf.identifier == std::string_view(kNewIdentifier))
        return 2;
    return 1;
}

std::vector<DiscoverFeedPlan::Shelf> DiscoverFeedPlan::prioritized(std::vector<Shelf> shelves) {
    std::stable_sort(shelves.begin(), shelves.end(),
                     [](const Shelf& a, const Shelf& b) { return priority(a) < priority(b); });
    return shelves;
}

std::vector<MarivoltCatalogItem> DiscoverFeedPlan::uniqueItems(const std::vector<MarivoltCatalogItem>& items,
                                                               std::int64_t limit) {
    std::vector<MarivoltCatalogItem> out;
    if (limit <= 0)
        return out;
    std::unordered_set<std::string_view> taken;
    for (const auto& item : items) {
        if (static_cast<std::int64_t>(out.size()) >= limit)
            break;
        if (taken.insert(item.marivoltId).second)
            out.push_back(item);
    }
    return out;
}

std::vector<DiscoverFeedPlan::Shelf>
DiscoverFeedPlan::displayShelves(const std::vector<Shelf>& shelves,
                                 const std::vector<MarivoltCatalogItem>& excluding) {
    std::unordered_set<std::string_view> seen;
    for (const auto& item : excluding)
        seen.insert(item.marivoltId);
    std::vector<Shelf> out;
    for (const auto& shelf : shelves) {
        Shelf shown = shelf;
        shown.items.clear();
        // Every new wallpaper counts as seen, also past the cut and when the shelf is dropped.
        for (const auto& item : shelf.items)
            if (seen.insert(item.marivoltId).second)
                shown.items.push_back(item);
        const std::size_t cut =
            shelf.identifier == std::string_view(kNewIdentifier) ? kNewDisplayLimit : kDisplayLimit;
        if (shown.items.size() > cut)
            shown.items.resize(cut);
        if (shown.items.size() >= kMinimumDisplayed)
            out.push_back(std::move(shown));
    }
    return out;
}

DiscoverFeedPlan DiscoverFeedPlan::make(const DiscoverCatalogContent& content,
                                        const std::unordered_set<std::string>& interests,
                                        const std::unordered_set<std::string>& blockedTags,
                                        const RecordLookup& recordLookup) {
    DiscoverFeedPlan plan;
    std::unordered_set<std::string> placements;
    for (const auto& page : content.pages) {
        const bool selected =
            page.interests.empty() ||
            std::any_of(page.interests.begin(), page.interests.end(),
                        [&](const std::string& interest) { return interests.contains(interest); });
        if (!selected)
            continue;
        for (const auto& section : page.sections) {
            std::string placementID = page.id + "|" + section.key;
            if (!placements.insert(placementID).second)
                throw DuplicatePlacement(std::move(placementID));
            if (const auto* payload = section.collection()) {
                plan.entries.emplace_back(
                    CollectionEntry{std::move(placementID), section.title, section.style, *payload});
                continue;
            }
            Shelf shelf{std::move(placementID), section.identifier,  section.title,
                        section.style,          section.detailRoute, {}};
            for (const auto& item : *section.items()) {
                const bool blocked = item.isBlocked(blockedTags, [&]() -> std::optional<MarivoltRecord> {
                    return recordLookup ? recordLookup(item) : std::nullopt;
                });
                if (!blocked)
                    shelf.items.push_back(item);
            }
            if (shelf.items.empty())
                continue;
            plan.filteredShelves.push_back(shelf);
            plan.entries.emplace_back(std::move(shelf));
        }
    }

    const std::vector<Shelf> ordered = prioritized(plan.filteredShelves);
    const Shelf* heroShelf = nullptr;
    std::int64_t limit = kDefaultHeroLimit;
    if (content.hero) {
        const auto named =
            std::find_if(plan.filteredShelves.begin(), plan.filteredShelves.end(),
                         [&](const Shelf& s) { return s.identifier == content.hero->sectionIdentifier; });
        if (named != plan.filteredShelves.end()) {
            heroShelf = &*named;
            limit = content.hero->limit;
        }
    }
    if (!heroShelf && !ordered.empty())
        heroShelf = &ordered.front();
    if (heroShelf)
        plan.heroItems = uniqueItems(heroShelf->items, limit);
    plan.displayedShelves = displayShelves(ordered, plan.heroItems);
    if (!plan.heroItems.empty())
        plan.heroTitle = heroShelf->title;
    return plan;
}

} // namespace marivolt
