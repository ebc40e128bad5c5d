/*
 * Drives one display's player through finished loops, elapsed time and state changes, then checks
 * which queue index ends up in the store. Loops enter through the handler the player gave its
 * content, and time passes only when a test moves the manual clock. The usual order is configure,
 * start, then loop or advance, because start builds the player from the stored configuration.
 */
#include "MarivoltWallpaper/tests/PlayerFixture.hpp"

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace marivolt::wallpaper::testing;
using namespace std::chrono_literals;

namespace {

std::vector<PlaylistItem> items(std::initializer_list<const char*> ids,
                                MarivoltType type = MarivoltType::video(),
                                std::optional<double> duration = std::nullopt) {
    std::vector<PlaylistItem> result;
    for (const char* id : ids) {
        result.push_back(makeItem(id, type, duration));
    }
    return result;
}

struct PlayerAdvanceTest : PlayerFixture {
    // A loop finished by the primary video of the display.
    void loop() {
        // Looked up on each call, since an advance may put other content in place. The local
        // shared pointer also keeps this content alive while its handler replaces it.
        auto content = current();
        ASSERT_TRUE(content);
        // A failed assertion returns from this helper only; the calling test goes on.
        ASSERT_TRUE(content->loopHandler) << "the video is not the primary player";
        content->loopHandler();
        drain();
    }
};

} // namespace

TEST_F(PlayerAdvanceTest, ThirdLoopAdvancesAndAModeChangeRestartsTheCount) {
    configure(items({"A", "B", "C"}), PlaybackMode::loops(3));
    start();
    loop();
    loop();
    EXPECT_EQ(storedIndex(), 0);
    EXPECT_EQ(player->loopCount(), 2);
    loop();
    EXPECT_EQ(storedIndex(), 1);
    EXPECT_EQ(player->loopCount(), 0);

    // Leaves one loop counted under the old mode. If it survived the change to loops(2), the next
    // single loop would already advance.
    loop();
    // A new stored mode resets the count without advancing.
    auto config = store.configuration();
    config.mirrored.playbackMode = PlaybackMode::loops(2);
    store.save(config);
    drain();
    EXPECT_EQ(player->loopCount(), 0);
    EXPECT_EQ(storedIndex(), 1);
    loop();
    EXPECT_EQ(storedIndex(), 1);
    loop();
    EXPECT_EQ(storedIndex(), 2);
}

TEST_F(PlayerAdvanceTest, DurationTimerKeepsTheTimeLeftAcrossAPause) {
    configure(items({"A", "B", "C", "D", "E", "F"}), PlaybackMode::duration(30));
    start();
    // start() took 0.52 s; the timer counts from the load.
    advance(29s);
    EXPECT_EQ(storedIndex(), 0);
    advance(1s);
    EXPECT_EQ(storedIndex(), 1);

    advance(18s); // 12 s left
    setGlobalState(PlaybackState::paused);
    ASSERT_TRUE(player->remainingAdvanceTime().has_value());
    // The tolerance covers the half second that start() had already used, which the next item's
    // timer inherits as an offset.
    EXPECT_NEAR(*player->remainingAdvanceTime(), 12.0, 0.6);
    // The measured rest is used instead of 12, so that the checks after resuming can sit 50 ms
    // before and 50 ms after the deadline.
    const double left = *player->remainingAdvanceTime();
    // Longer than three whole intervals, so a timer still running during the pause would show in
    // the index.
    advance(100s);
    EXPECT_EQ(storedIndex(), 1);
    EXPECT_FALSE(player->hasAdvanceTimer());

    setGlobalState(PlaybackState::playing);
    advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(left - 0.05)));
    EXPECT_EQ(storedIndex(), 1);
    advance(100ms);
    EXPECT_EQ(storedIndex(), 2);
    // The item after the resumed one gets a full interval again: 0.05 s has passed since the
    // advance, so this reaches 29.95 s and the next step 30.05 s.
    advance(29900ms);
    EXPECT_EQ(storedIndex(), 2);
    advance(100ms);
    EXPECT_EQ(storedIndex(), 3);
    advance(30s);
    EXPECT_EQ(storedIndex(), 4);
}

TEST_F(PlayerAdvanceTest, TimedIntervalsOfItemsThatDoNotLoop) {
    struct Case {
        const char* name;
        MarivoltType type;
        std::optional<double> duration;
        PlaybackMode mode;
        std::optional<double> interval;
    };
    // Without a usable duration an item counts as 60 s, so loops(2) on a still image gives 120. A
    // scene of 45 s gives 90, and loops(0) is treated as one loop. A video in loops mode has no
    // interval because it reports its own loops, while duration mode sets 30 s whatever the item's
    // length.
    const Case cases[] = {
        {"still image, loops(2)", MarivoltType::unsupported("marivolt.stillImage"), std::nullopt,
         PlaybackMode::loops(2), 120.0},
        {"scene of 45 s, loops(2)", MarivoltType::shader(), 45.0, PlaybackMode::loops(2), 90.0},
        {"scene, loops(0)", MarivoltType::shader(), 45.0, PlaybackMode::loops(0), 45.0},
        {"scene of bad duration", MarivoltType::rive(), -3.0, PlaybackMode::loops(1), 60.0},
        {"video, loops(3)", MarivoltType::video(), 10.0, PlaybackMode::loops(3), std::nullopt},
        {"video, duration(30)", MarivoltType::video(), 10.0, PlaybackMode::duration(30), 30.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(items({"A", "B"}, c.type, c.duration), c.mode);
        start();
        EXPECT_EQ(player->timedAdvanceInterval(), c.interval);
        EXPECT_EQ(player->advanceInterval(), c.interval);
        // The old player is destroyed and its queued work run before the next case saves a
        // configuration, so that it cannot react to it.
        player->destroy();
        player.reset();
        drain();
    }
}

TEST_F(PlayerAdvanceTest, LastItemStaysUnlessTheQueueLoops) {
    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping ? "looping" : "not looping");
        auto config = configure(items({"A", "B"}), PlaybackMode::loops(1));
        config.isLooping = looping;
        // Starts on the last item, so a single loop reaches the end of the queue.
        config.mirrored.index = 1;
        store.save(config);
        drain();
        start();
        loop();
        EXPECT_EQ(storedIndex(), looping ? 0 : 1);
        player->destroy();
        player.reset();
        drain();
    }
}

TEST_F(PlayerAdvanceTest, StaleQueueTakesThePlaylistsNewItemsBeforeStepping) {
    Playlist playlist;
    playlist.name = "Mix";
    playlist.items = items({"P", "Q", "N1", "R", "X", "N2", "S"});
    store.setPlaylists({playlist});
    // This queue lacks N1 and N2. The index has to follow the item X, not the position 3, where
    // the playlist has R.
    auto config = configure(items({"P", "Q", "R", "X", "S"}), PlaybackMode::loops(1));
    config.mirrored.sourcePlaylistId = playlist.id;
    config.mirrored.index = 3; // X
    store.save(config);
    drain();
    start();
    loop();
    auto healed = store.configuration().mirrored;
    EXPECT_EQ(healed.items.size(), 7u);
    EXPECT_EQ(healed.index, 5); // X is at 4 in the playlist, then one step

    // A queue as long as its playlist is never touched, even when its items differ.
    PlayerQueue same;
    // Seven items, as many as the playlist has, but none in common with it.
    same.items = items({"Z", "Y", "W", "V", "U", "T", "O"});
    same.sourcePlaylistId = playlist.id;
    player->healStaleQueue(same);
    EXPECT_EQ(same.items[0].marivoltId, "Z");
    // An index outside the queue keeps its value when the items are replaced.
    PlayerQueue outside;
    outside.items = items({"P"});
    // Outside both the old queue of one item and the new one of seven, so there is no current item
    // whose position could be followed.
    outside.index = 9;
    outside.sourcePlaylistId = playlist.id;
    player->healStaleQueue(outside);
    EXPECT_EQ(outside.items.size(), 7u);
    EXPECT_EQ(outside.index, 9);
}

TEST_F(PlayerAdvanceTest, NonPrimaryPlayerNeverWrites) {
    configure(items({"A", "B"}), PlaybackMode::duration(5));
    start(false);
    // Tries all three ways to advance: a finished loop, a direct call, and twelve intervals of 5
    // s. The index sits in the shared store, so a second writer would step it twice.
    player->handleLoopCompleted();
    player->advanceQueue();
    advance(60s);
    EXPECT_EQ(storedIndex(), 0);
    EXPECT_FALSE(player->hasAdvanceTimer());
}

TEST_F(PlayerAdvanceTest, NoAdvanceWhileHeldBack) {
    configure(items({"A", "B", "C"}), PlaybackMode::duration(10));
    start();
    // Occluded (after the debounce), the timer stops and a loop counts nothing.
    window->setVisible(false);
    // The first wait outlasts the debounce; the second would cover six intervals if the timer
    // still ran.
    advance(600ms);
    advance(60s);
    player->handleLoopCompleted();
    EXPECT_EQ(storedIndex(), 0);
    window->setVisible(true);
    drain();

    // Switched off on this display.
    auto config = store.configuration();
    config.surfaces.excludedDisplays.insert(display);
    store.save(config);
    // Called right after the save with no drain between, so the exclusion must hold before queued
    // work has run.
    player->advanceQueue();
    EXPECT_EQ(storedIndex(), 0);
}

TEST_F(PlayerAdvanceTest, StopThenPlayRestartsTheVideoAndTheAdvanceState) {
    configure(items({"A", "B"}), PlaybackMode::loops(3));
    start();
    loop();
    EXPECT_EQ(player->loopCount(), 1);
    setGlobalState(PlaybackState::stopped);
    EXPECT_EQ(player->loopCount(), 0);
    EXPECT_FALSE(current()->playing);
    setGlobalState(PlaybackState::playing);
    // Only playing after a stop restarts the video. The pause and play below must leave this count
    // at one.
    EXPECT_EQ(current()->restarts, 1);
    EXPECT_TRUE(current()->playing);
    setGlobalState(PlaybackState::paused);
    setGlobalState(PlaybackState::playing);
    EXPECT_EQ(current()->restarts, 1);
}
