// The playlists screens' looks against small committed pictures (tests/golden), light and dark:
// the grid's cards, the sheet's artwork well (empty, with a picture, under a drag) and the
// detail screen's header. MARIVOLT_UPDATE_GOLDEN=1 writes them anew.

#include "Marivolt/PlaylistsScreen/Screens/NewPlaylistSheet.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistDetailView.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistsView.hpp"
#include "Marivolt/PlaylistsScreen/Screens/tests/PlaylistScreensFixture.hpp"

#include "Platform/graphics/testing/GoldenPictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Rect;

namespace {

// The folder is found through the source directory macro and not the working directory, so the
// pictures compared or rewritten are the ones in the source tree.
void expectGolden(const platform::graphics::Image& image, const std::string& name) {
    platform::graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                           "Marivolt/PlaylistsScreen/Screens/tests/golden",
                                                       image, name, 10, 0.01);
}

// picture() draws the hosting view and not the window around it, so the view has to bring the
// window's background colour itself.
AnyView onWindowColour(AnyView view) {
    return view.background(AnyView(declarative::Color::system(platform::ui::SystemColor::windowBackground)));
}

// Ends the picture's file name, as in "grid-dark"; a scheme other than dark counts as light.
const char* suffix(declarative::ColorScheme scheme) {
    return scheme == declarative::ColorScheme::dark ? "-dark" : "-light";
}

// Lets images made by reference decode (drawing asks for them) and draw.
void settle(Hosted& hosted) {
    // One round is not enough: drawing is what requests an image, the decoded result comes back
    // through the main executor, and the update then lets the view take it up. Views that appear
    // in a later round may ask for images of their own, hence the repeats.
    for (int i = 0; i < 10; ++i) {
        (void)hosted.picture();
        // The condition never holds, so this pumps the executor for the full 20 milliseconds,
        // about 200 over the ten rounds.
        drainUntil([] { return false; }, 20);
        hosted.update();
    }
}

const auto kSchemes = {declarative::ColorScheme::light, declarative::ColorScheme::dark};

TEST(PlaylistPictures, TheGridOfCards) {
    for (auto scheme : kSchemes) {
        // The fixture is made inside the loop so that each scheme starts with an empty folder and
        // manager. It is declared before the hosted view and so destroyed after it: the window
        // closes while the manager and files still exist.
        Playlists playlists;
        const auto thumbnail = playlists.folder.png("thumb.png", {40, 150, 200, 255}, 32, 32);
        playlists.make("Evenings", {itemOf("a", fileURL(thumbnail))});
        Hosted hosted(
            onWindowColour(
                AnyView(PlaylistsView()).environment<PlaylistScreenServicesKey>(playlists.services())),
            {420, 320}, scheme);
        settle(hosted);
        // The crop starts below the title bar's strip, which keeps that strip out of the
        // comparison.
        const double top = platform::ui::Window::unifiedTitlebarHeight;
        expectGolden(hosted.picture().cropped(Rect(0, top, 420, 240)), std::string("grid") + suffix(scheme));
    }
}

TEST(PlaylistPictures, TheSheetsArtworkWell) {
    for (auto scheme : kSchemes) {
        // Three states in two schemes make six pictures, named like "sheet-drag-dark".
        for (const std::string state : {"empty", "artwork", "drag"}) {
            Playlists playlists;
            std::optional<NewPlaylistSheet> sheet;
            auto services = playlists.services();
            // Hands the test a copy of the sheet each time the view is evaluated, which is how it
            // reaches the sheet's methods and state. The probe writes to a local by reference, so
            // that local is declared before the hosted view; hosting evaluates the view, and the
            // optional is filled before it is used below.
            services.sheetProbe = [&](const NewPlaylistSheet& evaluated) { sheet = evaluated; };
            Hosted hosted(
                onWindowColour(AnyView(NewPlaylistSheet()).environment<PlaylistScreenServicesKey>(services)),
                {340, 330}, scheme);
            // The drop carries an image in memory and no files, so this state needs nothing on
            // disk.
            if (state == "artwork")
                sheet->dropped(declarative::DropInfo{{}, {}, {solidImage({200, 90, 30, 255}, 16)}});
            // Sets the highlight's state directly, with no drag event sent.
            if (state == "drag")
                sheet->isDraggingOver.set(true);
            settle(hosted);
            // 80 points are cut from each side of the 340 wide sheet (80 + 180 + 80), leaving its
            // middle column.
            expectGolden(hosted.picture().cropped(Rect(80, 0, 180, 250)), "sheet-" + state + suffix(scheme));
        }
    }
}

TEST(PlaylistPictures, TheDetailHeader) {
    for (auto scheme : kSchemes) {
        Playlists playlists;
        const auto thumbnail = playlists.folder.png("thumb.png", {200, 60, 120, 255}, 32, 32);
        // One item has a real thumbnail and the other points to a file that does not exist, so the
        // header is drawn from a mix of both.
        const auto playlist = playlists.make("Evenings", {itemOf("a", fileURL(thumbnail)), itemOf("b")});
        Hosted hosted(onWindowColour(AnyView(PlaylistDetailView(playlist.id))
                                         .environment<PlaylistScreenServicesKey>(playlists.services())),
                      {640, 420}, scheme);
        settle(hosted);
        const double top = platform::ui::Window::unifiedTitlebarHeight;
        expectGolden(hosted.picture().cropped(Rect(0, top, 640, 240)),
                     std::string("detail-header") + suffix(scheme));
    }
}

// The pixels of `area` that stand apart from its most common colour: the strokes of a symbol
// drawn on a plain ground (a symbol missing from the table draws nothing there).
int strokesIn(const platform::graphics::Image& picture, Rect area) {
    const auto image = picture.cropped(area);
    // Counts pixels by colour, packed as 0xRRGGBB with alpha left out. The area must cover at
    // least one pixel of the picture, as the most frequent entry is dereferenced below.
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto p = image.pixel(x, y);
            ++counts[std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b];
        }
    const auto ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    int strokes = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto p = image.pixel(x, y);
            const int level = (p.r + p.g + p.b) / 3;
            const int groundLevel =
                int(((ground >> 16) & 0xFF) + ((ground >> 8) & 0xFF) + (ground & 0xFF)) / 3;
            // Compares mean brightness, not hue. On a white ground (255) a pixel of level 200
            // differs by 55 and counts, while one of 220 differs by 35 and is passed over, which
            // leaves out the faintest edge pixels.
            strokes += std::abs(level - groundLevel) > 40;
        }
    return strokes;
}

// Needs no golden picture: a plain ground yields 0 strokes, so asking for more than 40 in a small
// area around the symbol shows that something was drawn there. The areas are tied to the window
// sizes used here and must move with the layout.
TEST(PlaylistPictures, TheEmptyWellAndAnEmptyPlaylistDrawTheirSymbols) {
    Playlists playlists;
    Hosted sheet(
        onWindowColour(
            AnyView(NewPlaylistSheet()).environment<PlaylistScreenServicesKey>(playlists.services())),
        {340, 330});
    settle(sheet);
    // "photo.badge.plus" above "Add Artwork", in the middle of the well.
    EXPECT_GT(strokesIn(sheet.picture(), Rect(150, 110, 40, 42)), 40) << "the well's symbol";

    const auto empty = playlists.make("Evenings", {});
    Hosted detail(onWindowColour(AnyView(PlaylistDetailView(empty.id))
                                     .environment<PlaylistScreenServicesKey>(playlists.services())),
                  {640, 560});
    settle(detail);
    // "music.note.list" above "Playlist is Empty", below the header.
    EXPECT_GT(strokesIn(detail.picture(), Rect(295, 305, 50, 60)), 40) << "the empty state's symbol";
}

} // namespace
