// The playback records' JSON text written straight from the records is the text written through
// their JSON values, byte for byte, for every shape a record takes, and fails where that fails.
#include "Marivolt/Model/RecordJsonText.hpp"
#include "ModelFixtures.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace marivolt::testing {
namespace {

using platform::foundation::writeJson;

const Json& fixtureReads() {
    static const Json reads = platform::foundation::parseJson(platform::foundation::readFile(
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/tests/fixtures/store-suite-reads.json"));
    return reads;
}

template <class T> void expectSameText(const T& record, const std::string& what) {
    EXPECT_EQ(jsonText(record), writeJson(record.toJSON())) << what;
}

// The message of what a write throws, or "" when it writes.
template <class F> std::string errorOf(F&& write) {
    try {
        write();
    } catch (const platform::foundation::JsonError& error) {
        return error.what();
    }
    return "";
}

TEST(RecordJsonTextTests, WritesTheTextOfTheJSONForm) {
    // The fixture's records: every kind of item, both modes of queue, slots, links.
    PlayerConfiguration configuration = PlayerConfiguration::fromJSON(fixtureReads()["configuration"]);
    configuration.surfaces = SurfaceSettings::fromJSON(fixtureReads()["surfaces"]);
    expectSameText(configuration, "fixture configuration");
    expectSameText(configuration.surfaces, "fixture surfaces");
    expectSameText(configuration.legacyProjection(), "fixture legacy configuration");

    // Fresh records and the shapes with optional parts left out or put in.
    expectSameText(PlayerConfiguration(), "fresh configuration");
    expectSameText(SurfaceSettings(), "fresh surfaces");
    PlayerConfiguration sparse;
    sparse.mode = DisplayMode::individual;
    sparse.playbackRequestID = C;
    sparse.individual[A] = queueOf({});
    sparse.individual[A].sourcePlaylistId = B;
    sparse.individual[A].playbackMode = PlaybackMode::duration(90.5);
    sparse.individual[B].items.push_back(item("x", MarivoltType::fromRawValue("")));
    sparse.individual[B].items[0].checksum = "";
    sparse.individual[B].items[0].duration = 2.0;
    sparse.individual[B].index = -1;
    sparse.surfaces.version = 1;
    sparse.surfaces.mirroredLockScreens = PlayerQueue{};
    sparse.surfaces.slots[{A, SlotRole::lockScreen}] = SlotSettings{true, std::nullopt};
    sparse.surfaces.slots[{B, SlotRole::desktop}] = SlotSettings{false, "still.heic"};
    sparse.surfaces.excludedDisplays = {A, C};
    sparse.surfaces.desktopSameAs = {{B, A}};
    sparse.surfaces.lockSameAs = {{C, A}, {B, A}};
    expectSameText(sparse, "sparse configuration");
    expectSameText(sparse.surfaces, "sparse surfaces");

    // Texts that need escapes: quotes, backslashes, slashes, controls, and UTF-8 kept as it is.
    PlayerQueue queue = queueOf({"a"});
    queue.items[0].title = "\"quoted\" \\ a/b \n\t\r\b\f \x01\x1f \x7f caf\xC3\xA9 \xF0\x9F\x98\x80";
    queue.items[0].url = "https://example.com/a b?c=d&e=%20";
    queue.items[0].marivoltId = "";
    expectSameText(queue, "escapes");
}

TEST(RecordJsonTextTests, RefusesWhatTheJSONFormRefuses) {
    const double infinity = std::numeric_limits<double>::infinity();
    PlayerQueue queue = queueOf({"a"});
    queue.items[0].duration = infinity;
    EXPECT_EQ(errorOf([&] { jsonText(queue); }), errorOf([&] { writeJson(queue.toJSON()); }));
    EXPECT_NE(errorOf([&] { jsonText(queue); }), "");
    queue.items[0].duration = 3.0;
    queue.playbackMode = PlaybackMode::duration(std::nan(""));
    EXPECT_EQ(errorOf([&] { jsonText(queue); }), errorOf([&] { writeJson(queue.toJSON()); }));
    EXPECT_NE(errorOf([&] { jsonText(queue); }), "");
    queue.playbackMode = PlaybackMode::loops(2);
    queue.items[0].title = "bad \xC0\xAF";
    EXPECT_EQ(errorOf([&] { jsonText(queue); }), errorOf([&] { writeJson(queue.toJSON()); }));
    EXPECT_NE(errorOf([&] { jsonText(queue); }), "");
}

} // namespace
} // namespace marivolt::testing
