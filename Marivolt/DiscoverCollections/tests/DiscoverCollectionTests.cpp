/*
 * Checks the value types behind collections: how a collection is built from a shelf summary,
 * compared, hashed and filtered by blocked tags, which placements are accepted, how routes
 * compare, and which language the load errors speak. The helpers item, collection and ids derive
 * their values from a short id, so an expected value can be read off the id alone. Most of it
 * works on plain values in memory. The last test is the exception: it changes the main bundle path
 * and the default ICU locale for the whole process and has to put both back.
 */
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"

#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <fstream>
#include <unordered_set>

namespace marivolt {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Keywords can sit in two places: on the item itself, or inside an archived record in recordData.
// Leaving out either one gives the items whose keywords are unknown or known only through the
// record, which the blocking test needs.
MarivoltCatalogItem item(const std::string& id, std::optional<Names> keywords,
                         std::optional<Names> recordKeywords = std::nullopt) {
    MarivoltCatalogItem out;
    out.marivoltId = id;
    out.thumbnailId = "thumb-" + id;
    out.title = id;
    out.keywords = std::move(keywords);
    // Without record keywords recordData stays as it was, so such an item has no record to be
    // judged by.
    if (recordKeywords) {
        MarivoltRecord record(platform::cloud::Record::make("Marivolt", platform::cloud::RecordID(id)));
        record.setKeywords(*recordKeywords);
        out.recordData = platform::cloud::RecordArchive::archive(*record.record());
    }
    return out;
}

// Two calls with the same id and items give equal collections, which the hash test relies on for
// its lookup.
DiscoverCollection collection(const std::string& id, std::vector<MarivoltCatalogItem> items = {}) {
    CollectionShelfSummary summary;
    summary.identifier = id;
    summary.recordName = "collection-" + id;
    summary.title = "Title " + id;
    summary.description = "About " + id;
    summary.thumbnailID = "t-" + id;
    summary.largeThumbnailID = "l-" + id;
    summary.artworkSourceID = "a-" + id;
    // m1 is listed twice on purpose, to show that building a collection does not remove
    // duplicates.
    summary.marivoltIDs = {"m1", "m2", "m1"};
    return DiscoverCollection::fromSummary(summary, std::move(items));
}

// Keeps the order, so comparing the result checks the order of the items as well as which ones are
// there.
Names ids(const std::vector<MarivoltCatalogItem>& items) {
    Names out;
    for (const auto& i : items)
        out.push_back(i.marivoltId);
    return out;
}

TEST(DiscoverCollection, BuiltFromASummaryWithPreparedArtwork) {
    const auto c = collection("spring", {item("m1", Names{"a"})});
    EXPECT_EQ(c.id, "spring");
    EXPECT_EQ(c.recordID, "collection-spring");
    EXPECT_EQ(c.collectionDescription, "About spring");
    EXPECT_EQ(c.marivoltIDs, (Names{"m1", "m2", "m1"})) << "duplicates stay";
    EXPECT_EQ(c.thumbnailID, "t-spring");
    EXPECT_EQ(c.largeThumbnailID, "l-spring");
    EXPECT_EQ(c.artworkSourceID, "a-spring");
    // The summary had no preview, cover wallpaper or fingerprint to give, so these stay unset,
    // while prepared artwork is switched on by building from a summary.
    EXPECT_FALSE(c.previewID);
    EXPECT_TRUE(c.usesPreparedArtwork);
    EXPECT_FALSE(c.coverWallpaperID);
    EXPECT_FALSE(c.legacyArtworkFingerprint);
}

// Every field counts, the embedded items included, for equality and as a hashed key.
TEST(DiscoverCollection, EveryFieldCountsForEqualityAndHash) {
    const auto base = collection("spring", {item("m1", Names{"a"}), item("m2", std::nullopt)});
    // The size has to match the changes below: a copy left unchanged would equal base and fail the
    // loop. Each copy differs from base in one place only, so a failing index names the field that
    // was not compared.
    std::vector<DiscoverCollection> variants(9, base);
    variants[0].id = "other";
    variants[1].title = "Other";
    variants[2].marivoltIDs.push_back("m3");
    variants[3].previewID = "p";
    variants[4].usesPreparedArtwork = false;
    // A change inside an embedded item, with the number of items left alone, so the items must be
    // compared by content.
    variants[5].items[1].title = "changed";
    variants[6].items.pop_back();
    variants[7].coverWallpaperID = "m2";
    variants[8].legacyArtworkFingerprint = "f";
    std::unordered_set<DiscoverCollection> keys{base};
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(variants[i], base);
        EXPECT_FALSE(keys.contains(variants[i]));
    }
    // Looks up a collection built separately, which is found only if equal values also hash alike.
    EXPECT_TRUE(keys.contains(collection("spring", {item("m1", Names{"a"}), item("m2", std::nullopt)})));
}

// An item's own keywords decide first, whatever their letter case. Where it has none, a collection
// with prepared artwork hides it as soon as any tag is blocked, while the other kind reads the
// archived record and hides the item only if that matches, is absent or cannot be read.
TEST(DiscoverCollection, BlockedTagsHideItemsByTheirKeywords) {
    const std::vector<MarivoltCatalogItem> items{
        item("own", Names{"Anime Girl", "x"}), // its own keywords, other letter case
        item("clean", Names{"landscape"}),
        item("bare", std::nullopt),                          // no keywords, no record
        item("recorded", std::nullopt, Names{"ANIME GIRL"}), // judged by its archived record
        item("recordedClean", std::nullopt, Names{"sea"}),
    };
    auto prepared = collection("p", items);
    auto chosen = prepared;
    // The two collections differ in this flag alone, so different results for the same tag come
    // from it.
    chosen.usesPreparedArtwork = false;
    struct Case {
        const char* name;
        const DiscoverCollection* collection;
        std::set<std::string> blocked;
        // For "cars" on the chosen collection, no keyword matches, yet "bare" goes: it has neither
        // keywords nor a record, so nothing can clear it. For "anime girl" on the same collection,
        // "recorded" goes through its record and "recordedClean" stays through its own.
        Names visible;
    } cases[] = {
        {"nothing blocked", &prepared, {}, {"own", "clean", "bare", "recorded", "recordedClean"}},
        {"prepared: items without keywords go", &prepared, {"anime girl"}, {"clean"}},
        {"chosen: the record decides", &chosen, {"anime girl"}, {"clean", "recordedClean"}},
        {"a tag nobody has", &chosen, {"cars"}, {"own", "clean", "recorded", "recordedClean"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(c.collection->visibleItems(c.blocked)), c.visible);
    }
    EXPECT_TRUE(collection("empty").visibleItems({"x"}).empty());

    auto broken = item("broken", std::nullopt);
    broken.recordData = platform::foundation::Data::fromString("not an archive");
    // Changed only after the loop, because the cases point at this collection and do not hold
    // copies.
    chosen.items = {broken};
    EXPECT_TRUE(chosen.visibleItems({"x"}).empty()) << "a record that does not read hides its item";
    // With no tag blocked the record is not needed to decide, so the same unreadable item stays
    // visible.
    EXPECT_EQ(chosen.visibleItems({}).size(), 1u);
}

// A placement needs at least one collection, with no id and no record id used twice. The
// wallpapers style takes exactly one collection and may carry a count from 0 to 100, both ends
// included; the cards style takes no count. Style names match by exact letter case.
TEST(DiscoverCollectionPlacement, ItsRules) {
    const auto a = collection("a"), b = collection("b");
    // Each copy of b borrows just one identifier from a, so the two uniqueness rules are tested
    // apart.
    auto sameRecord = b;
    sameRecord.recordID = a.recordID;
    auto sameID = b;
    sameID.id = a.id;
    struct Case {
        const char* name;
        const char* style;
        std::vector<DiscoverCollection> collections;
        std::optional<std::int64_t> count;
        bool accepted;
    } cases[] = {
        {"cards", "collectionCards", {a, b}, std::nullopt, true},
        {"one card", "collectionCards", {a}, std::nullopt, true},
        {"wallpapers", "collectionWallpapers", {a}, std::nullopt, true},
        {"wallpapers at 0", "collectionWallpapers", {a}, 0, true},
        {"wallpapers at 100", "collectionWallpapers", {a}, 100, true},
        {"wallpapers of two", "collectionWallpapers", {a, b}, std::nullopt, false},
        {"no collections", "collectionCards", {}, std::nullopt, false},
        {"same id", "collectionCards", {a, sameID}, std::nullopt, false},
        {"same record id", "collectionCards", {a, sameRecord}, std::nullopt, false},
        {"unknown style", "CollectionCards", {a}, std::nullopt, false},
        {"count -1", "collectionWallpapers", {a}, -1, false},
        {"count 101", "collectionWallpapers", {a}, 101, false},
        {"count on cards", "collectionCards", {a}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            auto placement =
                DiscoverCollectionPlacement::make("id", "Shelf", c.style, c.collections, c.count);
            // Reached only when make did not throw, so a case that should be refused fails here.
            // An accepted case that throws fails in the handler instead.
            EXPECT_TRUE(c.accepted);
            EXPECT_EQ(placement.collections(), c.collections);
            EXPECT_EQ(placement.afterOrdinaryShelfCount(), c.count);
        } catch (const DiscoverCollectionLoadError& error) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(error.errorCase(), DiscoverCollectionLoadError::Case::invalidPresentation);
        }
    }
}

TEST(DiscoverCollectionPlacement, FromAShelfPayloadEveryCollectionGetsTheItems) {
    CollectionShelfItems payload;
    payload.kind = CollectionShelfItems::kCollectionWallpapers;
    payload.collections = {CollectionShelfSummary{"a", "collection-a", "A", "", "t", "l", "s", {"m1"}, "p"}};
    payload.wallpaperItems = std::vector<MarivoltCatalogItem>{item("m1", Names{"k"})};
    payload.afterOrdinaryShelfCount = 3;
    const auto placement =
        DiscoverCollectionPlacement::fromShelf("plan-1", "Spring", "collectionWallpapers", payload);
    EXPECT_EQ(placement.style(), DiscoverCollectionPresentationStyle::collectionWallpapers);
    ASSERT_EQ(placement.collections().size(), 1u);
    EXPECT_EQ(placement.collections()[0].previewID, "p");
    EXPECT_EQ(ids(placement.collections()[0].items), Names{"m1"});
    EXPECT_EQ(placement.afterOrdinaryShelfCount(), 3);
    // The count is cleared along with the items because the cards style used next does not accept
    // one. Missing wallpaper items give the collection an empty list, not an error.
    payload.wallpaperItems.reset();
    payload.afterOrdinaryShelfCount.reset();
    EXPECT_TRUE(DiscoverCollectionPlacement::fromShelf("plan-1", "Spring", "collectionCards", payload)
                    .collections()[0]
                    .items.empty());
}

TEST(DiscoverAllCollectionsRoute, TitleAndLeadingIdsInOrder) {
    const DiscoverAllCollectionsRoute route{"All", DiscoverAllCollectionsRoute::Source::cloudKit({"a", "b"})};
    const DiscoverAllCollectionsRoute same{"All", DiscoverAllCollectionsRoute::Source::cloudKit({"a", "b"})};
    // The same ids in another order make a different route, for equality and as a key.
    const DiscoverAllCollectionsRoute reordered{"All",
                                                DiscoverAllCollectionsRoute::Source::cloudKit({"b", "a"})};
    const DiscoverAllCollectionsRoute retitled{"Every",
                                               DiscoverAllCollectionsRoute::Source::cloudKit({"a", "b"})};
    EXPECT_EQ(route, same);
    EXPECT_EQ(std::hash<DiscoverAllCollectionsRoute>()(route),
              std::hash<DiscoverAllCollectionsRoute>()(same));
    EXPECT_NE(route, reordered);
    EXPECT_NE(route, retitled);
    std::unordered_set<DiscoverAllCollectionsRoute> keys{route};
    EXPECT_FALSE(keys.contains(reordered));
}

// The texts come from the application's strings in the current language, except the fixture's.
TEST(DiscoverCollectionLoadError, DescriptionsInTheCurrentLanguage) {
    platform::foundation::TemporaryDirectory temporary("collections-strings");
    // A small application bundle with German strings only. It translates two of the three
    // messages, so the third can show what happens to a text without an entry.
    const fs::path app = temporary.path() / "Marivolt.app";
    fs::create_directories(app / "Contents" / "Resources" / "de.lproj");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the bundle reads it.
    std::ofstream(app / "Contents" / "Resources" / "de.lproj" / "Localizable.strings")
        << "\"This collection section is incomplete. Refresh Discover to try again.\" = \"Unvollständig.\";\n"
           "\"The local collection fixture is missing a wallpaper record.\" = \"Übersetzt.\";\n";
    pelwarn::Bundle::setMainBundlePathForTesting(app);
    // The default locale belongs to the whole process, so the old one is kept to be restored at
    // the end.
    const icu::Locale previous = icu::Locale::getDefault();
    // ICU calls do nothing when handed a status that already holds a failure, so it has to start
    // at zero.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de"), status);

    EXPECT_STREQ(DiscoverCollectionLoadError::invalidPresentation().what(), "Unvollständig.");
    // Stays English although the strings file has an entry for it, which shows that this text is
    // not looked up.
    EXPECT_STREQ(DiscoverCollectionLoadError::fixtureRecordMissing().what(),
                 "The local collection fixture is missing a wallpaper record.");
    // The record name is kept on the error for the caller and does not appear in the message. The
    // message has no German entry, so its English text comes back.
    const auto member = DiscoverCollectionLoadError::unavailableMember("m7");
    EXPECT_EQ(member.recordName(), "m7");
    EXPECT_STREQ(member.what(),
                 "A wallpaper in this collection is currently unavailable. Try again to load the "
                 "complete collection.");
    EXPECT_FALSE(member.failureReason() || member.recoverySuggestion() || member.helpAnchor());

    // The checks above are all EXPECTs, which carry on after a failure, so a failed comparison
    // does not skip the restoring of locale and bundle path.
    icu::Locale::setDefault(previous, status);
    pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
}

} // namespace
} // namespace marivolt
