// The player configuration record: defaults, equality, its stored form and its reader.
#include "ModelFixtures.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

// Upper-case spellings, because JSON object keys are matched character by character: at(b) and
// contains(c) below find an entry only when the record writes its display keys in exactly this
// form.
const std::string a = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string b = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string c = "CCCCCCCC-0000-4000-8000-000000000003";

TEST(PlayerConfigurationTests, FreshRecordAndItsGoldenForm) {
    PlayerConfiguration fresh;
    EXPECT_EQ(fresh.version, 8);
    EXPECT_EQ(fresh.playbackState, PlaybackState::stopped);
    EXPECT_EQ(fresh.mode, DisplayMode::mirrored);
    EXPECT_EQ(fresh.surfaces, SurfaceSettings());
    // The golden text pins the stored form, so a renamed key, a changed default or an added field
    // fails here. An unset request leaves its key out instead of writing null. The keys compare in
    // alphabetical order here, although the record writes them in the order that
    // KeysVersionsAndRoundTrip checks.
    EXPECT_EQ(text(fresh.toJSON()),
              R"({"individual":{},"isLooping":true,"mirrored":)" + text(PlayerQueue{}.toJSON()) +
                  R"(,"mode":{"mirrored":{}},"playbackState":"stopped","scalingMode":"fill","version":8})");
    // A key missing from the stored form is no error; its field takes the default.
    EXPECT_EQ(PlayerConfiguration::fromJSON(parse("{}")), fresh);

    // The surfaces are stored apart: never part of this record's form.
    PlayerConfiguration withSurfaces = fresh;
    withSurfaces.surfaces.excludedDisplays.insert(A);
    EXPECT_FALSE(withSurfaces.toJSON().contains("surfaces"));
    // What is read back equals fresh and not withSurfaces: the excluded display is gone, so the
    // surfaces have to be saved by their own route.
    EXPECT_EQ(PlayerConfiguration::fromJSON(withSurfaces.toJSON()), fresh);
}

TEST(PlayerConfigurationTests, KeysVersionsAndRoundTrip) {
    PlayerConfiguration configuration = individualConfiguration();
    // 5 instead of the default 8 shows that a stored version is carried through and written again
    // as it was, not raised.
    configuration.version = 5;
    configuration.playbackState = PlaybackState::paused;
    configuration.scalingMode = ScalingMode::fit;
    configuration.isLooping = false;
    configuration.playbackRequestID = P1;
    configuration.individual[B] = queueOf({"w1", "w2"}, 1);
    configuration.individual[B].sourcePlaylistId = A;
    configuration.mirrored = queueOf({"w3"});

    Json json = configuration.toJSON();
    EXPECT_EQ(json.at("playbackRequestID"), P1.uuidString());
    // The record spells its key with "ID" while the queue's sourcePlaylistId ends in "Id". Both
    // spellings belong to the stored form, and a lookup is case-sensitive.
    EXPECT_FALSE(json.contains("playbackRequestId"));
    EXPECT_EQ(json.at("individual").at(b).at("sourcePlaylistId"), a);
    EXPECT_EQ(json.at("version"), 5);
    // The mode is stored as an object whose one key names the case, not as a plain string.
    EXPECT_EQ(text(json.at("mode")), R"({"individual":{}})");
    std::vector<std::string> order;
    for (const auto& [key, value] : json.items())
        order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{"version", "playbackState", "mode", "scalingMode", "isLooping",
                                               "playbackRequestID", "mirrored", "individual"}));

    PlayerConfiguration read = PlayerConfiguration::fromJSON(json);
    EXPECT_EQ(read, configuration);
    EXPECT_EQ(read.toJSON().at("version"), 5);

    configuration.playbackRequestID.reset();
    EXPECT_FALSE(configuration.toJSON().contains("playbackRequestID"));
}

// Each pair differs in one field, so a comparison that skipped it would find them equal. The
// surfaces count although toJSON() leaves them out: two unequal records can have the same stored
// form.
TEST(PlayerConfigurationTests, EqualityCoversRequestAndSurfaces) {
    PlayerConfiguration one;
    PlayerConfiguration two;
    two.playbackRequestID = P1;
    EXPECT_NE(one, two);
    PlayerConfiguration three;
    three.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, std::nullopt};
    EXPECT_NE(one, three);
}

TEST(PlayerConfigurationTests, UnreadableFieldsTakeTheirDefaults) {
    // Every field is wrong in its own way, such as text for a number, an unknown state, two modes
    // at once and a queue without items. The reader judges field by field, so the result is a
    // default record and not an exception.
    Json json = parse(R"({"version":"eight","playbackState":"running","mode":{"individual":{},"mirrored":{}},
        "scalingMode":3,"isLooping":"no","playbackRequestID":"abc","mirrored":{"index":2},"surfaces":{}})");
    EXPECT_EQ(PlayerConfiguration::fromJSON(json), PlayerConfiguration());
    // The outermost value is the exception: an array cannot stand for a record, so it throws.
    EXPECT_THROW(PlayerConfiguration::fromJSON(parse("[]")), platform::foundation::JsonError);

    Json lower = parse(R"({"playbackRequestID":"11111111-2222-4333-8444-55555555555a"})");
    EXPECT_EQ(PlayerConfiguration::fromJSON(lower).playbackRequestID,
              UUID::fromString("11111111-2222-4333-8444-55555555555A"));
}

// One corrupt desktop queue must not take the other displays' queues with it: otherwise the
// next save writes an empty map back and every display's desktop queue is lost.
TEST(PlayerConfigurationTests, OneCorruptDesktopQueueKeepsTheOthersThroughDecodeAndEncode) {
    PlayerConfiguration stored = individualConfiguration();
    stored.individual[A] = queueOf({"a1", "a2"}, 1);
    stored.individual[B] = queueOf({"b1"});
    stored.individual[C] = queueOf({"c1"});
    Json json = stored.toJSON();
    json["individual"][b] = parse(R"({"index":0,"isDisabled":false})"); // lost its items
    // The queue here is well formed; the entry is dropped because its key is no UUID. Of the four
    // entries now in the map, two are left after reading.
    json["individual"]["not-a-display"] = PlayerQueue{}.toJSON();

    PlayerConfiguration read = PlayerConfiguration::fromJSON(json);
    ASSERT_EQ(read.individual.size(), 2u);
    EXPECT_EQ(read.individual.at(A), stored.individual.at(A));
    EXPECT_EQ(read.individual.at(C), stored.individual.at(C));

    Json written = read.toJSON();
    EXPECT_EQ(written.at("individual").size(), 2u);
    // A second pass must lose nothing more than the first one did.
    EXPECT_EQ(PlayerConfiguration::fromJSON(written).individual, read.individual);

    // The same broken queue under "mirrored" falls back to the default queue and leaves the
    // per-display map alone.
    Json brokenMirrored = stored.toJSON();
    // Without items the whole queue is rejected, its index 4 included, so no half-read queue
    // points past its end.
    brokenMirrored["mirrored"] = parse(R"({"index":4})");
    PlayerConfiguration mirroredRead = PlayerConfiguration::fromJSON(brokenMirrored);
    EXPECT_EQ(mirroredRead.mirrored, PlayerQueue{});
    EXPECT_EQ(mirroredRead.individual, stored.individual);

    // "individual" that is not an object at all reads as empty.
    Json notAnObject = stored.toJSON();
    notAnObject["individual"] = Json::array();
    EXPECT_TRUE(PlayerConfiguration::fromJSON(notAnObject).individual.empty());
}

TEST(PlayerConfigurationTests, KeysInEitherCaseNameTheSameDisplay) {
    Json json = parse(R"({"individual":{"cccccccc-0000-4000-8000-000000000003":{"items":[]}}})");
    PlayerConfiguration read = PlayerConfiguration::fromJSON(json);
    ASSERT_EQ(read.individual.size(), 1u);
    EXPECT_TRUE(read.individual.count(C));
    // Lower case goes in and upper case comes out: keys are written from the parsed UUID, not from
    // the text that was read.
    EXPECT_TRUE(read.toJSON().at("individual").contains(c));
}

} // namespace
} // namespace marivolt::testing
