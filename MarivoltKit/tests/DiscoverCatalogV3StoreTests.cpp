// The feed's store on a real folder: the pointer's coding, named reads and writes, the refusal of
// names that are not digests, and pruning.
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Store.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Data;
using Pointer = DiscoverCatalogV3Store::Pointer;

// Both names have the accepted form of 64 lower-case hexadecimal characters, and kOther ends in a
// digit so that digits are covered too.
const std::string kRevision(64, 'a');
const std::string kOther = std::string(63, 'b') + "0";

// Writes around the store, so a test can plant content that the store itself would refuse or would
// not produce.
void put(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    platform::foundation::writeFileAtomically(file, Data::fromString(text));
}

TEST(DiscoverCatalogV3Store, ReadsPointersByTheirRules) {
    struct Case {
        const char* text;
        // Two levels of absence: an empty outer value means the file gives no pointer, while a
        // Pointer with an empty second member means a pointer without a tag.
        std::optional<Pointer> expected;
    };
    // A missing etag and a null one read alike, but an empty string stays a tag. An etag of the
    // wrong type rejects the whole pointer instead of being dropped. The revision "r1" is accepted
    // here although it is no digest, so reading a pointer does not check the name's form.
    const std::vector<Case> cases = {
        {R"({"revision":"r1"})", Pointer{"r1", std::nullopt}},
        {R"({"revision":"r1","etag":null})", Pointer{"r1", std::nullopt}},
        {R"({"etag":"W/\"x\"","revision":"r1","extra":[1]})", Pointer{"r1", "W/\"x\""}},
        {R"({"revision":"r1","etag":""})", Pointer{"r1", ""}},
        {R"({"revision":7})", std::nullopt},
        {R"({"etag":"x"})", std::nullopt},
        {R"({"revision":"r1","etag":3})", std::nullopt},
        {R"(["revision"])", std::nullopt},
        {"{\"revision\":\"r1\"", std::nullopt},
        {"", std::nullopt},
    };
    platform::foundation::TemporaryDirectory folder;
    DiscoverCatalogV3Store store(folder.path());
    EXPECT_EQ(store.readPointer(), std::nullopt); // no file at all
    // One store reads all the texts in turn, so a pointer remembered from an earlier read would
    // fail the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put(folder.path() / "current.json", c.text);
        EXPECT_EQ(store.readPointer(), c.expected);
    }
}

TEST(DiscoverCatalogV3Store, WritesCreateTheFoldersAndTheTagOnlyWhenPresent) {
    platform::foundation::TemporaryDirectory folder;
    DiscoverCatalogV3Store store(folder.path() / "DiscoverV3");
    EXPECT_FALSE(fs::exists(store.directory())); // made by the first write
    // Writing a manifest also writes the pointer to it. The file is compared as exact text, so key
    // order, spacing and the left-out etag key are all fixed.
    store.writeManifest(Data::fromString("manifest"), kRevision, std::nullopt);
    EXPECT_EQ(platform::foundation::readFile(store.directory() / "current.json").toString(),
              "{\"revision\":\"" + kRevision + "\"}");
    EXPECT_EQ(store.readManifest(kRevision), Data::fromString("manifest"));
    // The quotes belong to the tag and must survive, so they appear escaped in the file.
    store.writePointer(kRevision, "\"tag\"");
    EXPECT_EQ(platform::foundation::readFile(store.directory() / "current.json").toString(),
              "{\"revision\":\"" + kRevision + "\",\"etag\":\"\\\"tag\\\"\"}");
    store.writeSection(Data::fromString("section"), kOther);
    EXPECT_EQ(store.readSection(kOther), Data::fromString("section"));
    // This name was written as a manifest above; manifests and sections do not see each other's
    // names.
    EXPECT_EQ(store.readSection(kRevision), std::nullopt);
}

// Names become file names: anything but 64 lower-case hexadecimal characters is read as nothing
// and refused by every write, before the disk is touched.
TEST(DiscoverCatalogV3Store, NamesThatAreNotDigestsNeverReachTheDisk) {
    platform::foundation::TemporaryDirectory folder;
    // The root lies two folders deep so that a name starting with "../../" would still land inside
    // the temporary folder, where the count below finds it.
    const fs::path root = folder.path() / "store" / "DiscoverV3";
    DiscoverCatalogV3Store store(root);
    // A readable file where each bad name would point, so only the name check can refuse it.
    put(root / "manifests" / (std::string(63, 'a') + ".json"), "x");
    put(root / "sections" / (std::string(64, 'A') + ".json"), "x");
    // Apart from the first two and the empty one, these have the right length of 64, for example 3
    // + 61 for "../", so a length check alone would let them through.
    const std::vector<std::string> names = {std::string(63, 'a'),          std::string(65, 'a'),
                                            std::string(64, 'A'),          std::string(63, 'a') + "g",
                                            "../" + std::string(61, 'a'),  "../../" + std::string(58, 'a'),
                                            std::string(60, 'a') + "/../", ""};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store.readManifest(name), std::nullopt);
        EXPECT_EQ(store.readSection(name), std::nullopt);
        EXPECT_THROW(store.writeSection(Data::fromString("evil"), name), DiscoverCatalogV3Store::InvalidName);
        EXPECT_THROW(store.writeManifest(Data::fromString("evil"), name, std::nullopt),
                     DiscoverCatalogV3Store::InvalidName);
        EXPECT_THROW(store.writePointer(name, std::nullopt), DiscoverCatalogV3Store::InvalidName);
    }
    // No pointer was planted, so one found here would come from a refused write.
    EXPECT_FALSE(fs::exists(root / "current.json"));
    // The two planted files are the whole expected count, taken from the temporary folder and not
    // just the store's root.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

TEST(DiscoverCatalogV3Store, PruneKeepsTheRevisionAndListedSectionsOnly) {
    platform::foundation::TemporaryDirectory folder;
    DiscoverCatalogV3Store store(folder.path());
    // Pruning a store without its folders removes nothing and reports nothing.
    put(folder.path() / "current.json", "{}");
    store.prune(kRevision, {kOther});
    EXPECT_TRUE(fs::exists(folder.path() / "current.json"));

    // The names are crossed on purpose: kOther is an old manifest and a listed section, kRevision
    // the kept manifest and an unlisted section. Keeping a name in one folder must not keep it in
    // the other.
    store.writeManifest(Data::fromString("old"), kOther, std::nullopt);
    store.writeManifest(Data::fromString("new"), kRevision, std::nullopt);
    store.writeSection(Data::fromString("listed"), kOther);
    store.writeSection(Data::fromString("unlisted"), kRevision);
    put(folder.path() / "sections" / "notes.txt", "stray");
    // The name begins with a listed digest and the folder is not empty, so a prefix match would
    // wrongly keep it and a plain remove would fail.
    put(folder.path() / "sections" / (kOther + ".tmp") / "inner", "stray folder");
    put(folder.path() / "keep.txt", "root file");
    // The last listed digest has no file, which prune must accept.
    store.prune(kRevision, {kOther, std::string(64, 'c')});

    // Collects files and folders alike into a set, because directory iteration has no fixed order.
    auto names = [](const fs::path& dir) {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir))
            out.insert(entry.path().filename().string());
        return out;
    };
    EXPECT_EQ(names(folder.path() / "manifests"), std::set<std::string>{kRevision + ".json"});
    EXPECT_EQ(names(folder.path() / "sections"), std::set<std::string>{kOther + ".json"});
    EXPECT_EQ(names(folder.path()),
              (std::set<std::string>{"current.json", "keep.txt", "manifests", "sections"}));
}

} // namespace
} // namespace marivolt
