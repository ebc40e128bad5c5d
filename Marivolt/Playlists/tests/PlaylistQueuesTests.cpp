// Activation of playlists on the player's surfaces and the keeping in line of the queues that
// play a playlist.
#include "PlaylistFixtures.hpp"

namespace marivolt::testing {
namespace {

using platform::foundation::UUID;

// Takes the queue by value, so the caller's queue is left without the source.
PlayerQueue sourced(PlayerQueue queue, const UUID& playlist) {
    queue.sourcePlaylistId = playlist;
    return queue;
}

// A merge replaces the queue's items with those of the playlist and then looks for the old current
// item. If that one is gone, the search goes on through the items that followed it, and if none of
// them is left the old index is kept, clamped to the new list. An unshuffled queue takes the
// playlist's order; a shuffled one keeps its own and appends what is new.
TEST(PlaylistMergeTest, MergesKeepTheCurrentItemOrTheNextUpcomingOne) {
    struct Case {
        const char* label;
        std::vector<std::string> queue;
        std::int64_t index;
        bool shuffled;
        std::vector<std::string> items;
        std::vector<std::string> expected;
        std::int64_t expectedIndex;
    };
    // In the shuffled case b, a, b, c at index 2, b is no longer in the playlist. The next
    // upcoming item is c; the survivors keep queue order as a, c, then e is appended, so the index
    // is 1. Index 5 on a, b finds no upcoming item and is clamped to 2, the last of a, b, c. Index
    // -1 searches from the start, and with nothing found becomes 0.
    const std::vector<Case> cases{
        {"in order, current moves", {"a", "b", "c"}, 1, false, {"c", "b", "d"}, {"c", "b", "d"}, 1},
        {"current removed, next upcoming", {"a", "b", "c"}, 1, false, {"a", "c"}, {"a", "c"}, 1},
        {"nothing left, old index kept", {"a", "b"}, 1, false, {"x", "y", "z"}, {"x", "y", "z"}, 1},
        {"nothing left, clamped to the last", {"a", "b", "c", "d"}, 3, false, {"x"}, {"x"}, 0},
        {"negative index, nothing left", {"a", "b"}, -1, false, {"x", "y"}, {"x", "y"}, 0},
        {"negative index, upcoming from the start", {"a", "b"}, -1, false, {"z", "b"}, {"z", "b"}, 1},
        {"index past the end", {"a", "b"}, 5, false, {"a", "b", "c"}, {"a", "b", "c"}, 2},
        {"emptied", {"a", "b"}, 1, false, {}, {}, 0},
        {"shuffled keeps its order, new ones appended",
         {"c", "a", "b"},
         0,
         true,
         {"a", "b", "c", "d"},
         {"c", "a", "b", "d"},
         0},
        {"shuffled drops removed and repeated items",
         {"b", "a", "b", "c"},
         2,
         true,
         {"e", "c", "a"},
         {"a", "c", "e"},
         1},
        {"shuffled, current kept in place",
         {"d", "c", "b", "a"},
         2,
         true,
         {"a", "b", "x"},
         {"b", "a", "x"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto queue = queueOf(c.queue, c.index);
        queue.isShuffled = c.shuffled;
        // A mode and a source unlike those of an empty queue, so the checks below show that the
        // merge leaves settings and source alone.
        queue.playbackMode = PlaybackMode::duration(12);
        queue.sourcePlaylistId = UUID();
        const auto source = queue.sourcePlaylistId;
        std::vector<PlaylistItem> items;
        for (const auto& id : c.items) {
            items.push_back(wallpaper(id));
            items.back().title = "new " + id;
        }
        PlaylistManager::mergeItems(items, queue);
        EXPECT_EQ(idsOf(queue.items), c.expected);
        EXPECT_EQ(queue.index, c.expectedIndex);
        for (const auto& item : queue.items)
            EXPECT_EQ(item.title, "new " + item.marivoltId); // the playlist's items, not the old copies
        EXPECT_EQ(queue.isShuffled, c.shuffled);
        EXPECT_EQ(queue.playbackMode, PlaybackMode::duration(12));
        EXPECT_EQ(queue.sourcePlaylistId, source);
    }
}

// Adds two connected displays and a running player manager, which the activation tests need
// because the chosen display and surface can decide where a playlist goes.
class ActivationTest : public PlaylistTest {
protected:
    void SetUp() override {
        connect(2);
        d1 = displayID(1);
        d2 = displayID(2);
    }
    // Configuration and playlists are stored before either manager starts, so both begin from
    // them. The drain lets the player manager's own start finish before the playlist manager is
    // made and a test takes its first reading.
    void startBoth(const PlayerConfiguration& configuration, std::vector<Playlist> list) {
        seed(configuration);
        seedPlaylists(list);
        start();
        drainMain();
        makePlaylists();
    }
    UUID d1, d2;
};

// No display or target is given, and in mirrored mode the mirrored queue is the one replaced. The
// new queue takes over shuffle and playback mode from the old one, the repeated a is dropped, and
// playback starts with a new request identifier.
TEST_F(ActivationTest, TheMirroredQueueIsReplacedWithItsShuffleAndModeInherited) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::mirrored;
    configuration.mirrored = queueOf({"old"});
    configuration.mirrored.isShuffled = true;
    configuration.mirrored.playbackMode = PlaybackMode::duration(20);
    auto p = playlistOf("P", {"a", "b", "c", "a"});
    startBoth(configuration, {p});
    // Read before the activation, so that the new identifier can be compared with it.
    const auto request = stored().playbackRequestID;

    playlists->activate(p, std::nullopt, std::nullopt);
    const auto saved = stored();
    // Fisher-Yates with a source that always draws 0: [a b c] -> [c b a] -> [b c a].
    EXPECT_EQ(idsOf(saved.mirrored.items), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(saved.mirrored.index, 0);
    EXPECT_EQ(saved.mirrored.sourcePlaylistId, p.id);
    EXPECT_TRUE(saved.mirrored.isShuffled);
    EXPECT_EQ(saved.mirrored.playbackMode, PlaybackMode::duration(20));
    EXPECT_EQ(saved.playbackState, PlaybackState::playing);
    EXPECT_TRUE(saved.playbackRequestID);
    EXPECT_NE(saved.playbackRequestID, request);
    EXPECT_TRUE(logged("PlaylistManager: activated playlist 'P' id=" + p.id.uuidString()));
}

// For a stored playlist the value handed in serves to find it, and its outdated items are ignored.
// The favourites are not in the stored list, so there the value's own items are used, with the
// repeated f1 dropped.
TEST_F(ActivationTest, StoredItemsWinAndTheFavoritesValueIsUsedAsItIs) {
    auto p = playlistOf("P", {"a", "b"});
    startBoth(PlayerConfiguration{}, {p});

    auto stale = p;
    stale.items = {wallpaper("zzz")};
    playlists->activate(stale, std::nullopt, SurfaceTarget::desktop);
    EXPECT_EQ(idsOf(stored().mirrored.items), (std::vector<std::string>{"a", "b"}));

    auto favorites = playlistOf("Favorites", {"f1", "f2", "f1"});
    favorites.id = PlaylistManager::favoritesPlaylistID();
    playlists->activate(favorites, SurfaceID::desktops());
    EXPECT_EQ(idsOf(stored().mirrored.items), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(stored().mirrored.sourcePlaylistId, favorites.id);
    EXPECT_EQ(stored().mirrored.playbackMode, PlaybackMode::loops(1));
}

// Both forms of activate refuse. The comparison covers the whole configuration, so neither the
// queue nor the playback state may have moved.
TEST_F(ActivationTest, AnEmptyPlaylistIsRefusedAndNothingIsSaved) {
    auto empty = playlistOf("Empty", {});
    startBoth(PlayerConfiguration{}, {empty});
    const auto before = stored();
    playlists->activate(empty, std::nullopt, std::nullopt);
    playlists->activate(empty, SurfaceID::desktops());
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(logged("PlaylistManager: cannot activate empty playlist " + empty.id.uuidString()));
}

// Activating on a Lock Screen leaves a paused state paused but turns a stopped one into playing.
// Activating on a desktop sets playing, also from paused. The table runs this through both forms
// of activate.
TEST_F(ActivationTest, TheLockScreenKeepsAPausedStateAndTheDesktopAlwaysPlays) {
    auto p = playlistOf("P", {"a", "b"});
    struct Case {
        const char* label;
        std::optional<SurfaceID> surface; // else activate(on: nil, surfaces: target)
        std::optional<SurfaceTarget> target;
        PlaybackState before;
        PlaybackState after;
    };
    const std::vector<Case> cases{
        {"lock screen surface, paused",
         SurfaceID::lockScreen(displayID(1)),
         {},
         PlaybackState::paused,
         PlaybackState::paused},
        {"lock screen surface, stopped",
         SurfaceID::lockScreen(displayID(1)),
         {},
         PlaybackState::stopped,
         PlaybackState::playing},
        {"all lock screens, playing",
         SurfaceID::lockScreens(),
         {},
         PlaybackState::playing,
         PlaybackState::playing},
        {"desktop surface, paused",
         SurfaceID::desktop(displayID(2)),
         {},
         PlaybackState::paused,
         PlaybackState::playing},
        {"all desktops, paused", SurfaceID::desktops(), {}, PlaybackState::paused, PlaybackState::playing},
        {"lock screen target, paused",
         {},
         SurfaceTarget::lockScreen,
         PlaybackState::paused,
         PlaybackState::paused},
        {"lock screen target, stopped",
         {},
         SurfaceTarget::lockScreen,
         PlaybackState::stopped,
         PlaybackState::playing},
        {"desktop target, paused", {}, SurfaceTarget::desktop, PlaybackState::paused, PlaybackState::playing},
    };
    seedPlaylists({p});
    makePlaylists();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PlayerConfiguration configuration;
        configuration.mode = DisplayMode::individual;
        configuration.playbackState = c.before;
        // Each case overwrites the configuration with one that has no queues, so neither the items
        // nor the state of the previous case carry over.
        seed(configuration);
        // A given surface uses the form that names it, and its queue can then be checked. The
        // other form gets no display, so just the resulting state is compared.
        if (c.surface) {
            playlists->activate(p, *c.surface);
            const auto queue = stored().queue(*c.surface);
            ASSERT_TRUE(queue);
            EXPECT_EQ(idsOf(queue->items), (std::vector<std::string>{"a", "b"}));
            // A surface without a queue gets one loop, not shuffled.
            EXPECT_EQ(queue->playbackMode, PlaybackMode::loops(1));
            EXPECT_FALSE(queue->isShuffled);
        } else {
            playlists->activate(p, std::nullopt, c.target);
        }
        EXPECT_EQ(stored().playbackState, c.after);
    }
}

// Settings are taken from the queue of the surface being filled. Display 2 is shuffled, so a, b, c
// is stored as b, c, a with its three loops, while the unshuffled display 1 keeps x.
TEST_F(ActivationTest, ASurfaceThatIsShuffledStaysShuffled) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.individual[displayID(1)] = queueOf({"x"});
    configuration.individual[displayID(2)] = queueOf({"y"});
    configuration.individual[displayID(2)].isShuffled = true;
    configuration.individual[displayID(2)].playbackMode = PlaybackMode::loops(3);
    auto p = playlistOf("P", {"a", "b", "c"});
    startBoth(configuration, {p});

    playlists->activate(p, SurfaceID::desktop(d2));
    const auto saved = stored();
    EXPECT_EQ(idsOf(saved.individual.at(d2).items), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(saved.individual.at(d2).isShuffled);
    EXPECT_EQ(saved.individual.at(d2).playbackMode, PlaybackMode::loops(3));
    EXPECT_EQ(idsOf(saved.individual.at(d1).items), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(logged("PlaylistManager: activated playlist 'P' on desktop/" + d2.uuidString()));
}

// The display has a desktop queue with four loops and a Lock Screen queue of its own, shuffled
// with a 5 second mode. Each target must inherit from its own queue.
TEST_F(ActivationTest, ALockScreenOfItsOwnGivesItsSettingsToALockScreenActivation) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.individual[displayID(1)] = queueOf({"x"});
    configuration.individual[displayID(1)].playbackMode = PlaybackMode::loops(4);
    auto lock = queueOf({"l"});
    lock.isShuffled = true;
    lock.playbackMode = PlaybackMode::duration(5);
    configuration.surfaces.lockScreens[displayID(1)] = lock;
    auto p = playlistOf("P", {"a", "b", "c"});
    startBoth(configuration, {p});
    // If both surfaces gave the same queue, the checks below could not tell which one the settings
    // were taken from.
    ASSERT_NE(stored().surface(d1, true), stored().surface(d1, false));

    playlists->activate(p, d1, SurfaceTarget::lockScreen);
    auto saved = stored();
    const auto queue = saved.queue(SurfaceID::lockScreen(d1));
    ASSERT_TRUE(queue);
    EXPECT_EQ(idsOf(queue->items), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(queue->isShuffled);
    EXPECT_EQ(queue->playbackMode, PlaybackMode::duration(5));
    // The Lock Screen activation must not spill over to the desktop of the same display.
    EXPECT_EQ(idsOf(saved.individual.at(d1).items), (std::vector<std::string>{"x"}));

    // The desktop target takes the desktop queue's settings instead.
    playlists->activate(p, d1, SurfaceTarget::desktop);
    saved = stored();
    EXPECT_EQ(idsOf(saved.individual.at(d1).items), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(saved.individual.at(d1).playbackMode, PlaybackMode::loops(4));
}

// Display 2 is passed, but in mirrored mode the queue goes to the mirrored player. The individual
// queue stored for that display is kept for later, and the mode is not switched.
TEST_F(ActivationTest, InMirroredModeAGivenDisplayIsNotTheTarget) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::mirrored;
    configuration.mirrored = queueOf({"m"});
    configuration.individual[displayID(2)] = queueOf({"keep"});
    auto p = playlistOf("P", {"a"});
    startBoth(configuration, {p});

    playlists->activate(p, d2, SurfaceTarget::desktop);
    const auto saved = stored();
    EXPECT_EQ(saved.mode, DisplayMode::mirrored);
    EXPECT_EQ(idsOf(saved.mirrored.items), (std::vector<std::string>{"a"}));
    EXPECT_EQ(idsOf(saved.individual.at(d2).items), (std::vector<std::string>{"keep"}));
}

// With neither display nor target given, the selected surface decides, provided that it plays
// something. Display 2 is therefore filled and display 1 keeps its queue.
TEST_F(ActivationTest, ASelectedSurfaceThatPlaysTakesTheQueueAlone) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.individual[displayID(1)] = queueOf({"x"});
    configuration.individual[displayID(2)] = queueOf({"y"});
    auto p = playlistOf("P", {"a", "b"});
    startBoth(configuration, {p});

    manager->selectedSurface.set(SurfaceID::desktop(d2));
    playlists->activate(p, std::nullopt, std::nullopt);
    auto saved = stored();
    EXPECT_EQ(idsOf(saved.individual.at(d2).items), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(idsOf(saved.individual.at(d1).items), (std::vector<std::string>{"x"}));

    // A selected surface that plays nothing (a display not connected) leaves the normal
    // placement: the selected player's display.
    auto q = playlistOf("Q", {"q"});
    // Seeding replaces the whole list, so P has to be named again to stay stored beside Q.
    seedPlaylists({p, q});
    manager->selectedSurface.set(SurfaceID::desktop(displayID(9)));
    // Display 1 is chosen here because it differs from the selected surface and from the display
    // filled before, which makes the fallback visible.
    manager->selectedPlayerID.set(d1);
    playlists->activate(q, std::nullopt, std::nullopt);
    saved = stored();
    EXPECT_EQ(idsOf(saved.individual.at(d1).items), (std::vector<std::string>{"q"}));
    EXPECT_EQ(idsOf(saved.individual.at(d2).items), (std::vector<std::string>{"a", "b"}));
    // The surface that was passed over must not get a queue of its own on the way.
    EXPECT_FALSE(saved.individual.count(displayID(9)));
}

// Saving a playlist also merges it into the desktop and Lock Screen queues that name it as their
// source, while the queue of the other playlist stays equal.
TEST_F(PlaylistTest, SavedPlaylistsReachTheQueuesThatPlayThem) {
    auto p = playlistOf("P", {"a", "b", "c"});
    auto other = playlistOf("Other", {"o"});
    seedPlaylists({p, other});
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.individual[displayID(1)] = sourced(queueOf({"a", "b", "c"}, 1), p.id);
    configuration.individual[displayID(2)] = sourced(queueOf({"o"}), other.id);
    configuration.surfaces.lockScreens[displayID(1)] = sourced(queueOf({"a", "b", "c"}, 2), p.id);
    seed(configuration);
    makePlaylists();

    // The index follows the item, not the position: the desktop stood on b at 1 and goes to 0,
    // whereas the Lock Screen stood on c at 2, and c has not moved.
    playlists->moveItems(p.id, {1}, 0); // b a c
    auto saved = stored();
    EXPECT_EQ(idsOf(saved.individual.at(displayID(1)).items), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(saved.individual.at(displayID(1)).index, 0);           // still on b
    EXPECT_EQ(saved.surfaces.lockScreens.at(displayID(1)).index, 2); // still on c
    EXPECT_EQ(saved.individual.at(displayID(2)), sourced(queueOf({"o"}), other.id));

    // Emptied: the Lock Screen queue goes, the desktop queue stays without items.
    for (const auto& id : {"a", "b", "c"})
        playlists->removeItem(wallpaper(id), p.id);
    saved = stored();
    ASSERT_TRUE(saved.individual.count(displayID(1)));
    EXPECT_TRUE(saved.individual.at(displayID(1)).items.empty());
    // The emptied desktop queue keeps its source, so it remains tied to the playlist.
    EXPECT_EQ(saved.individual.at(displayID(1)).sourcePlaylistId, p.id);
    EXPECT_FALSE(saved.surfaces.lockScreens.count(displayID(1)));
}

// Three queues name the played playlist, but which ones are updated depends on the mode: in
// individual mode the displays and the Lock Screens, in mirrored mode the mirrored queue and the
// Lock Screens.
TEST_F(PlaylistTest, SyncingAnActiveQueueFollowsTheDisplayMode) {
    const UUID played;
    const UUID idle;
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.individual[displayID(1)] = sourced(queueOf({"a", "b"}, 1), played);
    configuration.individual[displayID(2)] = sourced(queueOf({"o"}), idle);
    configuration.mirrored = sourced(queueOf({"a"}), played);
    configuration.surfaces.lockScreens[displayID(1)] = sourced(queueOf({"a"}), played);
    seed(configuration);
    makePlaylists();
    const std::vector<PlaylistItem> fresh{wallpaper("b"), wallpaper("c")};
    // The caller supplies the change as a function on a queue; the sync decides which queues it is
    // applied to.
    const auto merge = [&](PlayerQueue& queue) { PlaylistManager::mergeItems(fresh, queue); };

    playlists->syncActiveQueue(played, merge);
    auto saved = stored();
    EXPECT_EQ(idsOf(saved.individual.at(displayID(1)).items), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(saved.individual.at(displayID(1)).index, 0);                   // still on b
    EXPECT_EQ(idsOf(saved.mirrored.items), (std::vector<std::string>{"a"})); // not looked at
    EXPECT_EQ(idsOf(saved.surfaces.lockScreens.at(displayID(1)).items), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(idsOf(saved.individual.at(displayID(2)).items), (std::vector<std::string>{"o"}));
    // The line shortens both identifiers to their first eight characters and gives the item count
    // before and after the merge. Here a, b became b, c, so both counts are 2.
    EXPECT_TRUE(logged("PlaylistManager syncActiveQueue: individual[" +
                       displayID(1).uuidString().substr(0, 8) +
                       "] playlist=" + played.uuidString().substr(0, 8) + ", items 2 \u2192 2, index=0"));

    // Mirrored: only the mirrored queue and the Lock Screens; one emptied Lock Screen goes.
    configuration.mode = DisplayMode::mirrored;
    // Seeds the original queues again, so display 1 is back to a, b. That it still reads so
    // afterwards shows that mirrored mode passes the individual queues by.
    seed(configuration);
    playlists->syncActiveQueue(played, [](PlayerQueue& queue) { PlaylistManager::mergeItems({}, queue); });
    saved = stored();
    EXPECT_TRUE(saved.mirrored.items.empty());
    EXPECT_EQ(idsOf(saved.individual.at(displayID(1)).items), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(saved.surfaces.lockScreens.count(displayID(1)));

    // Compares the raw stored value rather than a decoded configuration, so a difference that
    // decoding would hide is noticed as well.
    const auto before = suite.object(PlaybackStore::configurationSection().name);
    const UUID nobody;
    playlists->syncActiveQueue(nobody, merge);
    EXPECT_EQ(suite.object(PlaybackStore::configurationSection().name), before);
    EXPECT_TRUE(logged("PlaylistManager syncActiveQueue: playlist=" + nobody.uuidString().substr(0, 8) +
                       " not active, no queue updated"));
}

// A save looks for queues that play the playlist and, finding none, must leave the playback part
// of the suite as it is, even though the playlist itself is stored anew.
TEST_F(PlaylistTest, APlaylistThatNoQueuePlaysLeavesTheConfigurationUnwritten) {
    auto p = playlistOf("P", {"a"});
    auto idle = playlistOf("Idle", {"i"});
    seedPlaylists({p, idle});
    PlayerConfiguration configuration;
    configuration.mirrored = sourced(queueOf({"a"}), p.id);
    seed(configuration);
    makePlaylists();
    drainMain();

    // The surfaces have a key of their own beside the configuration section, so both have to be
    // compared.
    const auto configurationBefore = suite.object(PlaybackStore::configurationSection().name);
    const auto surfacesBefore = suite.object(PlaybackStore::surfacesKey);
    playlists->addItem(wallpaper("j"), idle.id);
    playlists->rename(idle.id, "Still idle");
    EXPECT_EQ(suite.object(PlaybackStore::configurationSection().name), configurationBefore);
    EXPECT_EQ(suite.object(PlaybackStore::surfacesKey), surfacesBefore);

    // An empty Lock Screen queue is dropped on the next save even when its playlist is idle.
    configuration.surfaces.mirroredLockScreens = PlayerQueue{};
    seed(configuration);
    // The rename matters for the save it causes. That save goes through the Lock Screen queues and
    // drops the one without items, although it names no playlist.
    playlists->rename(idle.id, "Idle again");
    EXPECT_FALSE(stored().surfaces.mirroredLockScreens);
}

} // namespace
} // namespace marivolt::testing
