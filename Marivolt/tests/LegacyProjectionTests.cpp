// The legacy form of queues, configurations and playlists, the merge of legacy changes and the
// upgrade of version-1 surface settings.
#include "ModelFixtures.hpp"

#include "Marivolt/Model/PlaylistsStore.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

// Items from a compact spelling: upper-case letters are videos, lower-case ones shaders.
std::vector<PlaylistItem> items(const std::string& spelling) {
    std::vector<PlaylistItem> result;
    for (char c : spelling) {
        std::string id(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        result.push_back(std::isupper(static_cast<unsigned char>(c)) ? item(id) : shaderItem(id));
    }
    return result;
}

std::string spelling(const std::vector<PlaylistItem>& list) {
    std::string result;
    for (const auto& i : list)
        result += i.type.isVideo() ? i.marivoltId
                                   : std::string(1, static_cast<char>(std::tolower(i.marivoltId[0])));
    return result;
}

PlayerQueue queue(const std::string& spelling, std::int64_t index) {
    PlayerQueue q;
    q.items = items(spelling);
    q.index = index;
    return q;
}

TEST(LegacyProjectionTests, QueueProjectionMovesThePositionToTheNextVideo) {
    struct Case {
        const char* items;
        std::int64_t index;
        bool looping;
        const char* projected;
        std::int64_t projectedIndex;
    };
    const Case cases[] = {
        {"ABC", 2, false, "ABC", 2}, {"ABC", 9, false, "ABC", 9}, // all videos: unchanged
        {"", 4, true, "", 4},                                     // no items: unchanged
        {"aBc", 1, true, "B", 0},    {"abc", 2, true, "", 0},     {"AbC", 1, true, "AC", 1},
        {"AbC", 3, true, "AC", 0},   {"AbC", -1, false, "AC", 0}, {"ABc", 2, true, "AB", 0},
        {"ABc", 2, false, "AB", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.items << " @" << c.index << (c.looping ? " looping" : ""));
        PlayerQueue source = queue(c.items, c.index);
        source.sourcePlaylistId = P1;
        source.isShuffled = true;
        PlayerQueue projected = source.legacyProjection(c.looping);
        EXPECT_EQ(spelling(projected.items), c.projected);
        EXPECT_EQ(projected.index, c.projectedIndex);
        EXPECT_EQ(projected.sourcePlaylistId, P1);
        EXPECT_TRUE(projected.isShuffled);
    }
}

TEST(LegacyProjectionTests, ItemMerge) {
    struct Case {
        const char* current;
        const char* legacy;
        const char* merged;
    };
    const Case cases[] = {
        {"AsB", "BA", "BAs"},    // S followed A, and follows it again
        {"sA", "A", "sA"},       // the lead list keeps S first
        {"AsDtB", "AB", "AstB"}, // D was removed by the older build; T stays after A
        {"AsB", "ABA", "AsBA"},  // attached only after the first occurrence
        {"AB", "BC", "BC"},      {"st", "", "st"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_EQ(spelling(mergeItems(items(c.current), items(c.legacy))), c.merged);
    }
}

TEST(LegacyProjectionTests, QueueMerge) {
    PlayerQueue current = queue("AsBC", 1);
    current.sourcePlaylistId = P1;

    // Untouched legacy value: the current queue comes back whole.
    EXPECT_EQ(PlayerQueue::merge(current, current.legacyProjection(true), current.legacyProjection(true)),
              current);

    // The older build moved on to C and dropped B: S is kept after A; the index points at the
    // legacy index's video in the merged list.
    PlayerQueue legacy = queue("AC", 1);
    legacy.sourcePlaylistId = P1;
    legacy.playbackMode = PlaybackMode::duration(60);
    PlayerQueue merged = PlayerQueue::merge(current, current.legacyProjection(true), legacy);
    EXPECT_EQ(spelling(merged.items), "AsC");
    EXPECT_EQ(merged.index, 2);
    EXPECT_EQ(merged.playbackMode, PlaybackMode::duration(60));

    PlayerQueue outOfRange = legacy;
    outOfRange.index = 5;
    EXPECT_EQ(PlayerQueue::merge(current, current.legacyProjection(true), outOfRange).index, 0);

    // Another playlist, or no shared video: the legacy queue replaces the current one.
    PlayerQueue otherPlaylist = legacy;
    otherPlaylist.sourcePlaylistId = A;
    EXPECT_EQ(PlayerQueue::merge(current, current.legacyProjection(true), otherPlaylist), otherPlaylist);
    PlayerQueue unrelated = queue("XY", 0);
    unrelated.sourcePlaylistId = P1;
    EXPECT_EQ(PlayerQueue::merge(current, current.legacyProjection(true), unrelated), unrelated);
}

TEST(LegacyProjectionTests, ConfigurationRoundTripAndMerge) {
    PlayerConfiguration current = individualConfiguration();
    current.isLooping = false;
    current.mirrored = queue("AsB", 1);
    current.individual = {{A, queue("aB", 0)}, {B, queue("C", 0)}, {C, queue("Dt", 1)}};
    current.surfaces.excludedDisplays = {C};

    PlayerConfiguration projected = current.legacyProjection();
    EXPECT_EQ(spelling(projected.mirrored.items), "AB");
    EXPECT_EQ(projected.mirrored.index, 1);
    EXPECT_EQ(spelling(projected.individual.at(A).items), "B");
    EXPECT_EQ(projected.individual.at(C).index, 0); // no video after t, not looping: the last video
    EXPECT_EQ(projected.surfaces, current.surfaces);

    // Round trip through the stored legacy form: an unchanged legacy record merges back to the
    // current configuration (surfaces apart, which are stored separately).
    PlayerConfiguration legacyRead = PlayerConfiguration::fromJSON(projected.toJSON());
    legacyRead.surfaces = current.surfaces;
    EXPECT_EQ(PlayerConfiguration::merge(current, legacyRead), current);

    // An older build dropped display B, added D and switched the mode.
    PlayerConfiguration legacy = projected;
    legacy.individual.erase(B);
    legacy.individual[D] = queue("E", 0);
    legacy.mode = DisplayMode::mirrored;
    PlayerConfiguration merged = PlayerConfiguration::merge(current, legacy);
    EXPECT_EQ(merged.mode, DisplayMode::mirrored);
    EXPECT_FALSE(merged.individual.count(B));
    EXPECT_EQ(merged.individual.at(D), queue("E", 0));
    EXPECT_EQ(merged.individual.at(A), current.individual.at(A)); // untouched: keeps its shader
    EXPECT_EQ(merged.mirrored, current.mirrored);
}

TEST(LegacyProjectionTests, PlaylistsProjectionAndMerge) {
    auto playlist = [](const UUID& id, const std::string& spelling) {
        Playlist p;
        p.id = id;
        p.name = "P";
        p.items = items(spelling);
        p.createdAt = platform::foundation::Date(1000);
        return p;
    };
    PlaylistsStore current{{playlist(A, "AsB"), playlist(B, "Cd"), playlist(C, "E")}};
    PlaylistsStore projected = current.legacyProjection();
    ASSERT_EQ(projected.playlists.size(), 3u);
    EXPECT_EQ(spelling(projected.playlists[0].items), "AB");
    EXPECT_EQ(PlaylistsStore::merge(current, projected), current);

    // The older build removed C, edited A and added D.
    PlaylistsStore legacy{{playlist(D, "F"), playlist(A, "BA"), projected.playlists[1]}};
    PlaylistsStore merged = PlaylistsStore::merge(current, legacy);
    ASSERT_EQ(merged.playlists.size(), 3u);
    EXPECT_EQ(merged.playlists[0], playlist(D, "F"));
    EXPECT_EQ(spelling(merged.playlists[1].items), "BAs");
    EXPECT_EQ(merged.playlists[2], current.playlists[1]); // untouched: keeps its shader
    EXPECT_TRUE(PlaylistsStore::merge(current, PlaylistsStore{}).playlists.empty());

    // A duplicated identifier: the first current playlist wins.
    PlaylistsStore duplicated{{playlist(A, "As"), playlist(A, "At")}};
    PlaylistsStore mergedDuplicate = PlaylistsStore::merge(duplicated, PlaylistsStore{{playlist(A, "A")}});
    EXPECT_EQ(spelling(mergedDuplicate.playlists[0].items), "As");

    EXPECT_EQ(PlaylistsStore::fromJSON(current.toJSON()), current);
    EXPECT_EQ(text(PlaylistsStore{}.toJSON()), R"({"playlists":[]})");
    EXPECT_THROW(PlaylistsStore::fromJSON(parse("{}")), platform::foundation::JsonError);
    Json broken = current.toJSON();
    broken["playlists"][1].erase("createdAt");
    EXPECT_THROW(PlaylistsStore::fromJSON(broken), platform::foundation::JsonError);
}

TEST(SurfaceUpgradeTests, VersionOneSettingsMoveIntoTheCurrentFields) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.individual = {{A, queueOf({"a"})}, {B, disabled(queueOf({"b"}))}};

    SurfaceSettings v1 = SurfaceSettings::fromJSON(
        parse(R"({"lockScreen":{"queue":{"items":[],"index":3},"isAnimated":false},"desktopAnimated":false,
                  "lockScreens":{"CCCCCCCC-0000-4000-8000-000000000003":{"items":[]}}})"));
    SurfaceSettings upgraded = v1.migrated(configuration);
    PlayerQueue legacyQueue;
    legacyQueue.index = 3;
    EXPECT_EQ(upgraded.version, 2);
    EXPECT_EQ(upgraded.mirroredLockScreens, legacyQueue);
    EXPECT_EQ(upgraded.lockScreens,
              (std::map<UUID, PlayerQueue>{{A, legacyQueue}, {B, legacyQueue}, {C, PlayerQueue{}}}));
    EXPECT_FALSE(upgraded.lockScreenAnimatedByDefault);
    EXPECT_FALSE(upgraded.desktopAnimatedByDefault);
    EXPECT_EQ(upgraded.excludedDisplays, std::set<UUID>{B});
    EXPECT_FALSE(upgraded.legacyLockScreen);
    EXPECT_FALSE(upgraded.legacyDesktopAnimated);
    EXPECT_EQ(upgraded.migrated(configuration), upgraded);

    // Mirrored mode without legacy fields: only the version moves; disabled queues do not
    // exclude displays.
    PlayerConfiguration mirrored = configuration;
    mirrored.mode = DisplayMode::mirrored;
    SurfaceSettings bare = SurfaceSettings::fromJSON(parse("{}"));
    SurfaceSettings expected;
    EXPECT_EQ(bare.migrated(mirrored), expected);
}

} // namespace
} // namespace marivolt::testing
