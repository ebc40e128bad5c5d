/*
 * Exercises a catalog item that can be read from JSON, made from a feed item or filled with
 * archived record bytes, and the cache that turns such items into records. Small builders supply
 * an item or a record, and the tests then set the fields they are about. Two records made
 * separately from the same source compare unequal, and that is how a cached record is told apart
 * from a rebuilt one. The larger tests run through tables of cases, where the row's name is added
 * to a failure.
 */
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/tests/DiscoverFeedFixtures.hpp"

#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace marivolt;
using marivolt::feedfixtures::typedFeedItem;
using platform::foundation::Data;
using platform::foundation::Json;
namespace v3 = marivolt::DiscoverCatalogV3;

namespace {

// Leaves the preview, description, keywords, archived bytes and feed item at their defaults, so a
// test that fills one of them knows the others play no part.
MarivoltCatalogItem plainItem(const std::string& id) {
    MarivoltCatalogItem item;
    item.marivoltId = id;
    item.thumbnailId = id + "-t";
    item.title = "Title " + id;
    item.version = 2;
    return item;
}

// Makes a new record named "wp" on each call and lets the edit set fields before handing it back.
// A field the edit doesn't touch reads as the record's default.
MarivoltRecord recordWith(const std::function<void(MarivoltRecord&)>& edit) {
    auto record = CKModel::make<MarivoltRecord>("wp");
    edit(record);
    return record;
}

} // namespace

TEST(MarivoltCatalogItem, JsonFormCarriesNoFeedItem) {
    // The input holds a null optional and a key the item doesn't know. The null reads as absent,
    // and the unknown key is ignored instead of making the parse fail.
    const Json json =
        Json::parse(R"({"marivoltId": "wp", "thumbnailId": "wp-t", "title": "Calm", "version": 3,
        "previewId": null, "description": "Slow water", "unknown": true})");
    const MarivoltCatalogItem item = MarivoltCatalogItem::fromJSON(json);
    EXPECT_EQ(item.editorialDescription, "Slow water");
    EXPECT_FALSE(item.previewId);
    EXPECT_FALSE(item.catalogV3Item);
    const Json written = item.toJSON();
    // Absent optionals are left out of the written form, not written as null, and the unknown key
    // is gone. Comparing parsed values keeps spacing out of the test.
    EXPECT_EQ(written,
              Json::parse(R"({"marivoltId": "wp", "thumbnailId": "wp-t", "title": "Calm", "version": 3,
        "description": "Slow water"})"));

    // A feed item is never written, and reading back gives an item without it.
    const MarivoltCatalogItem fromFeed = MarivoltCatalogItem::fromCatalogV3Item(typedFeedItem("wp"));
    const MarivoltCatalogItem readBack = MarivoltCatalogItem::fromJSON(fromFeed.toJSON());
    EXPECT_FALSE(readBack.catalogV3Item);
    EXPECT_NE(readBack, fromFeed);
    // Putting the feed item back makes the two equal, so it is the only thing lost on the way
    // through JSON.
    MarivoltCatalogItem withItem = readBack;
    withItem.catalogV3Item = fromFeed.catalogV3Item;
    EXPECT_EQ(withItem, fromFeed);

    // The version is missing here. It is required, so reading throws and no number is made up for
    // it.
    EXPECT_THROW(MarivoltCatalogItem::fromJSON(
                     Json::parse(R"({"marivoltId": "wp", "thumbnailId": "t", "title": "x"})")),
                 std::exception);
}

TEST(MarivoltCatalogItem, FromFeedItem) {
    // These edits separate absent from empty: a null preview gives no previewId, while the empty
    // keyword list and description arrive as present but empty values. The difference counts in
    // isBlocked, where an empty list still stops the lookup of the record's keywords.
    const auto feed = typedFeedItem("wp", [](Json& i) {
        i["media"]["preview"] = nullptr;
        i["keywords"] = Json::array();
        i["description"] = "";
    });
    const MarivoltCatalogItem item = MarivoltCatalogItem::fromCatalogV3Item(feed);
    EXPECT_EQ(item.marivoltId, "wp");
    EXPECT_EQ(item.thumbnailId, "wp-t");
    EXPECT_EQ(item.title, "Title of wp");
    EXPECT_EQ(item.version, 2);
    EXPECT_FALSE(item.previewId);
    EXPECT_FALSE(item.recordData);
    EXPECT_EQ(item.keywords, std::vector<std::string>{});
    EXPECT_EQ(item.editorialDescription, "");
    // An ASSERT, as the next line dereferences the pointer.
    ASSERT_TRUE(item.catalogV3Item);
    EXPECT_EQ(*item.catalogV3Item, feed);
    // The unedited fixture does have a preview, so the missing id above is due to the null and not
    // to the conversion.
    EXPECT_EQ(MarivoltCatalogItem::fromCatalogV3Item(typedFeedItem("wp")).previewId, "wp-p");

    // Its record is built from the feed item, a new one each time.
    const auto record = item.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordID().recordName, "wp");
    EXPECT_EQ(record->details(), "4K · 12 s");
    EXPECT_NE(*record, *item.record());
}

TEST(MarivoltCatalogItem, ItemsDifferingOnlyInTheirFeedItemAreTwoKeys) {
    const MarivoltCatalogItem a = MarivoltCatalogItem::fromCatalogV3Item(typedFeedItem("wp"));
    MarivoltCatalogItem b = a;
    // The feed item is held through a pointer to const, so changing it means copying the value,
    // editing the copy and pointing b at a new object. The one a holds stays as it was.
    auto changed = *a.catalogV3Item;
    changed.bitrate += 1;
    b.catalogV3Item = std::make_shared<const v3::Item>(changed);
    MarivoltCatalogItem c = a;
    c.catalogV3Item.reset();
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    MarivoltCatalogItem copy = a;
    // Another object with the same contents. Equality and hash both have to look through the
    // pointer: if the hash used the address, equal items could end up as two keys.
    copy.catalogV3Item = std::make_shared<const v3::Item>(*a.catalogV3Item);
    EXPECT_EQ(copy, a) << "feed items compare by value";
    EXPECT_EQ(std::hash<MarivoltCatalogItem>{}(copy), std::hash<MarivoltCatalogItem>{}(a));
    // Four items go in and three remain, as the second a is a duplicate.
    const std::unordered_set<MarivoltCatalogItem> keys{a, b, c, a};
    EXPECT_EQ(keys.size(), 3u);
    // A set would still work if unequal items shared a hash. This asks for more: the feed item's
    // value has to take part in it.
    EXPECT_NE(std::hash<MarivoltCatalogItem>{}(a), std::hash<MarivoltCatalogItem>{}(b));
}

TEST(MarivoltCatalogItem, DisplayDescription) {
    struct Case {
        const char* name;
        std::optional<std::string> editorial;
        std::optional<std::function<void(MarivoltRecord&)>> record; // nullopt: no record given
        std::optional<std::string> expected;
    };
    // The text is captured by value, because the row runs the edit later, when the argument is
    // gone.
    const auto details = [](std::string text) {
        return std::function<void(MarivoltRecord&)>([text](MarivoltRecord& r) { r.setDetails(text); });
    };
    // The rows fix the order of fallback: the item's description, trimmed, then the record's
    // description, trimmed, then the record's details as they are. A blank text counts as missing
    // in the first two steps. Without a record the end of the chain is nullopt, while a record
    // without details gives "".
    const std::vector<Case> cases = {
        {"two spaces, record with details", "  ", details("4K · 30 s"), "4K · 30 s"},
        {"two spaces, no record", "  ", std::nullopt, std::nullopt},
        {"trimmed", " \n Calm water ", std::nullopt, "Calm water"},
        {"the item's own wins over the record's", "Mine",
         [](MarivoltRecord& r) { r.setEditorialDescription("Record's"); }, "Mine"},
        {"none on the item: the record's, trimmed", std::nullopt,
         [](MarivoltRecord& r) { r.setEditorialDescription(" Record's "); }, "Record's"},
        {"record's blank: its details, untrimmed", std::nullopt,
         [](MarivoltRecord& r) {
             r.setEditorialDescription(" ");
             r.setDetails(" 4K ");
         },
         " 4K "},
        {"record without details: the default", std::nullopt, [](MarivoltRecord&) {}, ""},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarivoltCatalogItem item = plainItem("wp");
        item.editorialDescription = c.editorial;
        const std::optional<MarivoltRecord> record =
            c.record ? std::optional<MarivoltRecord>(recordWith(*c.record)) : std::nullopt;
        EXPECT_EQ(item.displayDescription(record), c.expected);
    }
}

TEST(MarivoltCatalogItem, Blocking) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> keywords;
        std::unordered_set<std::string> blocked;
        std::optional<std::vector<std::string>> recordKeywords; // nullopt: the lookup finds no record
        bool expected;
        // How often the record may be asked for: 0 when the item has its own keywords or nothing
        // is blocked, 1 when only the record can answer.
        int lookups;
    };
    // Case is folded on the keyword's side only: "Rain" matches a blocked "rain", but a blocked
    // "Rain" matches nothing, so the set has to hold lowercase words. Keywords from the record are
    // folded too, as "SNOW" matches "snow".
    const std::vector<Case> cases = {
        {"Rain blocked by rain", std::vector<std::string>{"Rain"}, {"rain"}, std::nullopt, true, 0},
        {"Rain not blocked by Rain", std::vector<std::string>{"Rain"}, {"Rain"}, std::nullopt, false, 0},
        {"empty set: never blocked, no lookup", std::nullopt, {}, std::vector<std::string>{"rain"}, false, 0},
        {"no keywords, no record", std::nullopt, {"rain"}, std::nullopt, false, 1},
        {"no keywords: the record's", std::nullopt, {"snow"}, std::vector<std::string>{"SNOW"}, true, 1},
        {"empty keywords are the item's own",
         std::vector<std::string>{},
         {"snow"},
         std::vector<std::string>{"snow"},
         false,
         0},
        {"any tag decides", std::vector<std::string>{"calm", "Night"}, {"night", "x"}, std::nullopt, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarivoltCatalogItem item = plainItem("wp");
        item.keywords = c.keywords;
        int lookups = 0;
        // Counting inside the callback shows whether the record was asked for at all, which the
        // returned bool can't tell.
        const bool blocked = item.isBlocked(c.blocked, [&]() -> std::optional<MarivoltRecord> {
            ++lookups;
            if (!c.recordKeywords)
                return std::nullopt;
            return recordWith([&](MarivoltRecord& r) { r.setKeywords(*c.recordKeywords); });
        });
        EXPECT_EQ(blocked, c.expected);
        EXPECT_EQ(lookups, c.lookups);
    }
}

TEST(MarivoltCatalogItem, RecordCache) {
    MarivoltCatalogItem readable = plainItem("readable");
    auto stored = CKModel::make<MarivoltRecord>("readable");
    stored.setDetails("From the archive");
    readable.recordData = platform::cloud::RecordArchive::archive(*stored.record());

    MarivoltCatalogItem unreadable = plainItem("unreadable");
    unreadable.recordData = Data::fromString("not an archive");

    // A valid binary property list that holds a text and no record, so the format error of the
    // item above can't be what stops this one.
    MarivoltCatalogItem notARecord = plainItem("list");
    notARecord.recordData =
        platform::foundation::writePropertyList(platform::foundation::PropertyList(std::string("a text")),
                                                platform::foundation::PropertyListFormat::Binary);

    MarivoltCatalogRecordCache cache;
    // Failures are reported on standard output and give an empty result, not an exception, so the
    // text has to be captured to be checked.
    testing::internal::CaptureStdout();
    const auto first = cache.record(readable);
    const auto second = cache.record(readable);
    EXPECT_FALSE(cache.record(unreadable));
    EXPECT_FALSE(cache.record(unreadable));
    EXPECT_FALSE(cache.record(notARecord));
    EXPECT_FALSE(cache.record(plainItem("no data")));
    const std::string output = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->details(), "From the archive");
    EXPECT_EQ(*first, *second) << "a cached item is unarchived once: both calls give the same record";
    EXPECT_NE(*readable.makeRecord(), *first) << "unarchiving again makes another record";
    // Only the readable item has an entry. A failure isn't remembered, so the next call for that
    // item tries again and prints again.
    EXPECT_EQ(cache.records.size(), 1u);

    const std::string unreadableLine = "Failed to unarchive marivolt record: ";
    const auto firstLine = output.find(unreadableLine);
    ASSERT_NE(firstLine, std::string::npos) << output;
    EXPECT_NE(output.find(unreadableLine, firstLine + 1), std::string::npos) << "tried twice: " << output;
    EXPECT_NE(output.find("not a binary property list"), std::string::npos) << output;
    EXPECT_NE(output.find("Failed to unarchive CKRecord from data\n"), std::string::npos) << output;

    // Items of the feed are cached too, under the whole item.
    const auto fromFeed = MarivoltCatalogItem::fromCatalogV3Item(typedFeedItem("feed"));
    ASSERT_TRUE(cache.record(fromFeed));
    // Calling record() on the item itself would give two unequal records; through the cache they
    // are the same.
    EXPECT_EQ(*cache.record(fromFeed), *cache.record(fromFeed));
    EXPECT_EQ(cache.records.size(), 2u);

    // Entries whose item is in the list stay and the others go: readable is dropped and fromFeed
    // kept. The unreadable item has no entry, and naming it adds none, so the count falls from 2
    // to 1.
    cache.retainRecords({fromFeed, unreadable});
    EXPECT_EQ(cache.records.size(), 1u);
    EXPECT_TRUE(cache.records.contains(fromFeed));
    cache.retainRecords({});
    EXPECT_TRUE(cache.records.empty());
}
