/*
 * Holds the record wrappers to the documented schema and to their individual reading rules. A
 * table of record types and keys is compared entry by entry with the schema index that the
 * wrappers provide, so a renamed, moved or added field shows up as a text difference. Further
 * tests read empty records to fix the defaults, then cover keys that differ from their property
 * names, type checks, derived names and the decoding of shelf items. Many of them write to the raw
 * record and read through the wrapper, or the reverse, so that a mistake shared by getter and
 * setter cannot hide.
 */
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/Records/AssetRecord.hpp"
#include "MarivoltKit/Records/CatalogPageRecord.hpp"
#include "MarivoltKit/Records/CatalogRecord.hpp"
#include "MarivoltKit/Records/CategoryRecord.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/RecordSchema.hpp"
#include "MarivoltKit/Records/ResolutionRecord.hpp"
#include "MarivoltKit/Records/SearchIndexRecord.hpp"
#include "MarivoltKit/Records/ShelfSectionRecord.hpp"
#include "MarivoltKit/Records/SubmissionRecord.hpp"
#include "MarivoltKit/Records/ThumbnailRecord.hpp"
#include "MarivoltKit/Records/TrendingHistoryRecord.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "Platform/foundation/Json.hpp"

#include <gtest/gtest.h>

using namespace marivolt;

namespace {

// The public database's record types as the schema documents them: record types, wrapper and the
// field keys in declaration order, a key followed by its property name in parentheses where the
// two differ.
struct DocumentedRecordType {
    // Several types may share one wrapper, as Marivolt and MarivoltScene do.
    std::vector<std::string> recordTypes;
    std::string wrapper;
    // The keys are held as one string, which must match the output of documentedKeys exactly, down
    // to the comma and space between fields.
    std::string keys;
};

const std::vector<DocumentedRecordType>& documentedSchema() {
    // The table is built once, on the first call, and returned by reference afterwards. Row order
    // matters, because the schema test compares it with RecordSchema::entries() by index: a new
    // record type needs its row at the same position in both.
    static const std::vector<DocumentedRecordType> table{
        {{"Asset"}, "AssetRecord", "resource"},
        {{"Resolution"}, "ResolutionRecord", "name, symbol, identifier, minWidth, minHeight, displayOrder"},
        {{"Marivolt", "MarivoltScene"},
         "MarivoltRecord",
         "appVersion, version, asset, author, bitrate, categoryIdentifier, checksum, contentRating, details, "
         "description (editorialDescription), duration, fileSize, height, sourceChecksum, tags, thumbnail, "
         "largeThumbnail, preview, largePreview, title, type, width, thumbnailTimestamp, submission, colors, "
         "keywords, linkURL, linkTitle, popularityScore, resolutionTier, aspectRatio, motionLevel, "
         "qualityScore, runtimeABI, interactions"},
        {{"CatalogPage"},
         "CatalogPageRecord",
         "identifier, sections, title, symbol, localizedTitleKey, matchingInterests"},
        {{"Catalog"}, "CatalogRecord", "pages, identifier"},
        {{"Category"}, "CategoryRecord", "name, symbol, identifier"},
        {{"CuratedList"},
         "CuratedListRecord",
         "identifier, title, description (collectionDescription), thumbnail, largeThumbnail, preview, "
         "artworkSource, coverWallpaperID, marivolts"},
        {{"PeriodStats"}, "PeriodStatsRecord", "data"},
        {{"SearchIndex"}, "SearchIndexRecord", "keyword, tokens, count"},
        {{"ShelfSection"},
         "ShelfSectionRecord",
         "identifier, title, style, detailRoute, detailTitle, coverWallpaperID, items, marivolts"},
        {{"Submission"},
         "SubmissionRecord",
         "author, title, appVersion, version, asset, marivolt, categoryIdentifier, bitrate, checksum, "
         "contentRating, details, duration, fileSize, sourceChecksum, status, tags, thumbnail, "
         "largeThumbnail, "
         "preview, largePreview, type, width, height, thumbnailTimestamp, rejectionReason, rejectionMessage, "
         "linkURL, linkTitle"},
        {{"Thumbnail"}, "ThumbnailRecord", "image"},
        {{"TrendingHistory"}, "TrendingHistoryRecord", "marivolts"},
        {{"UserProfile"},
         "UserProfileRecord",
         "user, library, favorites, displayName, avatarSmall, avatarLarge, public (isPublic), "
         "submissionCount, "
         "bio, website, interests"},
    };
    return table;
}

// "key (label), key" as the wrapper's fields would be written in that table.
std::string documentedKeys(const std::vector<RecordFieldInfo>& fields) {
    // For the fields of a user profile this produces text such as "avatarLarge, public (isPublic),
    // submissionCount".
    std::string out;
    for (const auto& field : fields) {
        // The separator goes in front of later fields only, so there is none at the start or the
        // end.
        if (!out.empty())
            out += ", ";
        out += field.key;
        // The label is added only when it differs from the key, which keeps ordinary fields to a
        // single word.
        if (field.label != field.key)
            out += " (" + field.label + ")";
    }
    return out;
}

TEST(RecordWrapperTests, SchemaIndexListsEveryDocumentedRecordTypeWithItsKeysInDeclarationOrder) {
    const auto& documented = documentedSchema();
    const auto& entries = RecordSchema::entries();
    // Both lists are read with the same index below, so different lengths must stop the test here.
    ASSERT_EQ(entries.size(), documented.size());
    for (std::size_t i = 0; i < documented.size(); ++i) {
        const auto& expected = documented[i];
        EXPECT_EQ(entries[i].recordTypes, expected.recordTypes) << expected.wrapper;
        EXPECT_EQ(entries[i].wrapper, expected.wrapper);
        EXPECT_EQ(documentedKeys(*entries[i].fields), expected.keys) << expected.wrapper;
        // The addresses are compared, not the contents: a lookup by type has to return the element
        // of the index itself. For the shared wrapper, both type names must lead to the same
        // entry.
        for (const auto& type : expected.recordTypes)
            EXPECT_EQ(RecordSchema::entry(type), &entries[i]) << type;
    }
    // Lookup is case-sensitive, and an unknown type gives a null pointer instead of an error.
    EXPECT_EQ(RecordSchema::entry("marivolt"), nullptr) << "record types match exactly";
}

TEST(RecordWrapperTests, EmptyRecordsReadTheDefaultsOfEveryWrapper) {
    // The records have a type and an ID but no fields, so the values read below come from the
    // wrappers' defaults.
    auto empty = [](const char* type) { return Record::make(type, RecordID("empty")); };

    MarivoltRecord wallpaper(empty("Marivolt"));
    // The version starts at 1, unlike the runtime ABI and other numeric fields, which start at 0.
    EXPECT_EQ(wallpaper.version(), 1);
    EXPECT_EQ(wallpaper.runtimeABI(), 0);
    EXPECT_EQ(wallpaper.appVersion(), "");
    EXPECT_EQ(wallpaper.duration(), 0.0);
    EXPECT_TRUE(wallpaper.interactions().empty());
    // Fields declared as optional stay empty, so a caller can tell a missing title from an empty
    // one. Value fields such as appVersion cannot make that difference.
    EXPECT_FALSE(wallpaper.title());
    EXPECT_FALSE(wallpaper.editorialDescription());
    EXPECT_FALSE(wallpaper.asset());
    EXPECT_FALSE(wallpaper.aspectRatio());
    EXPECT_FALSE(wallpaper.qualityScore());

    SubmissionRecord submission(empty("Submission"));
    // These text fields have a value type and read as an empty string, unlike the optional texts
    // further down.
    for (const auto& text :
         {submission.title(), submission.appVersion(), submission.checksum(), submission.contentRating(),
          submission.details(), submission.sourceChecksum(), submission.status(), submission.type()})
        EXPECT_EQ(text, "");
    EXPECT_EQ(submission.version(), 1);
    for (auto number : {submission.bitrate(), submission.fileSize(), submission.width(), submission.height()})
        EXPECT_EQ(number, 0);
    EXPECT_EQ(submission.duration(), 0.0);
    EXPECT_EQ(submission.thumbnailTimestamp(), 0.0);
    EXPECT_TRUE(submission.tags().empty());
    // References are optional: a missing one is absent and does not turn into a reference to an
    // empty record ID.
    for (const auto& reference :
         {submission.author(), submission.asset(), submission.marivolt(), submission.thumbnail(),
          submission.largeThumbnail(), submission.preview(), submission.largePreview()})
        EXPECT_FALSE(reference);
    for (const auto& text : {submission.categoryIdentifier(), submission.rejectionReason(),
                             submission.rejectionMessage(), submission.linkURL(), submission.linkTitle()})
        EXPECT_FALSE(text);

    UserProfileRecord profile(empty("UserProfile"));
    // A profile without the stored key counts as public, so this default is true where a plain
    // Boolean would start as false.
    EXPECT_TRUE(profile.isPublic());
    EXPECT_EQ(profile.submissionCount(), 0);
    EXPECT_TRUE(profile.library().empty() && profile.favorites().empty() && profile.interests().empty());
    // The optionals are tested for presence here, so a field holding empty text would fail this
    // check as well.
    EXPECT_FALSE(profile.user() || profile.displayName() || profile.bio() || profile.website());
    EXPECT_FALSE(profile.avatarSmall() || profile.avatarLarge());

    ShelfSectionRecord shelf(empty("ShelfSection"));
    // The joined text is empty only if the three parts are, so one comparison covers them.
    EXPECT_EQ(shelf.identifier() + shelf.title() + shelf.style(), "");
    EXPECT_TRUE(shelf.marivolts().empty());
    // The items field holds optional bytes: absent here, which is a different state from stored
    // bytes of length zero.
    EXPECT_FALSE(shelf.detailRoute() || shelf.detailTitle() || shelf.coverWallpaperID() || shelf.items());

    SearchIndexRecord search(empty("SearchIndex"));
    EXPECT_EQ(search.count(), 0);
    EXPECT_TRUE(search.tokens().empty());
    EXPECT_EQ(search.keyword(), "");

    ResolutionRecord resolution(empty("Resolution"));
    EXPECT_EQ(resolution.minWidth() + resolution.minHeight() + resolution.displayOrder(), 0);
    EXPECT_EQ(resolution.name() + resolution.symbol() + resolution.identifier(), "");

    CatalogRecord catalog(empty("Catalog"));
    EXPECT_TRUE(catalog.pages().empty());
    CatalogPageRecord page(empty("CatalogPage"));
    EXPECT_TRUE(page.sections().empty() && page.matchingInterests().empty());
    EXPECT_EQ(page.localizedTitleKey(), "");
    EXPECT_FALSE(AssetRecord(empty("Asset")).resource());
    EXPECT_FALSE(ThumbnailRecord(empty("Thumbnail")).image());
    EXPECT_TRUE(TrendingHistoryRecord(empty("TrendingHistory")).marivolts().empty());
}

TEST(RecordWrapperTests, KeysThatDifferFromTheirPropertyNames) {
    auto record = Record::make("Marivolt", RecordID("w"));
    // The value is placed under the property name, which is not the key the wrapper uses, so the
    // read below must not find it.
    record->setValue("editorialDescription", "wrong key");
    MarivoltRecord wallpaper(record);
    EXPECT_FALSE(wallpaper.editorialDescription());
    // The wrapper was made before this write, so finding the text also shows that it does not
    // cache fields.
    record->setValue("description", "the editorial text");
    EXPECT_EQ(wallpaper.editorialDescription(), "the editorial text");

    auto profileRecord = Record::make("UserProfile", RecordID("profile-_u"));
    UserProfileRecord profile(profileRecord);
    profile.setIsPublic(false);
    // A Boolean is stored as the integer 0 or 1, and under "public", not under the property name.
    EXPECT_EQ(*profileRecord->valueForKey("public")->int64(), 0);
    EXPECT_EQ(profileRecord->valueForKey("isPublic"), nullptr);
    // Only 0 and 1 are Booleans: 2 or text fall back to the default, public.
    for (auto stored : {FieldValue(2), FieldValue("false"), FieldValue(0.5)}) {
        // Neither the text "false" nor 0.5 is taken as false; such values are treated as if the
        // key were missing.
        profileRecord->setValue("public", stored);
        EXPECT_TRUE(profile.isPublic()) << stored.description();
    }
    // A valid 0 takes effect at once, which shows that the true results above came from the
    // default and not from an earlier read.
    profileRecord->setValue("public", FieldValue(0));
    EXPECT_FALSE(profile.isPublic());
}

TEST(RecordWrapperTests, WallpaperMakersTestTheRecordTypeExactly) {
    auto wallpaper = Record::make("Marivolt", RecordID("a"));
    auto scene = Record::make("MarivoltScene", RecordID("scene-b"));
    // One name in this list is not a known interaction, to check that it does not spoil the
    // others.
    scene->setValue("interactions", std::vector<std::string>{"click", "time", "unknown"});
    // This type differs from the first only in its lower-case letter, and both makers must refuse
    // it.
    auto other = Record::make("marivolt", RecordID("c"));

    EXPECT_TRUE(MarivoltRecord::make(wallpaper));
    // The plain maker refuses scenes, so code that cannot handle them does not receive one by
    // accident; makeIncludingScenes is the way to accept both types.
    EXPECT_FALSE(MarivoltRecord::make(scene));
    EXPECT_FALSE(MarivoltRecord::make(other));
    EXPECT_FALSE(MarivoltRecord::make(Record::make("Submission")));
    auto sceneWrapper = MarivoltRecord::makeIncludingScenes(scene);
    // The optional is dereferenced from here on, so an empty one has to end the test.
    ASSERT_TRUE(sceneWrapper);
    EXPECT_TRUE(sceneWrapper->isScene());
    // The three stored names give exactly two capabilities, and "unknown" adds nothing and causes
    // no error.
    EXPECT_EQ(sceneWrapper->sceneCapabilities(),
              SceneCapabilities::interactive | SceneCapabilities::daylight);
    EXPECT_FALSE(MarivoltRecord::makeIncludingScenes(other));

    // A plain wallpaper has no capabilities even when it names interactions.
    wallpaper->setValue("interactions", std::vector<std::string>{"cursor", "sound"});
    EXPECT_TRUE(MarivoltRecord(wallpaper).sceneCapabilities().isEmpty());
    // The existing wrapper is used again after the list is replaced: capabilities are worked out
    // from the record on each call, and an unrecognised name alone gives an empty set.
    scene->setValue("interactions", std::vector<std::string>{"hover"});
    EXPECT_TRUE(sceneWrapper->sceneCapabilities().isEmpty());

    // The test is a plain, case-sensitive prefix match. The prefix with nothing after it is
    // accepted, while "scene" fails for lack of the dash.
    EXPECT_TRUE(MarivoltSceneID::isSceneID("scene-"));
    EXPECT_TRUE(MarivoltSceneID::isSceneID("scene-aurora"));
    EXPECT_FALSE(MarivoltSceneID::isSceneID("Scene-aurora"));
    EXPECT_FALSE(MarivoltSceneID::isSceneID("scene"));
}

TEST(RecordWrapperTests, ProfileRecordNamesWorkBothWays) {
    struct Case {
        std::string recordName;
        std::string userRecordName;
    };
    // The prefix is removed only at the start and only in this exact case. "profile-" alone leaves
    // an empty name, while "x-profile-_abc" and the shorter "prof" come back whole.
    const Case cases[] = {
        {"profile-_abc123", "_abc123"},       {"profile-", ""}, {"Profile-_abc", "Profile-_abc"},
        {"x-profile-_abc", "x-profile-_abc"}, {"prof", "prof"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserProfileRecord(Record::make("UserProfile", RecordID(c.recordName))).userRecordName(),
                  c.userRecordName);

    // The user lives in a custom zone with another owner, to check that neither is carried over
    // into the profile's ID.
    RecordID user("_abc123", platform::cloud::ZoneID{"CustomZone", "_owner"});
    RecordID profileID = UserProfileRecord::recordIDForUser(user);
    // Only the record name is taken from the user: "_abc123" becomes "profile-_abc123" in the
    // default zone.
    EXPECT_EQ(profileID, RecordID("profile-_abc123"));
    EXPECT_TRUE(profileID.zoneID.isDefault());
    // Going back from the profile gives the user's record name again, but not the zone it came
    // from.
    EXPECT_EQ(UserProfileRecord(Record::make("UserProfile", profileID)).userRecordName(), "_abc123");
    // An empty user name is not refused and gives the bare prefix.
    EXPECT_EQ(UserProfileRecord::recordIDForUser(RecordID("")).recordName, "profile-");
}

TEST(RecordWrapperTests, CategoryDisplayNamePrefersTheBuiltInCategory) {
    struct Case {
        std::string identifier;
        std::optional<std::string> name;
        std::string displayName;
    };
    // A known identifier wins over the stored name. "MOVIES-TV" is not known, since matching is
    // exact, so the stored name is shown. With neither a known identifier nor a name the result is
    // empty text.
    const Case cases[] = {
        {"movies-tv", "Stored name", "Movies & TV"},
        {"MOVIES-TV", "Stored name", "Stored name"},
        {"cinema", "Cinema", "Cinema"},
        {"cinema", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto record = Record::make("Category", RecordID("c"));
        CategoryRecord category(record);
        category.setIdentifier(c.identifier);
        // An absent name leaves the key unset, so the last case tests a missing field and not a
        // stored empty one.
        if (c.name)
            category.setName(*c.name);
        EXPECT_EQ(category.displayName(), c.displayName) << c.identifier;
    }
}

TEST(RecordWrapperTests, ShelfItemsDecodeFromTheJSONArrayInItems) {
    auto record = Record::make("ShelfSection", RecordID("s"));
    ShelfSectionRecord shelf(record);
    // A shelf without the items field is not an error and gives an empty list.
    EXPECT_TRUE(shelf.decodeItems().empty());
    record->setValue("items", R"([{"marivoltId":"a"}])"); // text, not bytes: reads as absent
    EXPECT_TRUE(shelf.decodeItems().empty());
    // An empty JSON array also gives an empty list, this time by decoding actual bytes.
    shelf.setItems(Data::fromString("[]"));
    EXPECT_TRUE(shelf.decodeItems().empty());
    // The item "b" comes before "a", so sorting during decoding would show. Only the first has
    // keywords, which tests the optional field both ways.
    shelf.setItems(Data::fromString(
        R"([{"marivoltId":"b","thumbnailId":"tb","title":"B","version":2,)"
        R"("keywords":["x"]},{"marivoltId":"a","thumbnailId":"ta","title":"A","version":1}])"));
    auto items = shelf.decodeItems();
    // The size is asserted because the elements are read by index below.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].marivoltId, "b");
    EXPECT_EQ(items[0].keywords, std::vector<std::string>{"x"});
    EXPECT_EQ(items[1].marivoltId, "a");
    // Keywords left out of the JSON stay absent and do not become an empty list.
    EXPECT_FALSE(items[1].keywords);
}

TEST(RecordWrapperTests, ShelfItemsThatDoNotDecodeFailWithTheDecodersOwnError) {
    auto record = Record::make("ShelfSection", RecordID("s"));
    ShelfSectionRecord shelf(record);
    // The inputs fail at different stages: an object in place of the array, an incomplete second
    // item, a version given as text, a document cut short and no text at all. One bad item fails
    // the whole array, so the good item before it is not returned alone.
    for (const char* bad :
         {R"({"version":1,"items":[]})", // a collection payload
          R"([{"marivoltId":"a","thumbnailId":"t","title":"A","version":1},{"title":"no id"}])",
          R"([{"marivoltId":"a","thumbnailId":"t","title":"A","version":"1"}])", "[1,", ""}) {
        std::string decoderText;
        try {
            // The decoder runs on its own first to record the message that the wrapper must pass
            // on unchanged.
            platform::foundation::json::decode<std::vector<MarivoltCatalogItem>>(
                platform::foundation::parseJson(std::string_view(bad)));
            // Without this, input that the decoder accepts would leave the expected message empty
            // and the comparison below would prove nothing.
            ADD_FAILURE() << "the decoder accepts " << bad;
        } catch (const platform::foundation::JsonError& error) {
            decoderText = error.what();
        }
        // For the last case this stores bytes of length zero. The field is then present, so
        // decodeItems must throw, unlike the missing field that gives an empty list.
        shelf.setItems(Data::fromString(bad));
        try {
            shelf.decodeItems();
            ADD_FAILURE() << "decoded " << bad;
        } catch (const platform::foundation::JsonError& error) {
            // One side is a std::string, so the messages are compared by content and not by
            // pointer.
            EXPECT_EQ(error.what(), decoderText) << bad;
        }
    }
}

TEST(RecordWrapperTests, ReferenceListsKeepTheirStoredOrder) {
    auto record = Record::make("TrendingHistory", RecordID("trending-history-2026-W51"));
    // The order c, a, b is neither ascending nor descending, so sorting on the way in or out would
    // be noticed.
    std::vector<Reference> stored{Reference(RecordID("c")), Reference(RecordID("a")),
                                  Reference(RecordID("b"))};
    record->setValue("marivolts", FieldValue(stored));
    TrendingHistoryRecord history(record);
    EXPECT_EQ(history.marivolts(), stored);
    // Setting an empty list keeps the key with an empty value and does not delete it.
    history.setMarivolts({});
    ASSERT_NE(record->valueForKey("marivolts"), nullptr);
    EXPECT_TRUE(history.marivolts().empty());

    // Wrapping a record of another type reads it under the same keys.
    auto wallpaper = Record::make("Marivolt", RecordID("w"));
    wallpaper->setValue("version", FieldValue(7));
    // The constructor does not check the record type, unlike MarivoltRecord::make, so a wallpaper
    // can be read as a submission where the two share keys. Keys that the record lacks, such as
    // the status, give the submission's defaults.
    SubmissionRecord submission(wallpaper);
    EXPECT_EQ(submission.version(), 7);
    EXPECT_EQ(submission.status(), "");
    // Text is not parsed as a number, so the version returns to its default of 1 and not to 7.
    wallpaper->setValue("version", FieldValue("7"));
    EXPECT_EQ(submission.version(), 1);
}

} // namespace
