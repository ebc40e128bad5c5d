// The player queue: its stored form, its tolerant reader and stepping with and without looping.
#include "ModelFixtures.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

// The empty queue is compared as exact text, so key order, the absence of an unset
// sourcePlaylistId and the default mode of one loop are all fixed. Changing a default in
// PlayerQueue changes this string.
TEST(PlayerQueueTests, GoldenForm) {
    PlayerQueue queue;
    EXPECT_EQ(text(queue.toJSON()), R"({"index":0,"isDisabled":false,"isShuffled":false,"items":[],)"
                                    R"("playbackMode":{"type":"loops","value":1}})");
    queue.sourcePlaylistId = P1;
    queue.isShuffled = true;
    Json json = queue.toJSON();
    EXPECT_EQ(json.at("sourcePlaylistId"), "11111111-2222-4333-8444-555555555555");
    // Key lookup is case-sensitive, so this pins the spelling that ends in a lower-case d.
    EXPECT_FALSE(json.contains("sourcePlaylistID"));
    EXPECT_EQ(PlayerQueue::fromJSON(json), queue);
}

TEST(PlayerQueueTests, OnlyTheItemsAreRequired) {
    PlayerQueue defaults = PlayerQueue::fromJSON(parse(R"({"items":[]})"));
    EXPECT_EQ(defaults, PlayerQueue{});

    // Each optional key here holds an unusable value and falls back to its own default without
    // failing the read. PlaybackMode::fromJSON throws for a loop count of 2.5, yet the queue still
    // reads as one loop.
    Json malformed = parse(R"({"items":[],"index":"7","sourcePlaylistId":"nope",
        "playbackMode":{"type":"loops","value":2.5},"isDisabled":1,"isShuffled":null})");
    EXPECT_EQ(PlayerQueue::fromJSON(malformed), PlayerQueue{});

    Json lower = parse(R"({"items":[],"sourcePlaylistId":"bbbbbbbb-0000-4000-8000-000000000002"})");
    EXPECT_EQ(PlayerQueue::fromJSON(lower).sourcePlaylistId, B);

    // Items get no such fallback: a missing key, an object in place of the array, an incomplete
    // item or a non-object root all throw.
    EXPECT_THROW(PlayerQueue::fromJSON(parse(R"({"index":1})")), platform::foundation::JsonError);
    EXPECT_THROW(PlayerQueue::fromJSON(parse(R"({"items":{}})")), platform::foundation::JsonError);
    EXPECT_THROW(PlayerQueue::fromJSON(parse(R"({"items":[{"title":"x"}]})")),
                 platform::foundation::JsonError);
    EXPECT_THROW(PlayerQueue::fromJSON(parse(R"([])")), platform::foundation::JsonError);
}

TEST(PlayerQueueTests, AdvanceAndStepBack) {
    struct Case {
        std::size_t count;
        std::int64_t index;
        bool looping;
        std::int64_t afterAdvance;
        std::int64_t afterStepBack;
    };
    // Looping past the end restarts at 0 and is no modulo: with 3 items, index 7 advances to 0,
    // not 2. Without looping, 7 stays put. Stepping back from 7 gives 6 either way, while from -2
    // it stays, or goes to the last index, 2, when looping. An empty queue keeps its index.
    const Case cases[] = {
        {3, 0, false, 1, 0}, {3, 2, false, 2, 1}, {3, 2, true, 0, 1},     {4, 0, true, 1, 3},
        {3, 7, true, 0, 6},  {3, 7, false, 7, 6}, {3, -2, false, -1, -2}, {3, -2, true, -1, 2},
        {0, 0, true, 0, 0},  {0, 5, false, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.count << " items, index " << c.index << ", looping " << c.looping);
        PlayerQueue queue;
        for (std::size_t i = 0; i < c.count; ++i)
            queue.items.push_back(item(std::string("w").append(std::to_string(i))));
        queue.index = c.index;
        // Both directions work on copies, so each starts from the index in the table.
        PlayerQueue forward = queue;
        forward.advance(c.looping);
        EXPECT_EQ(forward.index, c.afterAdvance);
        PlayerQueue back = queue;
        back.stepBack(c.looping);
        EXPECT_EQ(back.index, c.afterStepBack);
    }
    // An index outside the items is kept as it is, and currentItem then returns nothing.
    PlayerQueue outOfRange = queueOf({"a", "b", "c"}, 7);
    EXPECT_FALSE(outOfRange.currentItem());
    EXPECT_EQ(queueOf({"a", "b"}, 1).currentItem()->marivoltId, "b");
}

} // namespace
} // namespace marivolt::testing
