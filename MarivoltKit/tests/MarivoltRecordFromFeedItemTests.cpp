/*
 * Checks how a feed item becomes a record, first field by field on a full item, then on items with
 * a small part changed. The changes are made in the fixture's JSON, so they pass through the typed
 * item before they reach the record. Many cases turn on the difference between absent, empty and
 * zero: an empty title, category or tag list and a zero version or score are kept, while an empty
 * description or author id leaves the field unset.
 */
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/tests/DiscoverFeedFixtures.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using marivolt::feedfixtures::mediaRef;
using marivolt::feedfixtures::typedFeedItem;
using platform::cloud::Reference;
using platform::cloud::ReferenceAction;
using platform::foundation::Json;

namespace {

// Builds the reference expected for an author or media id: the id becomes the record name, and the
// action is none.
Reference ref(const std::string& name) {
    return Reference(platform::cloud::RecordID(name), ReferenceAction::none);
}

} // namespace

TEST(MarivoltRecordFromFeedItem, EveryFieldOfAFullItem) {
    // The plain fixture has no large thumbnail or large preview, so both are added to give every
    // media reference a value.
    const auto item = typedFeedItem("wp", [](Json& i) {
        i["media"]["largeThumbnail"] = mediaRef("wp-lt");
        i["media"]["largePreview"] = mediaRef("wp-lp");
    });
    const MarivoltRecord r = MarivoltRecord::fromCatalogV3Item(item);

    // The record type is fixed by the conversion and doesn't follow the item's own type, which
    // lands in the type field as "video" further down.
    EXPECT_EQ(r.record()->recordType(), "Marivolt");
    EXPECT_EQ(r.recordID().recordName, "wp");
    EXPECT_TRUE(r.recordID().zoneID.isDefault());
    // Nothing in the feed item is used to fill the dates, so a record built this way has none.
    EXPECT_FALSE(r.creationDate());
    EXPECT_FALSE(r.modificationDate());

    EXPECT_EQ(r.version(), 2);
    EXPECT_EQ(r.title(), "Title of wp");
    // Reads as the resolution tier and the duration in whole seconds: the 12.5 checked below shows
    // up as 12.
    EXPECT_EQ(r.details(), "4K · 12 s");
    EXPECT_EQ(r.editorialDescription(), "A wallpaper");
    EXPECT_EQ(r.categoryIdentifier(), "nature");
    EXPECT_EQ(r.tags(), std::vector<std::string>{"calm"});
    EXPECT_EQ(r.keywords(), std::vector<std::string>{"forest"});
    EXPECT_EQ(r.colors(), std::vector<std::string>{"#112233"});
    EXPECT_EQ(r.width(), 3840);
    EXPECT_EQ(r.height(), 2160);
    EXPECT_EQ(r.fileSize(), 123456789);
    EXPECT_EQ(r.bitrate(), 20000000);
    EXPECT_EQ(r.duration(), 12.5);
    EXPECT_EQ(r.thumbnailTimestamp(), 3.0);
    EXPECT_EQ(r.type(), "video");
    EXPECT_EQ(r.contentRating(), "everyone");
    EXPECT_EQ(r.appVersion(), "1.0");
    EXPECT_EQ(r.checksum(), "sum");
    EXPECT_EQ(r.sourceChecksum(), "source");
    EXPECT_EQ(r.resolutionTier(), "4K");
    EXPECT_EQ(r.motionLevel(), "calm");
    // An exact comparison, which holds while the number is copied without arithmetic. 1.7778 has
    // no exact binary form, so a detour through float would make this fail.
    EXPECT_EQ(r.aspectRatio(), 1.7778);
    EXPECT_EQ(r.qualityScore(), 80);
    EXPECT_EQ(r.linkURL(), "https://example.com/wp");
    EXPECT_EQ(r.linkTitle(), "Site");
    EXPECT_EQ(r.author(), ref("author"));
    EXPECT_EQ(r.thumbnail(), ref("wp-t"));
    EXPECT_EQ(r.largeThumbnail(), ref("wp-lt"));
    EXPECT_EQ(r.preview(), ref("wp-p"));
    EXPECT_EQ(r.largePreview(), ref("wp-lp"));
    EXPECT_EQ(r.asset(), ref("wp-v"));

    // Not written: the defaults.
    EXPECT_FALSE(r.submission());
    // For these getters 0 can mean that nothing is stored. Where that difference matters, the edge
    // cases read the raw value through valueForKey.
    EXPECT_EQ(r.popularityScore(), 0);
    EXPECT_EQ(r.runtimeABI(), 0);
    EXPECT_TRUE(r.interactions().empty());

    // Each call makes a record of its own.
    EXPECT_NE(MarivoltRecord::fromCatalogV3Item(item), r);
}

TEST(MarivoltRecordFromFeedItem, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        // A function and not an expected value, since the rows look at different fields. An ASSERT
        // inside it leaves only that row's check, and the loop goes on.
        std::function<void(const MarivoltRecord&)> check;
    };
    const std::vector<Case> cases = {
        {"empty description is absent", [](Json& i) { i["description"] = ""; },
         [](const MarivoltRecord& r) {
             EXPECT_FALSE(r.editorialDescription());
             // The getter alone might turn a stored empty string into an absent one, so the raw
             // key is checked as well.
             EXPECT_EQ(r.record()->valueForKey("description"), nullptr);
         }},
        {"a single-space description is kept", [](Json& i) { i["description"] = " "; },
         [](const MarivoltRecord& r) { EXPECT_EQ(r.editorialDescription(), " "); }},
        {"author absent", [](Json& i) { i["authorId"] = nullptr; },
         [](const MarivoltRecord& r) { EXPECT_FALSE(r.author()); }},
        {"author empty", [](Json& i) { i["authorId"] = ""; },
         [](const MarivoltRecord& r) { EXPECT_FALSE(r.author()); }},
        {"author present", [](Json& i) { i["authorId"] = "user-7"; },
         [](const MarivoltRecord& r) {
             // Of the three author rows only this one gives a reference: null and "" both leave
             // the field unset.
             ASSERT_TRUE(r.author());
             EXPECT_EQ(r.author()->recordID.recordName, "user-7");
             EXPECT_TRUE(r.author()->recordID.zoneID.isDefault());
             EXPECT_EQ(r.author()->action, ReferenceAction::none);
         }},
        {"empty category is kept", [](Json& i) { i["category"] = ""; },
         [](const MarivoltRecord& r) { EXPECT_EQ(r.categoryIdentifier(), ""); }},
        {"no category", [](Json& i) { i["category"] = nullptr; },
         [](const MarivoltRecord& r) { EXPECT_FALSE(r.categoryIdentifier()); }},
        {"link without title", [](Json& i) { i["link"].erase("title"); },
         [](const MarivoltRecord& r) {
             // The title is optional within the link, so losing it must not take the URL along.
             EXPECT_EQ(r.linkURL(), "https://example.com/wp");
             EXPECT_FALSE(r.linkTitle());
         }},
        {"no link", [](Json& i) { i["link"] = nullptr; },
         [](const MarivoltRecord& r) {
             EXPECT_FALSE(r.linkURL());
             EXPECT_FALSE(r.linkTitle());
         }},
        {"missing optional media", [](Json& i) { i["media"]["preview"] = nullptr; },
         [](const MarivoltRecord& r) {
             // The row nulls only the preview; the two large versions aren't in the fixture to
             // begin with. The thumbnail and the asset have to survive.
             EXPECT_FALSE(r.largeThumbnail());
             EXPECT_FALSE(r.preview());
             EXPECT_FALSE(r.largePreview());
             EXPECT_EQ(r.thumbnail(), ref("wp-t"));
             EXPECT_EQ(r.asset(), ref("wp-v"));
         }},
        {"version 0 is not the default 1", [](Json& i) { i["version"] = 0; },
         [](const MarivoltRecord& r) { EXPECT_EQ(r.version(), 0); }},
        {"empty tags are stored", [](Json& i) { i["tags"] = Json::array(); },
         [](const MarivoltRecord& r) {
             // Read directly from the record, as an empty list from the getter wouldn't show
             // whether the field was written.
             const auto* stored = r.record()->valueForKey("tags");
             ASSERT_NE(stored, nullptr);
             ASSERT_NE(stored->list(), nullptr);
             EXPECT_TRUE(stored->list()->empty());
         }},
        {"a scene type still gives a wallpaper record",
         [](Json& i) {
             // Both the type and the id speak of a scene, yet neither changes what is built: the
             // word "scene" is merely carried along as text.
             i["type"] = "scene";
             i["id"] = "scene-aurora";
         },
         [](const MarivoltRecord& r) {
             EXPECT_EQ(r.record()->recordType(), "Marivolt");
             EXPECT_FALSE(r.isScene());
             EXPECT_TRUE(r.sceneCapabilities().isEmpty());
             EXPECT_EQ(r.type(), "scene");
         }},
        {"optional numbers absent",
         [](Json& i) { i["aspectRatio"] = i["qualityScore"] = i["motionLevel"] = nullptr; },
         [](const MarivoltRecord& r) {
             // Absent numbers come back as empty optionals, unlike popularityScore, which reads as
             // 0 when unset.
             EXPECT_FALSE(r.aspectRatio());
             EXPECT_FALSE(r.qualityScore());
             EXPECT_FALSE(r.motionLevel());
         }},
        {"zero and empty optional values are stored",
         [](Json& i) {
             // The counterpart of the row above: 0 and "" are real values, so the conversion has
             // to ask whether a value is present, not whether it is truthy.
             i["qualityScore"] = 0;
             i["resolutionTier"] = "";
         },
         [](const MarivoltRecord& r) {
             EXPECT_EQ(r.qualityScore(), 0);
             EXPECT_EQ(r.resolutionTier(), "");
         }},
        {"an empty title is stored", [](Json& i) { i["title"] = ""; },
         [](const MarivoltRecord& r) { EXPECT_EQ(r.title(), ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is built anew for each row, so no edit carries over to the next.
        c.check(MarivoltRecord::fromCatalogV3Item(typedFeedItem("wp", c.edit)));
    }
}
