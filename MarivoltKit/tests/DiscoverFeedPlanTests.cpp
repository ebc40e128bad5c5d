/*
 * Checks how a plan is made from a Discover catalog: which pages are selected, which wallpapers
 * are blocked, what the hero takes and which shelves are left to display. The tests build a Feed,
 * pass its manifest and documents through Catalog::make and fromCatalog, and hand the resulting
 * content to DiscoverFeedPlan::make. Small helpers reduce items and shelves to strings, so that
 * one comparison covers order and count. Some tests edit the decoded content directly to reach
 * states that the feed builder doesn't produce.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "MarivoltKit/tests/DiscoverFeedFixtures.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::feedfixtures;
namespace v3 = marivolt::DiscoverCatalogV3;
using Shelf = DiscoverFeedPlan::Shelf;

namespace {

// A feed built page by page; every section a wallpaper shelf of the given item ids (section ids
// are the shelves' identifiers).
struct ShelfSpec {
    std::string page;
    std::string id;
    std::vector<std::string> items;
};

DiscoverCatalogContent contentOf(const std::vector<ShelfSpec>& shelves,
                                 std::optional<std::pair<std::string, int>> hero,
                                 const std::function<void(Feed&)>& adjust = {}) {
    Feed feed;
    for (const auto& shelf : shelves)
        feed.add(shelf.page, wallpaperSection(shelf.id, shelf.items));
    if (hero)
        feed.withHero(hero->first, hero->second);
    // Runs after the shelves and the hero are set, so it can change both, and before
    // serialisation, since later changes to the feed would not reach the content.
    if (adjust)
        adjust(feed);
    return DiscoverCatalogContent::fromCatalog(v3::Catalog::make(feed.manifest(), feed.documents()));
}

DiscoverCatalogContent contentOfFeed(const Feed& feed) {
    return DiscoverCatalogContent::fromCatalog(v3::Catalog::make(feed.manifest(), feed.documents()));
}

std::vector<std::string> ids(const std::vector<MarivoltCatalogItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.marivoltId);
    return out;
}

std::vector<std::string> placements(const std::vector<Shelf>& shelves) {
    std::vector<std::string> out;
    // A shelf of 12 items reads "home|shelf:12", so a comparison covers placement, size and shelf
    // order together.
    for (const auto& shelf : shelves)
        out.push_back(shelf.placementID + ":" + std::to_string(shelf.items.size()));
    return out;
}

DiscoverFeedPlan plan(const DiscoverCatalogContent& content, std::unordered_set<std::string> interests = {},
                      std::unordered_set<std::string> blocked = {}) {
    // The lookup offers no record. The fixture items carry their own keywords, so the tests that
    // use this helper don't depend on it.
    return DiscoverFeedPlan::make(content, interests, blocked,
                                  [](const MarivoltCatalogItem&) { return std::nullopt; });
}

std::vector<std::string> range(const std::string& prefix, int from, int to) {
    std::vector<std::string> out;
    // The end is excluded: from 20 to 25 gives b20 to b24, five ids.
    for (int i = from; i < to; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

} // namespace

TEST(DiscoverFeedPlan, PagesAndEntries) {
    Feed feed;
    feed.add("home", wallpaperSection("shelf", range("a", 0, 12)))
        .add("home", collectionCardsSection("cards", {"calm"}))
        .add("nature", wallpaperSection("forests", range("f", 0, 12)))
        .add("space", wallpaperSection("stars", range("s", 0, 12)))
        .withInterests("nature", {"nature"})
        .withInterests("space", {"space"});
    // "cooking" matches no page and must not disturb the match on "nature". A null lookup is
    // enough because the items have keywords.
    const auto content = DiscoverFeedPlan::make(contentOfFeed(feed), {"nature", "cooking"}, {}, nullptr);
    // Pages without interests, and pages sharing one: home and nature, not space.
    ASSERT_EQ(content.entries.size(), 3u);
    // std::get throws when the entry holds the other alternative, so these lines check the kind of
    // entry as well as its position.
    EXPECT_EQ(std::get<Shelf>(content.entries[0]).placementID, "home|shelf");
    const auto& cards = std::get<DiscoverFeedPlan::CollectionEntry>(content.entries[1]);
    EXPECT_EQ(cards.placementID, "home|cards");
    EXPECT_EQ(cards.style, "collectionCards");
    EXPECT_EQ(cards.payload.collections.at(0).identifier, "calm");
    EXPECT_EQ(std::get<Shelf>(content.entries[2]).placementID, "nature|forests");
    // The card section has an entry above but adds no filtered shelf.
    EXPECT_EQ(placements(content.filteredShelves),
              (std::vector<std::string>{"home|shelf:12", "nature|forests:12"}));
}

TEST(DiscoverFeedPlan, NoMatchingInterestGivesAnEmptyPlan) {
    // The hero names a shelf on a page that is not selected, so it must not bring that shelf back
    // into the plan.
    const auto content = contentOf({{"nature", "forests", range("f", 0, 12)}}, std::pair{"forests", 5},
                                   [](Feed& f) { f.withInterests("nature", {"nature"}); });
    for (const auto& interests :
         {std::unordered_set<std::string>{}, std::unordered_set<std::string>{"space"}}) {
        const auto p = plan(content, interests);
        EXPECT_EQ(p, DiscoverFeedPlan{});
        EXPECT_FALSE(p.heroTitle);
    }
}

TEST(DiscoverFeedPlan, Blocking) {
    // The hero's shelf loses every wallpaper to a blocked tag: no entry, and the hero falls back
    // to the first prioritised shelf with the default limit.
    Json rainy = wallpaperSection("rainy", range("r", 0, 12));
    // "Rain" is matched by the blocked "rain" below because an item's tags are lower-cased before
    // they are compared.
    for (auto& item : rainy["items"])
        item["keywords"] = {"Calm", "Rain"};
    Feed feed;
    feed.add("home", rainy)
        .add("home", wallpaperSection("other", range("o", 0, 14)))
        .add("home", wallpaperSection("discover_trending", range("t", 0, 15)))
        .withHero("rainy", 3);
    const auto content = contentOfFeed(feed);
    const auto blocked = plan(content, {}, {"rain"});
    EXPECT_EQ(blocked.entries.size(), 2u);
    // Filtered shelves keep page order, with trending last here, although trending goes first when
    // the hero is chosen.
    EXPECT_EQ(placements(blocked.filteredShelves),
              (std::vector<std::string>{"home|other:14", "home|discover_trending:15"}));
    // The limit of 3 belonged to the blocked shelf. The fallback takes 10 of the 15 trending
    // items, t0 to t9.
    EXPECT_EQ(ids(blocked.heroItems), range("t", 0, 10));
    EXPECT_EQ(blocked.heroTitle, "Shelf discover_trending");

    // Compared as given: "Rain" in the blocked set matches no lower-cased tag.
    const auto notBlocked = plan(content, {}, {"Rain"});
    EXPECT_EQ(ids(notBlocked.heroItems), range("r", 0, 3));
    EXPECT_EQ(notBlocked.heroTitle, "Shelf rainy");

    // Items without keywords take the tags of their record, looked up only for them.
    DiscoverCatalogContent stripped = content;
    // sections[1] is the shelf "other". The edits go to a copy, and the list is changed in place
    // through the reference.
    auto& items = std::get<std::vector<MarivoltCatalogItem>>(stripped.pages[0].sections[1].content);
    items[0].keywords.reset();
    items[1].keywords.reset();
    int lookups = 0;
    const auto byRecord =
        DiscoverFeedPlan::make(stripped, {}, {"snow"}, [&](const MarivoltCatalogItem& item) {
            // The three shelves hold 12 + 14 + 15 = 41 items, of which two have no keywords, so
            // two calls are expected.
            ++lookups;
            auto record = CKModel::make<MarivoltRecord>(item.marivoltId);
            // The record of o0 says "SNOW", which is lower-cased and meets the blocked "snow"; the
            // "sun" of o1 is not blocked.
            record.setKeywords({item.marivoltId == "o0" ? "SNOW" : "sun"});
            return std::optional<MarivoltRecord>(record);
        });
    EXPECT_EQ(lookups, 2);
    // "rainy" has no snow tag and stays at index 0, so "other" is at index 1. It loses o0 and
    // keeps the 13 items o1 to o13.
    EXPECT_EQ(ids(byRecord.filteredShelves.at(1).items), range("o", 1, 14));
}

TEST(DiscoverFeedPlan, DuplicatePlacements) {
    // Two pages may list one section; one page may not list it twice.
    const auto content =
        contentOf({{"home", "shelf", range("a", 0, 12)}, {"nature", "forests", range("f", 0, 12)}},
                  std::nullopt, [](Feed& f) { f.pages[1].sections.push_back("shelf"); });
    const auto twoPages = plan(content);
    EXPECT_EQ(placements(twoPages.filteredShelves),
              (std::vector<std::string>{"home|shelf:12", "nature|forests:12", "nature|shelf:12"}));

    DiscoverCatalogContent twice = content;
    // The repeat is put into the decoded content, after the catalog was made, so it is the plan's
    // own check that has to find it.
    twice.pages[1].sections.push_back(twice.pages[1].sections[0]);
    // A try block gives access to the exception's fields. If nothing is thrown, FAIL() ends the
    // test.
    try {
        (void)plan(twice);
        FAIL() << "a section placed twice on one page";
    } catch (const DiscoverFeedPlan::DuplicatePlacement& error) {
        EXPECT_EQ(error.placementID(), "nature|forests");
        EXPECT_EQ(error, DiscoverFeedPlan::DuplicatePlacement("nature|forests"));
        EXPECT_STREQ(error.what(),
                     "This Discover catalog lists a section twice. Refresh Discover to try again.");
    }
    EXPECT_EQ(
        KitResources::localized("This Discover catalog lists a section twice. Refresh Discover to try again.",
                                "de"),
        "Dieser Discover-Katalog führt einen Abschnitt doppelt auf. Aktualisiere Discover, um es erneut zu "
        "versuchen.");
    // A page that is not selected takes no part in the test.
    twice.pages[1].interests = {"nature"};
    EXPECT_NO_THROW((void)plan(twice));
}

TEST(DiscoverFeedPlan, HeroAndDisplayedShelves) {
    struct Case {
        const char* name;
        std::vector<ShelfSpec> shelves;
        std::optional<std::pair<std::string, int>> hero;
        std::vector<std::string> heroItems;
        std::vector<std::string> displayed; // "<placement>:<count>"
        std::function<void(const DiscoverFeedPlan&)> more;
    };
    // Shelves are taken by priority, wallpapers already seen are removed, and the rest is shown
    // from 10 items up, cut to 20, or to 30 for discover_new. In the first case 12 trending items
    // less 10 for the hero leave 2, too few. In the third, "middle" has 12, less 2 for the hero,
    // which leaves 10. In the fourth, the dropped shelf has used x0 to x8, so "after" keeps x9 to
    // x18, exactly 10.
    const std::vector<Case> cases = {
        {"a 12-item trending hero shelf: 10 in the hero, its last 2 not displayed",
         {{"home", "discover_trending", range("t", 0, 12)}, {"home", "other", range("o", 0, 10)}},
         std::pair{"discover_trending", 10},
         range("t", 0, 10),
         {"home|other:10"},
         nullptr},
        {"25 new wallpapers cut to 20; the cut five still seen",
         {{"home", "hero", range("h", 0, 5)},
          {"home", "big", range("b", 0, 25)},
          {"home", "later",
           [] {
               // These are the five items cut from "big". They count as seen, so the 15 items
               // built here shrink to l0 to l9.
               auto items = range("b", 20, 25);
               auto more = range("l", 0, 10);
               items.insert(items.end(), more.begin(), more.end());
               return items;
           }()}},
         std::pair{"hero", 5},
         range("h", 0, 5),
         {"home|big:20", "home|later:10"},
         [](const DiscoverFeedPlan& p) {
             // The count of 10 alone would not show which ten were kept.
             EXPECT_EQ(ids(p.displayedShelves.at(1).items), range("l", 0, 10));
         }},
        {"discover_new last with up to 30, discover_trending first",
         {{"home", "discover_new", range("n", 0, 35)},
          {"home", "middle", range("m", 0, 12)},
          {"home", "discover_trending", range("t", 0, 22)}},
         std::pair{"middle", 2},
         range("m", 0, 2),
         {"home|discover_trending:20", "home|middle:10", "home|discover_new:30"},
         nullptr},
        {"a 9-item shelf is dropped and its items stay taken",
         {{"home", "hero", range("h", 0, 3)},
          {"home", "nine", range("x", 0, 9)},
          {"home", "after", range("x", 0, 19)}},
         std::pair{"hero", 3},
         range("h", 0, 3),
         {"home|after:10"},
         nullptr},
        {"a hero limit beyond its shelf takes every distinct wallpaper",
         {{"home", "hero", {"a", "b", "c"}}},
         std::pair{"hero", 20},
         {"a", "b", "c"},
         {},
         nullptr},
        {"no hero: the first prioritised shelf with 10",
         {{"home", "plain", range("p", 0, 15)}, {"home", "discover_trending", range("t", 0, 14)}},
         std::nullopt,
         range("t", 0, 10),
         {"home|plain:15"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = plan(contentOf(c.shelves, c.hero));
        EXPECT_EQ(ids(p.heroItems), c.heroItems);
        EXPECT_EQ(placements(p.displayedShelves), c.displayed);
        EXPECT_EQ(p.heroTitle.has_value(), !c.heroItems.empty());
        // A nullptr in the table makes an empty std::function, which tests false; calling it would
        // throw.
        if (c.more)
            c.more(p);
    }
}

TEST(DiscoverFeedPlan, Pieces) {
    const auto shelf = [](std::optional<std::string> identifier) {
        // A missing identifier gives the placement "p|none". The shelf has no items, so
        // placements() ends in ":0".
        return Shelf{"p|" + identifier.value_or("none"), identifier, "", "", std::nullopt, {}};
    };
    // Lower numbers come first. The match is exact, so "Discover_New" and a shelf without an
    // identifier both land in the middle group.
    EXPECT_EQ(DiscoverFeedPlan::priority(shelf("discover_trending")), 0);
    EXPECT_EQ(DiscoverFeedPlan::priority(shelf("discover_new")), 2);
    EXPECT_EQ(DiscoverFeedPlan::priority(shelf("Discover_New")), 1);
    EXPECT_EQ(DiscoverFeedPlan::priority(shelf(std::nullopt)), 1);
    const auto sorted = DiscoverFeedPlan::prioritized(
        {shelf("discover_new"), shelf("b"), shelf(std::nullopt), shelf("discover_trending"), shelf("a")});
    // Shelves of equal priority keep their given order: "b", none, "a" is not sorted by name.
    EXPECT_EQ(placements(sorted), (std::vector<std::string>{"p|discover_trending:0", "p|b:0", "p|none:0",
                                                            "p|a:0", "p|discover_new:0"}));
    std::vector<MarivoltCatalogItem> items;
    for (const auto& id : {"a", "b", "a", "c"}) {
        MarivoltCatalogItem item;
        item.marivoltId = id;
        items.push_back(item);
    }
    // From a, b, a, c a limit of 2 gives a and b; a limit of 0 gives an empty list, not an
    // unlimited one.
    EXPECT_EQ(ids(DiscoverFeedPlan::uniqueItems(items, 2)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(DiscoverFeedPlan::uniqueItems(items, 0)), std::vector<std::string>{});
}
