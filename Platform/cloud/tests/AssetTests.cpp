#include "CloudTestSupport.hpp"

#include "Platform/cloud/Operations.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

using namespace cloudtest;
namespace fs = std::filesystem;

namespace {

// Assets on every engine: stored by content hash and kept once per content; saved with their
// bytes' progress; handed out as files of the container's fetch folder that belong to the caller.
class AssetTests : public CloudFixture {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        auto file = folder / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    fs::path fetchFolder() const { return folder / (std::string(kIdentifier) + ".fetched"); }
};
CLOUD_ENGINES(AssetTests);

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Progress as an operation reported it: rising, below 1.0 until the last report, which is 1.0.
void expectRisingToOne(const std::vector<double>& progress) {
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.front(), 0.0);
    EXPECT_LT(progress[progress.size() - 2], 1.0);
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_P(AssetTests, ALargeAssetIsSavedAndFetchedWholeWithProgress) {
    std::string bytes(64u * 1024 * 1024, '\0');
    std::mt19937_64 random(3);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        auto word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    auto source = write("large.bin", bytes);
    auto record = Record::make("Wallpaper", RecordID("w1"));
    record->setValue("video", Asset(source));
    record->setValue("title", "large");

    // Saved through the operation: the bytes stored or uploaded rise to 1.0 for the record.
    std::vector<double> saving;
    RecordPtr saved;
    auto save =
        std::make_shared<ModifyRecordsOperation>(std::vector<RecordPtr>{record}, std::vector<RecordID>{});
    save->perRecordProgressBlock = [&](const RecordID& id, double fraction) {
        EXPECT_EQ(id, RecordID("w1"));
        saving.push_back(fraction);
    };
    save->perRecordSaveBlock = [&](const RecordID&, const RecordResult& result) { saved = result.record; };
    database().add(save);
    database().waitUntilIdle();
    ASSERT_TRUE(saved);
    expectRisingToOne(saving);
    EXPECT_EQ(saved->valueForKey("video")->asset()->fileURL.parent_path(), fetchFolder());
    fs::remove(source);

    // Fetched through the operation: the hand-out (a download from a server) rises to 1.0.
    std::vector<double> fetching;
    RecordPtr fetched;
    auto fetch = std::make_shared<FetchRecordsOperation>(std::vector<RecordID>{RecordID("w1")});
    fetch->perRecordProgressBlock = [&](const RecordID&, double fraction) { fetching.push_back(fraction); };
    fetch->perRecordResultBlock = [&](const RecordID&, const RecordResult& result) {
        fetched = result.record;
    };
    database().add(fetch);
    database().waitUntilIdle();
    ASSERT_TRUE(fetched);
    ASSERT_FALSE(fetching.empty());
    EXPECT_EQ(fetching.back(), 1.0);
    if (onServer())
        expectRisingToOne(fetching);
    auto file = fetched->valueForKey("video")->asset()->fileURL;
    EXPECT_EQ(file.parent_path(), fetchFolder());
    EXPECT_EQ(fs::file_size(file), bytes.size());
    EXPECT_EQ(platform::foundation::Sha256::hashFile(file), platform::foundation::Sha256::hash(bytes));
}

// Equal content is stored once; the caller's hand-outs are its own, so deleting one (as the
// catalog manager's clean-up does) never removes the stored asset.
TEST_P(AssetTests, EqualContentIsStoredOnceAndAFetchedFileIsTheCallers) {
    auto a = write("a.jpg", "same pixels");
    auto b = write("b.jpg", "same pixels");
    auto first = Record::make("Thumbnail", RecordID("t1"));
    first->setValue("image", Asset(a));
    auto second = Record::make("Thumbnail", RecordID("t2"));
    second->setValue("image", Asset(b));
    second->setValue("frames", FieldValue::List{FieldValue(Asset(a)), FieldValue(Asset(b))});
    database().modifyRecords({first, second}, {});
    EXPECT_EQ(storedAssets(), 1u);
    auto again = Record::make("Thumbnail", RecordID("t3"));
    again->setValue("image", Asset(write("c.jpg", "same pixels")));
    database().save(*again);
    EXPECT_EQ(storedAssets(), 1u);

    fs::remove(a);
    fs::remove(b);
    auto fetched = database().record(RecordID("t1"));
    auto handed = fetched->valueForKey("image")->asset()->fileURL;
    EXPECT_EQ(handed.parent_path(), fetchFolder());
    EXPECT_NE(handed, a);
    fs::remove(handed);
    auto next = database().record(RecordID("t2"));
    EXPECT_EQ(contents(next->valueForKey("image")->asset()->fileURL), "same pixels");
    EXPECT_EQ(contents(next->valueForKey("frames")->list()->at(1).asset()->fileURL), "same pixels");
    EXPECT_NE(next->valueForKey("frames")->list()->at(0).asset()->fileURL,
              next->valueForKey("frames")->list()->at(1).asset()->fileURL);
    auto page = database().records(Query("Thumbnail", Predicate()));
    ASSERT_EQ(page.matchResults.size(), 3u);
    EXPECT_EQ(contents(page.matchResults[0].second.record->valueForKey("image")->asset()->fileURL),
              "same pixels");

    // A file that is not there fails the save and stores nothing.
    auto broken = Record::make("Thumbnail", RecordID("t4"));
    broken->setValue("image", Asset(folder / "missing.jpg"));
    EXPECT_EQ(codeOf([&] { database().save(*broken); }), Error::Code::assetFileNotFound);
    EXPECT_EQ(codeOf([&] { database().record(RecordID("t4")); }), Error::Code::unknownItem);
}

TEST_P(AssetTests, OpeningAContainerSweepsDayOldFetchedFiles) {
    auto record = Record::make("Thumbnail", RecordID("t1"));
    record->setValue("image", Asset(write("thumb.jpg", "image bytes")));
    database().save(*record);
    auto handed = database().record(RecordID("t1"))->valueForKey("image")->asset()->fileURL;
    // A file a failed download left, two days old; a hand-out a day and an hour old; a fresh one.
    std::ofstream(fetchFolder() / "partial") << "half";
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(fetchFolder() / "partial", now - std::chrono::hours(48));
    fs::copy_file(handed, fetchFolder() / "copied-old");
    fs::last_write_time(fetchFolder() / "copied-old", now - std::chrono::hours(25));
    auto fresh = database().record(RecordID("t1"))->valueForKey("image")->asset()->fileURL;
    container.reset();
    container = Container::make(kIdentifier, settingsFor("_localUser"));
    EXPECT_FALSE(fs::exists(fetchFolder() / "partial"));
    EXPECT_FALSE(fs::exists(fetchFolder() / "copied-old"));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(contents(database().record(RecordID("t1"))->valueForKey("image")->asset()->fileURL),
              "image bytes");
}

} // namespace
