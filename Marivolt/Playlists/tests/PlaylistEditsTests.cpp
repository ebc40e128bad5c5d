// The edits of stored playlists: what each writes to the suite, publishes, logs and reports.
#include "PlaylistFixtures.hpp"

namespace marivolt::testing {
namespace {

using platform::foundation::UUID;

// Seeds repeated wallpapers before the manager exists and then makes no edit, so the cleaned list
// must come from the manager's start. The first occurrence keeps its place: x, y, x, z, y becomes
// x, y, z, both in the store and in the published value.
TEST_F(PlaylistTest, StartUpSavesBackEachWallpaperOnceAndPublishesFavoritesFirst) {
    auto a = playlistOf("A", {"x", "y", "x", "z", "y"});
    auto b = playlistOf("B", {"q"});
    seedPlaylists({a, b});
    makePlaylists();

    ASSERT_EQ(storedPlaylists().size(), 2u);
    EXPECT_EQ(idsOf(storedPlaylists()[0].items), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(idsOf(playlists->playlists.get()[0].items), (std::vector<std::string>{"x", "y", "z"}));
    auto all = playlists->allPlaylists.get();
    // Two stored playlists give three published ones. The favourites entry is put in front at
    // publishing and is not part of the stored list, which still has size 2 above.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, PlaylistManager::favoritesPlaylistID());
    EXPECT_EQ(all[0].name, "Favorites");
    // No profile or library is bound in this test, so the favourites playlist is present but has
    // nothing to show.
    EXPECT_TRUE(all[0].items.empty());
    EXPECT_EQ(all[1].id, a.id);
    EXPECT_EQ(all[2].id, b.id);
}

// Runs the three cases against one growing list: the stored list is read again before each call,
// and a refused case must leave both it and the event stream as they were.
TEST_F(PlaylistTest, CreateAppendsWithNameUnchangedAndRefusesArtworkThatCannotBeSaved) {
    seedPlaylists({playlistOf("First", {"a"})});
    makePlaylists();

    struct Case {
        const char* label;
        std::string name;
        std::optional<platform::graphics::Image> artwork;
        bool created;
        bool hasArtwork;
    };
    const std::vector<Case> cases{
        {"empty name, no artwork", "", std::nullopt, true, false},
        {"artwork that encodes", "  Night  ", checkerImage(), true, true},
        {"artwork without a bitmap", "Broken", platform::graphics::Image(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = storedPlaylists();
        // Events of the case before must go, because a successful creation is checked to have
        // tracked exactly one.
        events.clear();
        EXPECT_EQ(playlists->create(c.name, c.artwork), c.created);
        auto after = storedPlaylists();
        if (!c.created) {
            EXPECT_EQ(after, before);
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(after.size(), before.size() + 1);
        const auto& made = after.back();
        // The name is kept as given: the empty one is accepted, and "  Night  " keeps its spaces
        // at both ends.
        EXPECT_EQ(made.name, c.name);
        EXPECT_TRUE(made.items.empty());
        EXPECT_FALSE(made.isFavorite);
        // The fixture's clock returns 1'800'000'000 while seeded playlists carry 1'700'000'000, so
        // this value shows that the date was taken from the clock at creation.
        EXPECT_EQ(made.createdAt, platform::foundation::Date::fromUnixTime(1'800'000'000));
        EXPECT_EQ(made.artworkURL.has_value(), c.hasArtwork);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, MarivoltEvent::playlistCreated);
        EXPECT_FALSE(events[0].second);
        EXPECT_TRUE(logged("PlaylistManager: created playlist '" + c.name + "' id=" + made.id.uuidString()));
        EXPECT_EQ(playlists->playlists.get(), after);
    }
    // Of the three cases one stores an image. The refused one must not leave a file behind, so the
    // count stays at one for the whole run.
    EXPECT_EQ(artworkFiles().size(), 1u);
}

// Passes a value that differs from the stored playlist in name and items, which shows where each
// part of the copy comes from: the name from the value, the items and the artwork from the store.
TEST_F(PlaylistTest, DuplicateIsNamedAfterTheValueAndPlacedAfterTheStoredOne) {
    auto a = playlistOf("A", {"a1", "a2"});
    auto b = playlistOf("B", {"b1"});
    a.artworkURL = fileURL(artwork() / "shared.png");
    seedPlaylists({a, b});
    makePlaylists();

    // The identifier stays that of A, so the stored entry is still found and the copy lands at
    // index 1, between A and B.
    auto value = a;
    value.name = "Renamed elsewhere";
    value.items = {wallpaper("other")};
    playlists->duplicate(value);
    auto list = storedPlaylists();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, a.id);
    const auto& copy = list[1];
    EXPECT_NE(copy.id, a.id);
    EXPECT_EQ(copy.name, "Renamed elsewhere Copy");
    EXPECT_EQ(idsOf(copy.items), (std::vector<std::string>{"a1", "a2"}));
    // The copy points to the same artwork URL as its source, so one file can then belong to two
    // playlists. Code that deletes artwork has to reckon with that.
    EXPECT_EQ(copy.artworkURL, a.artworkURL);
    EXPECT_EQ(list[2].id, b.id);
    EXPECT_TRUE(
        logged("PlaylistManager: duplicated playlist 'Renamed elsewhere' \u2192 'Renamed elsewhere Copy'"));

    // A playlist that is gone duplicates nothing.
    playlists->duplicate(playlistOf("Gone", {"g"}));
    EXPECT_EQ(storedPlaylists().size(), 3u);
}

TEST_F(PlaylistTest, DuplicateGoesToTheEndWhenTheSourceIsRemovedMeanwhile) {
    auto a = playlistOf("A", {"a"});
    auto b = playlistOf("B", {"b"});
    seedPlaylists({a, b});
    makePlaylists();
    // Another process removes the source while the copy is being made (the clock is read
    // between the two loads of the list).
    duringNow = [&] { seedPlaylists({b}); };
    playlists->duplicate(a);
    // Without this reset a later reading of the clock would store {b} again and wipe out the copy
    // that is checked below.
    duringNow = nullptr;
    auto list = storedPlaylists();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, b.id);
    EXPECT_EQ(list[1].name, "A Copy");
    EXPECT_EQ(idsOf(list[1].items), (std::vector<std::string>{"a"}));
}

// The log lines tell that an edit was asked for, not that something changed: with an unknown
// identifier the stored list stays equal while each of the five edits still writes its line.
TEST_F(PlaylistTest, EditsThatLogAlsoLogWhenThePlaylistIsMissing) {
    auto a = playlistOf("A", {"a", "b", "c"});
    seedPlaylists({a});
    makePlaylists();
    // A newly made identifier that the one seeded playlist does not carry.
    const UUID missing;
    const auto before = storedPlaylists();

    playlists->setFavorite(true, missing);
    playlists->rename(missing, "New");
    playlists->remove(missing);
    playlists->removeItem(wallpaper("a"), missing);
    playlists->moveItems(missing, {0}, 2);
    EXPECT_EQ(storedPlaylists(), before);
    const auto id = missing.uuidString();
    for (const auto& line :
         {"PlaylistManager: set favorite=true for playlist " + id,
          "PlaylistManager: renamed playlist " + id + " to 'New'", "PlaylistManager: deleted playlist " + id,
          "PlaylistManager: removed item 'a' from playlist " + id,
          "PlaylistManager: reordered items in playlist " + id})
        EXPECT_TRUE(logged(line)) << line;

    // The same calls with a known identifier, to show that the unchanged list above was due to the
    // identifier. The new name keeps its surrounding spaces, as in creation.
    playlists->setFavorite(true, a.id);
    playlists->rename(a.id, " Spaced ");
    auto stored = storedPlaylists().at(0);
    EXPECT_TRUE(stored.isFavorite);
    EXPECT_EQ(stored.name, " Spaced ");
    playlists->remove(a.id);
    EXPECT_TRUE(storedPlaylists().empty());
    EXPECT_TRUE(playlists->playlists.get().empty());
    // With the last stored playlist gone, the favourites entry is what remains published.
    EXPECT_EQ(playlists->allPlaylists.get().size(), 1u);
}

// The first half adds a new wallpaper and checks its event and log line. The second adds one whose
// identifier is already there and expects silence everywhere: store, events, log and publisher.
TEST_F(PlaylistTest, AddItemAppendsOnceAndAWallpaperAlreadyThereChangesNothing) {
    auto a = playlistOf("A", {"a", "b"});
    seedPlaylists({a});
    makePlaylists();

    playlists->addItem(wallpaper("c"), a.id);
    EXPECT_EQ(idsOf(storedPlaylists()[0].items), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, MarivoltEvent::playlistMarivoltAdded);
    EXPECT_EQ(events[0].second->at(MarivoltEventProperty::marivoltId), pelwarn::AnyValue("c"));
    EXPECT_TRUE(logged("PlaylistManager: added item 'c' to playlist " + a.id.uuidString()));

    // This has to run before the counting starts, or the late echo would be taken for an effect of
    // the second addition.
    drainMain(); // the store's echo of the first addition
    sink->clear();
    events.clear();
    auto changes = 0;
    auto subscription = playlists->playlists.publisher().sink([&](const auto&) { ++changes; });
    // Subscribing may itself deliver the current value, so the count is set back once the
    // subscription stands.
    changes = 0;
    // Same identifier, other title. Wallpapers are matched by identifier, and the entry already
    // stored is not refreshed: its title stays "Title b".
    auto again = wallpaper("b");
    again.title = "Different title";
    playlists->addItem(again, a.id);
    // Lets a queued notification arrive, so that a count of zero means none was sent rather than
    // none delivered yet.
    drainMain();
    EXPECT_EQ(idsOf(storedPlaylists()[0].items), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(storedPlaylists()[0].items[1].title, "Title b");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(sink->entries().empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(PlaylistTest, RemovingAndMovingItems) {
    auto a = playlistOf("A", {"a", "b", "c", "d", "e"});
    auto b = playlistOf("B", {"c", "x"});
    seedPlaylists({a, b});
    makePlaylists();

    playlists->removeItem(wallpaper("b"), a.id);
    EXPECT_EQ(idsOf(storedPlaylists()[0].items), (std::vector<std::string>{"a", "c", "d", "e"}));

    // The offsets count in the list as it is after b was removed, that is a, c, d, e.
    playlists->moveItems(a.id, {0, 2}, 4); // a and d before the end: c, e, a, d
    EXPECT_EQ(idsOf(storedPlaylists()[0].items), (std::vector<std::string>{"c", "e", "a", "d"}));

    // Unlike removeItem, which left c in playlist B when it could have touched it, this edit takes
    // no playlist identifier and goes through A and B alike.
    playlists->removeItemsMatchingMarivoltId("c");
    EXPECT_EQ(idsOf(storedPlaylists()[0].items), (std::vector<std::string>{"e", "a", "d"}));
    EXPECT_EQ(idsOf(storedPlaylists()[1].items), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(logged("PlaylistManager: removed all items with marivoltId=c from all playlists"));
}

// The destination is an index into the list before anything is taken out. For {0, 3} to 2, a and d
// are lifted, leaving b, c; one of them stood before index 2, so the insertion point drops to 1
// and the result is b, a, d, c.
TEST(PlaylistMoveTest, ListMoveConvention) {
    struct Case {
        std::set<std::size_t> offsets;
        std::size_t destination;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {{0}, 0, {"a", "b", "c", "d"}},    // onto itself
        {{0}, 2, {"b", "a", "c", "d"}},    // before c
        {{3}, 0, {"d", "a", "b", "c"}},    // last to the front
        {{1, 2}, 4, {"a", "d", "b", "c"}}, // a block to the end
        {{0, 3}, 2, {"b", "a", "d", "c"}}, // scattered, kept in order
        {{1}, 99, {"a", "c", "d", "b"}},   // past the end is the end
        {{7}, 1, {"a", "b", "c", "d"}},    // an offset that names no item
    };
    for (const auto& c : cases) {
        // The move works in place on the vector, so each case needs a new list.
        std::vector<PlaylistItem> items{wallpaper("a"), wallpaper("b"), wallpaper("c"), wallpaper("d")};
        PlaylistManager::moveOffsets(items, c.offsets, c.destination);
        EXPECT_EQ(idsOf(items), c.expected) << "to " << c.destination;
    }
}

// Calls the edits one after another with the favourites identifier. Nothing may reach the store,
// the log, the event stream or the artwork folder, and setArtwork reports false although the image
// itself can be encoded.
TEST_F(PlaylistTest, TheFavoritesIdentifierLeavesTheStoredListAndTheLogAlone) {
    auto favorites = playlistOf("Favorites", {"a"});
    favorites.id = PlaylistManager::favoritesPlaylistID();
    seedPlaylists({playlistOf("A", {"a", "b"})});
    makePlaylists();
    const auto before = storedPlaylists();
    // Lines written while the manager started are dropped here, so the empty log below speaks for
    // the edits alone.
    sink->clear();
    const auto& id = PlaylistManager::favoritesPlaylistID();

    playlists->duplicate(favorites);
    playlists->setFavorite(true, id);
    playlists->rename(id, "Mine");
    playlists->remove(id);
    playlists->addItem(wallpaper("z"), id);
    playlists->removeItem(wallpaper("a"), id);
    playlists->moveItems(id, {0}, 1);
    EXPECT_FALSE(playlists->setArtwork(checkerImage(), id));
    playlists->clearArtwork(id);
    EXPECT_EQ(storedPlaylists(), before);
    EXPECT_TRUE(sink->entries().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(artworkFiles().empty());
}

// Deletion also reaches the playback configuration. A mirrored queue that names the playlist is
// reset, Lock Screen queues that name it are removed as entries, and a Lock Screen fed by another
// playlist is left as it was.
TEST_F(PlaylistTest, DeletingThePlaylistThatPlaysClearsItsQueuesAndLockScreens) {
    auto doomed = playlistOf("Doomed", {"a", "b"});
    auto kept = playlistOf("Kept", {"k"});
    seedPlaylists({doomed, kept});

    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::mirrored;
    configuration.playbackState = PlaybackState::playing;
    // Index 1, a 30 second mode and shuffle are all unlike an empty queue's values, so the reset
    // below cannot pass by chance.
    configuration.mirrored = queueOf({"a", "b"}, 1);
    configuration.mirrored.sourcePlaylistId = doomed.id;
    configuration.mirrored.playbackMode = PlaybackMode::duration(30);
    configuration.mirrored.isShuffled = true;
    auto lock = queueOf({"b", "a"});
    lock.sourcePlaylistId = doomed.id;
    auto keptLock = queueOf({"k"});
    keptLock.sourcePlaylistId = kept.id;
    configuration.surfaces.mirroredLockScreens = lock;
    configuration.surfaces.lockScreens[displayID(1)] = lock;
    configuration.surfaces.lockScreens[displayID(2)] = keptLock;
    seed(configuration);

    makePlaylists();
    playlists->remove(doomed.id);
    const auto saved = stored();
    // Equality with a default queue covers items, source and settings together. The two lines that
    // follow spell out the defaults the test counts on: index 0 and one loop.
    EXPECT_EQ(saved.mirrored, PlayerQueue{});
    EXPECT_EQ(saved.mirrored.index, 0);
    EXPECT_EQ(saved.mirrored.playbackMode, PlaybackMode::loops(1));
    EXPECT_FALSE(saved.surfaces.mirroredLockScreens);
    EXPECT_FALSE(saved.surfaces.lockScreens.count(displayID(1)));
    ASSERT_TRUE(saved.surfaces.lockScreens.count(displayID(2)));
    EXPECT_EQ(saved.surfaces.lockScreens.at(displayID(2)), keptLock);
    // Clearing the queue does not stop playback: the stored state is still playing.
    EXPECT_EQ(saved.playbackState, PlaybackState::playing);
    EXPECT_EQ(storedPlaylists().size(), 1u);
}

} // namespace
} // namespace marivolt::testing
