// The playlist card and the playlist item row in an offscreen window over real files: where the
// artwork comes from and when it is loaded again, the favourites artwork and star, what the play
// button offers for each arrangement (following the player manager), the row's backgrounds, its
// remove control and its playing time.

#include "Marivolt/BrowseScreen/PlaylistCardView.hpp"
#include "Marivolt/BrowseScreen/PlaylistItemRowView.hpp"
#include "Marivolt/BrowseScreen/tests/CardViewsFixture.hpp"

#ifdef slots
#undef slots
#endif
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::foundation::URL;
using platform::foundation::UUID;
using platform::graphics::Rgba8;

namespace {

// The colours lie much further apart than the tolerances used with near, so a picture can match no
// more than one of them.
const Rgba8 kRed{220, 20, 20, 255}, kBlue{20, 40, 220, 255}, kGreen{20, 200, 60, 255};

// The title doubles as the item's id, so items in one playlist need different titles. A test that
// renames an item later changes the title alone and keeps the id. No file is written at the item's
// url; only the thumbnail is real where a test needs one.
PlaylistItem item(const std::string& title, const std::filesystem::path& thumbnail,
                  std::optional<double> duration = std::nullopt) {
    PlaylistItem made;
    made.marivoltId = title;
    made.title = title;
    made.url = "file:///wallpapers/" + title + ".mov";
    made.thumbnailUrl = URL::fileURL(thumbnail).absoluteString();
    made.duration = duration;
    return made;
}

// Without an artwork argument artworkURL stays empty, which leaves the first item as the source of
// the picture.
Playlist playlist(std::string name, std::vector<PlaylistItem> items,
                  std::optional<std::string> artwork = {}) {
    auto made = Playlist::make(std::move(name), std::move(items));
    made.artworkURL = std::move(artwork);
    return made;
}

// Compares channel by channel and ignores alpha. The 8-bit channels are widened to int before
// subtracting, so a negative difference doesn't wrap. At the default tolerance 220 matches 214 but
// not 213.
bool near(Rgba8 a, Rgba8 b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// ---- Playlist card ----

struct Calls {
    // One entry for each activation, in order. An empty optional means the playlist was asked to
    // play on every display.
    std::vector<std::optional<UUID>> played;
};

// The tap closure captures the host's address, so a host must stay where it is while its window is
// open.
struct CardHost {
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::shared_ptr<PlayerManager> manager;
    int taps = 0;
    std::unique_ptr<Shown> shown;

    AnyView root(const Playlist& shownPlaylist) {
        PlaylistCardServices services;
        // The manager is copied when the root is built: a test has to set `manager` before it
        // calls show, or the card goes on getting null from the service.
        auto held = manager;
        services.playerManager = [held] { return held; };
        auto log = calls;
        services.activate = [log](const Playlist&, const std::optional<UUID>& display) {
            log->played.push_back(display);
        };
        // The card is 120 points wide and pinned to the top-leading corner of a 140 by 170 area.
        // Its own coordinates are therefore the window's, and the points used for clicks and
        // pixels can be worked out from the card alone.
        return AnyView(PlaylistCardView(shownPlaylist, [this] { ++taps; }))
            .frame(120, std::nullopt)
            .environment<PlaylistCardServicesKey>(services)
            .frame(140, 170, declarative::Alignment::topLeading());
    }
    // The colour scheme counts only on the first call, which opens the window. Later calls give a
    // new playlist to the card already shown, and that is what the reload tests depend on.
    void show(const Playlist& shownPlaylist,
              declarative::ColorScheme scheme = declarative::ColorScheme::light) {
        if (!shown)
            shown = std::make_unique<Shown>(root(shownPlaylist), platform::graphics::Size{140, 170}, scheme);
        else
            shown->show(root(shownPlaylist));
        shown->update();
    }
    // Reads the pixel 60 points across and 30 down. Positions are written in points and multiplied
    // by kScale, because the picture is in pixels.
    Rgba8 artworkCentre() { return shown->settledPicture().pixel(int(60 * kScale), int(30 * kScale)); }
};

TEST(PlaylistCardSource, ArtworkFirstThenTheFirstItemThenNone) {
    struct Case {
        std::string name;
        std::optional<std::string> artwork;
        std::vector<std::string> thumbnails;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"artwork over items", "file:///art/cover.png", {"/t/a.jpg", "/t/b.jpg"}, "file:///art/cover.png"},
        {"first item", std::nullopt, {"/t/a.jpg", "/t/b.jpg"}, "file:///t/a.jpg"},
        {"nothing", std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<PlaylistItem> items;
        for (const auto& path : c.thumbnails)
            items.push_back(item(path, path));
        auto url = PlaylistCardView::thumbnailSourceURL(playlist("p", items, c.artwork));
        // Both sides are optional strings: two empty ones are equal, and a mismatch prints
        // readable text.
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, c.expected) << c.name;
    }
}

TEST(PlaylistCardSource, LoadsAgainOnlyWhenTheSourceFileChanges) {
    TestFolder folder;
    const auto first = folder.solid("first.png", kRed), second = folder.solid("second.png", kGreen);
    CardHost host;
    auto shownPlaylist = playlist("Evenings", {item("a", first)});
    host.show(shownPlaylist);
    EXPECT_TRUE(near(host.artworkCentre(), kRed));

    // The file changes on disk: a card that loads again would show blue.
    folder.solid("first.png", kBlue);
    // A new name and a second item at the end leave first.png as the source. The card must keep
    // its red image although the file now holds blue.
    shownPlaylist.name = "Late evenings";
    shownPlaylist.items.push_back(item("b", second));
    host.show(shownPlaylist);
    EXPECT_TRUE(near(host.artworkCentre(), kRed)) << "same source file: no new load";

    // With item "a" gone, second.png is the source. The path has changed, so the card loads and
    // turns green.
    shownPlaylist.items.erase(shownPlaylist.items.begin()); // the new first item
    host.show(shownPlaylist);
    EXPECT_TRUE(near(host.artworkCentre(), kGreen));

    // The artwork names first.png again, which was red when last read. Blue shows that the file is
    // read once more and that no earlier image for that path is reused.
    shownPlaylist.artworkURL = URL::fileURL(first).absoluteString();
    host.show(shownPlaylist);
    EXPECT_TRUE(near(host.artworkCentre(), kBlue)) << "the artwork wins and is read anew";

    shownPlaylist.artworkURL.reset();
    // Both have to go: with the artwork alone removed, the first item's thumbnail would take its
    // place.
    shownPlaylist.items.clear();
    host.show(shownPlaylist);
    const auto cleared = host.artworkCentre();
    EXPECT_FALSE(near(cleared, kBlue) || near(cleared, kGreen) || near(cleared, kRed))
        << "no source: no image";
}

TEST(PlaylistCardArtwork, TheFavouritesPlaylistDrawsItsOwnArtworkWhateverItHolds) {
    TestFolder folder;
    CardHost host;
    // The item and the artwork are both red, so red in the picture would give away that either had
    // been used.
    auto favourites = playlist("Favorites", {item("a", folder.solid("a.png", kRed))},
                               URL::fileURL(folder.solid("art.png", kRed)).absoluteString());
    favourites.id = PlaylistManager::favoritesPlaylistID();
    host.show(favourites);
    const auto picture = host.shown->settledPicture();
    // The dark gradient near the top-leading corner, the white star at the centre.
    const auto corner = picture.pixel(int(8 * kScale), int(8 * kScale));
    // The tolerance is wider than usual because a gradient changes from pixel to pixel.
    EXPECT_TRUE(near(corner, Rgba8{36, 33, 61, 255}, 12))
        << int(corner.r) << "," << int(corner.g) << "," << int(corner.b);
    const auto centre = picture.pixel(int(60 * kScale), int(62 * kScale));
    // The comparison is relative to the gradient: with a corner red of 36, the centre has to be
    // above 76.
    EXPECT_GT(centre.r, corner.r + 40) << "the light star over the gradient";
    EXPECT_FALSE(near(centre, kRed, 40));
}

// Scans the square from 96 to 120 points across and 0 to 24 down, the top-trailing corner of the
// 120-point artwork. A pixel counts when red and green are high and blue is low, so white and grey
// are both left out.
int yellowPixelsInTopTrailingCorner(const platform::graphics::Image& picture) {
    int count = 0;
    for (int y = 0; y < int(24 * kScale); ++y)
        for (int x = int(96 * kScale); x < int(120 * kScale); ++x) {
            const auto p = picture.pixel(x, y);
            count += (p.r > 200 && p.g > 150 && p.b < 90) ? 1 : 0;
        }
    return count;
}

TEST(PlaylistCardArtwork, TheStarShowsOnlyForAFavouritePlaylist) {
    TestFolder folder;
    // At 90 in each channel the thumbnail can never pass the yellow test, so a plain playlist must
    // give exactly zero.
    const auto grey = folder.solid("grey.png", Rgba8{90, 90, 90, 255});
    for (bool isFavorite : {false, true}) {
        // A new host for each case means a new window, so nothing drawn for the first case carries
        // over to the second.
        CardHost host;
        auto shownPlaylist = playlist("Marked", {item("a", grey)});
        shownPlaylist.isFavorite = isFavorite;
        host.show(shownPlaylist);
        const int yellow = yellowPixelsInTopTrailingCorner(host.shown->settledPicture());
        if (isFavorite)
            EXPECT_GT(yellow, 20);
        else
            EXPECT_EQ(yellow, 0);
    }
}

// The number becomes the last digit of the UUID's first group, so it must be a single digit: 10
// would make the group nine characters long, the parse would fail and an empty optional would be
// dereferenced. It also places the screens side by side, number 2 starting at x 200.
std::shared_ptr<DisplayScreen> screen(const std::string& name, int n) {
    auto made = std::make_shared<DisplayScreen>();
    made->uuid = *UUID::fromString("0000000" + std::to_string(n) + "-0000-4000-8000-000000000000");
    made->localizedName = name;
    made->x = 100.0 * n;
    made->width = 100;
    made->height = 100;
    return made;
}

TEST(PlaylistCardPlayButton, OffersAMenuOnlyForTwoOrMoreIndividualDisplaysSortedByName) {
    auto zeta = screen("Zeta", 1), alpha = screen("Alpha", 2), lower = screen("beta", 3);
    struct Case {
        std::string name;
        PlayerArrangement arrangement;
        std::vector<std::string> menu;
    };
    // An empty menu stands for a plain button. The mirrored case has two screens and still expects
    // none, so the number of screens alone doesn't decide it.
    const std::vector<Case> cases{
        {"mirrored", PlayerArrangement::mirrored(MirroredPlayerItem({}, {zeta, alpha})), {}},
        {"one display", PlayerArrangement::individual({PlayerItem(zeta, {})}), {}},
        {"three displays",
         PlayerArrangement::individual({PlayerItem(zeta, {}), PlayerItem(lower, {}), PlayerItem(alpha, {})}),
         {"Alpha", "Zeta", "beta"}}, // byte order, no entry for all displays
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& target : PlaylistCardView::playTargets(c.arrangement)) {
            names.push_back(target.name);
            // Kept in a local so that begin() and end() below belong to the same container.
            const auto items = c.arrangement.playerItems();
            // The name and the display id have to come from the same player item. Sorting the
            // names without their ids would pass the order check further down but play on the
            // wrong screen.
            EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const PlayerItem& i) {
                return i.id == target.display && i.screen->localizedName == target.name;
            })) << c.name;
        }
        EXPECT_EQ(names, c.menu) << c.name;
    }
}

TEST(PlaylistCardPlayButton, AppearsOnHoverAndPlaysOnEveryDisplayAndTheCardTakesItsTap) {
    TestFolder folder;
    CardHost host;
    host.show(playlist("Evenings", {item("a", folder.solid("a.png", kRed))}));
    const auto atRest = host.shown->settledPicture();
    // The pointer rests in the middle of the artwork, away from the button, so hovering the
    // artwork is enough to bring it up.
    host.shown->pointer(60, 60);
    const auto hovered = host.shown->settledPicture();
    // The dimmed artwork and the button at the bottom-trailing corner (32 points, 10 in).
    EXPECT_LT(hovered.pixel(int(30 * kScale), int(30 * kScale)).r,
              atRest.pixel(int(30 * kScale), int(30 * kScale)).r);
    // The middle of the button: 120 less the 10-point inset less half of 32 gives 94 both ways.
    host.shown->click(120 - 10 - 16, 120 - 10 - 16);
    // An assertion, because the next line reads the first entry.
    ASSERT_EQ(host.calls->played.size(), 1u);
    EXPECT_EQ(host.calls->played[0], std::nullopt) << "every display";
    EXPECT_EQ(host.taps, 0) << "the button's click is not the card's";
    // This point is on the artwork but outside the button, which covers 78 to 110 points both
    // ways.
    host.shown->click(40, 40);
    EXPECT_EQ(host.taps, 1);
    // At 140 points down the click lands below the 120-point artwork and must still count as a tap
    // on the card.
    host.shown->click(60, 140); // the caption
    EXPECT_EQ(host.taps, 2);
}

TEST(PlaylistCardPlayButton, FollowsThePlayerManagersArrangementWhileShown) {
    TestFolder folder;
    CardHost host;
    // The settings live in a file in the test's folder, so the manager neither reads nor changes
    // the user's own.
    auto suite = platform::foundation::UserDefaults("card-tests", folder.path / "suite.plist");
    std::vector<ScreenRef> screens{screen("Left", 1)};
    host.manager = PlayerManager::make(PlaybackStore(suite), false, [screens] { return screens; });
    // The arrangement is set before the card is shown, so the card starts out with a single
    // display.
    host.manager->current.set(PlayerArrangement::individual({PlayerItem(screens[0], {})}));
    host.show(playlist("Evenings", {item("a", folder.solid("a.png", kRed))}));
    host.shown->pointer(60, 60);
    host.shown->click(120 - 10 - 16, 120 - 10 - 16);
    ASSERT_EQ(host.calls->played.size(), 1u) << "one display: a plain button";

    // Two individual displays now: the button became a menu, whose click plays nothing by itself.
    host.manager->current.set(
        PlayerArrangement::individual({PlayerItem(screen("B", 2), {}), PlayerItem(screen("A", 3), {})}));
    // Only an update and no new show: the card has to pick up the change by following the manager.
    host.shown->update();
    EXPECT_EQ(host.calls->played.size(), 1u);
    // The window goes before the manager it follows, and queued work is run while the folder with
    // the settings file still exists.
    host.shown.reset();
    host.manager.reset();
    platform::core::MainExecutor::shared().runUntilIdle();
}

TEST(PlaylistCardCaption, TheCountGoesThroughTheStringsTableInItsPluralForm) {
    // The main bundle path is global to the process. It points at the source tree's string tables
    // for this test and is put back at the end, or later tests would read their strings from there
    // too.
    pelwarn::Bundle::setMainBundlePathForTesting(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                 "Marivolt/Resources");
    // Zero takes the plural form in English, and the German texts have a capital letter, so a text
    // put together in code from the number and one fixed word would not pass.
    const std::vector<std::tuple<std::int64_t, std::string, std::string>> cases{
        {1, "en", "1 marivolt"}, {0, "en", "0 marivolts"}, {12, "en", "12 marivolts"},
        {1, "de", "1 Marivolt"}, {2, "de", "2 Marivolts"},
    };
    for (const auto& [count, language, text] : cases)
        EXPECT_EQ(PlaylistCardView::itemCountText(count, language), text) << count << " " << language;
    pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
}

// ---- Playlist item row ----

TEST(PlaylistItemRowText, ThePlayingTimeIsMinutesAndTwoDigitSeconds) {
    // Part seconds are cut off, not rounded: 65.9 gives 1:05. There is no hours field, so 3725
    // seconds are 62 minutes and 5 seconds. Not-a-number and infinity have no integer value and
    // must be caught before any conversion; both give 0:00.
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0:00"},
        {7, "0:07"},
        {65.9, "1:05"},
        {3600, "60:00"},
        {3725, "62:05"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(PlaylistItemRowView::playingTime(seconds), text) << seconds;
}

TEST(PlaylistItemRowBackground, SelectionOverDropTargetOverHover) {
    using B = PlaylistItemRowView::Background;
    // All four combinations without selection are listed. With selection, the two extremes, both
    // other flags set and neither set, stand for the rest.
    const std::vector<std::tuple<bool, bool, bool, B>> cases{
        {true, true, true, B::selection},   {true, false, false, B::selection},
        {false, true, true, B::dropTarget}, {false, true, false, B::dropTarget},
        {false, false, true, B::hover},     {false, false, false, B::none},
    };
    for (const auto& [selected, drop, hovered, expected] : cases)
        EXPECT_EQ(PlaylistItemRowView::background(selected, drop, hovered), expected)
            << selected << drop << hovered;
}

// As with the card's host, the closures capture its address and count into it, so it must not move
// while its window is open.
struct RowHost {
    std::unique_ptr<Shown> shown;
    int removed = 0, taps = 0;
    AnyView root(const PlaylistItem& shownItem, bool selected, bool drop, bool removable) {
        // Left empty unless the row is removable. An empty function is how the row is told that
        // there is no remove action.
        std::function<void()> remove;
        if (removable)
            remove = [this] { ++removed; };
        return AnyView(PlaylistItemRowView(shownItem, selected, drop, remove, [this] { ++taps; }))
            .frame(460, 70);
    }
    void show(const PlaylistItem& shownItem, bool selected = false, bool drop = false, bool removable = true,
              declarative::ColorScheme scheme = declarative::ColorScheme::light) {
        if (!shown)
            shown = std::make_unique<Shown>(root(shownItem, selected, drop, removable),
                                            platform::graphics::Size{460, 70}, scheme);
        else
            shown->show(root(shownItem, selected, drop, removable));
        shown->update();
    }
};

// Counts over the whole picture, so the thumbnail in such a test must not be red itself. The blue
// one used below has a red value of 20 and adds nothing.
int redPixels(const platform::graphics::Image& picture) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const auto p = picture.pixel(x, y);
            count += (p.r > 180 && p.g < 110 && p.b < 110) ? 1 : 0;
        }
    return count;
}

TEST(PlaylistItemRowRemove, ShowsOnHoverInAPlaceKeptWhileHiddenAndIsAbsentWithoutAnAction) {
    TestFolder folder;
    const auto thumbnail = folder.solid("t.png", kBlue);
    RowHost host;
    host.show(item("Harbour at dusk", thumbnail, 95));
    const auto atRest = host.shown->settledPicture();
    EXPECT_EQ(redPixels(atRest), 0) << "invisible at rest";
    host.shown->pointer(200, 35);
    const auto hovered = host.shown->settledPicture();
    EXPECT_GT(redPixels(hovered), 40);
    // The time sits at the same place: the hidden button kept its room.
    for (int x = int(300 * kScale); x < int(380 * kScale); x += 3)
        for (int y = int(20 * kScale); y < int(50 * kScale); y += 3) {
            // Every third pixel between 300 and 380 points across is compared. A time that had
            // moved would put text over background and differ by far more than 18 levels.
            const auto a = atRest.pixel(x, y), b = hovered.pixel(x, y);
            // Only the hover tint may differ (a few levels).
            ASSERT_TRUE(near(a, b, 18)) << x << "," << y;
        }
    // This comes to 386 points across, just to the right of the strip compared above.
    host.shown->click(460 - 50 - 16 - 8, 35);
    EXPECT_EQ(host.removed, 1);
    EXPECT_EQ(host.taps, 0) << "the remove button's click is not the row's";
    host.shown->click(20, 35); // the leading margin is the row's too
    EXPECT_EQ(host.taps, 1);

    RowHost bare;
    bare.show(item("Harbour at dusk", thumbnail, 95), false, false, false);
    // The pointer hovers this row as well; without it the zero below would prove nothing, since
    // the control is invisible at rest anyway.
    bare.shown->pointer(200, 35);
    EXPECT_EQ(redPixels(bare.shown->settledPicture()), 0);
}

TEST(PlaylistItemRowThumbnail, ATitleChangeKeepsTheImageAndAnotherFileLoadsIt) {
    TestFolder folder;
    const auto first = folder.solid("first.png", kRed), second = folder.solid("second.png", kGreen);
    RowHost host;
    auto shownItem = item("One", first);
    host.show(shownItem);
    auto thumbnailCentre = [&] {
        // The sum gives 101 points across, and 35 is half the row's height of 70. A change to the
        // row's leading margin or thumbnail width has to be followed here.
        return host.shown->settledPicture().pixel(int((50 + 8 + 43) * kScale), int(35 * kScale));
    };
    EXPECT_TRUE(near(thumbnailCentre(), kRed));
    folder.solid("first.png", kBlue); // a reload would show blue
    // The title alone changes, and the thumbnail path stays the same. Still red although the file
    // is now blue, the row has kept the image it had loaded.
    shownItem.title = "One, renamed";
    host.show(shownItem);
    EXPECT_TRUE(near(thumbnailCentre(), kRed));
    // Another path is what makes the row load again, and the picture turns green.
    shownItem.thumbnailUrl = URL::fileURL(second).absoluteString();
    host.show(shownItem);
    EXPECT_TRUE(near(thumbnailCentre(), kGreen));
}

} // namespace
