// Seeds of published records in a local store, and the feed folder's answers.

#include "Platform/cloud/CloudSeed.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/FeedFolder.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace platform::cloud;
namespace fs = std::filesystem;
namespace fd = platform::foundation;

// Publishes small seeds into a temporary folder and loads them into a local store, then asks a
// feed folder for documents by path. Seed tests write a seed out first, then load it either by
// opening a container on it or by calling the loader directly; both routes reach the same store
// files, so what one leaves behind the other sees. The feed tests need no store: they lay out
// files once per test and compare status, tag and body.
constexpr const char* kContainer = "iCloud.test.seed";
constexpr const char* kPublisher = "_publisher";

// Replaces a file that already exists, which the tampering test relies on. The stream is a
// temporary, so the bytes are flushed and the file closed before the next statement reads it.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class CloudSeedTests : public ::testing::Test {
protected:
    // A seed of two wallpapers (one with a file) and a third record, at `revision`.
    CloudSeed seed(const std::string& revision, const std::string& title = "First") {
        // Every call overwrites the same clip file, so a seed has to be written out before the
        // next one is made: after seed("2"), an unwritten revision 1 would point at "clip bytes
        // 2".
        writeText(folder / "media/clip.bin", "clip bytes " + revision);
        CloudSeed made;
        made.revision = revision;
        made.container = kContainer;
        made.publisher = kPublisher;
        auto first = Record::make("Marivolt", RecordID("seed-first"));
        first->setValue("title", title);
        first->setValue("clip", Asset(folder / "media/clip.bin"));
        // The system fields are copied, changed and set back whole, so the fields other than the
        // creation date keep their values.
        auto system = first->systemFields();
        system.creationDate = Date(5000);
        first->setSystemFields(system);
        auto second = Record::make("Marivolt", RecordID("seed-second"));
        second->setValue("title", std::string("Second"));
        made.records = {first, second};
        // Only revision "1" holds this record, so a move to "2" has exactly one record to remove.
        if (revision == "1") {
            auto old = Record::make("Marivolt", RecordID("seed-only-in-one"));
            old->setValue("title", std::string("Gone later"));
            made.records.push_back(old);
        }
        return made;
    }

    // Each call opens the same store folder, so a second container finds what an earlier one
    // saved.
    std::shared_ptr<Container> open(const fs::path& seedFolder, const std::string& user = "_localUser") {
        ContainerSettings settings;
        settings.folder = folder / "store";
        settings.seedFolder = seedFolder;
        settings.userRecordName = user;
        settings.sleep = [](double) {};
        return Container::make(kContainer, settings);
    }

    // Loads without a container, to see the result that open() does not return. The two paths must
    // be the ones the container uses for its identifier; otherwise the loader would meet an empty
    // store and load again.
    CloudSeed::LoadResult load(const fs::path& seedFolder) {
        return CloudSeed::load(seedFolder, folder / "store" / (std::string(kContainer) + ".sqlite"),
                               folder / "store" / (std::string(kContainer) + ".assets"));
    }

    fd::TemporaryDirectory folder;
};

TEST_F(CloudSeedTests, LoadsOnceKeepsDatesAndAssetsAndWritesNothingTheSecondTime) {
    seed("1").write(folder / "seed1");
    auto container = open(folder / "seed1");
    auto& database = container->publicCloudDatabase();
    auto first = database.record(RecordID("seed-first"));
    EXPECT_EQ(*first->valueForKey("title")->string(), "First");
    EXPECT_EQ(first->creationDate(), Date(5000));
    EXPECT_EQ(first->creatorUserRecordID()->recordName, kPublisher);
    const fs::path file = first->valueForKey("clip")->asset()->fileURL;
    EXPECT_EQ(fd::Sha256::hashFile(file).hexString(), fd::Sha256::hex(std::string("clip bytes 1")));
    // A save gives a record a new change tag even when its values are equal, so comparing tags
    // shows a rewrite that comparing titles would miss.
    const auto tag = first->recordChangeTag();
    // Lets go of the store before the loader works on the same files. `database` refers into the
    // container and must not be used after this.
    container.reset();

    // The store holds this revision: nothing is written, not even the same values again.
    auto again = load(folder / "seed1");
    EXPECT_FALSE(again.loaded);
    EXPECT_EQ(open(folder / "seed1")->publicCloudDatabase().record(RecordID("seed-first"))->recordChangeTag(),
              tag);
}

TEST_F(CloudSeedTests, ANewerRevisionReplacesItsOwnRecordsAndKeepsTheUsers) {
    seed("1").write(folder / "seed1");
    {
        auto container = open(folder / "seed1");
        // A user's own record, and a user's record holding a name the next revision uses.
        auto mine = Record::make("Marivolt", RecordID("mine"));
        mine->setValue("title", std::string("My own"));
        container->publicCloudDatabase().save(*mine);
    }
    seed("2", "First, renamed").write(folder / "seed2");
    auto result = load(folder / "seed2");
    EXPECT_TRUE(result.loaded);
    // Counts both records of revision 2, including "seed-second", whose title did not change. The
    // user's "mine" is in neither count.
    EXPECT_EQ(result.saved, 2u);
    EXPECT_EQ(result.removed, 1u);

    auto container = open(folder / "seed2");
    auto& database = container->publicCloudDatabase();
    auto first = database.record(RecordID("seed-first"));
    EXPECT_EQ(*first->valueForKey("title")->string(), "First, renamed");
    EXPECT_EQ(first->creationDate(), Date(5000)); // a replaced record keeps its creation date
    EXPECT_EQ(fd::Sha256::hashFile(first->valueForKey("clip")->asset()->fileURL).hexString(),
              fd::Sha256::hex(std::string("clip bytes 2")));
    EXPECT_EQ(*database.record(RecordID("mine"))->valueForKey("title")->string(), "My own");
    // FAIL() returns from the test instead of throwing, so the handler below cannot swallow it.
    try {
        database.record(RecordID("seed-only-in-one"));
        FAIL() << "the record left out of the newer revision is still there";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::unknownItem);
    }
}

TEST_F(CloudSeedTests, UsersCannotChangeSeedRecordsNorForgeItsRevision) {
    seed("1").write(folder / "seed1");
    auto container = open(folder / "seed1");
    auto& database = container->publicCloudDatabase();
    auto first = database.record(RecordID("seed-first"));
    first->setValue("title", std::string("Taken over"));
    try {
        database.save(*first);
        FAIL() << "a user changed a seed record";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::permissionFailure);
    }
    try {
        database.deleteRecord(RecordID("seed-second"));
        FAIL() << "a user deleted a seed record";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::permissionFailure);
    }
    // Reads the record from the store again, since `first` still holds the refused title.
    EXPECT_EQ(*database.record(RecordID("seed-first"))->valueForKey("title")->string(), "First");

    // A marker made by someone else does not count as the seed's: the next revision still loads.
    container.reset();
    seed("2", "Second revision").write(folder / "seed2");
    {
        // Built by hand because open() would name a seed folder and keep the default write rule.
        ContainerSettings settings;
        settings.folder = folder / "store";
        settings.userRecordName = "_mallory";
        settings.creatorOnlyWrites = false; // even where the store let a user write it
        auto forger = Container::make(kContainer, settings);
        // The marker already exists from the load of revision 1. Setting it to "2" makes it equal
        // to the next seed's revision, so a loader comparing revisions alone would report nothing
        // loaded.
        auto marker = forger->publicCloudDatabase().record(RecordID(CloudSeed::markerName(kPublisher)));
        marker->setValue("revision", std::string("2"));
        forger->publicCloudDatabase().save(*marker);
    }
    EXPECT_TRUE(load(folder / "seed2").loaded);
}

TEST_F(CloudSeedTests, AnUnreadableSeedLeavesTheStoreAsItIs) {
    seed("1").write(folder / "seed1");
    { auto container = open(folder / "seed1"); }
    seed("2", "Tampered").write(folder / "seed2");
    // An asset whose bytes no longer match the digest that names it.
    for (const auto& entry : fs::directory_iterator(folder / "seed2/assets")) {
        // Without write permission a read-only asset would keep its bytes, and the seed would
        // still match its digests.
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        writeText(entry.path(), "other bytes");
    }
    EXPECT_THROW(load(folder / "seed2"), SeedError);
    // The closing brace is left out, so the text is not valid JSON.
    writeText(folder / "broken/seed.json", "{\"format\": \"marivolt.cloud.seed\"");
    EXPECT_THROW(load(folder / "broken"), SeedError);
    // The container still opens on its store, with the first revision.
    auto container = open(folder / "seed2");
    EXPECT_EQ(
        *container->publicCloudDatabase().record(RecordID("seed-first"))->valueForKey("title")->string(),
        "First");
}

TEST_F(CloudSeedTests, AnotherContainersSeedIsNotLoaded) {
    auto other = seed("1");
    other.container = "iCloud.test.other";
    other.write(folder / "other");
    auto container = open(folder / "other");
    // Zero records means that neither the seed's three records nor a marker was stored.
    EXPECT_EQ(container->publicCloudDatabase().localEngine()->recordCount(), 0u);
}

// ---- the feed folder ------------------------------------------------------------------------------

class FeedFolderTests : public ::testing::Test {
protected:
    void SetUp() override {
        writeText(folder / "feed/catalog.json", manifest);
        // Creates the sections folder, which the link below needs. The name is 64 times "a" and
        // not the content's hash, yet a 200 is expected, so names are judged by form only.
        writeText(folder / "feed/sections" / (digest + ".json"), "{\"section\": 1}");
        writeText(folder / "secret.json", "outside");
        // The target exists and can be read, so a 404 comes from refusing the link and not from a
        // missing file.
        fs::create_symlink(folder / "secret.json",
                           folder / "feed/sections" / (std::string(64, 'b') + ".json"));
        writeText(folder / "feed/sections" / (std::string(64, 'c') + ".json"), std::string(600001, ' '));
    }
    fd::TemporaryDirectory folder;
    const std::string manifest = "{\"manifest\": true}";
    const std::string digest = std::string(64, 'a');
};

TEST_F(FeedFolderTests, AnswersItsTwoKindsOfDocumentAndNothingElse) {
    const std::string etag = "\"" + fd::Sha256::hex(manifest) + "\"";
    struct Case {
        std::string path;
        std::string ifNoneMatch;
        int status;
    };
    // If-None-Match may be a list, a weak tag or "*": `"other", W/` followed by the current tag
    // still gives 304. The name of 63 "a" and one "A" has the right length and fails on its case
    // alone. "sections/../catalog.json" would resolve to a real file, but is refused as written.
    const std::vector<Case> cases{
        {"catalog.json", "", 200},
        {"catalog.json", etag, 304},
        {"catalog.json", "\"other\", W/" + etag, 304},
        {"catalog.json", "*", 304},
        {"catalog.json", "\"other\"", 200},
        {"sections/" + digest + ".json", "", 200},
        {"sections/" + std::string(64, 'd') + ".json", "", 404},  // missing
        {"sections/" + std::string(64, 'b') + ".json", "", 404},  // a link out of the folder
        {"sections/" + std::string(64, 'c') + ".json", "", 500},  // past the format's limit
        {"sections/" + std::string(63, 'a') + "A.json", "", 404}, // not a digest
        {"../secret.json", "", 404},
        {"sections/../catalog.json", "", 404},
        {"/catalog.json", "", 404},
        {"", "", 404},
    };
    for (const auto& c : cases) {
        auto answer = FeedFolder::answer(folder / "feed", c.path, c.ifNoneMatch);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.ifNoneMatch;
        // The tag is computed from the body received, so a section is held to its content and not
        // to its file name.
        if (c.status == 200) {
            EXPECT_EQ(answer.etag, "\"" + fd::Sha256::hex(answer.body) + "\"") << c.path;
        } else {
            EXPECT_TRUE(answer.body.empty()) << c.path;
        }
    }
    // The loop only checks that tag and body agree, which another file's content would also pass;
    // this pins the actual bytes.
    EXPECT_EQ(FeedFolder::answer(folder / "feed", "catalog.json", "").body, manifest);
}

} // namespace
