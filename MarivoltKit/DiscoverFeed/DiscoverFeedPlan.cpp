/*
 * Turns the catalog's pages into the plan of one user's Discover page. make() walks the pages in
 * order, drops blocked wallpapers and gathers the sections that remain, the ordinary shelves also
 * on their own in filteredShelves. It then picks the hero items, and works out the displayed
 * shelves last, because a wallpaper in the hero must not appear again below it. The set of seen
 * ids in displayed() carries this from the hero through one shelf after another, so the order of
 * the shelves decides which of them shows a shared wallpaper.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace marivolt {

using Shelf = DiscoverFeedPlan::Shelf;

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

namespace {

// The shelves in prioritised order (a stable sort), as positions, so that no shelf is copied.
std::vector<std::size_t> prioritizedOrder(const std::vector<Shelf>& shelves) {
    // For shelves named discover_new, A, discover_trending and B the priorities are 2, 1, 0 and 1,
    // which gives the positions 2, 1, 3, 0; A stays ahead of B.
    std::vector<std::size_t> order(shelves.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return DiscoverFeedPlan::priority(shelves[a]) < DiscoverFeedPlan::priority(shelves[b]);
    });
    return order;
}

std::vector<Shelf> displayed(const std::vector<Shelf>& shelves, const std::vector<std::size_t>& order,
                             const std::vector<MarivoltCatalogItem>& excluding) {
    // This set and taken borrow from excluding and shelves, so neither may change while this runs.
    std::unordered_set<std::string_view> seen;
    for (const auto& item : excluding)
        seen.insert(item.marivoltId);
    std::vector<Shelf> out;
    std::vector<const MarivoltCatalogItem*> taken;
    for (const std::size_t index : order) {
        const Shelf& shelf = shelves[index];
        // Every new wallpaper counts as seen, also past the cut and when the shelf is dropped.
        taken.clear();
        for (const auto& item : shelf.items)
            if (seen.insert(item.marivoltId).second)
                taken.push_back(&item);
        const std::size_t cut = shelf.identifier == std::string_view(DiscoverFeedPlan::kNewIdentifier)
                                    ? DiscoverFeedPlan::kNewDisplayLimit
                                    : DiscoverFeedPlan::kDisplayLimit;
        // 24 unseen wallpapers give an ordinary shelf of 20, while 9 drop it. In both cases all of
        // them stay hidden from later shelves.
        const std::size_t kept = std::min(cut, taken.size());
        if (kept < DiscoverFeedPlan::kMinimumDisplayed)
            continue;
        Shelf shown{shelf.placementID, shelf.identifier, shelf.title, shelf.style, shelf.detailRoute, {}};
        shown.items.reserve(kept);
        for (std::size_t i = 0; i < kept; ++i)
            shown.items.push_back(*taken[i]);
        out.push_back(std::move(shown));
    }
    return out;
}

} // namespace

std::vector<Shelf> DiscoverFeedPlan::prioritized(std::vector<Shelf> shelves) {
    std::stable_sort(shelves.begin(), shelves.end(),
                     [](const Shelf& a, const Shelf& b) { return priority(a) < priority(b); });
    return shelves;
}

std::vector<MarivoltCatalogItem> DiscoverFeedPlan::uniqueItems(const std::vector<MarivoltCatalogItem>& items,
                                                               std::int64_t limit) {
    std::vector<MarivoltCatalogItem> out;
    if (limit <= 0)
        return out;
    // These views point into items and not into out, whose strings may move as it grows. With a
    // limit of 2, the ids a, a, b, c give a and b.
    std::unordered_set<std::string_view> taken;
    for (const auto& item : items) {
        if (static_cast<std::int64_t>(out.size()) >= limit)
            break;
        if (taken.insert(item.marivoltId).second)
            out.push_back(item);
    }
    return out;
}

std::vector<Shelf> DiscoverFeedPlan::displayShelves(const std::vector<Shelf>& shelves,
                                                    const std::vector<MarivoltCatalogItem>& excluding) {
    // Identity positions: the shelves are taken in the order given and not sorted here, so a
    // caller wanting trending first passes them through prioritized() before.
    std::vector<std::size_t> inOrder(shelves.size());
    std::iota(inOrder.begin(), inOrder.end(), std::size_t{0});
    return displayed(shelves, inOrder, excluding);
}

DiscoverFeedPlan DiscoverFeedPlan::make(const DiscoverCatalogContent& content,
                                        const std::unordered_set<std::string>& interests,
                                        const std::unordered_set<std::string>& blockedTags,
                                        const RecordLookup& recordLookup) {
    DiscoverFeedPlan plan;
    std::unordered_set<std::string> placements;
    for (const auto& page : content.pages) {
        // A page without interests is for everyone; another needs just one in common with the
        // user.
        const bool selected =
            page.interests.empty() ||
            std::any_of(page.interests.begin(), page.interests.end(),
                        [&](const std::string& interest) { return interests.contains(interest); });
        if (!selected)
            continue;
        for (const auto& section : page.sections) {
            std::string placementID = page.id + "|" + section.key;
            // Entered before blocking is applied, so a repeated section throws even when its
            // wallpapers would all be filtered out.
            if (!placements.insert(placementID).second)
                throw DuplicatePlacement(std::move(placementID));
            if (const auto* payload = section.collection()) {
                plan.entries.emplace_back(
                    CollectionEntry{std::move(placementID), section.title, section.style, *payload});
                continue;
            }
            Shelf shelf{std::move(placementID), section.identifier,  section.title,
                        section.style,          section.detailRoute, {}};
            const auto& items = *section.items();
            shelf.items.reserve(items.size());
            for (const auto& item : items) {
                const bool blocked = item.isBlocked(blockedTags, [&]() -> std::optional<MarivoltRecord> {
                    return recordLookup ? recordLookup(item) : std::nullopt;
                });
                if (!blocked)
                    shelf.items.push_back(item);
            }
            // A shelf emptied by blocking is left out of entries and filteredShelves, so it cannot
            // become the hero.
            if (shelf.items.empty())
                continue;
            // Copied here first, since the next line moves the shelf away.
            plan.filteredShelves.push_back(shelf);
            plan.entries.emplace_back(std::move(shelf));
        }
    }

    // The hero: the first shelf the content's hero names, with its limit; else the first
    // prioritised shelf with the default limit.
    const auto& shelves = plan.filteredShelves;
    const std::vector<std::size_t> order = prioritizedOrder(shelves);
    const Shelf* heroShelf = nullptr;
    std::int64_t limit = kDefaultHeroLimit;
    if (content.hero) {
        const auto named = std::find_if(shelves.begin(), shelves.end(), [&](const Shelf& shelf) {
            return shelf.identifier == content.hero->sectionIdentifier;
        });
        // The content's limit applies only together with its shelf; if that shelf was filtered
        // out, the fallback shelf gets the default of 10.
        if (named != shelves.end()) {
            heroShelf = &*named;
            limit = content.hero->limit;
        }
    }
    if (!heroShelf && !order.empty())
        heroShelf = &shelves[order.front()];
    if (heroShelf)
        plan.heroItems = uniqueItems(heroShelf->items, limit);
    // The hero's shelf stays in the list without its hero items. If no other shelf shares its
    // wallpapers, 25 distinct ones less a hero of 10 leave 15 to show, but 19 would leave 9 and
    // drop the shelf.
    plan.displayedShelves = displayed(shelves, order, plan.heroItems);
    // A limit of 0 or less leaves no hero items and so no title.
    if (!plan.heroItems.empty())
        plan.heroTitle = heroShelf->title;
    return plan;
}

} // namespace marivolt
