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

} // namespace
} // namespace marivolt::testing
