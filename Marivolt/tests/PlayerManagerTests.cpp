/*
 * Drives a PlayerManager over the fixture's temporary store and checks what it publishes, saves
 * and logs. A test connects screens, seeds a configuration and starts the manager; several seed
 * again while it runs, because a command works from the stored configuration and not from a copy
 * taken at the start. Work that arrives through the main executor is seen after drainMain(). The
 * tests at the end switch the manager to writing in the background and hold the suite's file lock
 * themselves, to check that commits return at once, that the latest one ends up in the file and
 * that nothing waiting is lost when the manager ends.
 */
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/PlayerManager/StillImages.hpp"
#include "Marivolt/tests/PlayerManagerFixtures.hpp"

#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/UserDefaultsSuite.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::testing;

namespace {

// The keys are display numbers, so {2, queue} lands under displayID(2). Each display listed is
// also marked as seen; one left out gets neither a queue nor a mark.
PlayerConfiguration individualWith(std::map<int, PlayerQueue> queues,
                                   PlaybackState state = PlaybackState::playing) {
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    c.playbackState = state;
    for (auto& [n, queue] : queues) {
        c.individual[displayID(n)] = queue;
        c.surfaces.seenDisplays.insert(displayID(n));
    }
    return c;
}

PlayerConfiguration mirroredWith(PlayerQueue queue, PlaybackState state = PlaybackState::playing) {
    PlayerConfiguration c;
    c.mode = DisplayMode::mirrored;
    c.playbackState = state;
    c.mirrored = std::move(queue);
    return c;
}

// Keeps order and repeats, so a comparison with a list also checks the sequence of the queue.
std::vector<std::string> ids(const PlayerQueue& queue) {
    std::vector<std::string> result;
    for (const auto& item : queue.items)
        result.push_back(item.marivoltId);
    return result;
}

// An empty player gives nullopt, so comparing it with an expected id fails cleanly instead of
// reading a missing item.
std::optional<std::string> shown(const PlayerItem& item) {
    return item.state.currentItem ? std::optional(item.state.currentItem->marivoltId) : std::nullopt;
}

} // namespace

TEST_F(ManagerTest, TheArrangementFollowsTheModeOverOneTwoAndThreeScreens) {
    for (int count = 0; count <= 3; ++count) {
        for (bool mirrored : {true, false}) {
            SCOPED_TRACE(std::to_string(count) + (mirrored ? " mirrored" : " individual"));
            connect(count);
            // Three queues are seeded whatever the count: with one screen connected, the queues of
            // displays 2 and 3 must not produce players.
            auto c = mirrored
                         ? mirroredWith(queueOf({"m"}))
                         : individualWith({{1, queueOf({"a1"})}, {2, queueOf({"a2"})}, {3, queueOf({"a3"})}});
            seed(c);
            sink->clear();
            start();
            const auto items = manager->current.get().playerItems();
            EXPECT_EQ(manager->current.get().isMirrored(), mirrored);
            ASSERT_EQ(items.size(), static_cast<std::size_t>(count));
            for (int n = 1; n <= count; ++n) {
                // Players come in the order of the screen list, which is why index n - 1 belongs
                // to display n.
                EXPECT_EQ(items[n - 1].id, displayID(n));
                EXPECT_EQ(shown(items[n - 1]), mirrored ? "m" : "a" + std::to_string(n));
            }
            EXPECT_EQ(manager->selectedPlayerID.get(),
                      count ? std::optional(displayID(1)) : std::optional<UUID>());
            if (count == 0 && mirrored) {
                EXPECT_TRUE(logged("currentSelection=nil, newItemIDs=[]"));
            }
            // A set, because a wallpaper counts once however many screens show it: three mirrored
            // screens give {"m"}, three individual ones {"a1", "a2", "a3"}.
            std::set<std::string> expected;
            for (const auto& item : items)
                if (auto id = shown(item))
                    expected.insert(*id);
            EXPECT_EQ(manager->currentlyPlaying.get(), expected);
            // The old manager goes and its queued work runs before the next round seeds the store,
            // so it cannot react to a configuration meant for its successor.
            manager.reset();
            drainMain();
        }
    }
}

TEST_F(ManagerTest, AnUnchangedRebuildKeepsTheMirroredPlayerAndAChangedItemReplacesIt) {
    connect(2);
    seed(mirroredWith(queueOf({"a", "b"})));
    start();
    // The id stands for the player's identity: the same id after a rebuild means that the player
    // was kept, a new one that it was replaced.
    const auto before = manager->current.get().mirroredItem()->id;
    sink->clear();
    // Neither the screens nor the configuration changed, so this rebuild has to end without a new
    // arrangement.
    manager->update();
    EXPECT_EQ(manager->current.get().mirroredItem()->id, before);
    EXPECT_FALSE(logged("PlayerArrangement changed"));
    // Moves from "a" to "b". The new current item calls for a new player, while the selection
    // checked below stays on the first display.
    manager->skipItem(SurfaceID::desktops(), true);
    EXPECT_NE(manager->current.get().mirroredItem()->id, before);
    EXPECT_TRUE(logged("PlayerArrangement changed, updating to mirrored("));
    EXPECT_EQ(manager->selectedPlayerID.get(), displayID(1));
}

TEST_F(ManagerTest, SelectionIsRestoredWhenTheChosenDisplayComesBackAndAcrossMirroring) {
    connect(3);
    seed(individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}, {3, queueOf({"c"})}}));
    start();
    manager->selectPlayer(displayID(3));
    EXPECT_EQ(manager->selectedPlayerID.get(), displayID(3));

    int published = 0;
    // The publisher hands a new subscriber the current value first. dropFirst(1) discards it, so
    // published counts later changes alone.
    auto subscription =
        manager->selectedPlayerID.publisher().dropFirst(1).sink([&](const auto&) { ++published; });
    // An unknown display, no display and the one already selected: none of the three changes the
    // selection, so nothing may be published.
    manager->selectPlayer(displayID(9));
    manager->selectPlayer(std::nullopt);
    manager->selectPlayer(displayID(3));
    EXPECT_EQ(published, 0);

    // Takes away screen 3, the selected one. The selection falls back to the first display, but
    // the choice is remembered and returns once connect(3) brings a screen with the same id.
    screens.pop_back();
    manager->update();
    EXPECT_EQ(manager->selectedPlayerID.get(), displayID(1));
    connect(3);
    manager->update();
    EXPECT_EQ(manager->selectedPlayerID.get(), displayID(3));
    EXPECT_TRUE(logged("Restoring individual selection: 00000003"));

    // Mirroring moves the selection to display 1. The earlier choice of display 3 has to survive
    // that and return with individual mode.
    manager->setDisplayMode(DisplayMode::mirrored);
    EXPECT_EQ(manager->selectedPlayerID.get(), displayID(1));
    manager->setDisplayMode(DisplayMode::individual);
    EXPECT_EQ(manager->selectedPlayerID.get(), displayID(3));
}

TEST_F(ManagerTest, PlayOnADisplayReplacesItsQueueWhole) {
    connect(3);
    // Ten items, index 4, shuffle on and a mode of its own: all of this differs from a new queue,
    // so anything carried over by play() shows up in the comparison with single.
    auto replaced = queueOf({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 4);
    replaced.isShuffled = true;
    replaced.playbackMode = PlaybackMode::duration(30);
    seed(individualWith({{1, queueOf({"a"})}, {2, replaced}, {3, queueOf({"c"})}}, PlaybackState::stopped));
    start();
    manager->play(wallpaper("w"), displayID(2), SurfaceTarget::desktop);

    const auto c = stored();
    EXPECT_EQ(c.playbackState, PlaybackState::playing);
    EXPECT_TRUE(c.playbackRequestID);
    // Comparing the whole queue also proves that the index is back at 0, shuffle is off and the
    // playback mode is the default again.
    PlayerQueue single;
    single.items = {wallpaper("w")};
    EXPECT_EQ(c.individual.at(displayID(2)), single);
    EXPECT_EQ(ids(c.individual.at(displayID(1))), std::vector<std::string>{"a"});
    EXPECT_EQ(shown(manager->current.get().playerItems()[1]), "w");
    EXPECT_TRUE(manager->currentlyPlaying.get().count("w"));
    EXPECT_TRUE(logged("Playing Title w on player " + displayID(2).uuidString()));

    // Every play gets a new request, even the same wallpaper on the same display.
    const auto first = c.playbackRequestID;
    manager->play(wallpaper("w"), displayID(2), SurfaceTarget::desktop);
    EXPECT_NE(stored().playbackRequestID, first);
}

TEST_F(ManagerTest, PlayWithoutADisplayUsesTheMirroredQueueOnEveryScreen) {
    for (int count = 1; count <= 3; ++count) {
        SCOPED_TRACE(count);
        connect(count);
        seed(mirroredWith(queueOf({"old"}), PlaybackState::paused));
        start();
        // With neither a display nor a target, mirrored mode means the shared queue. The play
        // replaces it and starts playback although the seed was paused.
        manager->play(wallpaper("w"), std::nullopt, std::nullopt);
        EXPECT_EQ(ids(stored().mirrored), std::vector<std::string>{"w"});
        EXPECT_EQ(stored().playbackState, PlaybackState::playing);
        for (const auto& item : manager->current.get().playerItems())
            EXPECT_EQ(shown(item), "w");
        manager.reset();
        drainMain();
    }
}

TEST_F(ManagerTest, PlayWithNoPlayerWarnsAndSavesNothing) {
    connect(0);
    seed(individualWith({}, PlaybackState::stopped));
    start();
    // Read after the start, so that anything saved while starting does not count as a change made
    // by play().
    const auto before = stored();
    manager->play(wallpaper("w"), std::nullopt, std::nullopt);
    EXPECT_TRUE(logged("No available player found for playback."));
    EXPECT_EQ(stored(), before);
}

TEST_F(ManagerTest, PlayOnASurfaceStartsPlaybackExceptALockScreenWhilePaused) {
    struct Case {
        PlaybackState from;
        bool lockScreen;
        PlaybackState to;
    };
    // Each row holds the state before, whether the target is a Lock Screen, and the state after.
    // The first row is the one that keeps a state other than playing: a wallpaper set on a Lock
    // Screen does not end a pause, though it does start playback from stopped.
    const std::vector<Case> cases = {
        {PlaybackState::paused, true, PlaybackState::paused},
        {PlaybackState::stopped, true, PlaybackState::playing},
        {PlaybackState::playing, true, PlaybackState::playing},
        {PlaybackState::paused, false, PlaybackState::playing},
        {PlaybackState::stopped, false, PlaybackState::playing},
    };
    connect(2);
    for (const auto& c : cases) {
        seed(individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}}, c.from));
        start();
        const auto surface =
            c.lockScreen ? SurfaceID::lockScreen(displayID(1)) : SurfaceID::desktop(displayID(1));
        manager->playOnSurface(wallpaper("w"), surface);
        EXPECT_EQ(stored().playbackState, c.to) << surface.stringValue();
        EXPECT_EQ(ids(*stored().queue(surface)), std::vector<std::string>{"w"});
        EXPECT_TRUE(logged("Playing Title w on " + surface.stringValue()));
        // play(_:on:surfaces:) with the Lock Screen target follows the same state rule.
        seed(individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}}, c.from));
        // The seed above has put the state back to c.from, because the first play may have changed
        // it. With desktopAndLockScreen a desktop is among the targets, so a pause ends here.
        manager->play(wallpaper("v"), displayID(1),
                      c.lockScreen ? SurfaceTarget::lockScreen : SurfaceTarget::desktopAndLockScreen);
        EXPECT_EQ(stored().playbackState, c.to);
        manager.reset();
        drainMain();
    }
}

TEST_F(ManagerTest, PlayWithoutTargetHandsOverToTheSelectedPlayingSurface) {
    connect(2);
    auto c = individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}});
    // A queue of its own makes display 1's Lock Screen a playing surface beside the desktop, and
    // so one that can take over a play without a target.
    c.surfaces.lockScreens[displayID(1)] = queueOf({"l"});
    seed(c);
    start();
    const auto lock = SurfaceID::lockScreen(displayID(1));
    const auto playing = manager->playingSurfaces();
    ASSERT_TRUE(std::count(playing.begin(), playing.end(), lock));
    // Selecting a surface also selects the player of its display.
    manager->selectSurface(lock);
    EXPECT_EQ(manager->selectedPlayerID.get(), displayID(1));
    // The selected surface receives the wallpaper: the Lock Screen queue becomes {"w"}, while the
    // desktop queue of the same display keeps "a".
    manager->play(wallpaper("w"), std::nullopt, std::nullopt);
    EXPECT_TRUE(logged("Playing Title w on " + lock.stringValue()));
    EXPECT_EQ(ids(stored().surfaces.lockScreens.at(displayID(1))), std::vector<std::string>{"w"});
    EXPECT_EQ(ids(stored().individual.at(displayID(1))), std::vector<std::string>{"a"});
}

TEST_F(ManagerTest, PlayPlaylistDropsRepeatsCarriesShuffleAndTouchesOnlyItsDisplay) {
    connect(3);
    auto shuffled = queueOf({"x"});
    shuffled.isShuffled = true;
    shuffled.playbackMode = PlaybackMode::duration(60);
    auto c = individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}, {3, queueOf({"c"})}});
    seed(c);
    start();
    // "A" comes twice. The first one keeps its place and the repeat is dropped, so A, B, A, C is
    // queued as A, B, C.
    auto playlist =
        Playlist::make("Evening", {wallpaper("A"), wallpaper("B"), wallpaper("A"), wallpaper("C")});
    manager->playPlaylist(playlist, displayID(2));
    auto queue = stored().individual.at(displayID(2));
    EXPECT_EQ(ids(queue), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(queue.sourcePlaylistId, playlist.id);
    // The queue being replaced had the default mode and no shuffle, so there is nothing special to
    // carry over yet. The second half of the test replaces a queue that has both.
    EXPECT_EQ(queue.playbackMode, PlaybackMode::loops(1));
    EXPECT_EQ(ids(stored().individual.at(displayID(3))), std::vector<std::string>{"c"});
    EXPECT_TRUE(logged("Playing playlist Evening on 00000002"));

    c.individual[displayID(2)] = shuffled;
    // Seeded under a running manager: the shuffle flag and the mode have to be taken from the
    // queue as stored now, not from the one playPlaylist() saved before.
    seed(c);
    manager->playPlaylist(playlist, displayID(2));
    queue = stored().individual.at(displayID(2));
    EXPECT_TRUE(queue.isShuffled);
    EXPECT_EQ(queue.playbackMode, PlaybackMode::duration(60));
    // The shuffled order is not predictable, so the ids are sorted and the test checks only that
    // none is missing or repeated.
    auto sorted = ids(queue);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"A", "B", "C"}));

    // An empty playlist saves nothing.
    const auto before = stored();
    manager->playPlaylist(Playlist::make("Empty", {}), displayID(1));
    EXPECT_EQ(stored(), before);
}

TEST_F(ManagerTest, PlayPlaylistInMirroredModeWithoutScreensNamesAllDisplays) {
    connect(0);
    seed(mirroredWith(queueOf({"a"})));
    start();
    // The mirrored queue exists without any screen, so the playlist is saved here. That differs
    // from play() in individual mode with no displays, which warns and saves nothing.
    manager->playPlaylist(Playlist::make("All", {wallpaper("A")}), std::nullopt);
    EXPECT_TRUE(logged("Playing playlist All on all displays"));
    EXPECT_EQ(ids(stored().mirrored), std::vector<std::string>{"A"});
}

TEST_F(ManagerTest, SkippingFollowsTheStepRule) {
    struct Case {
        int count;
        std::int64_t index;
        bool looping;
        bool forward;
        std::int64_t expected;
    };
    // At the last of three items, forward stays at 2 without looping and wraps to 0 with it; back
    // from 0 wraps to 2. An empty queue stays at 0. An index out of range is stepped from where it
    // stands and not corrected first: -1 forward gives 0, and 5 back gives 4, which is still past
    // the end.
    const std::vector<Case> cases = {
        {3, 2, false, true, 2},  {3, 2, true, true, 0},   {3, 0, true, false, 2}, {3, 0, false, false, 0},
        {3, 1, false, true, 2},  {3, 1, false, false, 0}, {0, 0, true, true, 0},  {0, 0, true, false, 0},
        {3, -1, false, true, 0}, {3, 5, false, false, 4},
    };
    connect(2);
    seed(mirroredWith(queueOf({"a"})));
    start();
    for (const auto& c : cases) {
        std::vector<std::string> items;
        for (int i = 0; i < c.count; ++i)
            items.push_back(std::to_string(i));
        auto config = mirroredWith(queueOf(items, c.index));
        config.isLooping = c.looping;
        // The manager started with another queue; the skip has to use the one seeded here,
        // otherwise every row would step through the single item "a".
        seed(config);
        manager->skipItem(SurfaceID::desktops(), c.forward);
        EXPECT_EQ(stored().mirrored.index, c.expected)
            << c.count << " items at " << c.index << (c.looping ? " looping" : "")
            << (c.forward ? " forward" : " back");
    }
}

TEST_F(ManagerTest, SkippingADesktopMovesItsFollowersAndSkippingSeveralSavesOnce) {
    connect(3);
    auto c = individualWith(
        {{1, queueOf({"a", "b", "c"})}, {2, queueOf({"a", "b", "c"})}, {3, queueOf({"x", "y"})}});
    // Display 2 takes its desktop from display 1. It still has a queue of its own, and a skip on
    // display 1 has to move that index too, so that both stay on the same item.
    c.surfaces.desktopSameAs[displayID(2)] = displayID(1);
    c.surfaces.lockScreens[displayID(1)] = queueOf({"l1", "l2"});
    seed(c);
    start();
    manager->skipItem(SurfaceID::desktop(displayID(1)), true);
    EXPECT_EQ(stored().individual.at(displayID(1)).index, 1);
    EXPECT_EQ(stored().individual.at(displayID(2)).index, 1);
    EXPECT_EQ(stored().individual.at(displayID(3)).index, 0);

    // One step back on three surfaces. Display 1's desktop goes from 1 to 0, and its Lock Screen
    // wraps from 0 to 1 in a queue of two. Display 3 has no Lock Screen queue, and the skip must
    // not create one.
    manager->skipItemOnEach({SurfaceID::desktop(displayID(1)), SurfaceID::lockScreen(displayID(1)),
                             SurfaceID::lockScreen(displayID(3))},
                            false);
    EXPECT_EQ(stored().individual.at(displayID(1)).index, 0);
    EXPECT_EQ(stored().surfaces.lockScreens.at(displayID(1)).index, 1); // looping wraps back
    EXPECT_FALSE(stored().surfaces.lockScreens.count(displayID(3)));
}

TEST_F(ManagerTest, QueueControlsKeepTheIndexAndSelectItemFindsByIdentifier) {
    connect(1);
    auto c = mirroredWith(queueOf({"a", "b", "c", "d"}, 3));
    seed(c);
    start();
    // Changing how a queue plays must not move its position: index 3 stays.
    manager->setPlaybackMode(PlaybackMode::duration(30), SurfaceID::desktops());
    EXPECT_EQ(stored().mirrored.index, 3);
    EXPECT_EQ(stored().mirrored.playbackMode, PlaybackMode::duration(30));

    seed(mirroredWith(queueOf({"a", "b", "a"}, 0)));
    // The position is tried first and counts if the item there has the given id. Here position 2
    // does hold "a", so the search does not stop at the equal item at 0.
    EXPECT_TRUE(manager->selectItem(2, "a", SurfaceID::desktops()));
    EXPECT_EQ(stored().mirrored.index, 2); // the chosen one of two equal wallpapers
    // Position 7 is outside the queue, so the id decides and "b" is found at 1.
    EXPECT_TRUE(manager->selectItem(7, "b", SurfaceID::desktops()));
    EXPECT_EQ(stored().mirrored.index, 1);
    // An id that is not in the queue gives false and leaves the stored index alone.
    EXPECT_FALSE(manager->selectItem(0, "zzz", SurfaceID::desktops()));
    EXPECT_EQ(stored().mirrored.index, 1);
    // "a" is in the desktop queue, but the mirrored Lock Screens have no queue of their own, so
    // there is nothing to select from.
    EXPECT_FALSE(manager->selectItem(0, "a", SurfaceID::lockScreens()));

    manager->setLooping(false);
    EXPECT_FALSE(stored().isLooping);
}

TEST_F(ManagerTest, ShuffleKeepsTheCurrentItemAndTurningItOffRestoresThePlaylistOrder) {
    connect(1);
    auto playlist = Playlist::make("P", {wallpaper("A"), wallpaper("B"), wallpaper("C"), wallpaper("D"),
                                         wallpaper("E"), wallpaper("F")});
    store.setPlaylists({playlist});
    auto queue = queueOf({"A", "B", "C", "D", "E", "F"}, 1);
    // The link to the stored playlist is what makes the original order recoverable: the queue
    // keeps the shuffled items, not the order they had before.
    queue.sourcePlaylistId = playlist.id;
    seed(mirroredWith(queue));
    start();
    manager->setShuffled(true, SurfaceID::desktops());
    auto shuffled = stored().mirrored;
    EXPECT_TRUE(shuffled.isShuffled);
    // Checked by item and not by index, since shuffling may move "B" to another position.
    EXPECT_EQ(shuffled.currentItem()->marivoltId, "B");
    manager->setShuffled(false, SurfaceID::desktops());
    EXPECT_EQ(ids(stored().mirrored), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    // The index is worked out again for the restored order: "B" is current before and after, and
    // it stands at 1 in the playlist.
    EXPECT_EQ(stored().mirrored.index, 1);

    // Without its playlist the shuffled order stays and only the flag goes.
    store.setPlaylists({});
    // The queue still names its source playlist, but the store no longer has it, so the lookup
    // when shuffle is turned off finds nothing.
    manager->setShuffled(true, SurfaceID::desktops());
    const auto order = ids(stored().mirrored);
    manager->setShuffled(false, SurfaceID::desktops());
    EXPECT_EQ(ids(stored().mirrored), order);
    EXPECT_FALSE(stored().mirrored.isShuffled);
    EXPECT_EQ(stored().mirrored.currentItem()->marivoltId, "B");
}

TEST_F(ManagerTest, RemovalKeepsTheIndexAndClampsItToTheShortenedQueue) {
    struct Case {
        std::int64_t index;
        std::string removed;
        std::vector<std::string> items;
        std::int64_t expected;
    };
    // The index is a position and does not follow the item it pointed at. Clamping works at the
    // upper end: index 2 in a queue cut to two items becomes 1, while -1 stays -1.
    const std::vector<Case> cases = {
        {1, "A", {"B", "C"}, 1}, // before the current item: C becomes current
        {1, "B", {"A", "C"}, 1}, // the current item itself
        {2, "C", {"A", "B"}, 1}, // at the end: clamped
        {0, "C", {"A", "B"}, 0}, // after the current item
        {-1, "A", {"B", "C"}, -1},
    };
    connect(2);
    seed(individualWith({{1, queueOf({"x"})}}));
    start();
    for (const auto& c : cases) {
        seed(
            individualWith({{1, queueOf({"A", "B", "C"}, c.index)}, {2, queueOf({"A", "B", "C"}, c.index)}}));
        // No display is named: the id is removed from every queue that holds it, which the loop
        // below checks on both displays.
        manager->removeItem(c.removed);
        for (int n : {1, 2}) {
            const auto queue = stored().individual.at(displayID(n));
            EXPECT_EQ(ids(queue), c.items) << c.removed << " at " << c.index;
            EXPECT_EQ(queue.index, c.expected) << c.removed << " at " << c.index;
        }
        EXPECT_TRUE(logged("Removed item " + c.removed));
    }
}

TEST_F(ManagerTest, RemovalEmptiesLockScreensAndStopsOnlyWhenNothingIsLeft) {
    connect(1);
    // "w" twice, because removal takes out all items with that id and not just the first match.
    auto c = mirroredWith(queueOf({"w", "w"}), PlaybackState::paused);
    c.surfaces.mirroredLockScreens = queueOf({"w"});
    c.surfaces.lockScreens[displayID(1)] = queueOf({"w"});
    c.individual[displayID(7)] = queueOf({"w"}); // a display that is not connected
    seed(c);
    start();
    manager->removeItem("w");
    auto after = stored();
    EXPECT_TRUE(after.mirrored.items.empty());
    // An emptied Lock Screen queue is dropped altogether, whereas the desktop queue of display 7
    // stays as an empty entry.
    EXPECT_FALSE(after.surfaces.mirroredLockScreens);
    EXPECT_FALSE(after.surfaces.lockScreens.count(displayID(1)));
    ASSERT_TRUE(after.individual.count(displayID(7)));
    EXPECT_TRUE(after.individual.at(displayID(7)).items.empty());
    // No queue has a current item any more, so even a pause turns into stopped.
    EXPECT_EQ(after.playbackState, PlaybackState::stopped);

    // A current item left on a disconnected display's queue keeps the state.
    c = mirroredWith(queueOf({"w"}), PlaybackState::paused);
    c.individual[displayID(7)] = queueOf({"other"});
    seed(c);
    manager->removeItem("w");
    EXPECT_EQ(stored().playbackState, PlaybackState::paused);

    // Case matters, and an identifier found nowhere saves nothing.
    int writes = 0;
    // Counts changes to the suite itself, which would also reveal a save that wrote an equal
    // configuration back.
    auto observation = suite.observe({}, [&](const auto&) { ++writes; });
    // The queue of display 7 holds "other". Matching without regard to case would remove it and
    // save.
    manager->removeItem("OTHER");
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(logged("No players were using item: OTHER"));
}

TEST_F(ManagerTest, SwitchingOffTheLastDisplayStopsAndPlayingSwitchesOneOnAgain) {
    connect(2);
    seed(individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}}));
    ScreenRef mainScreen;
    PlayerManager::ScreenEvents events;
    // Captures the variable by reference, so the test can name another main screen after the
    // manager has started.
    events.mainScreen = [&] { return mainScreen; };
    start(events);
    // Display 2 is still in use, so playback goes on. Switching that one off as well is what stops
    // it.
    manager->setUsesMarivolt(false, displayID(1));
    EXPECT_EQ(stored().playbackState, PlaybackState::playing);
    EXPECT_FALSE(logged("No display uses Marivolt"));
    manager->toggleUsesMarivolt(displayID(2));
    EXPECT_EQ(stored().playbackState, PlaybackState::stopped);
    EXPECT_TRUE(logged("No display uses Marivolt \u2014 stopping playback"));

    // Paused or stopped never switch a display on.
    manager->setPlaybackState(PlaybackState::paused);
    EXPECT_EQ(stored().surfaces.excludedDisplays.size(), 2u);

    // The main screen wins when it is connected; otherwise the first display.
    mainScreen = screens[1];
    // Both displays are excluded at this point, so playing would have nowhere to show. The manager
    // takes one back into use, here display 2 because it is the main screen.
    manager->togglePlayback();
    EXPECT_EQ(stored().playbackState, PlaybackState::playing);
    EXPECT_FALSE(stored().isExcluded(displayID(2)));
    EXPECT_TRUE(logged("Re-enabled display " + displayID(2).uuidString() + " to allow playback"));
    EXPECT_TRUE(logged("Playback state: playing"));

    manager->setUsesMarivolt(false, displayID(2));
    // Display 9 is not in the screen list, so it cannot be switched on and the first connected
    // display is taken instead. Display 1 has stayed excluded since the beginning of the test.
    mainScreen = makeScreen(9);
    manager->setPlaybackState(PlaybackState::playing);
    EXPECT_FALSE(stored().isExcluded(displayID(1)));
    EXPECT_TRUE(stored().isExcluded(displayID(2)));
    EXPECT_TRUE(logged("Re-enabled display " + displayID(1).uuidString()));

    // Switching a display on never changes the state.
    manager->setPlaybackState(PlaybackState::paused);
    manager->setUsesMarivolt(true, displayID(2));
    EXPECT_EQ(stored().playbackState, PlaybackState::paused);
}

TEST_F(ManagerTest, ACommitInOneManagerReachesAnotherOverTheSameSuite) {
    connect(3);
    seed(individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}, {3, queueOf({"c"})}}));
    start();
    // A second manager with its own store object over the same file. It shares no state with the
    // first except through the suite.
    auto other =
        PlayerManager::make(PlaybackStore(platform::foundation::UserDefaults("test.players", suite.file())),
                            false, [this] { return screens; });
    manager->play(wallpaper("w"), displayID(3), SurfaceTarget::desktop);
    manager->selectPlayer(displayID(3));
    // The other manager hears of the commit through the main executor, so its published values are
    // compared only after the queued work has run.
    drainMain();
    EXPECT_EQ(other->configuration.get(), manager->configuration.get());
    EXPECT_EQ(other->current.get(), manager->current.get());
    EXPECT_EQ(shown(other->current.get().playerItems()[2]), "w");
    EXPECT_TRUE(other->currentlyPlaying.get().count("w"));

    // The same path in the other direction: the second manager commits and the first one has to
    // follow, selection included.
    other->setDisplayMode(DisplayMode::mirrored);
    drainMain();
    EXPECT_EQ(manager->configuration.get().mode, DisplayMode::mirrored);
    EXPECT_EQ(manager->current.get(), other->current.get());
    EXPECT_EQ(manager->selectedPlayerID.get(), other->selectedPlayerID.get());

    // The speeds live in the same suite too.
    manager->speedPreferences()->setSpeed(1.25, "w");
    drainMain();
    EXPECT_EQ(other->speedPreferences()->speed("w"), 1.25);
    other.reset();
}

TEST_F(ManagerTest, StillImagesAreDeletedOnceNoSlotNamesThem) {
    connect(2);
    seed(individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}}));
    start();
    const auto source = folder.path() / "Beach.HEIC";
    // Plain text is enough, because the test follows the file and its name and not the picture in
    // it.
    std::ofstream(source) << "picture";
    manager->setStillImage(source, displayID(1), SlotRole::desktop);
    const auto first = *stored().stillImage(displayID(1), SlotRole::desktop);
    EXPECT_TRUE(std::filesystem::exists(*StillImages::url(first)));
    EXPECT_TRUE(stored().isAnimated(displayID(1), SlotRole::desktop)); // choosing does not switch

    // The same source imported again gets a new name. The old file can therefore be deleted once
    // the slot names the new one, without touching the image now in use.
    manager->setStillImage(source, displayID(1), SlotRole::desktop);
    const auto second = *stored().stillImage(displayID(1), SlotRole::desktop);
    EXPECT_NE(first, second);
    EXPECT_FALSE(std::filesystem::exists(*StillImages::url(first)));

    // Shared with D2's Lock Screen, the image survives clearing it on D1.
    auto c = stored();
    // Names the same file in a second slot. Deletion has to look at all slots, not just the one
    // being cleared, or display 2 would be left with a name and no file.
    c.setStillImage(second, displayID(2), SlotRole::lockScreen);
    seed(c);
    manager->update();
    manager->setStillImage(std::nullopt, displayID(1), SlotRole::desktop);
    EXPECT_FALSE(stored().stillImage(displayID(1), SlotRole::desktop));
    EXPECT_TRUE(std::filesystem::exists(*StillImages::url(second)));

    // An import that fails changes nothing.
    const auto before = stored();
    // The import throws before anything is committed, so the slot still has the value it had
    // before the call.
    EXPECT_THROW(manager->setStillImage(folder.path() / "missing.png", displayID(1), SlotRole::desktop),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(stored(), before);

    // A slot may be switched to still without having an image; the switch does not make one up.
    manager->setAnimated(false, displayID(1), SlotRole::lockScreen);
    EXPECT_FALSE(stored().isAnimated(displayID(1), SlotRole::lockScreen));
    EXPECT_FALSE(stored().stillImage(displayID(1), SlotRole::lockScreen));
}

TEST_F(ManagerTest, ForgettingADisplayWorksOnlyWhenItIsDisconnected) {
    connect(1);
    auto c = individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}});
    // Display 3 is known through its exclusion alone, without a queue. That is enough for it to
    // appear among the disconnected displays below.
    c.surfaces.excludedDisplays.insert(displayID(3));
    seed(c);
    start();
    const auto source = folder.path() / "still";
    std::ofstream(source) << "picture";
    // The source has no extension, so the stored name falls back to ".img". The role is part of
    // the name as well.
    const auto name = StillImages::importImage(source, SlotKey{displayID(2), SlotRole::desktop});
    EXPECT_NE(name.find("-desktop-"), std::string::npos);
    EXPECT_TRUE(name.ends_with(".img"));
    c = stored();
    c.setStillImage(name, displayID(2), SlotRole::desktop);
    seed(c);
    manager->update();
    EXPECT_EQ(manager->disconnectedDisplayIDs(), (std::vector<UUID>{displayID(2), displayID(3)}));

    const auto before = stored();
    // Display 1 is connected, so the call is ignored and the stored configuration stays equal.
    manager->forgetDisplay(displayID(1));
    EXPECT_EQ(stored(), before);
    // Forgetting removes the queue and also the still image, which no slot names any more.
    manager->forgetDisplay(displayID(2));
    EXPECT_FALSE(stored().individual.count(displayID(2)));
    EXPECT_FALSE(std::filesystem::exists(*StillImages::url(name)));
}

TEST_F(ManagerTest, DesktopSourceOfTheMirroredPrimaryIsNoneAndOfOthersThePrimary) {
    connect(2);
    seed(mirroredWith(queueOf({"a"})));
    start();
    // Display 1 is the primary, whose wallpaper the others show, so it has no source of its own to
    // report.
    EXPECT_FALSE(manager->desktopSourceDisplay(displayID(1)));
    EXPECT_EQ(manager->desktopSourceDisplay(displayID(2)), displayID(1));

    // A display with a wallpaper of its own cannot be part of mirroring, so this call also
    // switches the stored mode to individual.
    manager->setDesktopSource(std::nullopt, displayID(2));
    EXPECT_EQ(stored().mode, DisplayMode::individual);
    EXPECT_EQ(manager->wallpaperChoice(displayID(2)),
              PlayerConfiguration::WallpaperChoice::thisDisplayOnly());

    manager->setLockScreenChoice(PlayerConfiguration::LockScreenChoice::sameAsWallpaper(), displayID(1));
    EXPECT_EQ(manager->lockScreenChoice(displayID(1)),
              PlayerConfiguration::LockScreenChoice::sameAsWallpaper());
}

TEST_F(ManagerTest, SetDisplayModeWithEveryDisplayExcludedTakesTheFirstAsPrimary) {
    connect(2);
    auto c = individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}});
    c.surfaces.excludedDisplays = {displayID(1), displayID(2)};
    seed(c);
    start();
    int writes = 0;
    auto observation = suite.observe({}, [&](const auto&) { ++writes; });
    // The mode is already individual, so nothing may be written.
    manager->setDisplayMode(DisplayMode::individual);
    EXPECT_EQ(writes, 0);
    // Mirroring needs a primary display although every display is excluded. The switch must still
    // go through instead of failing for want of one in use.
    manager->setDisplayMode(DisplayMode::mirrored);
    EXPECT_EQ(stored().mode, DisplayMode::mirrored);
}

TEST_F(ManagerTest, DebouncedScreenChangesRebuildOnce) {
    // Time moves only through advance(), so the test controls the wait exactly and does not sleep.
    platform::core::ManualClock clock;
    platform::reactive::PassthroughSubject<platform::reactive::Void> changes;
    PlayerManager::ScreenEvents events;
    events.parametersChanged = changes.eraseToAnyPublisher();
    events.clock = &clock;
    connect(1);
    seed(individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}}));
    manager = PlayerManager::make(
        store, true, [this] { return screens; }, events);
    int arrangements = 0;
    auto counting = manager->current.publisher().sink([&](const PlayerArrangement&) { ++arrangements; });
    // The subscription has just delivered the current arrangement; setting the counter back leaves
    // the later ones to be counted.
    arrangements = 0;
    auto rebuilds = [this] {
        const auto entries = sink->entries();
        return std::count_if(entries.begin(), entries.end(), [](const auto& e) {
            return e.message.find("Screen configuration changed") != std::string::npos;
        });
    };
    // Changes the list that the manager's callback reads. The manager learns of it from the
    // notices sent next.
    connect(2);
    changes.send(platform::reactive::Void{});
    clock.advance(std::chrono::milliseconds(100));
    changes.send(platform::reactive::Void{});
    changes.send(platform::reactive::Void{});
    // Notices came at 0 ms and twice at 100 ms. Now it is 250 ms, only 150 after the last one, so
    // the 200 ms wait is not over. The next advance goes to 500 ms and lets it end.
    clock.advance(std::chrono::milliseconds(150));
    drainMain();
    EXPECT_EQ(rebuilds(), 0) << "every change restarts the 200 ms wait";
    clock.advance(std::chrono::milliseconds(250));
    drainMain();
    EXPECT_EQ(manager->current.get().playerItems().size(), 2u);
    EXPECT_EQ(rebuilds(), 1) << "a burst of changes rebuilds once";
    EXPECT_EQ(arrangements, 1) << "and publishes the new arrangement once";
    // A long quiet period must not bring a second rebuild for the notices already handled.
    clock.advance(std::chrono::seconds(1));
    drainMain();
    EXPECT_EQ(rebuilds(), 1);
}

// ---- Saving in the background ----

namespace {

// Holds the suite's write lock as another process's writer would, until released.
class SuiteWriteLock {
public:
    // Waits until the lock is granted. On failure the descriptor is closed and set to -1, so
    // held() tells the test whether it really has the lock.
    explicit SuiteWriteLock(const std::filesystem::path& suiteFile) {
        const auto path = suiteFile.string() + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // flock() belongs to the open file description and not to the process. This separate
        // open() therefore shuts out a writer in the same process as well, which lets a test play
        // the other process.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SuiteWriteLock() { release(); }
    // A copy would own the same descriptor and close it a second time.
    SuiteWriteLock(const SuiteWriteLock&) = delete;
    SuiteWriteLock& operator=(const SuiteWriteLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Setting the descriptor to -1 makes a second call do nothing, so a thread can release the
    // lock early and the destructor can still run afterwards.
    void release() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// Raw bytes, so that any rewrite with different content shows. A file that cannot be opened gives
// an empty string.
std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The keys of the playback store as another process reading the file now finds them.
std::map<std::string, std::optional<platform::foundation::PropertyList>>
storedAsAnotherProcessReadsThem(const std::filesystem::path& file) {
    // A new suite object built from the file, so it does not see commits that are still waiting in
    // the manager.
    platform::foundation::UserDefaultsSuite other(file);
    std::map<std::string, std::optional<platform::foundation::PropertyList>> values;
    for (const char* key : {"playerConfiguration2", "playerConfiguration", PlaybackStore::surfacesKey})
        values[key] = other.value(key);
    return values;
}

} // namespace

class BackgroundWriteTest : public ManagerTest {
protected:
    std::filesystem::path file() const { return folder.path() / "test.players.plist"; }

    std::shared_ptr<PlayerManager> startWritingBehind() {
        connect(2);
        seed(individualWith({{1, queueOf({"a"})}, {2, queueOf({"b"})}}));
        start();
        // Switched on after the start, so it is the commits made by the tests that are written
        // behind, not the seed.
        manager->writeInBackground();
        return manager;
    }

    // What this process's suite holds, which its writes put in the file first.
    std::map<std::string, std::optional<platform::foundation::PropertyList>> heldHere() {
        // Uses the same keys as storedAsAnotherProcessReadsThem(), with nullopt for a missing one,
        // so the two maps can be compared directly.
        std::map<std::string, std::optional<platform::foundation::PropertyList>> values;
        for (const char* key : {"playerConfiguration2", "playerConfiguration", PlaybackStore::surfacesKey})
            values[key] = suite.object(key);
        return values;
    }

    // Turns the main loop meanwhile: the edits of a commit made while the queue wrote are made there.
    static bool waitFor(const std::function<bool()>& condition) {
        // The limit turns a write that never finishes into a failed assertion instead of a hanging
        // test run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            drainMain();
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// A writer of another process holds the suite for three seconds: the commit returns at once with
// the change in effect, and the file gets it once the lock goes, the last of several commits made
// meanwhile included.
TEST_F(BackgroundWriteTest, ACommitTakesEffectAtOnceWhileTheSuiteIsBusyAndIsWrittenAfter) {
    startWritingBehind();
    // The file as it stands before the commit: it has to stay like this while the lock is held and
    // differ afterwards.
    const auto before = fileBytes(file());
    SuiteWriteLock lock(file());
    ASSERT_TRUE(lock.held());
    std::thread releaser([&lock] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        lock.release();
    });

    const auto start = std::chrono::steady_clock::now();
    manager->setAnimated(false, displayID(1), SlotRole::desktop);
    // The queue takes the first commit and waits for the lock; the next ones wait behind it.
    ASSERT_TRUE(waitFor([&] { return manager->isWritingPendingCommit(); }));
    // Off and on again while the first commit is held up. Display 2 has to end animated, so the
    // later of the two must win.
    manager->setAnimated(false, displayID(2), SlotRole::desktop);
    manager->setAnimated(true, displayID(2), SlotRole::desktop);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lock is held for three seconds, so a commit that waited for it would take about that
    // long. Two seconds leaves room for a slow machine and still tells the two apart.
    const bool returnedWhileLocked = took < std::chrono::seconds(2);

    EXPECT_TRUE(returnedWhileLocked) << "the commits waited for the suite's lock";
    EXPECT_FALSE(manager->configuration.get().isAnimated(displayID(1), SlotRole::desktop));
    // Both the published value and a fresh read have to include the commit although the file does
    // not have it yet.
    EXPECT_FALSE(manager->freshConfiguration().isAnimated(displayID(1), SlotRole::desktop));
    EXPECT_TRUE(manager->freshConfiguration().isAnimated(displayID(2), SlotRole::desktop));
    // These checks hold only while the lock is still taken. Had the commits been slow, the write
    // might already be done and a second, misleading failure would follow.
    if (returnedWhileLocked) {
        EXPECT_TRUE(manager->hasPendingWrite());
        EXPECT_EQ(fileBytes(file()), before) << "written while another writer held the suite";
    }

    // The thread uses the local lock, so it must have ended before the test leaves. From here on
    // the queue can write.
    releaser.join();
    ASSERT_TRUE(waitFor([&] { return !manager->hasPendingWrite(); }));
    EXPECT_NE(fileBytes(file()), before);
    EXPECT_EQ(storedAsAnotherProcessReadsThem(file()), heldHere());
    const auto stored = store.configuration();
    EXPECT_FALSE(stored.isAnimated(displayID(1), SlotRole::desktop));
    EXPECT_TRUE(stored.isAnimated(displayID(2), SlotRole::desktop));
    // Runs whatever the finished write queued for the main executor; it must not bring an older
    // value back.
    drainMain();
    EXPECT_FALSE(manager->configuration.get().isAnimated(displayID(1), SlotRole::desktop));
}

// A change followed at once by the end: the application's quit notice, or the manager going, writes
// what waits before it returns, even while its background save is held up.
TEST_F(BackgroundWriteTest, AChangeFollowedAtOnceByTheEndIsInTheFileWhenTheEndReturns) {
    for (const bool byNotice : {true, false}) {
        SCOPED_TRACE(byNotice ? "the quit notice" : "the manager going");
        startWritingBehind();
        // Read instead of assumed, so that the change below is a real one in both rounds.
        const bool wasAnimated = manager->freshConfiguration().isAnimated(displayID(1), SlotRole::desktop);
        // Built in place, because the lock can be neither copied nor moved.
        std::optional<SuiteWriteLock> lock(std::in_place, file());
        ASSERT_TRUE(lock->held());
        manager->setAnimated(!wasAnimated, displayID(1), SlotRole::desktop);
        std::thread releaser([&lock] {
            // The notice or the reset comes while the lock is still held, so it has to wait for
            // the release and then write before it returns.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            lock->release();
        });
        if (byNotice)
            platform::foundation::NotificationCenter::defaultCenter().post(PlayerManager::quitNotification);
        else
            manager.reset();
        // Read at once, before the join and before the main executor runs, so a write that came
        // later could not make the check pass.
        const auto atEnd = storedAsAnotherProcessReadsThem(file());
        releaser.join();
        // After the notice the manager still exists and must have nothing left to write; in the
        // other round it is already gone.
        if (manager) {
            EXPECT_FALSE(manager->hasPendingWrite());
            manager.reset();
        }
        drainMain();
        EXPECT_EQ(atEnd, heldHere());
        EXPECT_EQ(store.configuration().isAnimated(displayID(1), SlotRole::desktop), !wasAnimated);
    }
}

// A commit made while the queue is writing an older one (held up by another process's writer) is
// what the file keeps: also one that goes back to what the file held before the older commit,
// which a save comparing with the file as it stood would find unchanged and leave out.
TEST_F(BackgroundWriteTest, ACommitMadeWhileAnOlderOneIsBeingWrittenIsWhatTheFileKeeps) {
    struct Case {
        const char* name;
        bool secondDisplay; // the later commit changes display 2; otherwise display 1 back again
    };
    for (const Case& c : {Case{"back to the stored value", false}, Case{"another display", true}}) {
        SCOPED_TRACE(c.name);
        startWritingBehind();
        // Read before the lock is taken and a commit waits, because a read of the store in that
        // state waits for the write.
        const bool stored1 = store.configuration().isAnimated(displayID(1), SlotRole::desktop);
        const bool stored2 = store.configuration().isAnimated(displayID(2), SlotRole::desktop);
        std::optional<SuiteWriteLock> lock(std::in_place, file());
        ASSERT_TRUE(lock->held());
        manager->setAnimated(!stored1, displayID(1), SlotRole::desktop);
        // Makes sure that the older commit is already with the queue. Otherwise the next one could
        // simply replace it and the overlap would not be tested.
        ASSERT_TRUE(waitFor([&] { return manager->isWritingPendingCommit(); }));
        if (c.secondDisplay)
            manager->setAnimated(!stored2, displayID(2), SlotRole::desktop);
        else
            manager->setAnimated(stored1, displayID(1), SlotRole::desktop);
        // Lets the held-up write go on. The later commit still has to reach the file after it.
        lock.reset();
        ASSERT_TRUE(waitFor([&] { return !manager->hasPendingWrite(); }));

        // With the second display both values end flipped. Otherwise display 1 goes from stored1
        // to its opposite and back, so both values end as they began.
        const bool want1 = c.secondDisplay ? !stored1 : stored1;
        const bool want2 = c.secondDisplay ? !stored2 : stored2;
        EXPECT_EQ(storedAsAnotherProcessReadsThem(file()), heldHere());
        const auto stored = store.configuration();
        EXPECT_EQ(stored.isAnimated(displayID(1), SlotRole::desktop), want1);
        EXPECT_EQ(stored.isAnimated(displayID(2), SlotRole::desktop), want2);
        drainMain();
        EXPECT_EQ(manager->configuration.get().isAnimated(displayID(1), SlotRole::desktop), want1);
        EXPECT_EQ(manager->configuration.get().isAnimated(displayID(2), SlotRole::desktop), want2);
        manager.reset();
        drainMain();
    }
}

// Many quick changes, some while the queue writes, some while the main loop turns between them:
// the file ends with the last of each, as another process reads it.
TEST_F(BackgroundWriteTest, ManyQuickChangesEndWithTheFileHoldingTheLast) {
    startWritingBehind();
    std::map<int, bool> last;
    for (int i = 0; i < 60; ++i) {
        // i * 7 % 3 is 0 exactly when i is a multiple of 3, so display 2 gets every third change
        // and display 1 the other two. The value flips every three steps. The last changes are 57
        // for display 2 and 58 and 59 for display 1, where i / 3 is 19, so both end as false.
        const int display = 1 + (i * 7 % 3 == 0 ? 1 : 0);
        const bool animated = (i / 3) % 2 == 0;
        manager->setAnimated(animated, displayID(display), SlotRole::desktop);
        last[display] = animated;
        // Runs the main executor after every fifth change, so that some commits meet work handed
        // back by earlier writes and others do not.
        if (i % 5 == 0)
            drainMain();
    }
    ASSERT_TRUE(waitFor([&] { return !manager->hasPendingWrite(); }));
    drainMain();
    const auto stored = store.configuration();
    for (const auto& [display, animated] : last) {
        EXPECT_EQ(stored.isAnimated(displayID(display), SlotRole::desktop), animated) << display;
        EXPECT_EQ(manager->configuration.get().isAnimated(displayID(display), SlotRole::desktop), animated)
            << display;
    }
    EXPECT_EQ(storedAsAnotherProcessReadsThem(file()), heldHere());
    // With nothing waiting, a fresh read and the store must agree on the whole configuration, not
    // just on the slots changed here.
    EXPECT_EQ(manager->freshConfiguration(), stored);
}

// Another reader or writer of the configuration in this process, past the manager (the playlists
// read and save the store themselves), while a commit waits: the read gives the commit, and a save
// made after it is not overwritten when the commit is written later.
TEST_F(BackgroundWriteTest, AnotherStoreOfThisProcessWritesTheWaitingCommitFirst) {
    startWritingBehind();
    const bool stored1 = store.configuration().isAnimated(displayID(1), SlotRole::desktop);
    std::optional<SuiteWriteLock> lock(std::in_place, file());
    ASSERT_TRUE(lock->held());
    manager->setAnimated(!stored1, displayID(1), SlotRole::desktop);
    ASSERT_TRUE(manager->hasPendingWrite());
    std::thread releaser([&lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lock.reset();
    });
    // A separate store with its own defaults object in the same process. It does not know the
    // manager, yet its reads must include the manager's waiting commit.
    PlaybackStore other(platform::foundation::UserDefaults("test.players", file()));
    auto read = other.configuration(); // waits for the write the lock holds up
    releaser.join();
    EXPECT_EQ(read.isAnimated(displayID(1), SlotRole::desktop), !stored1);
    // Checked without waiting: the read above must itself have brought the write to an end.
    EXPECT_FALSE(manager->hasPendingWrite());

    // Another commit waits, then the other store saves a change of its own.
    manager->setAnimated(stored1, displayID(1), SlotRole::desktop);
    // The read includes the commit made just before, so saving edited keeps that change and adds
    // its own.
    auto edited = other.configuration();
    EXPECT_EQ(edited.isAnimated(displayID(1), SlotRole::desktop), stored1);
    edited.isLooping = !edited.isLooping;
    // A whole configuration is saved here. If the waiting commit were written after it in its old
    // form, the change to isLooping would be lost.
    other.save(edited);
    ASSERT_TRUE(waitFor([&] { return !manager->hasPendingWrite(); }));
    drainMain();
    const auto stored = store.configuration();
    EXPECT_EQ(stored.isLooping, edited.isLooping);
    EXPECT_EQ(stored.isAnimated(displayID(1), SlotRole::desktop), stored1);
    EXPECT_EQ(storedAsAnotherProcessReadsThem(file()), heldHere());
    // The manager also has to take over the change that was saved past it.
    EXPECT_EQ(manager->configuration.get().isLooping, edited.isLooping);
}
