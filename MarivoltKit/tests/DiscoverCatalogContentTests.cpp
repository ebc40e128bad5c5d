/*
 * Checks how an assembled catalog becomes page content: the sections of each page, their payloads
 * by kind, the hero, the interests and the source. One fixture feed is assembled through the real
 * Catalog::make and converted with fromCatalog. The first test compares the result in detail; the
 * second edits copies of the assembled catalog, which reaches states that assembly itself may
 * refuse, and looks at the effect of each edit. The last shows that equality covers the source
 * revision as well as the pages.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogContent.hpp"
#include "MarivoltKit/tests/DiscoverFeedFixtures.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::feedfixtures;
namespace v3 = marivolt::DiscoverCatalogV3;

namespace {

// Home: a hero shelf, collection cards, one collection's wallpapers; nature: a shelf, a banner
// of an unknown kind, and the hero shelf again; banners: only unknown kinds.
Feed contentFeed() {
    Feed feed;
    Json shelf = wallpaperSection("new", {"a", "b"}, "hero");
    shelf["detail"] = {{"route", "/browse?sort=mostRecent"}, {"title", "All"}};
    // The second item has a null preview and an empty keyword list, so the conversion test can
    // tell an absent value from an empty one.
    shelf["items"][1]["media"]["preview"] = nullptr;
    shelf["items"][1]["keywords"] = Json::array();
    Json cards = collectionCardsSection("cards", {"calm", "night"});
    cards["collections"][1]["media"]["preview"] = mediaRef("night-preview");
    // Kinds are compared exactly: banners holds one entry of kind "Wallpapers", whose capital
    // letter makes it unknown, so that page ends up without sections.
    feed.add("home", shelf)
        .add("home", cards)
        .add("home", collectionWallpapersSection("calm", "calm", {"c", "d"}, 2))
        .add("nature", wallpaperSection("forests", {"e"}))
        .addEntryOnly("nature", {"promo", std::string(64, 'b'), 100, "banner"})
        .addEntryOnly("banners", {"promo-2", std::string(64, 'c'), 100, "Wallpapers"})
        .withInterests("nature", {"animals", "nature"})
        .withHero("new", 7);
    feed.pages[1].sections.push_back("new"); // nature lists the hero shelf too
    return feed;
}

// Goes through full assembly, so a fixture that breaks a feed rule throws here and not in the
// conversion under test.
v3::Catalog assembled(const Feed& feed) {
    return v3::Catalog::make(feed.manifest(), feed.documents());
}

// Returns a reference into `content`, so the content must outlive it. A missing page throws, since
// the ASSERT macros can be used only in a function that returns void.
const DiscoverCatalogContent::Page& pageNamed(const DiscoverCatalogContent& content, const std::string& id) {
    for (const auto& page : content.pages)
        if (page.id == id)
            return page;
    throw std::out_of_range(id);
}

std::vector<std::string> keysOf(const DiscoverCatalogContent::Page& page) {
    std::vector<std::string> keys;
    for (const auto& section : page.sections)
        keys.push_back(section.key);
    return keys;
}

} // namespace

TEST(DiscoverCatalogContent, ConvertsEverySectionOfEveryPage) {
    const v3::Catalog catalog = assembled(contentFeed());
    const auto content = DiscoverCatalogContent::fromCatalog(catalog);

    EXPECT_EQ(content.source, DiscoverCatalogContent::Source::v3(catalog.revision));
    ASSERT_TRUE(content.hero);
    EXPECT_EQ(content.hero->sectionIdentifier, "new");
    EXPECT_EQ(content.hero->limit, 7);
    ASSERT_EQ(content.pages.size(), 3u);
    EXPECT_EQ(content.pages[0].id, "home");
    EXPECT_EQ(keysOf(content.pages[0]), (std::vector<std::string>{"new", "cards", "calm"}));
    // The page lists forests, promo and new in that order; promo drops out and the other two close
    // up.
    EXPECT_EQ(keysOf(content.pages[1]), (std::vector<std::string>{"forests", "new"}));
    EXPECT_EQ(content.pages[1].interests, (std::unordered_set<std::string>{"animals", "nature"}));
    EXPECT_TRUE(content.pages[0].interests.empty());
    // A page of unknown kinds only keeps its place, with no sections.
    EXPECT_EQ(content.pages[2].id, "banners");
    EXPECT_TRUE(content.pages[2].sections.empty());

    const auto& shelf = content.pages[0].sections[0];
    EXPECT_EQ(shelf.identifier, "new");
    EXPECT_EQ(shelf.title, "Shelf new");
    EXPECT_EQ(shelf.style, "hero");
    EXPECT_EQ(shelf.detailRoute, "/browse?sort=mostRecent");
    ASSERT_NE(shelf.items(), nullptr);
    ASSERT_EQ(shelf.items()->size(), 2u);
    const auto& first = shelf.items()->at(0);
    // The single-item converter gives the expected value; the checks after it pin some fields to
    // literal values, so that a change in the converter itself shows up too.
    EXPECT_EQ(first, MarivoltCatalogItem::fromCatalogV3Item(catalog.sections.at("new").items[0]));
    EXPECT_EQ(first.previewId, "a-p");
    EXPECT_EQ(first.editorialDescription, "A wallpaper");
    EXPECT_FALSE(first.recordData);
    const auto& second = shelf.items()->at(1);
    EXPECT_FALSE(second.previewId) << "an item without preview";
    EXPECT_EQ(second.keywords, std::vector<std::string>{}) << "empty keywords stay present";
    // The same section on two pages is converted for each, equally.
    EXPECT_EQ(content.pages[1].sections[1], shelf);

    const auto* cards = content.pages[0].sections[1].collection();
    ASSERT_NE(cards, nullptr);
    EXPECT_FALSE(content.pages[0].sections[1].detailRoute);
    EXPECT_EQ(cards->version, 1);
    EXPECT_EQ(cards->kind, "collectionCards");
    // Absent here, whereas collection wallpapers keep a list even when it is empty, as the edge
    // cases check.
    EXPECT_FALSE(cards->wallpaperItems) << "card shelves carry no wallpaper items";
    EXPECT_FALSE(cards->afterOrdinaryShelfCount);
    ASSERT_EQ(cards->collections.size(), 2u);
    // Filled by position, so a change in the order of the struct's fields must be repeated here.
    const CollectionShelfSummary expectedNight{"night",     "collection-night", "Collection night",
                                               "",          "night-thumb",      "night-large",
                                               "art-night", {"night-wp"},       "night-preview"};
    EXPECT_EQ(cards->collections[1], expectedNight);
    EXPECT_FALSE(cards->collections[0].previewID);

    const auto* members = content.pages[0].sections[2].collection();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->kind, "collectionWallpapers");
    EXPECT_EQ(members->afterOrdinaryShelfCount, 2);
    ASSERT_TRUE(members->wallpaperItems);
    ASSERT_EQ(members->wallpaperItems->size(), 2u);
    EXPECT_EQ(members->wallpaperItems->at(1).marivoltId, "d");
}

TEST(DiscoverCatalogContent, EdgeCases) {
    const v3::Catalog base = assembled(contentFeed());
    // `edit` works on an already assembled catalog, so it can remove a section or change a stored
    // kind without assembly refusing it; `check` sees the converted result.
    struct Case {
        const char* name;
        std::function<void(v3::Catalog&)> edit;
        std::function<void(const DiscoverCatalogContent&)> check;
    };
    const std::vector<Case> cases = {
        {"a missing stored section is skipped, the others keep their order",
         [](v3::Catalog& c) { c.sections.erase("cards"); },
         [](const DiscoverCatalogContent& content) {
             EXPECT_EQ(keysOf(pageNamed(content, "home")), (std::vector<std::string>{"new", "calm"}));
         }},
        {"a stored section of an unknown kind is skipped",
         [](v3::Catalog& c) { c.sections.at("forests").kind = "banner"; },
         [](const DiscoverCatalogContent& content) {
             // forests is now of an unknown kind and promo already was, so of the page's three
             // sections new alone is left.
             EXPECT_EQ(keysOf(pageNamed(content, "nature")), std::vector<std::string>{"new"});
         }},
        {"repeated interests become one",
         [](v3::Catalog& c) {
             // The second nature is lost when the interests become a set: three values give two.
             c.manifest.pages[1].interests = {"nature", "nature", "animals"};
         },
         [](const DiscoverCatalogContent& content) {
             EXPECT_EQ(pageNamed(content, "nature").interests,
                       (std::unordered_set<std::string>{"animals", "nature"}));
         }},
        {"collection wallpapers without items keep an empty list",
         [](v3::Catalog& c) { c.sections.at("calm").items.clear(); },
         [](const DiscoverCatalogContent& content) {
             // calm keeps its place as the third section even though its items are gone.
             const auto* payload = pageNamed(content, "home").sections[2].collection();
             ASSERT_NE(payload, nullptr);
             ASSERT_TRUE(payload->wallpaperItems);
             EXPECT_TRUE(payload->wallpaperItems->empty());
         }},
        {"no hero", [](v3::Catalog& c) { c.manifest.hero.reset(); },
         [&](const DiscoverCatalogContent& content) {
             EXPECT_FALSE(content.hero);
             // `base` is captured by reference; it outlives the cases and is not edited, so its
             // revision is the one to expect.
             EXPECT_EQ(content.source.revision(), base.revision);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so the order of the cases does not matter.
        v3::Catalog catalog = base;
        c.edit(catalog);
        c.check(DiscoverCatalogContent::fromCatalog(catalog));
    }
}

TEST(DiscoverCatalogContent, EqualCatalogsGiveEqualContents) {
    const Feed feed = contentFeed();
    // The feed is assembled anew for each side, so equality comes from the values and not from a
    // shared object.
    const auto one = DiscoverCatalogContent::fromCatalog(assembled(feed));
    EXPECT_EQ(one, DiscoverCatalogContent::fromCatalog(assembled(feed)));
    v3::Catalog otherRevision = assembled(feed);
    // Replacing the revision alone separates the two parts of equality: the contents differ while
    // their pages are equal.
    otherRevision.revision = v3::sha256Hex(platform::foundation::Data::fromString("another manifest"));
    const auto other = DiscoverCatalogContent::fromCatalog(otherRevision);
    EXPECT_NE(one, other);
    EXPECT_EQ(one.pages, other.pages);
    EXPECT_NE(DiscoverCatalogContent::Source::v2(), one.source);
    EXPECT_FALSE(DiscoverCatalogContent::Source::v2().isV3());
}
