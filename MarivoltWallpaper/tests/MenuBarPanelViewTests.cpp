/*
 * Checks the panel's view in two ways. Some tests make a view without a window, set the model's
 * values directly and compare the texts, menu items and layout numbers it returns. Others host it,
 * click labelled elements and look at the model, the saved configuration or the drawn pixels. The
 * view reads the model when it is asked, so one view serves a whole table of cases, but menu items
 * are a snapshot and are fetched again after a change.
 */
#include "Marivolt/Model/Playlist.hpp"
#include "MenuBarPanelViewFixture.hpp"
#include "Platform/ui/Renderer.hpp"

#include <condition_variable>
#include <mutex>

namespace marivolt::wallpaper::testing {
namespace {

namespace declarative = platform::declarative;

// The rules rank as follows: every display off, pictures only, nothing playing, still, the
// desktop's pause reason, paused or stopped, and last the wallpaper's type. The earlier cases also
// meet conditions of later rules, so a changed order fails. The still case, for example, has a
// pause reason and is paused too, yet expects "Still".
TEST_F(MenuBarPanelViewTest, StatusTextTakesTheFirstRuleThatApplies) {
    playMirrored({"a"});
    auto panel = view();
    auto item = wallpaper("a");
    struct Case {
        const char* name;
        bool allOff = false, picturesOnly = false, playing = true, still = false;
        std::optional<std::string> reason;
        std::optional<SurfaceID> surface;
        PlaybackState state = PlaybackState::playing;
        MarivoltType type = MarivoltType::video();
        std::string expected;
    };
    // The pause reason counts for one desktop, for all desktops and with no surface chosen. With a
    // Lock Screen surface the same reason is passed over and the playback state decides.
    const auto lock = SurfaceID::lockScreen(panelDisplay(1));
    const auto desk = SurfaceID::desktop(panelDisplay(1));
    const std::vector<Case> cases = {
        {"every display off wins", true, true, false, true, "Low Power", desk, PlaybackState::paused,
         MarivoltType::video(), "Turned off on every display"},
        {"a picture",
         false,
         true,
         true,
         true,
         {},
         desk,
         PlaybackState::playing,
         MarivoltType::video(),
         "Showing your picture"},
        {"nothing playing",
         false,
         false,
         false,
         true,
         {},
         desk,
         PlaybackState::playing,
         MarivoltType::video(),
         "Choose a wallpaper in Marivolt."},
        {"still", false, false, true, true, "Low Power", desk, PlaybackState::paused, MarivoltType::video(),
         "Still"},
        {"desktop pause reason", false, false, true, false, "Low Power", desk, PlaybackState::playing,
         MarivoltType::video(), "Paused on the desktop: Low Power"},
        {"pause reason with no surface", false, false, true, false, "Low Power", std::nullopt,
         PlaybackState::playing, MarivoltType::video(), "Paused on the desktop: Low Power"},
        {"pause reason on all desktops", false, false, true, false, "Low Power", SurfaceID::desktops(),
         PlaybackState::playing, MarivoltType::video(), "Paused on the desktop: Low Power"},
        {"a Lock Screen ignores the reason: paused", false, false, true, false, "Low Power", lock,
         PlaybackState::paused, MarivoltType::video(), "Paused"},
        {"a Lock Screen ignores the reason: stopped", false, false, true, false, "Low Power",
         SurfaceID::lockScreens(), PlaybackState::stopped, MarivoltType::video(), "Stopped"},
        {"a Lock Screen ignores the reason: video", false, false, true, false, "Low Power", lock,
         PlaybackState::playing, MarivoltType::video(), "Video"},
        {"interactive",
         false,
         false,
         true,
         false,
         {},
         desk,
         PlaybackState::playing,
         MarivoltType::threejs(),
         "Interactive"},
    };
    // Each round sets every value that the text depends on, so nothing carries over from the case
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->allDisplaysOff.set(c.allOff);
        model->showsPicturesOnly.set(c.picturesOnly);
        // The type goes into the item before the item is copied into the model. Set afterwards, it
        // would not reach nowPlaying.
        item.type = c.type;
        model->nowPlaying.set(c.playing ? std::optional<PlaylistItem>(item) : std::nullopt);
        model->isStill.set(c.still);
        model->desktopPauseReason.set(c.reason);
        model->surface.set(c.surface);
        model->playbackState.set(c.state);
        EXPECT_EQ(panel.statusText(), c.expected);
    }
}

// The play button's title depends on both arguments: 1 surface gives the short form, 2 or more the
// one for all wallpapers. With several surfaces paused and stopped differ, "Resume" against
// "Play", while a single surface says "Play" for both.
TEST_F(MenuBarPanelViewTest, TitlesFollowTheStateAndTheNumberOfSurfaces) {
    playMirrored({"a"});
    auto panel = view();
    struct Case {
        PlaybackState state;
        std::size_t surfaces;
        const char* playPause;
    } cases[] = {
        {PlaybackState::playing, 1, "Pause"},
        {PlaybackState::paused, 1, "Play"},
        {PlaybackState::stopped, 1, "Play"},
        {PlaybackState::playing, 2, "Pause all wallpapers"},
        {PlaybackState::paused, 3, "Resume all wallpapers"},
        {PlaybackState::stopped, 2, "Play all wallpapers"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuBarPanelView::playPauseTitle(c.state, c.surfaces), c.playPause);

    EXPECT_EQ(panel.stopTitle(), "Stop Wallpaper");
    EXPECT_EQ(panel.repeatTitle(), "Repeat");
    auto surfaces = model->surfaces.get();
    // A copy of the first surface is enough, since these two titles change with the number of
    // surfaces: 1 gives "Stop Wallpaper", 2 give "Stop All Wallpapers".
    surfaces.push_back(surfaces.front());
    model->surfaces.set(surfaces);
    EXPECT_EQ(panel.stopTitle(), "Stop All Wallpapers");
    EXPECT_EQ(panel.repeatTitle(), "Repeat All Wallpapers");
}

TEST_F(MenuBarPanelViewTest, TheActionsMenuListsPlaylistsAndDisablesStopWhileStopped) {
    playMirrored({"a", "b"});
    auto panel = view();
    auto titleOf = [](const declarative::MenuElement& e) { return e.title; };
    // Returns a copy of the first item with that title. A missing title is reported as a failure
    // and yields a default element, so the caller's next checks read a valid object instead of the
    // end iterator.
    auto find = [&](const std::vector<declarative::MenuElement>& items, const std::string& title) {
        auto it =
            std::find_if(items.begin(), items.end(), [&](const auto& e) { return titleOf(e) == title; });
        EXPECT_NE(it, items.end()) << title;
        return it == items.end() ? declarative::MenuElement{} : *it;
    };
    auto items = panel.wallpaperActionsItems();
    EXPECT_FALSE(find(items, "Stop Wallpaper").isDisabled);
    // With no playlists the submenu still holds one entry, a disabled line without an action, so
    // it never opens empty.
    auto playlists = find(items, "Add to Playlist").children;
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0].title, "No Playlists");
    EXPECT_TRUE(playlists[0].isDisabled);
    EXPECT_FALSE(playlists[0].action) << "plain text";
    EXPECT_EQ(items.back().title, "Remove from Library…");

    // The current wallpaper is "a". The first playlist contains it and the second does not, which
    // is what makes their entries differ below.
    Playlist holding{platform::foundation::UUID(), "Holding", {wallpaper("a")}, {}, false, {}};
    Playlist other{platform::foundation::UUID(), "Other", {wallpaper("z")}, {}, false, {}};
    model->playlists.set({holding, other});
    model->playbackState.set(PlaybackState::stopped);
    // The items fetched earlier keep their old state, so the menu is built anew after the
    // playlists and the playback state have changed.
    items = panel.wallpaperActionsItems();
    EXPECT_TRUE(find(items, "Stop Wallpaper").isDisabled);
    playlists = find(items, "Add to Playlist").children;
    ASSERT_EQ(playlists.size(), 2u);
    EXPECT_EQ(playlists[0].title, "Holding");
    EXPECT_TRUE(playlists[0].isDisabled) << "it holds the wallpaper already";
    EXPECT_EQ(playlists[1].title, "Other");
    EXPECT_FALSE(playlists[1].isDisabled);
    // The entry carries the playlist's UUID, which tells playlists apart even when their titles
    // are equal.
    EXPECT_EQ(playlists[1].identifier, other.id.uuidString());

    // The settings menu: the performance line as text, Run at Login as a toggle, Quit with Q.
    auto settings = panel.settingsItems();
    // The entries are read by position, so the count must hold before any index is used. A new
    // settings entry means changing both the count and the positions below.
    ASSERT_EQ(settings.size(), 7u);
    EXPECT_TRUE(settings[2].isDisabled);
    EXPECT_EQ(settings[4].kind, declarative::MenuElement::Kind::toggle);
    EXPECT_EQ(settings[6].title, "Quit Marivolt Wallpaper");
    EXPECT_EQ(settings[6].key, "q");
    // Runs the action without opening a menu. The closure from view() puts "quit " before the
    // source it is given, so the recorded text also proves which source the menu names.
    settings[6].action();
    EXPECT_EQ(events, std::vector<std::string>{"quit menu_bar_panel"});
}

// Two independent rules: shuffle, repeat and play-each are disabled without a playlist, and speed
// is disabled without a current wallpaper. The last case keeps the playlist while nothing plays,
// so speed alone is disabled.
TEST_F(MenuBarPanelViewTest, OptionsAreDisabledForOneWallpaperAndSpeedWithNothingPlaying) {
    playMirrored({"a"});
    auto panel = view();
    struct Case {
        const char* name;
        bool playlist, playing;
        bool shuffle, repeat, playEach, speed; // disabled
    } cases[] = {
        {"a playlist", true, true, false, false, false, false},
        {"one wallpaper", false, true, true, true, true, false},
        {"nothing playing", true, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->isPlaylist.set(c.playlist);
        model->nowPlaying.set(c.playing ? std::optional<PlaylistItem>(wallpaper("a")) : std::nullopt);
        auto state = panel.optionState();
        EXPECT_EQ(state.shuffleDisabled, c.shuffle);
        EXPECT_EQ(state.repeatDisabled, c.repeat);
        EXPECT_EQ(state.playEachDisabled, c.playEach);
        EXPECT_EQ(state.speedDisabled, c.speed);
    }
}

// A badge needs a playlist. Shuffle then comes before the playback mode, and playing each
// wallpaper once counts as nothing to show. The accessibility value follows the same choice and is
// an empty string where there is no badge.
TEST_F(MenuBarPanelViewTest, TheQueueBadgeAndItsAccessibilityValue) {
    playMirrored({"a", "b"});
    auto panel = view();
    struct Case {
        const char* name;
        bool playlist, shuffled;
        PlaybackMode mode;
        std::optional<std::string> symbol;
        std::string value;
    };
    // The first and third cases are both shuffled with a 60 second duration and differ only in the
    // playlist flag: no badge without a playlist, the shuffle symbol with one.
    const std::vector<Case> cases = {
        {"one wallpaper", false, true, PlaybackMode::duration(60), std::nullopt, ""},
        {"each once", true, false, PlaybackMode::loops(1), std::nullopt, ""},
        {"shuffled", true, true, PlaybackMode::duration(60), "shuffle", "Shuffle on"},
        {"a duration", true, false, PlaybackMode::duration(300), PlaybackMode::duration(300).symbolName(),
         "Play each: " + PlaybackMode::duration(300).label()},
        {"twice", true, false, PlaybackMode::loops(2), PlaybackMode::loops(2).symbolName(),
         "Play each: " + PlaybackMode::loops(2).label()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->isPlaylist.set(c.playlist);
        model->isShuffled.set(c.shuffled);
        model->playbackMode.set(c.mode);
        EXPECT_EQ(panel.queueBadgeSymbol(), c.symbol);
        EXPECT_EQ(panel.queueModeText(), c.value);
    }
}

// The inset does not grow steadily with the count: 16 for 0 and 1, 66 for 2 and 3, 50 for 4 and 6,
// then 84 for 7 and 12. The pairs sit on both sides of each step, so a shifted limit shows.
TEST_F(MenuBarPanelViewTest, LayoutValues) {
    for (auto [n, inset] :
         {std::pair{0, 16.0}, {1, 16.0}, {2, 66.0}, {3, 66.0}, {4, 50.0}, {6, 50.0}, {7, 84.0}, {12, 84.0}})
        EXPECT_EQ(MenuBarPanelView::topInset(std::size_t(n)), inset) << n;
    struct Card {
        platform::graphics::Rect tile;
        double x, y;
    } cards[] = {
        {{14, 14, 96, 40}, 14, 60},
        {{2, 14, 44, 28}, 10, 48},    // the very left keeps 10 points
        {{280, 14, 44, 28}, 110, 48}, // near the right edge: 10 points inside for 220 points
    };
    // The card starts 6 points below the tile, so 14 + 40 + 6 = 60 and 14 + 28 + 6 = 48. Its left
    // edge follows the tile's but stays between 10 and 340 - 220 - 10 = 110, so 14 is kept, 2
    // becomes 10 and 280 becomes 110.
    for (const auto& c : cards) {
        auto origin = MenuBarPanelView::detailsCardOrigin(c.tile, 340);
        EXPECT_EQ(origin.x, c.x);
        EXPECT_EQ(origin.y, c.y);
    }
    using Form = MenuBarPanelView::QueueListForm;
    // Either of the first two flags is enough to leave the placeholder. The third, tried with the
    // list opened, replaces the rows with a text.
    EXPECT_EQ(MenuBarPanelView::queueListForm(false, false, false), Form::placeholder);
    EXPECT_EQ(MenuBarPanelView::queueListForm(false, true, false), Form::rows);
    EXPECT_EQ(MenuBarPanelView::queueListForm(true, false, false), Form::rows) << "built once opened";
    EXPECT_EQ(MenuBarPanelView::queueListForm(true, false, true), Form::emptyText);
    MenuBarPanelModel::Surface surface;
    surface.title = "Studio";
    // With nothing playing there is no line at all, which differs from an empty one. A still
    // wallpaper keeps its title and gets ", Still" after it.
    EXPECT_FALSE(MenuBarPanelView::detailsPlayingLine(surface));
    surface.playing = PlaylistItem{};
    surface.playing->title = "Aurora";
    EXPECT_EQ(MenuBarPanelView::detailsPlayingLine(surface), "Aurora");
    surface.isStill = true;
    EXPECT_EQ(MenuBarPanelView::detailsPlayingLine(surface), "Aurora, Still");
}

TEST_F(MenuBarPanelViewTest, TheQueueListIsBuiltOnlyOnceOpenedAndStaysBuilt) {
    playMirrored({"a", "b", "c"});
    host();
    // Rows are counted by their accessibility hint, which they share whatever their titles are.
    // Playback starts at index 0 of three wallpapers, so the opened list has 2 rows, "b" and "c".
    const std::string hint = "Plays this wallpaper";
    EXPECT_EQ(countHinted(*hosting, hint), 0) << "no rows before the queue opened";
    click("Queue");
    EXPECT_TRUE(model->showsQueue.get());
    EXPECT_EQ(countHinted(*hosting, hint), 2) << "what comes after the current wallpaper";
    click("Queue");
    EXPECT_FALSE(model->showsQueue.get());
    EXPECT_EQ(countHinted(*hosting, hint), 2) << "kept while hidden";

    // A separate view is enough here, since the text comes from the model: what it says about an
    // empty queue depends on whether a playlist is playing.
    auto panel = view();
    model->queue.set({});
    model->isPlaylist.set(true);
    EXPECT_EQ(panel.emptyQueueText(), "Nothing plays after this wallpaper.");
    model->isPlaylist.set(false);
    EXPECT_EQ(panel.emptyQueueText(), "Wallpapers you play appear here.");
}

// Each click goes through the view to the player manager. Next and Previous are checked in the
// saved configuration, where the index goes from 0 to 1 and back, and the playback state in the
// manager's own.
TEST_F(MenuBarPanelViewTest, TransportAndQueueRowsActThroughThePlayerManager) {
    playMirrored({"a", "b", "c"});
    host();
    ASSERT_TRUE(model->surface.get());
    click("Next Wallpaper");
    EXPECT_EQ(mirroredIndex(), 1);
    click("Previous Wallpaper");
    EXPECT_EQ(mirroredIndex(), 0);
    click("Pause");
    EXPECT_EQ(manager->configuration.get().playbackState, PlaybackState::paused);
    EXPECT_TRUE(findLabelled(*hosting, "Play")) << "the title follows the state";
    // The same button is found under its new label, so this click works only if the view was
    // rebuilt after the pause.
    click("Play");
    EXPECT_EQ(manager->configuration.get().playbackState, PlaybackState::playing);

    // The rows exist only after the queue has been opened, so this click must come before the one
    // on the row. Index 0 is playing again at this point, and "c" is two places further on.
    click("Queue");
    click("Title c");
    EXPECT_EQ(mirroredIndex(), 2) << "a queue row plays its wallpaper";
}

// The edge comes from the order of the surfaces. Going to a later one brings the new page in from
// the trailing edge, and going back to an earlier one from the leading edge. The tiles are found
// by their surface's title.
TEST_F(MenuBarPanelViewTest, ATileChangesThePageFromItsEdge) {
    hostTwoSurfaces();
    ASSERT_EQ(model->surfaces.get().size(), 2u);
    const auto first = model->surfaces.get()[0], second = model->surfaces.get()[1];
    click(second.title);
    EXPECT_EQ(model->surface.get(), second.id);
    EXPECT_EQ(model->pageEdge.get(), MenuBarPanelModel::Edge::trailing);
    EXPECT_EQ(model->nowPlaying.get()->marivoltId, "b");
    click(first.title);
    EXPECT_EQ(model->surface.get(), first.id);
    EXPECT_EQ(model->pageEdge.get(), MenuBarPanelModel::Edge::leading);
}

// A tile click pushes the page: the spring runs, both pages are in the panel while it does (the
// leaving one until the spring ends), and once it settles only the new page is left.
TEST_F(MenuBarPanelViewTest, ATileClickPushesThePageWithItsSpring) {
    // Set before anything is hosted, so that the animations run on the fixture's clock. The spring
    // then moves on only when the test advances that clock, not with the speed of the machine.
    platform::core::ScopedDefaultClock animationClock(clock);
    hostTwoSurfaces();
    ASSERT_EQ(model->surfaces.get().size(), 2u);
    const auto first = model->surfaces.get()[0], second = model->surfaces.get()[1];
    // Makes sure that one page alone is shown at the start. Otherwise finding both titles later
    // would say nothing about the push.
    ASSERT_TRUE(findLabelled(*hosting, "Title a"));
    ASSERT_FALSE(findLabelled(*hosting, "Title b"));
    click(second.title);
    ASSERT_EQ(model->surface.get(), second.id);
    EXPECT_GT(declarative::runningAnimationCount(), 0u) << "the page changed at once, without its push";
    // The order matters: the clock moves, the animations are stepped to the new time, and the
    // update then puts the result into the view tree.
    clock.advance(std::chrono::milliseconds(100));
    declarative::stepAnimations();
    update();
    EXPECT_TRUE(findLabelled(*hosting, "Title a")) << "the leaving page went before its push ended";
    EXPECT_TRUE(findLabelled(*hosting, "Title b"));
    // At most 40 steps of 100 ms, which is 4 seconds on the test's clock. The limit makes a spring
    // that never settles fail the check below instead of looping for ever.
    for (int step = 0; step < 40 && declarative::runningAnimationCount() > 0; ++step) {
        clock.advance(std::chrono::milliseconds(100));
        declarative::stepAnimations();
        update();
    }
    EXPECT_EQ(declarative::runningAnimationCount(), 0u);
    EXPECT_FALSE(findLabelled(*hosting, "Title a"));
    EXPECT_TRUE(findLabelled(*hosting, "Title b"));
}

TEST_F(MenuBarPanelViewTest, LinksCloseThePanelBeforeTheyAreHandedOver) {
    playMirrored({"a"});
    // The panel's close records how many links had gone out by then.
    MenuBarPanelView panel(
        model, [this] { events.push_back("close after " + std::to_string(launched.size() + opened.size())); },
        {}, artwork, &clock);
    // In the first round no link has gone out, so the close records "close after 0" and the total
    // then becomes 1. The second round records "close after 1" and ends at 2. If a link went
    // first, the recorded number would be one higher.
    auto items = panel.wallpaperActionsItems();
    for (const char* title : {"Show in Marivolt", "Remove from Library…"}) {
        SCOPED_TRACE(title);
        events.clear();
        // Both lists are added up, so a link counts whichever of the two it lands in. The checks
        // after the loop then require that both links are in launched.
        const auto before = launched.size() + opened.size();
        auto item = std::find_if(items.begin(), items.end(), [&](const auto& e) { return e.title == title; });
        ASSERT_NE(item, items.end());
        item->action();
        EXPECT_EQ(events, std::vector<std::string>{"close after " + std::to_string(before)});
        EXPECT_EQ(launched.size() + opened.size(), before + 1) << "then the link";
    }
    ASSERT_EQ(launched.size(), 2u);
    // The link is the last element of the recorded launch, and its path ends with the id of the
    // current wallpaper.
    EXPECT_EQ(launched[0].back(), "marivolt://library-show/a");
    EXPECT_EQ(launched[1].back(), "marivolt://library-remove/a");
}

} // namespace
} // namespace marivolt::wallpaper::testing

namespace marivolt::wallpaper::testing {
namespace {

// The atmosphere of a wallpaper that was replaced while it was being computed is dropped: the
// background keeps the newer wallpaper's colours.
TEST_F(MenuBarPanelViewTest, AStaleAtmosphereIsDropped) {
    // Shared between the test and the loader, which waits on them until the test lets it go. The
    // flag is read and written under the mutex.
    std::mutex mutex;
    std::condition_variable released;
    bool releaseFirst = false;
    // Builds a 16 x 16 picture of one colour, 4 bytes to a pixel. With alpha at 255 the
    // premultiplied values equal the plain ones.
    auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        auto image = std::make_shared<platform::graphics::Image>(
            16, 16, platform::graphics::PixelFormat::RGBA8Premultiplied);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                auto* p = image->mutableRow(y) + x * 4;
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
        return std::shared_ptr<const platform::graphics::Image>(image);
    };
    // Replaces the fixture's artwork before host(), since the view takes it when it is made. The
    // file name decides: "a.jpg" is held back and comes out red, anything else is blue at once.
    artwork = MenuBarArtwork::make([&](const std::filesystem::path& file, int) {
        if (file.filename() == "a.jpg") {
            std::unique_lock lock(mutex);
            // The condition is checked before and after each wake-up, so a release that came
            // earlier is not missed and a spurious wake-up does no harm.
            released.wait(lock, [&] { return releaseFirst; });
            return solid(230, 20, 20);
        }
        return solid(20, 20, 230);
    });
    // Lets the loader go when the test ends, also when an assertion leaves it early, since the
    // loader would otherwise wait for ever. It is declared after the mutex and the condition, so
    // it is destroyed before them. Running it a second time only sets the flag again.
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    } release{[&] {
        {
            std::lock_guard lock(mutex);
            releaseFirst = true;
        }
        released.notify_all();
    }};
    playMirrored({"a", "b"});
    host(true);
    auto background = [&] {
        // Rendered at scale 1, so pixels equal points, and x = 170 is the middle of a panel 340
        // wide.
        auto image = platform::ui::Renderer::renderToImage(*hosting, 1);
        return image.pixel(170, 420); // the footer's row, between its buttons
    };
    // "a" is still held in the loader here, so from now on its result belongs to a wallpaper that
    // is no longer the current one.
    model->nowPlaying.set(wallpaper("b"));
    platform::core::MainExecutor::shared().runUntil(
        [&] {
            // The view is rebuilt on every check, because a finished atmosphere reaches the
            // picture only through an update. A margin of 20 between blue and red is used since
            // the drawn colour need not be the exact one of the image.
            hosting->updateNow();
            auto p = background();
            return p.b > p.r + 20;
        },
        std::chrono::seconds(10));
    const auto blue = background();
    // The late result can prove something only if the background was blue before it came, so the
    // test stops here otherwise.
    ASSERT_GT(blue.b, blue.r + 20) << "the newer wallpaper's atmosphere";
    release.run();
    // The condition is never true, so this runs the main executor for the full 500 ms. A result
    // that must not show up cannot be waited for, it can only be given time to arrive.
    platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(500));
    update();
    const auto after = background();
    EXPECT_GT(after.b, after.r + 20) << "the older result came late and was dropped";
}

} // namespace
} // namespace marivolt::wallpaper::testing
