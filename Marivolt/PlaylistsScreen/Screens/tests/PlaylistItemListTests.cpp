// The item list's rules over tables of cases: arrow steps at the ends and with nothing selected,
// the move offsets of a row dropped onto another, the next free "Playlist" name, and the row
// menu ("Add to Playlist" never lists the shown playlist; no removal in the favourites playlist).

#include "Marivolt/PlaylistsScreen/Screens/PlaylistItemList.hpp"
#include "Marivolt/PlaylistsScreen/Screens/tests/PlaylistScreensFixture.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::test;

namespace {

// The list keeps the order given, so a case can name rows by id alone; itemOf derives the titles
// and addresses from that id.
std::vector<PlaylistItem> items(std::initializer_list<const char*> ids) {
    std::vector<PlaylistItem> made;
    for (const auto* id : ids)
        made.push_back(itemOf(id));
    return made;
}

// Reduces a list to its ids in order, so an expected order can be written as plain strings and a
// mismatch prints readable text.
std::vector<std::string> ids(const std::vector<PlaylistItem>& list) {
    std::vector<std::string> out;
    for (const auto& item : list)
        out.push_back(item.marivoltId);
    return out;
}

TEST(PlaylistNavigation, StepsSelectAndBeepAtTheEnds) {
    const auto three = items({"a", "b", "c"});
    struct Case {
        const char* name;
        std::vector<PlaylistItem> list;
        std::optional<std::string> selected;
        // -1 steps up the list and +1 steps down.
        int step;
        // The id to select, or nullopt to leave the selection alone, then whether to beep. With
        // nothing selected, or a selection that is no longer in the list, either direction lands
        // on the first row. The beep is kept for a valid selection that has no neighbour on that
        // side; an empty list stays silent.
        PlaylistNavigationStep expected;
    } cases[] = {
        {"up with nothing selected", three, std::nullopt, -1, {"a", false}},
        {"down with nothing selected", three, std::nullopt, +1, {"a", false}},
        {"down", three, "a", +1, {"b", false}},
        {"up", three, "b", -1, {"a", false}},
        {"up at the top", three, "a", -1, {std::nullopt, true}},
        {"down at the end", three, "c", +1, {std::nullopt, true}},
        {"a removed selection starts over", three, "gone", +1, {"a", false}},
        {"no items", {}, std::nullopt, +1, {std::nullopt, false}},
        {"one item, down", items({"a"}), "a", +1, {std::nullopt, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playlistNavigationStep(c.list, c.selected, c.step), c.expected) << c.name;
}

TEST(PlaylistRowMoves, DropsMoveWithTheListMoveOffsets) {
    // The dragged row takes the target's place, so the side it lands on depends on the direction:
    // "c" dropped on "a" ends before it (c, a, b), while "a" dropped on "c" ends after it (b, c,
    // a). A row dropped on itself and an id not in the list, on either side, give no move.
    struct Case {
        const char* dragged;
        const char* target;
        std::vector<std::string> order; // empty: refused
    } cases[] = {
        {"c", "a", {"c", "a", "b"}},
        {"a", "c", {"b", "c", "a"}},
        {"b", "c", {"a", "c", "b"}},
        {"a", "a", {}},
        {"x", "a", {}},
        {"a", "x", {}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because moveOffsets reorders the list in place.
        auto list = items({"a", "b", "c"});
        const auto move = playlistRowMove(list, std::string(c.dragged), c.target);
        // A refused move has no offsets to read, so the case ends here, before move is
        // dereferenced.
        if (c.order.empty()) {
            EXPECT_FALSE(move) << c.dragged << " onto " << c.target;
            continue;
        }
        ASSERT_TRUE(move) << c.dragged << " onto " << c.target;
        // The offsets are put through the manager's own move and judged by the order that results,
        // so the two must agree on what a destination means, above all when a row moves down past
        // its own old place.
        PlaylistManager::moveOffsets(list, {move->from}, move->destination);
        EXPECT_EQ(ids(list), c.order) << c.dragged << " onto " << c.target;
    }
    EXPECT_FALSE(playlistRowMove(items({"a", "b"}), std::nullopt, "a")) << "no drag in progress";
}

// The bare name is tried first, then 1, 2 and so on. With "Playlist", "Playlist 1" and "Playlist
// 2" taken the answer is "Playlist 3"; with just "Playlist 1" taken the bare name is still free
// and wins.
TEST(PlaylistNewName, TakesTheFirstFreeNumber) {
    EXPECT_EQ(newPlaylistName({}), "Playlist");
    EXPECT_EQ(newPlaylistName({"Playlist"}), "Playlist 1");
    EXPECT_EQ(newPlaylistName({"Playlist", "Playlist 1", "Playlist 2"}), "Playlist 3");
    EXPECT_EQ(newPlaylistName({"Playlist 1"}), "Playlist");
}

// Flattens one level of a menu, writing a divider as "-", so that entries and dividers are checked
// together in order. Submenus are not entered; the tests pass an element's children in separately.
std::vector<std::string> titles(const std::vector<platform::declarative::MenuElement>& menu) {
    std::vector<std::string> out;
    for (const auto& element : menu)
        out.push_back(element.kind == platform::declarative::MenuElement::Kind::divider ? "-"
                                                                                        : element.title);
    return out;
}

TEST(PlaylistRowMenu, AddToPlaylistListsTheOthersAndNewPlaylistCreatesTheNextName) {
    Playlists playlists;
    // Together with the next two this takes "Playlist", "Playlist 1" and "Playlist 2", which makes
    // "Playlist 3" the next free name expected below.
    const auto shown = playlists.make("Playlist", {itemOf("a")});
    playlists.make("Playlist 1");
    playlists.make("Playlist 2");
    PlaylistRowActions actions{itemOf("a"), shown.id, playlists.services()};
    const auto menu = actions.menu();
    // An ASSERT, since the lines below index menu[2] and would read past the end of a shorter
    // menu.
    ASSERT_EQ(titles(menu),
              (std::vector<std::string>{"Favorite", "-", "Add to Playlist", "-", "Remove from Playlist"}));
    EXPECT_EQ(titles(menu[2].children),
              (std::vector<std::string>{"Playlist 1", "Playlist 2", "-", "New Playlist…"}));

    // "New Playlist…" is the last child, after the divider. Its action has to create the playlist,
    // put the row's item in it and open its detail screen; the checks below take these in turn.
    menu[2].children.back().action();
    drain();
    const auto list = playlists.manager->playlists.get();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.back().name, "Playlist 3");
    EXPECT_EQ(ids(list.back().items), std::vector<std::string>{"a"});
    ASSERT_EQ(playlists.router->browserRoute.get().size(), 1u);
    EXPECT_EQ(playlists.router->browserRoute.get().back(), BrowserRoute::playlistDetail(list.back().id));
}

TEST(PlaylistRowMenu, AloneItHoldsOnlyNewPlaylistAndTheFavouritesHaveNoRemoval) {
    Playlists playlists;
    const auto only = playlists.make("Only", {itemOf("a")});
    // The shown playlist is the sole one, so the submenu has no others to list and drops its
    // divider as well.
    auto menu = PlaylistRowActions{itemOf("a"), only.id, playlists.services()}.menu();
    EXPECT_EQ(titles(menu[2].children), std::vector<std::string>{"New Playlist…"});

    // The removal entry goes together with the divider before it, so the menu ends at "Add to
    // Playlist".
    Playlist favourites = playlists.manager->favoritesPlaylist.get();
    menu = PlaylistRowActions{itemOf("a"), favourites.id, playlists.services()}.menu();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Favorite", "-", "Add to Playlist"}));
    menu = PlaylistRowActions{itemOf("scene-waves"), only.id, playlists.services()}.menu();
    EXPECT_EQ(titles(menu).front(), "Add to Playlist") << "no favourite button for a scene";
}

} // namespace
