/*
 * Runs the wrappers against a real container kept in a temporary folder, so that saving, querying,
 * archiving and asset copying are covered together. Tests fill a wrapper, hand its record to the
 * public database and wrap what comes back. The returned record, not the one passed in, is used
 * for the dates, the stored fields and the engine's file copies.
 */
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/SearchIndexRecord.hpp"
#include "MarivoltKit/Records/ThumbnailRecord.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace marivolt;
namespace cloud = platform::cloud;

namespace {

class RecordEngineTests : public ::testing::Test {
protected:
    void SetUp() override {
        cloud::ContainerSettings settings;
        settings.folder = folder.path();
        // Waits requested through this hook return at once, so they add no time to the tests.
        settings.sleep = [](double) {};
        container = cloud::Container::make("iCloud.com.pelwarn.Marivolt", settings);
    }
    cloud::Database& database() { return container->publicCloudDatabase(); }

    // Members are destroyed in reverse order of declaration, so the container is released before
    // the folder it works in. Swapping the two would remove the folder first.
    platform::foundation::TemporaryDirectory folder{"kit-records"};
    std::shared_ptr<cloud::Container> container;
};

TEST_F(RecordEngineTests, WrappedRecordsRoundTripThroughTheDatabaseAndTheArchive) {
    // The record name is derived from the container's user, which is what lets userRecordName
    // recover that user below.
    auto profile = CKModel::make<UserProfileRecord>(
        UserProfileRecord::recordIDForUser(container->userRecordID()).recordName);
    EXPECT_FALSE(profile.creationDate());
    profile.setDisplayName(std::string("Ada"));
    profile.setInterests({"sci-fi", "nature"});
    profile.setFavorites({Reference(RecordID("w1")), Reference(RecordID("w2"))});

    // The save result is wrapped in a new object, and the dates are read from there.
    UserProfileRecord stored(database().save(*profile.record()));
    ASSERT_TRUE(stored.creationDate());
    ASSERT_TRUE(stored.modificationDate());
    // The name is the part of the record name after the "profile-" prefix.
    EXPECT_EQ(stored.userRecordName(), "_localUser");
    EXPECT_TRUE(stored.isPublic()); // never written: the default
    EXPECT_EQ(stored.record()->valueForKey("public"), nullptr);
    EXPECT_EQ(stored.interests(), (std::vector<std::string>{"sci-fi", "nature"}));

    // Change one field on the stored copy: a save writes only that key.
    stored.setIsPublic(false);
    UserProfileRecord updated(database().save(*stored.record()));
    EXPECT_FALSE(updated.isPublic());
    // Fields that were not touched before the second save must survive it.
    EXPECT_EQ(updated.displayName(), "Ada");
    EXPECT_EQ(updated.favorites().size(), 2u);

    // The archive round trip must keep reference lists and the modification date, which was set by
    // the save and not through a wrapper.
    auto copy = cloud::RecordArchive::unarchive(cloud::RecordArchive::archive(*updated.record()));
    ASSERT_TRUE(copy);
    UserProfileRecord unarchived(copy);
    EXPECT_EQ(unarchived.favorites(), updated.favorites());
    EXPECT_EQ(unarchived.modificationDate(), updated.modificationDate());
    EXPECT_NE(unarchived, updated); // another record object
}

TEST_F(RecordEngineTests, KeywordSuggestionsQueryTheSearchIndexByTokenPrefix) {
    struct Entry {
        const char* keyword;
        std::vector<std::string> tokens;
        std::int64_t count;
    };
    // Forest has the second highest count, so it would show up between the others if the filter
    // let it through. "Beach sunrise" matches through its second token, so looking at the first
    // one alone would miss it.
    const Entry entries[] = {{"Sunset", {"sunset"}, 40},
                             {"Sun flare", {"sun", "flare"}, 90},
                             {"Beach sunrise", {"beach", "sunrise"}, 10},
                             {"Forest", {"forest"}, 70}};
    for (const auto& entry : entries) {
        // Without a given name each entry gets its own generated one, so the saves do not
        // overwrite each other.
        auto search = CKModel::make<SearchIndexRecord>();
        search.setKeyword(entry.keyword);
        search.setTokens(entry.tokens);
        search.setCount(entry.count);
        database().save(*search.record());
    }
    // ANY accepts a record when at least one of its tokens starts with "sun". The false flag sorts
    // by count in descending order, giving 90, 40, 10.
    cloud::Query query(SearchIndexRecord::recordType,
                       cloud::Predicate::fromFormat("ANY tokens BEGINSWITH %@", {"sun"}), {{"count", false}});
    std::vector<std::string> keywords;
    // The limit of 10 is above the three expected matches, so it does not cut the result.
    for (const auto& [id, result] : database().records(query, std::nullopt, std::nullopt, 10).matchResults)
        keywords.push_back(SearchIndexRecord(result.record).keyword());
    EXPECT_EQ(keywords, (std::vector<std::string>{"Sun flare", "Sunset", "Beach sunrise"}));
}

TEST_F(RecordEngineTests, AssetFieldsHandBackTheEnginesCopy) {
    auto image = folder / "thumb.heic";
    // The stream closes at the end of the statement, so the file is complete before the asset is
    // saved.
    std::ofstream(image) << "pixels";
    auto thumbnail = CKModel::make<ThumbnailRecord>();
    thumbnail.setImage(cloud::Asset(platform::foundation::URL::fileURL(image)));
    ThumbnailRecord stored(database().save(*thumbnail.record()));
    ASSERT_TRUE(stored.image());
    // The path must differ from the source: the stored record refers to the engine's own copy,
    // which has to exist as a file.
    EXPECT_NE(stored.image()->fileURL, image);
    EXPECT_EQ(stored.image()->url().scheme(), "file");
    EXPECT_TRUE(std::filesystem::exists(stored.image()->fileURL));
    // An asset field holding something else reads as absent.
    stored.record()->setValue("image", "not an asset");
    EXPECT_FALSE(stored.image());
}

} // namespace
