// The stores write records as property lists made straight from the records; they must be the
// very values the records' JSON forms give, for every shape a record can take.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "ModelFixtures.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace marivolt::testing {
namespace {

using platform::foundation::jsonToPropertyList;

const Json& fixtureReads() {
    static const Json reads = platform::foundation::parseJson(platform::foundation::readFile(
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/tests/fixtures/store-suite-reads.json"));
    return reads;
}

template <class T> void expectSameAsJSON(const T& value, const std::string& what) {
    EXPECT_EQ(value.toPropertyList(), jsonToPropertyList(value.toJSON())) << what;
}

TEST(RecordPropertyListTests, EqualsThePropertyListOfTheJSONForm) {
    // The fixture's records: every kind of item, both modes of queue, slots, links, playlists.
    PlayerConfiguration configuration = PlayerConfiguration::fromJSON(fixtureReads()["configuration"]);
    configuration.surfaces = SurfaceSettings::fromJSON(fixtureReads()["surfaces"]);
    const PlaylistsStore playlists = PlaylistsStore::fromJSON(fixtureReads()["playlists"]);
    expectSameAsJSON(configuration, "fixture configuration");
    expectSameAsJSON(configuration.surfaces, "fixture surfaces");
    expectSameAsJSON(configuration.legacyProjection(), "fixture legacy configuration");
    expectSameAsJSON(playlists, "fixture playlists");
    expectSameAsJSON(playlists.legacyProjection(), "fixture legacy playlists");

    // The fresh records and the shapes with optional parts left out.
    expectSameAsJSON(PlayerConfiguration(), "fresh configuration");
    expectSameAsJSON(SurfaceSettings(), "fresh surfaces");
    expectSameAsJSON(PlaylistsStore{}, "no playlists");
    PlayerConfiguration sparse;
    sparse.mode = DisplayMode::individual;
    sparse.individual[A] = queueOf({});
    sparse.individual[B].items.push_back(item("x", MarivoltType::fromRawValue("")));
    sparse.surfaces.version = 1;
    sparse.surfaces.mirroredLockScreens = PlayerQueue{};
    sparse.surfaces.slots[{A, SlotRole::lockScreen}] = SlotSettings{true, std::nullopt};
    expectSameAsJSON(sparse, "sparse configuration");
    expectSameAsJSON(sparse.surfaces, "sparse surfaces");
}

TEST(RecordPropertyListTests, NonFiniteNumbersAreRefusedLikeTheJSONForm) {
    const double infinity = std::numeric_limits<double>::infinity();
    PlayerQueue queue = queueOf({"a"});
    queue.items[0].duration = infinity;
    EXPECT_THROW(queue.toPropertyList(), coding::EncodingError);
    queue.items[0].duration = 3.0;
    queue.playbackMode = PlaybackMode::duration(std::nan(""));
    EXPECT_THROW(queue.toPropertyList(), coding::EncodingError);
    Playlist playlist = Playlist::make("p", {});
    playlist.createdAt = platform::foundation::Date(infinity);
    EXPECT_THROW(playlist.toPropertyList(), coding::EncodingError);
}

} // namespace
} // namespace marivolt::testing
