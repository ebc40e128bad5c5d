// The playlists grid in an offscreen window over a real playlist manager: the favourites card
// alone without a menu, the column table, the context menu's edits (delete at once, duplicate
// where the manager puts it, favourite toggling the label), and one push per click with the page
// view only when the router records them.

#include "Marivolt/PlaylistsScreen/Screens/PlaylistsView.hpp"
#include "Marivolt/PlaylistsScreen/Screens/tests/PlaylistScreensFixture.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {

TEST(PlaylistsGridColumns, FitAsManyAsTheWidthAllowsAndNeverFewerThanOne) {
    struct Case {
        double width;
        std::size_t columns;
    } cases[] = {{100, 1}, {178, 1}, {371, 1}, {372, 2}, {566, 3}, {1000, 5}};
    for (const auto& c : cases) {
        const auto tracks = declarative::resolveGridTracks(PlaylistsView::columns(), c.width);
        EXPECT_EQ(tracks.size(), c.columns) << c.width;
        if (tracks.size() > 1) {
            EXPECT_NEAR(tracks[1].offset - tracks[0].offset - tracks[0].length, 16, 0.01) << c.width;
            EXPECT_GE(tracks[0].length, 178) << c.width;
        }
    }
}

std::vector<std::string> titles(const std::vector<declarative::MenuElement>& menu) {
    std::vector<std::string> out;
    for (const auto& element : menu)
        out.push_back(element.kind == declarative::MenuElement::Kind::divider ? "-" : element.title);
    return out;
}

TEST(PlaylistsGridMenu, TheFavouritesCardHasNoneAndTheOthersEditThroughTheManager) {
    Playlists playlists;
    std::optional<Playlist> editing;
    declarative::Binding<std::optional<Playlist>> binding(
        [&] { return editing; }, [&](const std::optional<Playlist>& v, const auto&) { editing = v; });
    const auto services = playlists.services();
    EXPECT_TRUE(
        PlaylistsView::contextMenu(playlists.manager->favoritesPlaylist.get(), services, binding).empty());

    const auto first = playlists.make("First"), second = playlists.make("Second");
    auto menu = PlaylistsView::contextMenu(first, services, binding);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Favorite", "Duplicate", "-", "Edit…", "-", "Delete"}));

    menu[0].action(); // Favorite
    const auto marked = playlists.find(first.id);
    EXPECT_TRUE(marked.isFavorite);
    EXPECT_EQ(PlaylistsView::contextMenu(marked, services, binding)[0].title, "Unfavorite");

    menu[1].action(); // Duplicate: where the manager puts it
    const auto all = playlists.manager->allPlaylists.get();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].id, PlaylistManager::favoritesPlaylistID());
    EXPECT_EQ(all[2].name, "First Copy") << "beside its original, where the manager puts it";
    EXPECT_EQ(all[3].name, "Second");

    menu[3].action(); // Edit…
    ASSERT_TRUE(editing);
    EXPECT_EQ(editing->id, first.id);

    PlaylistsView::contextMenu(second, services, binding)[5].action(); // Delete, asking nothing
    for (const auto& left : playlists.manager->allPlaylists.get())
        EXPECT_NE(left.id, second.id) << "gone at once";
    EXPECT_EQ(playlists.manager->allPlaylists.get().size(), 3u);
}

TEST(PlaylistsGridOpen, PushesOncePerClickAndRecordsAPageViewOnlyWhenTheRouterDoes) {
    for (bool records : {false, true}) {
        Playlists playlists;
        playlists.router = std::make_shared<Router>(records);
        const auto playlist = playlists.make("Opened");
        PlaylistsView::open(playlist, playlists.services());
        PlaylistsView::open(playlist, playlists.services());
        EXPECT_EQ(playlists.router->browserRoute.get().size(), 2u);
        EXPECT_EQ(playlists.router->browserRoute.get().front(), BrowserRoute::playlistDetail(playlist.id));
        EXPECT_EQ(playlists.pageViews.size(), records ? 2u : 0u);
        if (records) {
            EXPECT_EQ(playlists.pageViews.front(), "playlist_detail");
        }
    }
}

TEST(PlaylistsGridScreen, ShowsTheFavouritesAloneThenFollowsTheManager) {
    Playlists playlists;
    AnyView root =
        AnyView(PlaylistsView())
            .background(AnyView(declarative::Color::system(platform::ui::SystemColor::windowBackground)))
            .environment<PlaylistScreenServicesKey>(playlists.services());
    Hosted hosted(root, {420, 900});
    const auto only = hosted.picture();
    // One card: the favourites artwork's dark gradient at the top-leading cell.
    const auto dark = only.pixel(60, int(platform::ui::Window::unifiedTitlebarHeight) + 16 + 40);
    EXPECT_LT(int(dark.r) + dark.g + dark.b, 200);
    const auto secondCell =
        only.pixel(16 + 194 + 60, int(platform::ui::Window::unifiedTitlebarHeight) + 16 + 40);
    EXPECT_GT(int(secondCell.r) + secondCell.g + secondCell.b, 600) << "nothing in the second column";

    playlists.make("Late");
    hosted.update();
    drainUntil([] { return false; }, 300);
    hosted.update();
    const auto two = hosted.picture();
    EXPECT_NE(two.pixel(16 + 194 + 60, int(platform::ui::Window::unifiedTitlebarHeight) + 16 + 40),
              secondCell)
        << "the new card, from the manager's next list";
}

// Scrolled to its end, the grid leaves 80 points of the window's colour below its last row.
TEST(PlaylistsGridScreen, LeavesEightyPointsBelowTheLastRow) {
    Playlists playlists;
    for (int i = 0; i < 11; ++i)
        playlists.make("Playlist " + std::to_string(i));
    AnyView root =
        AnyView(PlaylistsView())
            .background(AnyView(declarative::Color::system(platform::ui::SystemColor::windowBackground)))
            .environment<PlaylistScreenServicesKey>(playlists.services());
    Hosted hosted(root, {420, 500});
    drainUntil([] { return false; }, 200);
    hosted.update();
    for (int i = 0; i < 40; ++i) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::scrollWheel;
        e.locationInWindow = {210, 250};
        e.scrollingDeltaY = -200;
        hosted.window->sendEvent(e);
    }
    hosted.update();
    const auto picture = hosted.picture();
    const auto background = picture.pixel(2, picture.height() - 1);
    // The lowest line of the picture where anything but the window's colour is drawn, left of
    // the scroll indicator at the trailing edge.
    int lowest = -1;
    for (int y = picture.height() - 1; y >= 0 && lowest < 0; --y)
        for (int x = 0; x < picture.width() - 16; ++x)
            if (picture.pixel(x, y) != background) {
                lowest = y;
                break;
            }
    ASSERT_GT(lowest, 0) << "the cards are drawn";
    const int below = picture.height() - 1 - lowest;
    // The last row's texts end a few points above their cell's bottom edge.
    EXPECT_GE(below, 80);
    EXPECT_LE(below, 90);
}

} // namespace
