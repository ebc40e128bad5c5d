// The stores write records as property lists made straight from the records; they must be the
// very values the records' JSON forms give, for every shape a record can take.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "ModelFixtures.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

namespace marivolt::testing {
namespace {

using platform::foundation::jsonToPropertyList;
using platform::foundation::PropertyList;
using platform::foundation::UUID;

// The static local is read and parsed on the first call only, and the reference stays valid for
// the tests that follow. The path starts from the source directory, so the working directory of
// the test run does not matter.
const Json& fixtureReads() {
    static const Json reads = platform::foundation::parseJson(platform::foundation::readFile(
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/tests/fixtures/store-suite-reads.json"));
    return reads;
}

// The JSON form is the reference: it is converted to a property list and compared with the one
// built directly. A field added to only one of the two writers therefore fails here, as long as
// some record sets it.
template <class T> void expectSameAsJSON(const T& value, const std::string& what) {
    EXPECT_EQ(value.toPropertyList(), jsonToPropertyList(value.toJSON())) << what;
}

TEST(RecordPropertyListTests, EqualsThePropertyListOfTheJSONForm) {
    // The fixture's records: every kind of item, both modes of queue, slots, links, playlists.
    PlayerConfiguration configuration = PlayerConfiguration::fromJSON(fixtureReads()["configuration"]);
    // The fixture keeps the surfaces apart from the configuration, so they are put in after it has
    // been read.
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
    // Indexing the map creates B's queue with default values before the item is added. The empty
    // raw type checks that an unusual type is written the same way in both forms.
    sparse.individual[B].items.push_back(item("x", MarivoltType::fromRawValue("")));
    sparse.surfaces.version = 1;
    // A shared queue that is present but empty differs from one that is not set, which the fresh
    // surfaces above cover.
    sparse.surfaces.mirroredLockScreens = PlayerQueue{};
    sparse.surfaces.slots[{A, SlotRole::lockScreen}] = SlotSettings{true, std::nullopt};
    expectSameAsJSON(sparse, "sparse configuration");
    expectSameAsJSON(sparse.surfaces, "sparse surfaces");
}

// A record made from the previous one's stored form takes the parts that did not change from it
// (sharing them, so the suite writer copies them) and is still the very value of its JSON form.
TEST(RecordPropertyListTests, MadeFromThePreviousFormTheSameValueSharingWhatDidNotChange) {
    PlayerConfiguration previous = PlayerConfiguration::fromJSON(fixtureReads()["configuration"]);
    // The edits below rely on A and B having these queues, whatever the fixture holds for them.
    previous.individual[A] = queueOf({"a1", "a2"});
    previous.individual[B] = queueOf({"b1"});
    // This has to be the stored form of exactly this record. Parts are judged unchanged by
    // comparing the records and then taken from this form, so a form that did not belong to it
    // would bring in wrong values.
    const PropertyList previousObject = previous.toPropertyList();
    // The result points into the given object and is null when the display has no queue. The
    // "individual" entry itself is not checked and has to exist.
    const auto queueIn = [](const PropertyList& object, const UUID& display) {
        return object.find("individual")->find(display.uuidString());
    };

    // Swapping the queues is the case where both values exist in the previous form but under the
    // other display, so reuse by display alone would give a wrong result.
    const std::vector<std::pair<std::string, std::function<void(PlayerConfiguration&)>>> cases = {
        {"nothing changed", [](PlayerConfiguration&) {}},
        {"one queue's index", [](PlayerConfiguration& c) { ++c.individual[A].index; }},
        {"one queue's items", [](PlayerConfiguration& c) { c.individual[B].items.push_back(item("b2")); }},
        {"a display added", [](PlayerConfiguration& c) { c.individual[C] = queueOf({"c1"}); }},
        {"a display gone", [](PlayerConfiguration& c) { c.individual.erase(A); }},
        {"the mirrored queue",
         [](PlayerConfiguration& c) { c.mirrored.isShuffled = !c.mirrored.isShuffled; }},
        {"queues swapped", [](PlayerConfiguration& c) { std::swap(c.individual[A], c.individual[B]); }},
        {"the mode", [](PlayerConfiguration& c) { c.mode = DisplayMode::individual; }},
    };
    for (const auto& [what, edit] : cases) {
        PlayerConfiguration next = previous;
        edit(next);
        const PropertyList made = next.toPropertyList(previous, previousObject);
        EXPECT_EQ(made, jsonToPropertyList(next.toJSON())) << what;
        for (const UUID& display : {A, B}) {
            const auto before = previous.individual.find(display);
            const auto after = next.individual.find(display);
            // Only queues that are still there and equal must be shared. Erasing A, for example,
            // skips A but still requires B to be shared.
            if (after == next.individual.end() || after->second != before->second)
                continue;
            // An assertion that ends the test is needed here, because the pointer is dereferenced
            // next.
            ASSERT_NE(queueIn(made, display), nullptr) << what;
            // Equal values would also pass for a fresh copy. Comparing the identities shows that
            // the storage itself was reused.
            EXPECT_EQ(queueIn(made, display)->sharedIdentity(),
                      queueIn(previousObject, display)->sharedIdentity())
                << what;
        }
    }
    // A queue whose index changed keeps its items, shared.
    PlayerConfiguration skipped = previous;
    ++skipped.individual[A].index;
    const PropertyList made = skipped.toPropertyList(previous, previousObject);
    // The queue as a whole must be new, since its index differs, while the item list inside it is
    // still the previous one. Sharing thus works below the level of a queue.
    EXPECT_NE(queueIn(made, A)->sharedIdentity(), queueIn(previousObject, A)->sharedIdentity());
    EXPECT_EQ(queueIn(made, A)->find("items")->sharedIdentity(),
              queueIn(previousObject, A)->find("items")->sharedIdentity());

    // Playlists: each one equal to the one at its place is taken from the previous form.
    const PlaylistsStore playlists = PlaylistsStore::fromJSON(fixtureReads()["playlists"]);
    // Two of the edits use the first playlist, and front() or erase(begin()) on an empty vector
    // would be undefined.
    ASSERT_FALSE(playlists.playlists.empty());
    const PropertyList playlistsObject = playlists.toPropertyList();
    const std::vector<std::pair<std::string, std::function<void(PlaylistsStore&)>>> playlistCases = {
        {"nothing changed", [](PlaylistsStore&) {}},
        {"the first renamed", [](PlaylistsStore& p) { p.playlists.front().name += " again"; }},
        {"one added", [](PlaylistsStore& p) { p.playlists.push_back(Playlist::make("new", {item("n")})); }},
        {"the first removed", [](PlaylistsStore& p) { p.playlists.erase(p.playlists.begin()); }},
        {"all removed", [](PlaylistsStore& p) { p.playlists.clear(); }},
    };
    // Removing the first playlist moves the later ones up a place, so reuse by position has to
    // compare before it takes anything. Adding one gives a place with no counterpart in the
    // previous form.
    for (const auto& [what, edit] : playlistCases) {
        PlaylistsStore next = playlists;
        edit(next);
        EXPECT_EQ(next.toPropertyList(playlists, playlistsObject), jsonToPropertyList(next.toJSON())) << what;
    }
}

// Each step leaves a single non-finite number in the record, so the exception can only come from
// that field.
TEST(RecordPropertyListTests, NonFiniteNumbersAreRefusedLikeTheJSONForm) {
    const double infinity = std::numeric_limits<double>::infinity();
    PlayerQueue queue = queueOf({"a"});
    queue.items[0].duration = infinity;
    EXPECT_THROW(queue.toPropertyList(), coding::EncodingError);
    // The duration is made finite again first. Otherwise the item would still cause the exception
    // and the playback mode would go unchecked.
    queue.items[0].duration = 3.0;
    queue.playbackMode = PlaybackMode::duration(std::nan(""));
    EXPECT_THROW(queue.toPropertyList(), coding::EncodingError);
    Playlist playlist = Playlist::make("p", {});
    playlist.createdAt = platform::foundation::Date(infinity);
    EXPECT_THROW(playlist.toPropertyList(), coding::EncodingError);
}

} // namespace
} // namespace marivolt::testing
