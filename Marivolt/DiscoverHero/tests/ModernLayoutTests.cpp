/*
 * Checks the sizing of shelf cards, the index that sorts presentation entries into lookup tables,
 * and the gradient band behind a section. Card sizes are computed from a kind and a shelf width
 * alone. The index takes entries in order: ordinary sections go to a list, and collection shelves
 * go to maps keyed by section id, with blocked tags filtering the items of wallpapers shelves.
 * Most index tests build it through its constructor; the irregular shelves are added one at a time
 * with addCollectionShelf. The band is rendered and its opacity read from single pixels.
 */
#include "Marivolt/DiscoverHero/DiscoverModernLayout.hpp"

#include "Pictures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace marivolt {
namespace {

using Kind = DiscoverModernSectionKind;
namespace declarative = platform::declarative;
using declarative::AnyView;

// Only the kind and the width vary here; the other fields are fillers for the size checks.
DiscoverModernShelfPresentation shelf(Kind kind, double width) {
    return {kind, "Title", std::nullopt, std::nullopt, false, width};
}

// --- Card sizes ----------------------------------------------------------------------------

TEST(ModernShelfPresentation, CardSizesByKindAndWidth) {
    // Each pair is the expected card width, then height.
    struct Case {
        double width;
        double hero[2], collections[2], standard[2], editorial[2], newest[2];
    };
    // The widths fit a scale of shelf width / 900, at least 0.8 and at most the kind's cap. For
    // the hero, with a base of 320: 720 gives 0.8 and 256, 990 gives 1.1 and 352, and 1350 gives
    // 1.5, capped at 1.25, so 400. Heights are 1.5 times the width for collections and 0.625 times
    // for the other kinds, as in 396 to 247.5.
    const Case cases[] = {
        // At scale 0.8 and below: the floor widths.
        {0, {256, 160}, {208, 312}, {192, 120}, {288, 180}, {192, 120}},
        {500, {256, 160}, {208, 312}, {192, 120}, {288, 180}, {192, 120}},
        {720, {256, 160}, {208, 312}, {192, 120}, {288, 180}, {192, 120}},
        // Scale 1.1: every kind but the hero at its cap.
        {990, {352, 220}, {286, 429}, {264, 165}, {396, 247.5}, {264, 165}},
        // Scale 1.5: the hero at its cap of 1.25 too.
        {1350, {400, 250}, {286, 429}, {264, 165}, {396, 247.5}, {264, 165}},
    };
    for (const auto& c : cases) {
        // The pointers refer to the arrays inside the current case, so this table must not outlive
        // the loop step.
        const std::pair<Kind, const double*> kinds[] = {{Kind::hero, c.hero},
                                                        {Kind::collections, c.collections},
                                                        {Kind::standard, c.standard},
                                                        {Kind::editorial, c.editorial},
                                                        {Kind::newest, c.newest}};
        for (const auto& [kind, expected] : kinds) {
            // Names the width and the kind in a failure message, as the two checks below are
            // shared by all 25 combinations.
            SCOPED_TRACE(testing::Message() << "width " << c.width << " kind " << int(kind));
            EXPECT_DOUBLE_EQ(shelf(kind, c.width).cardWidth(), expected[0]);
            EXPECT_DOUBLE_EQ(shelf(kind, c.width).cardHeight(), expected[1]);
        }
    }
}

TEST(ModernShelfPresentation, WidthsAreContinuousAtTheFloorAndSafeForOddWidths) {
    for (Kind kind : {Kind::hero, Kind::collections, Kind::standard, Kind::editorial, Kind::newest}) {
        // 720 is the widest shelf that still gets the floor, since 720 / 900 is exactly the 0.8
        // limit.
        const double floor = shelf(kind, 720).cardWidth();
        EXPECT_DOUBLE_EQ(floor, DiscoverModernShelfPresentation::baseWidth(kind) * 0.8);
        // A tiny step past the limit must grow the card, but only by a tiny amount: for the hero
        // 320 * 0.0001 / 900, about 0.00004, well inside the tolerance. A jump here would make
        // cards change size abruptly while a window is resized.
        EXPECT_NEAR(shelf(kind, 720.0001).cardWidth(), floor, 1e-3) << int(kind);
        EXPECT_GT(shelf(kind, 720.0001).cardWidth(), floor) << int(kind);
        // A width that is not a number (a layout not settled yet) takes the floor, not NaN;
        // a negative one too; an infinite one the cap.
        EXPECT_DOUBLE_EQ(shelf(kind, std::nan("")).cardWidth(), floor);
        EXPECT_DOUBLE_EQ(shelf(kind, -50).cardWidth(), floor);
        EXPECT_DOUBLE_EQ(shelf(kind, INFINITY).cardWidth(),
                         DiscoverModernShelfPresentation::baseWidth(kind) * DiscoverModernShelfPresentation::scaleCap(kind));
    }
    // The collection posters' size: a collections shelf 990 points wide.
    EXPECT_DOUBLE_EQ(shelf(Kind::collections, DiscoverModernShelfPresentation::collectionPosterWidth).cardHeight(), 429);
}

// --- The presentation index ----------------------------------------------------------------

MarivoltSection section(const std::string& id) {
    MarivoltSection s;
    s.id = id;
    s.title = "Section " + id;
    return s;
}

MarivoltCatalogItem wallpaper(const std::string& id, std::vector<std::string> keywords) {
    MarivoltCatalogItem item;
    // The id doubles as the title. The keywords are what the blocked tags are compared with.
    item.marivoltId = id;
    item.thumbnailId = "thumb-" + id;
    item.title = id;
    item.keywords = std::move(keywords);
    return item;
}

DiscoverCollection collection(const std::string& id, std::vector<MarivoltCatalogItem> items = {}) {
    DiscoverCollection c;
    c.id = id;
    c.recordID = "record-" + id;
    c.title = "Collection " + id;
    for (const auto& item : items)
        c.marivoltIDs.push_back(item.marivoltId);
    // The move has to come after the loop, which still reads the items to fill the id list in the
    // same order.
    c.items = std::move(items);
    return c;
}

DiscoverPresentationEntry placed(const std::string& id, const char* style, std::vector<DiscoverCollection> collections) {
    // The style is passed as text and the shelf goes through the placement's own make(), so this
    // helper suits only shelves that its rules accept.
    return DiscoverPresentationEntry::collection(DiscoverCollectionPlacement::make(id, "Shelf " + id, style,
                                                                                   std::move(collections)));
}

std::vector<std::string> ids(const std::vector<MarivoltCatalogItem>& items) {
    // The ids keep the order of the items, so comparing the result checks order as well as
    // content.
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.marivoltId);
    return out;
}

TEST(CollectionPresentationIndex, EmptyAndOrdinaryOnly) {
    const DiscoverCollectionPresentationIndex empty;
    EXPECT_TRUE(empty.ordinarySections.empty());
    EXPECT_TRUE(empty.cardsBySection.empty());

    // The ids are deliberately out of alphabetical order: a list that was sorted, or read back
    // from a sorted map, would fail the checks below.
    const DiscoverCollectionPresentationIndex index(
        {DiscoverPresentationEntry::ordinary(section("p|b")), DiscoverPresentationEntry::ordinary(section("p|a")),
         DiscoverPresentationEntry::ordinary(section("p|c"))},
        {});
    ASSERT_EQ(index.ordinarySections.size(), 3u);
    EXPECT_EQ(index.ordinarySections[0].id, "p|b");
    EXPECT_EQ(index.ordinarySections[1].id, "p|a");
    EXPECT_EQ(index.ordinarySections[2].id, "p|c");
    EXPECT_TRUE(index.cardsBySection.empty());
    EXPECT_TRUE(index.wallpapersBySection.empty());
    EXPECT_TRUE(index.itemsBySection.empty());
}

TEST(CollectionPresentationIndex, CardsAndWallpapersShelves) {
    const auto sea = wallpaper("w1", {"Sea"});
    const auto city = wallpaper("w2", {"city"});
    const auto noTags = wallpaper("w3", {});
    // One entry of each sort shows that they do not mix: the cards shelf is found only among the
    // cards, and the wallpapers shelf only in the two wallpaper maps.
    const DiscoverCollectionPresentationIndex index(
        {DiscoverPresentationEntry::ordinary(section("p|o")),
         placed("p|cards", "collectionCards", {collection("c1"), collection("c2")}),
         placed("p|walls", "collectionWallpapers", {collection("c3", {sea, city, noTags})})},
        {});
    ASSERT_EQ(index.ordinarySections.size(), 1u);
    // An ASSERT is used because the lookup by key that follows needs the entry to exist; the test
    // stops here if it does not.
    ASSERT_TRUE(index.cardsBySection.contains("p|cards"));
    const auto& cards = index.cardsBySection.at("p|cards");
    // Inside a shelf the cards are keyed by collection id, not by position.
    EXPECT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards.at("c1").title, "Collection c1");
    EXPECT_EQ(cards.at("c2").title, "Collection c2");
    EXPECT_FALSE(index.wallpapersBySection.contains("p|cards"));
    ASSERT_TRUE(index.wallpapersBySection.contains("p|walls"));
    EXPECT_EQ(index.wallpapersBySection.at("p|walls").id, "c3");
    // No blocked tags: every item, in the collection's order.
    EXPECT_EQ(ids(index.itemsBySection.at("p|walls")), (std::vector<std::string>{"w1", "w2", "w3"}));
    EXPECT_FALSE(index.cardsBySection.contains("p|walls"));
}

TEST(CollectionPresentationIndex, BlockedTagsInAnyCaseEmptyTheItemsButKeepTheCollection) {
    // The second item also has a keyword that is not blocked: a single blocked one is enough to
    // remove it. Case varies on both sides, in the keywords and in the blocked set.
    const std::vector<MarivoltCatalogItem> beach{wallpaper("w1", {"BEACH"}), wallpaper("w2", {"beach", "sun"})};
    for (const std::set<std::string>& blocked :
         {std::set<std::string>{"beach"}, std::set<std::string>{"Beach"}, std::set<std::string>{"BEACH"}}) {
        SCOPED_TRACE(*blocked.begin());
        const DiscoverCollectionPresentationIndex index({placed("p|w", "collectionWallpapers", {collection("c", beach)})},
                                                        blocked);
        // A shelf whose items are all blocked keeps an empty entry, which differs from having no
        // entry at all.
        ASSERT_TRUE(index.itemsBySection.contains("p|w"));
        EXPECT_TRUE(index.itemsBySection.at("p|w").empty());
        ASSERT_TRUE(index.wallpapersBySection.contains("p|w"));
        // Filtering touches only the item list; the stored collection still holds both wallpapers.
        EXPECT_EQ(index.wallpapersBySection.at("p|w").items.size(), 2u);
    }
    // Only the blocked one goes; the others keep their order.
    const DiscoverCollectionPresentationIndex some(
        {placed("p|w", "collectionWallpapers",
                {collection("c", {wallpaper("a", {"city"}), wallpaper("b", {"Sea"}), wallpaper("c", {"forest"})})})},
        {"SEA"});
    EXPECT_EQ(ids(some.itemsBySection.at("p|w")), (std::vector<std::string>{"a", "c"}));
}

// Shelves a placement's own rules do not let through (no collection, a repeated id, several
// collections on a wallpapers shelf) still come to the index through its one-shelf step: it
// files them without stopping.
TEST(CollectionPresentationIndex, ShelvesWithoutCollectionsAndRepeatedIds) {
    DiscoverCollectionPresentationIndex index;
    using Style = DiscoverCollectionPresentationStyle;
    // The return value counts the cards dropped for a repeated id, so it is 0 here. A cards shelf
    // without collections still gets an entry, though an empty one.
    EXPECT_EQ(index.addCollectionShelf("p|cards", Style::collectionCards, {}, {}), 0u);
    ASSERT_TRUE(index.cardsBySection.contains("p|cards"));
    EXPECT_TRUE(index.cardsBySection.at("p|cards").empty());

    EXPECT_EQ(index.addCollectionShelf("p|walls", Style::collectionWallpapers, {}, {}), 0u);
    // A wallpapers shelf without collections has no first collection to store, so unlike a cards
    // shelf it leaves no entry in the maps.
    EXPECT_FALSE(index.wallpapersBySection.contains("p|walls"));
    EXPECT_FALSE(index.itemsBySection.contains("p|walls"));
    EXPECT_FALSE(index.cardsBySection.contains("p|walls"));

    auto first = collection("same");
    first.title = "First";
    auto second = collection("same");
    second.title = "Second";
    auto third = collection("same");
    third.title = "Third";
    // The id "same" comes three times. The first is kept and the other two are dropped, which
    // gives 2, and "other" between them is not affected.
    EXPECT_EQ(index.addCollectionShelf("p|dup", Style::collectionCards, {first, collection("other"), second, third}, {}),
              2u);
    const auto& dup = index.cardsBySection.at("p|dup");
    EXPECT_EQ(dup.size(), 2u);
    EXPECT_EQ(dup.at("same").title, "First");

    // A wallpapers shelf uses its first collection only.
    index.addCollectionShelf("p|two", Style::collectionWallpapers,
                             {collection("a", {wallpaper("x", {})}), collection("b", {wallpaper("y", {})})}, {});
    // Both wallpaper maps must be filled from the same collection, here "a" with its item "x";
    // nothing of "b" may appear.
    EXPECT_EQ(index.wallpapersBySection.at("p|two").id, "a");
    EXPECT_EQ(ids(index.itemsBySection.at("p|two")), (std::vector<std::string>{"x"}));

    // A later shelf with an id already seen replaces what the earlier one wrote.
    index.addCollectionShelf("p|two", Style::collectionWallpapers, {collection("c", {wallpaper("z", {})})}, {});
    // This is the reverse of the rule inside a cards shelf: there the first of a repeated id wins,
    // between shelves the last. Both maps have to be replaced together, or the items would belong
    // to another collection.
    EXPECT_EQ(index.wallpapersBySection.at("p|two").id, "c");
    EXPECT_EQ(ids(index.itemsBySection.at("p|two")), (std::vector<std::string>{"z"}));
}

// --- The section band ----------------------------------------------------------------------

TEST(ModernSectionAtmosphereBand, WhiteFromTheCentreToTheBottom) {
    for (auto scheme : {declarative::ColorScheme::dark, declarative::ColorScheme::light}) {
        const bool dark = scheme == declarative::ColorScheme::dark;
        // The size is in points, while the rows read below go up to 79, so the picture has two
        // pixels per point and its centre lies at row 40.
        const auto image = test::render(AnyView(DiscoverModernSectionAtmosphereBand{}), {20, 40}, scheme);
        // Above the centre the first colour holds; at the bottom the second.
        const auto top = image.pixel(20, 10), bottom = image.pixel(20, 79);
        // Opacities are compared on the 0 to 255 scale: 0.18 in the light scheme is 45.9 and 0.03
        // in the dark one is 7.65. The tolerance absorbs rounding to whole steps.
        EXPECT_NEAR(top.a, (dark ? 0.03 : 0.18) * 255, 2);
        EXPECT_NEAR(bottom.a, (dark ? 0.1 : 0.28) * 255, 3);
        // Row 38 lies just above the centre, so equal alpha at rows 10 and 38 shows that the upper
        // half is flat.
        EXPECT_EQ(top.a, image.pixel(20, 38).a);
        // Row 60 is halfway down the lower half; the bottom must be stronger, so the opacity is
        // still rising there and does not jump at the centre.
        EXPECT_GT(bottom.a, image.pixel(20, 60).a);
    }
}

} // namespace
} // namespace marivolt
