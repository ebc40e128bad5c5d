// A suite as an earlier build of the stores wrote it (fixtures/store-suite.plist, the XML form of
// its binary file) must read the same records and be written back byte for byte: the other
// process, older builds and the users' files rely on every stored byte.
//
// The fixture holds a configuration in individual mode over three displays (one linked to
// another, one excluded), mirrored and per-display Lock Screen queues, slots, items of every
// kind with non-ASCII and escaped text, and four playlists, with their legacy forms and
// fingerprints. fixtures/store-suite-reads.json holds what that build read from it and the
// SHA-256 of its binary suite file.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "ModelFixtures.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace marivolt::testing {
namespace {

using platform::foundation::Data;
using platform::foundation::PropertyList;
using platform::foundation::Sha256;
using platform::foundation::UserDefaults;

const std::filesystem::path fixtures = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/tests/fixtures";

const Json& expectedReads() {
    static const Json reads =
        platform::foundation::parseJson(platform::foundation::readFile(fixtures / "store-suite-reads.json"));
    return reads;
}

class StoredSuiteFixtureTest : public ::testing::Test {
protected:
    StoredSuiteFixtureTest() {
        platform::foundation::writeFileAtomically(
            file, platform::foundation::readFile(fixtures / "store-suite.plist"));
    }

    std::vector<std::string> keysWrittenBy(const std::function<void()>& action) {
        std::vector<std::string> keys;
        auto observation =
            suite.observe({}, [&](const UserDefaults::Change& change) { keys.push_back(change.key); });
        action();
        return keys;
    }

    platform::foundation::TemporaryDirectory folder{"marivolt-fixture"};
    std::filesystem::path file = folder / "fixture.stores.plist";
    UserDefaults suite{"fixture.stores", file};
    PlaybackStore store{suite};
};

TEST_F(StoredSuiteFixtureTest, ReadsTheRecordsTheEarlierBuildRead) {
    std::vector<std::string> keys;
    PlayerConfiguration configuration;
    std::vector<Playlist> playlists;
    keys = keysWrittenBy([&] {
        configuration = store.configuration();
        playlists = store.playlists();
    });
    // The fingerprints match, so reading takes the short cut and writes nothing.
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(text(configuration.toJSON()), text(expectedReads()["configuration"]));
    EXPECT_EQ(text(configuration.surfaces.toJSON()), text(expectedReads()["surfaces"]));
    EXPECT_EQ(text(PlaylistsStore{playlists}.toJSON()), text(expectedReads()["playlists"]));
    EXPECT_EQ(configuration.surfaces, store.loadSurfaces());
}

TEST_F(StoredSuiteFixtureTest, SavingWhatWasReadWritesNothing) {
    const PlayerConfiguration configuration = store.configuration();
    const std::vector<Playlist> playlists = store.playlists();
    const auto keys = keysWrittenBy([&] {
        store.save(configuration);
        store.setPlaylists(playlists);
    });
    EXPECT_TRUE(keys.empty());
}

TEST_F(StoredSuiteFixtureTest, TheSameRecordsGiveTheSameSuiteFileByteForByte) {
    const std::string expected = expectedReads()["suiteSha256"].get<std::string>();

    // The fixture's contents encoded again.
    const PropertyList root = platform::foundation::readPropertyList(platform::foundation::readFile(file));
    EXPECT_EQ(Sha256::hex(platform::foundation::encodeSuiteFile(root).view()), expected);

    // The records read from it, stored into an empty suite as the application stores them.
    const PlayerConfiguration configuration = store.configuration();
    const std::vector<Playlist> playlists = store.playlists();
    const auto fresh = folder / "fresh.stores.plist";
    {
        PlaybackStore empty{UserDefaults("fresh.stores", fresh)};
        empty.save(configuration);
        empty.setPlaylists(playlists);
    }
    EXPECT_EQ(Sha256::hex(platform::foundation::readFile(fresh).view()), expected);
}

// Edits saved one after another, each write copying from the file before it what did not change
// (whole values, and the unchanged queues and playlists inside a changed one): every file is
// byte for byte what writing everything it holds gives.
TEST_F(StoredSuiteFixtureTest, EditsOneAfterAnotherGiveTheBytesOfWritingEverything) {
    PlayerConfiguration configuration = store.configuration();
    std::vector<Playlist> playlists = store.playlists();
    ASSERT_FALSE(configuration.individual.empty());
    ASSERT_FALSE(playlists.empty());
    const std::vector<std::pair<std::string, std::function<void()>>> edits = {
        {"a queue's index", [&] { ++configuration.individual.begin()->second.index; }},
        {"the same queue again", [&] { ++configuration.individual.begin()->second.index; }},
        {"another queue's items",
         [&] { std::prev(configuration.individual.end())->second.items.push_back(item("added")); }},
        {"the mirrored queue", [&] { configuration.mirrored.items.push_back(item("mirrored-added")); }},
        {"a display's queue gone", [&] { configuration.individual.erase(configuration.individual.begin()); }},
        {"a new display",
         [&] {
             configuration.individual[D] = queueOf({"d1", "d2"});
         }},
        {"a playlist renamed", [&] { playlists.front().name += " (renamed)"; }},
        {"a playlist added", [&] { playlists.push_back(Playlist::make("Added", {item("p1")})); }},
        {"the mode", [&] { configuration.mode = DisplayMode::mirrored; }},
        {"a queue's items holding another queue's texts",
         [&] { configuration.individual[D].items = configuration.mirrored.items; }},
    };
    for (const auto& [what, edit] : edits) {
        edit();
        store.save(configuration);
        store.setPlaylists(playlists);
        const Data written = platform::foundation::readFile(file);
        EXPECT_EQ(written,
                  platform::foundation::encodeSuiteFile(platform::foundation::readPropertyList(written)))
            << what;
    }
    EXPECT_EQ(PlaylistsStore{store.playlists()}, PlaylistsStore{playlists});
}

} // namespace
} // namespace marivolt::testing
