/*
 * Tests the model behind the menu bar panel by setting up displays and queues and reading the
 * model's observable values back. A test connects displays, builds a PlayerConfiguration and
 * passes it to start; later changes go through commit or the manager, and the pages, queue and
 * titles must follow. drain runs work waiting on the main executor, so it stands between a change
 * and a check whose result arrives later. Model and manager are fixture state shared by the rows
 * of a table, so loops that call start for every row reset both at its end.
 */
#include "MenuBarFixture.hpp"

#include "Marivolt/Model/Playlist.hpp"

#include <sys/stat.h>

namespace marivolt::wallpaper::testing {
namespace {

// Gives displays 1 to n an empty queue each, in individual mode and playing. Callers then replace
// the queues or the mode they care about; with 0 displays the map stays empty.
PlayerConfiguration individualConfiguration(int displays) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.playbackState = PlaybackState::playing;
    for (int n = 1; n <= displays; ++n)
        configuration.individual[panelDisplay(n)] = PlayerQueue{};
    return configuration;
}

// Three situations that leave the panel without pages. The mirrored queue holds "m" in each of
// them, so the missing pages come from the displays and slots and not from an empty queue.
TEST_F(MenuBarPanelTest, DisplaysOffPicturesOnlyAndNoDisplay) {
    struct Case {
        const char* name;
        int displays;
        std::function<void(PlayerConfiguration&)> edit;
        bool allOff, picturesOnly;
    } cases[] = {
        {"no display", 0, [](PlayerConfiguration&) {}, false, false},
        {"every display excluded", 2,
         [](PlayerConfiguration& c) {
             c.surfaces.excludedDisplays = {panelDisplay(1), panelDisplay(2)};
         },
         true, false},
        {"every slot a still picture", 2,
         [](PlayerConfiguration& c) {
             // Two displays times two roles makes four slots, and each one gets a still picture.
             for (int n = 1; n <= 2; ++n)
                 for (auto role : {SlotRole::desktop, SlotRole::lockScreen})
                     c.surfaces.slots[SlotKey{panelDisplay(n), role}] = SlotSettings{false, "still.jpg"};
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(c.displays);
        auto configuration = individualConfiguration(c.displays);
        configuration.mode = DisplayMode::mirrored;
        configuration.mirrored = queueOf({"m"});
        c.edit(configuration);
        // The history is filled before start, so it is in place when the model first builds its
        // queue.
        recents = std::make_shared<RecentWallpapers>(suite);
        recents->record({wallpaper("r1")});
        start(configuration);
        EXPECT_EQ(model->allDisplaysOff.get(), c.allOff);
        EXPECT_EQ(model->showsPicturesOnly.get(), c.picturesOnly);
        if (c.displays == 0 || c.allOff || c.picturesOnly) {
            EXPECT_TRUE(model->surfaces.get().empty());
            EXPECT_FALSE(model->surface.get());
        }
        // With no display the model has nothing to control, so the list falls back to the history:
        // "r1" appears although the mirrored queue holds "m".
        if (c.displays == 0) {
            EXPECT_FALSE(model->hasPlayback.get());
            EXPECT_EQ(model->queueTitle.get(), "Recently Played");
            EXPECT_EQ(queueIDs(), std::vector<std::string>{"r1"});
        }
        model.reset();
        manager.reset();
        // Removes the stored history, so "r1" from this row does not carry over into the next one.
        suite.removeObject(RecentWallpapers::key);
    }
}

TEST_F(MenuBarPanelTest, LockScreensShowOnlyOnTheExtensionPathAndReduceMotionStillsEveryPage) {
    connect(1);
    auto configuration = individualConfiguration(1);
    configuration.individual[panelDisplay(1)] = queueOf({"desk"});
    // The Lock Screen has its own queue and an enabled slot from the start, so its page can be
    // absent below only because of the active wallpaper path.
    configuration.surfaces.lockScreens[panelDisplay(1)] = queueOf({"lock"});
    configuration.surfaces.slots[SlotKey{panelDisplay(1), SlotRole::lockScreen}] =
        SlotSettings{true, std::nullopt};
    start(configuration);
    EXPECT_FALSE(model->surfacesAvailable.get());
    EXPECT_EQ(pageIDs(), std::vector<SurfaceID>{SurfaceID::desktop(panelDisplay(1))});

    settings.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    // The new path is picked up by an explicit refresh with the manager's current values; the
    // checks follow without a drain.
    model->refresh(manager->current.get(), manager->configuration.get());
    EXPECT_TRUE(model->surfacesAvailable.get());
    EXPECT_EQ(pageIDs(), (std::vector<SurfaceID>{SurfaceID::desktop(panelDisplay(1)),
                                                 SurfaceID::lockScreen(panelDisplay(1))}));
    for (const auto& page : model->surfaces.get())
        EXPECT_FALSE(page.isStill);

    // A refresh after the flag changes must mark the desktop and the Lock Screen page still, along
    // with the model's overall isStill.
    reduceMotion = true;
    model->refresh(manager->current.get(), manager->configuration.get());
    for (const auto& page : model->surfaces.get())
        EXPECT_TRUE(page.isStill) << page.id.stringValue();
    EXPECT_TRUE(model->isStill.get());
}

TEST_F(MenuBarPanelTest, SelectionMovesToTheControllingSurfaceThenTheOpenedDisplayThenTheFirstPage) {
    connect(3);
    auto configuration = individualConfiguration(3);
    for (int n = 1; n <= 3; ++n)
        configuration.individual[panelDisplay(n)] = queueOf({"w" + std::to_string(n)});
    // The third argument is the display the panel opens on. It matters again below as the fallback
    // when the selected page disappears.
    start(configuration, true, panelDisplay(3));
    ASSERT_EQ(model->surfaces.get().size(), 3u);
    EXPECT_EQ(model->surface.get(), SurfaceID::desktop(panelDisplay(3))) << "opens on its display";

    model->select(SurfaceID::desktop(panelDisplay(2)));
    // Display 2 now follows display 1's desktop: the page of display 1 controls it.
    configuration.surfaces.desktopSameAs[panelDisplay(2)] = panelDisplay(1);
    // Display 2's page goes away, and the selection lands on display 1 and not on the opened
    // display 3: the controlling surface comes before the opened display.
    commit(configuration);
    EXPECT_EQ(model->surface.get(), SurfaceID::desktop(panelDisplay(1)));

    // Display 1 unplugged while selected: the opened display's desktop.
    configuration.surfaces.desktopSameAs.clear();
    // Dropping the link gives display 2 its own page back, which the next line needs in order to
    // select it.
    commit(configuration);
    model->select(SurfaceID::desktop(panelDisplay(2)));
    // Takes out the second of the three screens, display 2, whose page is selected. Displays 1 and
    // 3 remain, and 3 wins although 1 is listed first, because the panel was opened there.
    screens.erase(screens.begin() + 1);
    manager->update();
    drain();
    EXPECT_EQ(model->surface.get(), SurfaceID::desktop(panelDisplay(3)));

    // The opened display gone as well: the first page.
    screens.pop_back();
    // Only display 1 is left, so neither the selected page nor the opened display can be used.
    manager->update();
    drain();
    EXPECT_EQ(model->surface.get(), SurfaceID::desktop(panelDisplay(1)));
}

TEST_F(MenuBarPanelTest, QueueEntriesFollowTheIndexAndLooping) {
    // The ids are queue positions written as text, and the current position is left out. With five
    // items at index 3, looping gives 4 and then wraps to 0, 1, 2; without looping only 4 remains.
    // At index 4 without looping nothing follows, so forward is off, and at index 0 back is off.
    struct Case {
        std::int64_t index;
        bool looping;
        std::vector<std::string> ids;
        bool back, forward;
    } cases[] = {
        {3, true, {"4", "0", "1", "2"}, true, true},
        {3, false, {"4"}, true, true},
        {4, false, {}, true, false},
        {0, false, {"1", "2", "3", "4"}, false, true},
    };
    connect(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + (c.looping ? " looping" : ""));
        PlayerConfiguration configuration;
        configuration.playbackState = PlaybackState::playing;
        configuration.mirrored = queueOf({"a", "b", "c", "d", "e"}, c.index);
        configuration.isLooping = c.looping;
        // The first row creates the manager and the model; the later rows commit to the same pair,
        // so the model has to follow a changed index and loop setting while it is open.
        if (!manager)
            start(configuration);
        else
            commit(configuration);
        EXPECT_EQ(queueIDs(), c.ids);
        // Ties each position to its wallpaper: id "4" must carry 'a' + 4, which is "e".
        for (const auto& entry : model->queue.get())
            EXPECT_EQ(entry.item.marivoltId, std::string(1, char('a' + std::stoi(entry.id))));
        EXPECT_EQ(model->canGoBack.get(), c.back);
        EXPECT_EQ(model->canGoForward.get(), c.forward);
        // Holds for the third row too: a playlist at its last item keeps the "Continue Playing"
        // title over an empty list and does not switch to the history.
        EXPECT_TRUE(model->isPlaylist.get());
        EXPECT_EQ(model->queueTitle.get(), "Continue Playing");
    }
}

TEST_F(MenuBarPanelTest, RecentlyPlayedLeavesOutTheCurrentWallpaperAndMissingFiles) {
    connect(1);
    recents = std::make_shared<RecentWallpapers>(suite);
    // "now" is the wallpaper playing and "gone" is made without its file, so just "old" and
    // "older" are left, in the order they were recorded.
    recents->record({wallpaper("now"), wallpaper("gone", false), wallpaper("old"), wallpaper("older")});
    PlayerConfiguration configuration;
    configuration.playbackState = PlaybackState::playing;
    configuration.mirrored = queueOf({"now"});
    start(configuration);
    EXPECT_EQ(queueIDs(), (std::vector<std::string>{"old", "older"}));
    // A queue with a single wallpaper does not count as a playlist, which is what brings up the
    // history list here.
    EXPECT_FALSE(model->isPlaylist.get());
    EXPECT_FALSE(model->canGoForward.get());
    EXPECT_EQ(model->queueTitle.get(), "Recently Played");
    // History entries have no place in the queue, so queueIndex stays unset.
    for (const auto& entry : model->queue.get())
        EXPECT_FALSE(entry.queueIndex);
}

TEST_F(MenuBarPanelTest, PerformanceStartsWithoutCPUAndSpeedFallsBackToOne) {
    connect(1);
    PlayerConfiguration configuration;
    configuration.mirrored = queueOf({"fast", "plain"});
    start(configuration);
    // A CPU share needs two samples to compare, so the first text shows dashes.
    EXPECT_EQ(model->performance.get(), "CPU -- \u00B7 150 MB");
    // The readings move before the clock does, because advancing the clock fires the timer that
    // samples them. 0.125 s of CPU time over 1 s of uptime gives 12.5%.
    uptime += 1;
    cpuTime += 0.125;
    clock.advance(std::chrono::seconds(1));
    drain();
    EXPECT_EQ(model->performance.get(), "CPU 12.5% \u00B7 150 MB");

    // The speed is stored for the wallpaper "fast" alone. Skipping to "plain", which has none,
    // brings the model back to 1.0.
    manager->speedPreferences()->setSpeed(1.25, "fast");
    drain();
    EXPECT_DOUBLE_EQ(model->speed.get(), 1.25);
    manager->skipItem(SurfaceID::desktops(), true);
    drain();
    EXPECT_EQ(model->nowPlaying.get()->marivoltId, "plain");
    EXPECT_DOUBLE_EQ(model->speed.get(), 1.0);
}

TEST_F(MenuBarPanelTest, TeardownOnAnotherThreadCancelsTheTimerOnTheMainThread) {
    connect(1);
    start(PlayerConfiguration{});
    // The model holds the favourites store until it is torn down.
    ASSERT_EQ(favorites.use_count(), 2);
    // The last reference is dropped on the second thread, and join makes sure that has happened
    // before the count is read. The count stays at 2 until drain runs the teardown on the main
    // executor.
    std::thread([held = std::move(model)]() mutable { held.reset(); }).join();
    EXPECT_EQ(favorites.use_count(), 2) << "not torn down on the releasing thread";
    drain();
    EXPECT_EQ(favorites.use_count(), 1) << "torn down on the main executor";
    // The count is taken after the teardown. One second of clock time is enough for a live model
    // to sample again, so three seconds without a new sample show that the timer is cancelled.
    const int taken = samples;
    clock.advance(std::chrono::seconds(3));
    drain();
    EXPECT_EQ(samples, taken) << "the timer went with the model";
}

TEST_F(MenuBarPanelTest, TheLockScreenActionSaysWhenItChangesSeveralLockScreens) {
    struct Case {
        const char* name;
        bool linked; // display 2's Lock Screen shows display 1's
        bool shared;
        const char* title;
    } cases[] = {
        {"own Lock Screens", false, false, "Use on Lock Screen"},
        {"display 2 follows display 1", true, true, "Use on Lock Screens"},
    };
    connect(2);
    // Set once for both rows, since only the model and the manager are reset between them.
    settings.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = individualConfiguration(2);
        configuration.individual[panelDisplay(1)] = queueOf({"a", "b"});
        configuration.individual[panelDisplay(2)] = queueOf({"c"});
        configuration.surfaces.lockScreens[panelDisplay(1)] = queueOf({"l"});
        // Either display 2 follows display 1's Lock Screen, so one change reaches both, or it has
        // a queue of its own and the action touches display 1 alone.
        if (c.linked)
            configuration.surfaces.lockSameAs[panelDisplay(2)] = panelDisplay(1);
        else
            configuration.surfaces.lockScreens[panelDisplay(2)] = queueOf({"m"});
        start(configuration, true, panelDisplay(1));
        ASSERT_EQ(model->surface.get(), SurfaceID::desktop(panelDisplay(1)));
        EXPECT_EQ(model->lockScreenIsShared.get(), c.shared);
        EXPECT_EQ(model->lockScreenActionTitle(), c.title);
        EXPECT_TRUE(model->canUseOnLockScreen());
        model->useOnLockScreen();
        drain();
        // Display 1's Lock Screen held "l" and must now start with "a", the wallpaper playing on
        // its desktop. The desktop queue keeps its two items.
        auto after = manager->configuration.get();
        EXPECT_EQ(after.queue(SurfaceID::lockScreen(panelDisplay(1)))->items.at(0).marivoltId, "a");
        EXPECT_EQ(after.individual.at(panelDisplay(1)).items.size(), 2u) << "the desktop is left alone";
        model.reset();
        manager.reset();
    }
}

// ---- Actions ----

TEST_F(MenuBarPanelTest, PagingSelectsOnlyListedPagesAndSetsTheEdge) {
    connect(3);
    auto configuration = individualConfiguration(3);
    for (int n = 1; n <= 3; ++n)
        configuration.individual[panelDisplay(n)] = queueOf({"w" + std::to_string(n)});
    start(configuration, true, panelDisplay(1));
    const auto pages = pageIDs();
    ASSERT_EQ(pages.size(), 3u);

    // The refresh count shows whether a call to select did anything: it stays the same for a
    // refused or repeated selection and rises by one for a real change.
    const auto before = model->refreshCount();
    model->select(pages[0]);
    EXPECT_EQ(model->refreshCount(), before) << "the selected page refreshes nothing";
    model->select(SurfaceID::lockScreens());
    EXPECT_EQ(model->refreshCount(), before) << "an unlisted page is not selected";

    // Paging does not wrap round: the first page has nothing before it and the last has nothing
    // after it.
    EXPECT_FALSE(model->adjacentSurface(false));
    EXPECT_EQ(model->adjacentSurface(true), pages[1]);
    // The edge depends on where the target lies relative to the selected page, so it is set before
    // select moves the selection. From the first page to the third it is trailing, and from the
    // third back to the first it is leading.
    model->preparePageTransition(pages[2]);
    EXPECT_EQ(model->pageEdge.get(), MenuBarPanelModel::Edge::trailing);
    model->select(pages[2]);
    EXPECT_EQ(model->refreshCount(), before + 1);
    EXPECT_FALSE(model->adjacentSurface(true));
    EXPECT_EQ(model->adjacentSurface(false), pages[1]);
    model->preparePageTransition(pages[0]);
    EXPECT_EQ(model->pageEdge.get(), MenuBarPanelModel::Edge::leading);
    // Preparing a transition to the first page has not selected it, so the third display's
    // wallpaper is still the current one.
    EXPECT_EQ(model->nowPlaying.get()->marivoltId, "w3");
}

// Playing an entry normally starts playback. The one exception is a paused state on a Lock Screen
// page: the queue moves to the new entry but stays paused. A stopped state starts on either kind
// of page covered here.
TEST_F(MenuBarPanelTest, PlayingAQueueEntryKeepsAPausedLockScreenPaused) {
    struct Case {
        const char* name;
        PlaybackState state;
        bool lockScreenPage;
        PlaybackState after;
    } cases[] = {
        {"paused on a Lock Screen page", PlaybackState::paused, true, PlaybackState::paused},
        {"paused on a desktop page", PlaybackState::paused, false, PlaybackState::playing},
        {"stopped on a Lock Screen page", PlaybackState::stopped, true, PlaybackState::playing},
    };
    connect(1);
    settings.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = individualConfiguration(1);
        configuration.playbackState = c.state;
        configuration.individual[panelDisplay(1)] = queueOf({"a", "b", "c"});
        configuration.surfaces.lockScreens[panelDisplay(1)] = queueOf({"x", "y", "z"});
        configuration.surfaces.slots[SlotKey{panelDisplay(1), SlotRole::lockScreen}] =
            SlotSettings{true, std::nullopt};
        start(configuration);
        const auto page =
            c.lockScreenPage ? SurfaceID::lockScreen(panelDisplay(1)) : SurfaceID::desktop(panelDisplay(1));
        model->select(page);
        ASSERT_EQ(model->surface.get(), page);
        // Position 0 is current, so the list holds positions 1 and 2, and its second entry is
        // queue position 2.
        auto entry = model->queue.get().at(1); // index 2
        ASSERT_EQ(entry.queueIndex, 2);
        model->play(entry);
        drain();
        EXPECT_EQ(manager->configuration.get().queue(page)->index, 2);
        EXPECT_EQ(manager->configuration.get().playbackState, c.after);
        model.reset();
        manager.reset();
    }
}

TEST_F(MenuBarPanelTest, FavouritesNeedAMirrorAndRefuseScenes) {
    connect(1);
    PlayerConfiguration configuration;
    // The scene comes first, so both refusals are checked on it before skipping to an ordinary
    // wallpaper.
    configuration.mirrored = queueOf({"scene-abc", "video"});
    start(configuration);
    model->toggleFavorite();
    EXPECT_TRUE(favorites->requests.get().empty()) << "no mirror";

    favorites->setMirror(FavoriteWallpapers::Mirror{"account", {}, {}}); // as the main application writes it
    drain();
    EXPECT_FALSE(model->canFavorite());
    model->toggleFavorite();
    EXPECT_TRUE(favorites->requests.get().empty()) << "scene ids are not favourites";

    manager->skipItem(SurfaceID::desktops(), true);
    drain();
    ASSERT_TRUE(model->canFavorite());
    model->toggleFavorite();
    // Exactly one request shows that the two earlier toggles left nothing behind to be sent later.
    ASSERT_EQ(favorites->requests.get().size(), 1u);
    EXPECT_TRUE(favorites->requests.get()[0].favorite);
    EXPECT_TRUE(model->isFavorite.get()) << "the heart changes at once";
}

TEST_F(MenuBarPanelTest, AddingToAPlaylistThatHoldsTheWallpaperWritesNothing) {
    connect(1);
    PlayerConfiguration configuration;
    configuration.mirrored = queueOf({"a"});
    Playlist holding = Playlist::make("Holding", {});
    holding.items = {wallpaper("a")};
    Playlist empty = Playlist::make("Empty", {});
    // The playlists are stored before start, so the model finds them when it is created.
    PlaybackStore(suite).setPlaylists({holding, empty});
    start(configuration);
    EXPECT_EQ(model->playlists.get().size(), 2u);

    struct stat before {};
    // The file's inode and modification time are compared because a save can show in either:
    // replacing the file changes the inode, and writing in place changes the time.
    ASSERT_EQ(::stat(suite.file().c_str(), &before), 0);
    model->addNowPlaying(holding.id);
    // A fresh UUID matches no stored playlist, and this must leave the file untouched as well.
    model->addNowPlaying(platform::foundation::UUID());
    struct stat after {};
    ASSERT_EQ(::stat(suite.file().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    model->addNowPlaying(empty.id);
    drain();
    // Reads through a new store on the same suite, so the check covers what was saved and not just
    // the model's own list, which is checked last.
    auto stored = PlaybackStore(suite).playlists();
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_EQ(stored[1].items.size(), 1u);
    EXPECT_EQ(stored[1].items[0].marivoltId, "a");
    EXPECT_TRUE(model->isInPlaylist(model->playlists.get()[1]));
}

TEST_F(MenuBarPanelTest, LinksGoToTheMainApplicationAsAnArgumentVector) {
    connect(2);
    auto configuration = individualConfiguration(2);
    configuration.mode = DisplayMode::mirrored;
    configuration.mirrored = queueOf({"abc-123"});
    start(configuration);
    ASSERT_EQ(model->surface.get(), SurfaceID::desktops());

    // All desktops, no display recorded for the panel: no query.
    model.reset();
    // Opens the model without a display, so the link has to take one from the connected screens.
    openModel(std::nullopt);
    EXPECT_EQ(model->displaySettingsLink(),
              "marivolt://settings/displays?display=" + panelDisplay(1).uuidString())
        << "the first connected display stands in for the panel's";

    manager.reset();
    model.reset();
    // With no screens left there is no display to name, and the link loses its query.
    screens.clear();
    start(configuration);
    EXPECT_EQ(model->displaySettingsLink(), "marivolt://settings/displays");

    model.reset();
    connect(2);
    // The manager has to learn of the reconnected screens before the model opens on display 2.
    manager->update();
    drain();
    openModel(panelDisplay(2));
    model->openDisplaySettings();
    model->showInMainApplication();
    model->removeFromLibrary();
    const std::string executable = "/Applications/Marivolt.app/Contents/MacOS/Marivolt";
    const auto uuid = panelDisplay(2).uuidString();
    EXPECT_EQ(uuid, "00000002-0000-4000-8000-00000000000A");
    // The link is passed as its own argument after the executable, one launch for each action. The
    // settings link names display 2, where the panel was opened, and the library links carry the
    // id of the playing wallpaper.
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{
                            {executable, "marivolt://settings/displays?display=" + uuid},
                            {executable, "marivolt://library-show/abc-123"},
                            {executable, "marivolt://library-remove/abc-123"}}));
    EXPECT_TRUE(opened.empty());

    // Not inside an application bundle: the desktop's handler.
    agentBundle = folder.path() / "a" / "b" / "c" / "Agent";
    // The model is opened again after the bundle path changes; from this path the link goes to
    // opened instead of launched.
    model.reset();
    openModel(panelDisplay(2));
    model->showInMainApplication();
    EXPECT_EQ(opened, std::vector<std::string>{"marivolt://library-show/abc-123"});
}

TEST_F(MenuBarPanelTest, AnUnsafeIdOpensNothing) {
    // Characters that would change how a link is parsed are refused outright and not escaped: a
    // slash, a question mark, a hash or a percent sign yields no link.
    for (const std::string id : {"a/../settings", "a?x=1", "a#b", "a%2Fb", ""}) {
        EXPECT_FALSE(MenuBarPanelModel::libraryLink("library-show", id)) << id;
    }
    connect(1);
    PlayerConfiguration configuration;
    configuration.mirrored = queueOf({"evil"});
    // The id is replaced after the queue is built, so the model meets it as the wallpaper that is
    // playing.
    configuration.mirrored.items[0].marivoltId = "x/../../settings?display=1";
    start(configuration);
    model->showInMainApplication();
    model->removeFromLibrary();
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(opened.empty());
    // A refused id does not fall back to opening the application; that happens only when nothing
    // is playing, as checked next.
    EXPECT_EQ(appOpenings, 0);

    // Nothing playing: the main application comes up instead.
    commit(PlayerConfiguration{});
    model->showInMainApplication();
    EXPECT_EQ(appOpenings, 1);
}

TEST_F(MenuBarPanelTest, RunAtLoginShowsTheErrorAndReadsTheStatusAgain) {
    connect(1);
    start(PlayerConfiguration{});
    EXPECT_FALSE(model->runsAtLogin.get());
    // A failed change shows the alert and leaves runsAtLogin false, because the value comes from
    // the login item's status and not from the request. Once it stops failing, the same call turns
    // the setting on and then off.
    login->fails = true;
    model->toggleRunsAtLogin();
    EXPECT_EQ(alerts, std::vector<std::string>{"The login item needs your approval."});
    EXPECT_FALSE(model->runsAtLogin.get());
    login->fails = false;
    model->toggleRunsAtLogin();
    EXPECT_TRUE(model->runsAtLogin.get());
    model->toggleRunsAtLogin();
    EXPECT_FALSE(model->runsAtLogin.get());
}

} // namespace
} // namespace marivolt::wallpaper::testing
