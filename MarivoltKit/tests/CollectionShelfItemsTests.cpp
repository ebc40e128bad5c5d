/*
 * Checks the rules, size limit and JSON form of a collection shelf payload, and how a shelf
 * summary is made from a curated list record. The helpers build payloads that pass validation, so
 * a test spoils one detail of a fresh copy and looks at the reason it gets back. Broken shelf
 * rules and oversize payloads surface as InvalidPayload, while missing keys, wrong types and
 * malformed text surface as the JSON reader's own error. A curated list that cannot make a summary
 * gives an empty optional instead.
 */
#include "MarivoltKit/Records/CollectionShelfItems.hpp"

#include "Platform/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace marivolt;
namespace fd = platform::foundation;

namespace {

// The identifier goes into the record name, the artwork IDs, the members and the preview, so that
// collections c0 and c1 share no ID. For "c0" with two members the result holds collection-c0,
// c0-thumb, c0-w0 and c0-w1.
CollectionShelfSummary summary(const std::string& identifier, int members = 2) {
    CollectionShelfSummary value;
    value.identifier = identifier;
    value.recordName = "collection-" + identifier;
    value.title = "Title " + identifier;
    value.description = "";
    value.thumbnailID = identifier + "-thumb";
    value.largeThumbnailID = identifier + "-large";
    value.artworkSourceID = identifier + "-art";
    for (int index = 0; index < members; ++index)
        value.marivoltIDs.push_back(identifier + "-w" + std::to_string(index));
    value.previewID = identifier + "-preview";
    return value;
}

// wallpaperItems stays unset, because validation refuses a cards section that has the list even
// when it is empty. Counts of 0 and 25 give payloads just outside the accepted range.
CollectionShelfItems cards(int count = 2) {
    CollectionShelfItems items;
    items.kind = CollectionShelfItems::kCollectionCards;
    for (int index = 0; index < count; ++index)
        items.collections.push_back(summary("c" + std::to_string(index)));
    return items;
}

// A wallpaper section needs exactly one collection and one item per member, in member order. The
// items are built from marivoltIDs themselves, so night-w0, night-w1 and night-w2 line up on both
// sides.
CollectionShelfItems wallpapers() {
    CollectionShelfItems items;
    items.kind = CollectionShelfItems::kCollectionWallpapers;
    items.collections.push_back(summary("night", 3));
    items.wallpaperItems.emplace();
    // The seventh value is an explicit empty vector, because a bare {} would leave an optional
    // unset and validation refuses an item without keywords. An empty keyword list passes.
    for (const auto& id : items.collections[0].marivoltIDs)
        items.wallpaperItems->push_back(
            MarivoltCatalogItem{id, id + "-t", "T", 1, {}, {}, std::vector<std::string>{}, {}, {}});
    items.afterOrdinaryShelfCount = 3;
    return items;
}

// Returns nullopt when the payload passes and the reason when it is refused. An exception of
// another type is not caught here and fails the calling test.
std::optional<std::string> refusal(const CollectionShelfItems& items, const std::string& style) {
    try {
        items.validate(style);
        return std::nullopt;
    } catch (const CollectionShelfItems::InvalidPayload& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid collection shelf: " + error.reason());
        return error.reason();
    }
}

TEST(CollectionShelfItems, ValidatorRefusesEachBrokenRuleWithItsReason) {
    using Change = std::function<void(CollectionShelfItems&)>;
    struct Case {
        const char* name;
        std::function<CollectionShelfItems()> base;
        Change change;
        const char* style;
        std::optional<std::string> reason;
    };
    const char* cardsStyle = CollectionShelfItems::kCollectionCards;
    const char* wallStyle = CollectionShelfItems::kCollectionWallpapers;
    // Limits are tested on both sides: placements 0 and 100 pass, -1 and 101 fail. Some payloads
    // break two rules, and the reason shows which is tested first: no cards plus placement 1
    // reports the placement, not the count. Giving c1 the record name of c0 also breaks the name
    // rule, yet the duplicate is reported. A member of one space passes although a title of three
    // spaces fails, so members are tested for emptiness, not blankness.
    const Case cases[] = {
        {"valid cards", [] { return cards(); }, [](auto&) {}, cardsStyle, std::nullopt},
        {"valid wallpapers", wallpapers, [](auto&) {}, wallStyle, std::nullopt},
        {"placement 0 and empty description pass", wallpapers, [](auto& p) { p.afterOrdinaryShelfCount = 0; },
         wallStyle, std::nullopt},
        {"placement 100", wallpapers, [](auto& p) { p.afterOrdinaryShelfCount = 100; }, wallStyle,
         std::nullopt},
        {"a member of one space passes", [] { return cards(); },
         [](auto& p) { p.collections[0].marivoltIDs.push_back(" "); }, cardsStyle, std::nullopt},
        {"24 collections", [] { return cards(24); }, [](auto&) {}, cardsStyle, std::nullopt},
        {"style differs", [] { return cards(); }, [](auto&) {}, wallStyle, "unsupported version or style"},
        {"version 2", [] { return cards(); }, [](auto& p) { p.version = 2; }, cardsStyle,
         "unsupported version or style"},
        {"unknown kind", [] { return cards(); }, [](auto& p) { p.kind = "collectionGrid"; }, "collectionGrid",
         "unsupported version or style"},
        {"placement 101", wallpapers, [](auto& p) { p.afterOrdinaryShelfCount = 101; }, wallStyle,
         "invalid ordinary shelf placement"},
        {"placement -1", wallpapers, [](auto& p) { p.afterOrdinaryShelfCount = -1; }, wallStyle,
         "invalid ordinary shelf placement"},
        {"placement on cards, before the count", [] { return cards(0); },
         [](auto& p) { p.afterOrdinaryShelfCount = 1; }, cardsStyle, "invalid ordinary shelf placement"},
        {"no collections", [] { return cards(0); }, [](auto&) {}, cardsStyle, "invalid collection count"},
        {"25 collections", [] { return cards(25); }, [](auto&) {}, cardsStyle, "invalid collection count"},
        {"same record name", [] { return cards(); },
         [](auto& p) { p.collections[1].recordName = p.collections[0].recordName; }, cardsStyle,
         "duplicate collection identity"},
        {"same identifier", [] { return cards(); },
         [](auto& p) { p.collections[1].identifier = p.collections[0].identifier; }, cardsStyle,
         "duplicate logical collection"},
        {"upper-case identifier", [] { return cards(); },
         [](auto& p) {
             // Identifier and record name change together and still agree, which leaves the
             // upper-case letter as the broken rule.
             p.collections[0].identifier = "Night";
             p.collections[0].recordName = "collection-Night";
         },
         cardsStyle, "collection identity must use its stable record name"},
        {"65-character identifier", [] { return cards(); },
         [](auto& p) {
             p.collections[0].identifier = std::string(65, 'a');
             p.collections[0].recordName = "collection-" + std::string(65, 'a');
         },
         cardsStyle, "collection identity must use its stable record name"},
        {"blank title", [] { return cards(); }, [](auto& p) { p.collections[1].title = "   "; }, cardsStyle,
         "missing collection metadata"},
        {"blank artwork source", [] { return cards(); },
         [](auto& p) { p.collections[0].artworkSourceID = "\n"; }, cardsStyle, "missing collection metadata"},
        {"empty member", [] { return cards(); }, [](auto& p) { p.collections[0].marivoltIDs.push_back(""); },
         cardsStyle, "invalid ordered membership"},
        {"repeated member", [] { return cards(); },
         [](auto& p) { p.collections[0].marivoltIDs.push_back(p.collections[0].marivoltIDs[0]); }, cardsStyle,
         "invalid ordered membership"},
        {"101 members", [] { return cards(); }, [](auto& p) { p.collections[0] = summary("c0", 101); },
         cardsStyle, "invalid ordered membership"},
        {"thumbnail is the large thumbnail", [] { return cards(); },
         [](auto& p) { p.collections[0].largeThumbnailID = p.collections[0].thumbnailID; }, cardsStyle,
         "artwork must be owned independently"},
        {"thumbnail is an earlier preview", [] { return cards(); },
         [](auto& p) { p.collections[1].thumbnailID = *p.collections[0].previewID; }, cardsStyle,
         "artwork must be owned independently"},
        {"blank preview", [] { return cards(); }, [](auto& p) { p.collections[0].previewID = " \t"; },
         cardsStyle, "empty collection preview"},
        {"preview is an earlier thumbnail", [] { return cards(); },
         [](auto& p) { p.collections[1].previewID = p.collections[0].thumbnailID; }, cardsStyle,
         "preview must be owned independently"},
        {"cards with an empty item list", [] { return cards(); }, [](auto& p) { p.wallpaperItems.emplace(); },
         cardsStyle, "card section contains wallpaper items"},
        {"wallpapers of two collections", wallpapers,
         [](auto& p) { p.collections.push_back(summary("second")); }, wallStyle,
         "wallpaper section requires one collection"},
        {"wallpapers without items", wallpapers, [](auto& p) { p.wallpaperItems.reset(); }, wallStyle,
         "missing wallpaper items"},
        {"items in another order", wallpapers,
         [](auto& p) { std::swap((*p.wallpaperItems)[0], (*p.wallpaperItems)[1]); }, wallStyle,
         "wallpaper order differs from membership"},
        {"one item fewer", wallpapers, [](auto& p) { p.wallpaperItems->pop_back(); }, wallStyle,
         "wallpaper order differs from membership"},
        {"item without keywords", wallpapers, [](auto& p) { (*p.wallpaperItems)[2].keywords.reset(); },
         wallStyle, "missing wallpaper rendering metadata"},
        {"item without thumbnail", wallpapers, [](auto& p) { (*p.wallpaperItems)[0].thumbnailId = ""; },
         wallStyle, "missing wallpaper rendering metadata"},
    };
    for (const auto& testCase : cases) {
        auto payload = testCase.base();
        testCase.change(payload);
        EXPECT_EQ(refusal(payload, testCase.style), testCase.reason) << testCase.name;
    }
}

// A payload whose JSON form has exactly `size` bytes, padded in a description.
fd::Data payloadOfSize(std::size_t size) {
    auto items = cards(1);
    auto base = items.encodedPayload().size();
    // A 'd' needs no JSON escape, so each one adds exactly one byte. If the unpadded payload took
    // 400 bytes, a size of 600,000 would need 599,600 of them. The size must not be below the
    // unpadded length, because the subtraction is unsigned.
    items.collections[0].description = std::string(size - base, 'd');
    // Written through toJSON, since encodedPayload throws above the limit and could not produce
    // the 600,001-byte payload.
    auto bytes = fd::writeJsonData(items.toJSON());
    EXPECT_EQ(bytes.size(), size);
    return bytes;
}

// The limit is inclusive: 600,000 bytes can be read and written again, 600,001 can do neither.
TEST(CollectionShelfItems, SizeLimitIsTestedBeforeParsingAndWhenWriting) {
    auto atLimit = payloadOfSize(600000);
    auto read = CollectionShelfItems::fromPayload(atLimit);
    EXPECT_EQ(read.collections[0].description.size(), atLimit.size() - (cards(1).encodedPayload().size()));
    EXPECT_EQ(read.encodedPayload(), atLimit);

    auto over = payloadOfSize(600001);
    EXPECT_THROW(CollectionShelfItems::fromPayload(over), CollectionShelfItems::InvalidPayload);
    // Not even JSON: still the size refusal.
    try {
        // If parsing came first, this run of open brackets would raise the reader's error instead
        // of the size refusal.
        CollectionShelfItems::fromPayload(fd::Data::fromString(std::string(600001, '[')));
        FAIL();
    } catch (const CollectionShelfItems::InvalidPayload& error) {
        EXPECT_EQ(error.reason(), "payload exceeds 600,000 bytes");
    }
    // fromJSON takes a parsed value and does not apply the byte limit, so an oversize object can
    // exist in memory and encodedPayload has to make its own check.
    auto tooLarge = CollectionShelfItems::fromJSON(fd::parseJson(over));
    EXPECT_THROW(tooLarge.encodedPayload(), CollectionShelfItems::InvalidPayload);
}

TEST(CollectionShelfItems, JsonFormRoundTripsAndRefusesMissingKeysWithTheReaderError) {
    auto items = wallpapers();
    items.collections[0].previewID.reset();
    auto bytes = items.encodedPayload();
    auto json = fd::parseJson(bytes);
    // Absent optionals leave their key out instead of writing null. Mind the spelling looked up:
    // previewID in a collection, previewId in a wallpaper item.
    EXPECT_FALSE(json["collections"][0].contains("previewID"));
    EXPECT_FALSE(json["wallpaperItems"][0].contains("previewId"));
    EXPECT_EQ(CollectionShelfItems::fromPayload(bytes), items);

    EXPECT_FALSE(cards().toJSON().contains("wallpaperItems"));
    auto missing = cards().toJSON();
    missing["collections"][0].erase("artworkSourceID");
    EXPECT_THROW(CollectionShelfItems::fromJSON(missing), fd::JsonError);
    auto mistyped = cards().toJSON();
    // A number given as text is not converted, even though the text spells a plausible version.
    mistyped["version"] = "1";
    EXPECT_THROW(CollectionShelfItems::fromJSON(mistyped), fd::JsonError);
    // Short enough to pass the size check, so the truncated object reaches the parser and its
    // error comes out unchanged.
    EXPECT_THROW(CollectionShelfItems::fromPayload(fd::Data::fromString("{")), fd::JsonError);
    // Unknown keys are ignored, null optionals read as absent.
    auto extra = cards().toJSON();
    extra["colour"] = "teal";
    extra["afterOrdinaryShelfCount"] = nullptr;
    EXPECT_EQ(CollectionShelfItems::fromJSON(extra), cards());
}

// fromCuratedList does not say why a list was turned down, so the refused cases can check no more
// than the absence of a summary.
TEST(CollectionShelfSummary, MadeOnlyFromCompleteCanonicalLists) {
    auto makeList = [] {
        auto list = CKModel::make<CuratedListRecord>("collection-night");
        list.setIdentifier("night");
        list.setTitle("Night");
        list.setThumbnail(Reference(RecordID("t")));
        list.setLargeThumbnail(Reference(RecordID("lt")));
        list.setArtworkSource(Reference(RecordID("a")));
        list.setMarivolts({Reference(RecordID("w1")), Reference(RecordID("w2"))});
        return list;
    };
    auto made = CollectionShelfSummary::fromCuratedList(makeList());
    ASSERT_TRUE(made);
    // Member order follows the references. The unset description becomes an empty string, while
    // the unset preview stays absent.
    EXPECT_EQ(made->marivoltIDs, (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(made->description, "");
    EXPECT_FALSE(made->previewID);
    EXPECT_FALSE(made->toJSON().contains("previewID"));

    // Each entry spoils one field of a complete list. The last one breaks two rules, since "Night"
    // has an upper-case letter and no longer fits the record name collection-night.
    std::function<void(CuratedListRecord&)> breaks[] = {
        [](CuratedListRecord& l) { l.setArtworkSource(std::nullopt); },
        [](CuratedListRecord& l) {
            l.setMarivolts({Reference(RecordID("w1")), Reference(RecordID("w1"))});
        },
        [](CuratedListRecord& l) { l.setMarivolts({}); },
        [](CuratedListRecord& l) { l.setTitle(" \n"); },
        [](CuratedListRecord& l) { l.setIdentifier("Night"); },
    };
    for (const auto& change : breaks) {
        auto list = makeList();
        change(list);
        EXPECT_FALSE(CollectionShelfSummary::fromCuratedList(list));
    }
    auto withPreview = makeList();
    withPreview.setPreview(Reference(RecordID("p")));
    withPreview.setCollectionDescription(std::string("After dark"));
    auto full = CollectionShelfSummary::fromCuratedList(withPreview);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->previewID, std::optional<std::string>("p"));
    EXPECT_EQ(full->description, "After dark");
}

} // namespace
