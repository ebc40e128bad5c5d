// The panel's faces as pictures on the offscreen platform, light and dark, cropped to the part
// each one checks (2 pixels a point, tolerance 3). Nothing has artwork files here, so the pages
// show the placeholder: the pictures check the layout, the chrome and the texts.

#include "MenuBarPanelViewFixture.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"

namespace marivolt::wallpaper::testing {
namespace {

using platform::graphics::Rect;

class MenuBarPanelPicturesTest : public MenuBarPanelViewTest {
protected:
    platform::graphics::Image picture() { return platform::ui::Renderer::renderToImage(*hosting, 2); }
    // Crops `rect` (points) of the panel's picture and compares it with its golden picture.
    void expectFace(const std::string& name, Rect rect) {
        auto image =
            picture().cropped({rect.minX() * 2, rect.minY() * 2, rect.width() * 2, rect.height() * 2});
        platform::graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                               "MarivoltWallpaper/tests/golden",
                                                           image, name, 3, 0.01);
    }
    void playOn(int displays) {
        connect(displays);
        auto configuration = individualConfiguration(displays);
        for (int n = 1; n <= displays; ++n)
            configuration.individual[panelDisplay(n)] = queueOf({"w" + std::to_string(n), "x"});
        start(configuration);
    }
    void hover(Rect tile) {
        platform::ui::Event event;
        event.type = platform::ui::Event::Type::mouseMoved;
        event.locationInWindow = {tile.midX(), tile.midY()};
        window->sendEvent(event);
        update();
    }
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<platform::core::Clock::Duration>(
            std::chrono::duration<double>(seconds)));
        update();
    }
};

TEST_F(MenuBarPanelPicturesTest, OneSurfaceAndNothingPlaying) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const std::string scheme = dark ? "dark" : "light";
        playMirrored({"a", "b"});
        host(dark);
        EXPECT_EQ(hosting->fittingSize().width, 340);
        // The title and status at the page's foot, the transport row and the footer.
        expectFace("panel-one-surface-" + scheme, {0, 230, 340, 198});
        TearDown();
        model.reset();
        manager.reset();

        connect(1);
        start(PlayerConfiguration{});
        host(dark);
        // The "drop" symbol on the plain background, "No Wallpaper" and its status line.
        expectFace("panel-nothing-playing-" + scheme, {70, 80, 200, 220});
        TearDown();
        model.reset();
        manager.reset();
    }
}

TEST_F(MenuBarPanelPicturesTest, TilesForThreeAndSevenSurfaces) {
    for (int displays : {3, 7}) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::to_string(displays) + (dark ? " dark" : " light"));
            playOn(displays);
            host(dark);
            ASSERT_EQ(model->surfaces.get().size(), std::size_t(displays));
            // 96-point named tiles in one row (top inset 66), or two rows of 44-point tiles (84).
            const double inset = displays == 3 ? 66 : 84;
            EXPECT_EQ(MenuBarPanelView::topInset(model->surfaces.get().size()), inset);
            auto* tile = findLabelled(*hosting, model->surfaces.get()[1].title);
            ASSERT_TRUE(tile);
            auto frame = tile->convertRectToWindow(tile->bounds());
            EXPECT_NEAR(frame.minX(), displays == 3 ? 14 + 96 + 6 : 14 + 44 + 6, 0.5);
            expectFace("panel-tiles-" + std::to_string(displays) + (dark ? "-dark" : "-light"),
                       {0, 0, 340, inset + 6});
            TearDown();
            model.reset();
            manager.reset();
        }
    }
}

TEST_F(MenuBarPanelPicturesTest, TheQueueOpenShrinksTheArtworkBesideTheTitle) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        playMirrored({"a", "b", "c"});
        host(dark);
        click("Queue");
        // The springs settle on the animation clock: let them.
        platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(900));
        update();
        // 80 x 50 thumbnail at (16, 16), the compact title beside it, the options and the rows.
        expectFace(std::string("panel-queue-open-") + (dark ? "dark" : "light"), {0, 0, 340, 300});
        TearDown();
        model.reset();
        manager.reset();
    }
}

TEST_F(MenuBarPanelPicturesTest, TheDetailsCardComesAfterTheHoverDelay) {
    playOn(3);
    host();
    auto tiles = model->surfaces.get();
    auto* second = findLabelled(*hosting, tiles[1].title);
    ASSERT_TRUE(second);
    const auto tile = second->convertRectToWindow(second->bounds());
    const Rect below{0, tile.maxY(), 340, 70};
    auto before = picture();
    hover(tile);
    advance(0.34);
    auto early = picture();
    EXPECT_TRUE(early.cropped({0, below.minY() * 2, 680, below.height() * 2}) ==
                before.cropped({0, below.minY() * 2, 680, below.height() * 2}))
        << "no card before 0.35 s";
    advance(0.02);
    platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
    update();
    expectFace("panel-details-card", below);

    // Leaving the tiles hides the card at once.
    hover({-100, -100, 1, 1});
    EXPECT_TRUE(picture().cropped({0, below.minY() * 2, 680, below.height() * 2}) ==
                before.cropped({0, below.minY() * 2, 680, below.height() * 2}))
        << "the card is gone as the pointer leaves";

    // Near the right edge the card moves left; a long title wraps in a 220-point card.
    auto surfaces = model->surfaces.get();
    surfaces[2].title = "A display with a rather long name that does not fit on one line";
    model->surfaces.set(surfaces);
    update();
    auto* third = findLabelled(*hosting, surfaces[2].title);
    ASSERT_TRUE(third);
    hover(third->convertRectToWindow(third->bounds()));
    advance(0.36);
    platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(300));
    update();
    EXPECT_GT(MenuBarPanelView::detailsCardIdealWidth(surfaces[2]), 220);
    expectFace("panel-details-card-right-long", {0, below.minY(), 340, 90});
}

// The heart beside the title shows only with the user's favourites; a click on it asks for the
// wallpaper's favourite and the heart fills at once, marked selected for assistive software.
TEST_F(MenuBarPanelPicturesTest, TheHeartShowsWithTheFavouritesAndFillsWhenClicked) {
    playMirrored({"a", "b"});
    host();
    EXPECT_FALSE(findLabelled(*hosting, "Favorite")) << "no favourites, no heart";
    // The user signs in while the panel is open: the main application writes the mirror.
    // None of them is playing: the heart comes empty.
    favorites->setMirror(FavoriteWallpapers::Mirror{"account", {"b"}, {wallpaper("b")}});
    update();
    EXPECT_TRUE(findLabelled(*hosting, "Favorite")) << "the heart comes with the favourites";
    EXPECT_FALSE(model->isFavorite.get());
    favorites->setMirror(std::nullopt);
    update();
    EXPECT_FALSE(findLabelled(*hosting, "Favorite")) << "and goes with them";
    TearDown();
    model.reset();
    manager.reset();

    favoritesMirror = FavoriteWallpapers::Mirror{"account", {"b"}, {wallpaper("b")}};
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const std::string scheme = dark ? "dark" : "light";
        playMirrored({"a", "b"});
        host(dark);
        auto* heart = findLabelled(*hosting, "Favorite");
        ASSERT_TRUE(heart);
        EXPECT_FALSE(platform::ui::accessibilityElement(*heart)->traits &
                     platform::declarative::AccessibilityTraits::isSelected);
        const auto frame = heart->convertRectToWindow(heart->bounds());
        // The heart and the actions menu beside it, at the right end of the title row.
        const Rect face{frame.minX() - 6, frame.minY() - 6, 340 - frame.minX() + 6, frame.height() + 12};
        EXPECT_GT(face.width(), 60);
        expectFace("panel-heart-" + scheme, face);

        click("Favorite");
        ASSERT_EQ(favorites->requests.get().size(), 1u);
        EXPECT_EQ(favorites->requests.get()[0].item.marivoltId, "a");
        EXPECT_TRUE(favorites->requests.get()[0].favorite);
        EXPECT_TRUE(model->isFavorite.get());
        heart = findLabelled(*hosting, "Favorite");
        ASSERT_TRUE(heart);
        EXPECT_TRUE(platform::ui::accessibilityElement(*heart)->traits &
                    platform::declarative::AccessibilityTraits::isSelected);
        // The symbol's replacement settles on the animation clock.
        platform::core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(500));
        update();
        expectFace("panel-heart-filled-" + scheme, face);

        // The next wallpaper is a favourite already: its heart starts filled, and a click takes
        // the favourite back.
        click("Next Wallpaper");
        EXPECT_EQ(model->nowPlaying.get()->marivoltId, "b");
        EXPECT_TRUE(model->isFavorite.get());
        click("Favorite");
        EXPECT_FALSE(model->isFavorite.get());
        EXPECT_FALSE(favorites->isFavorite("b"));
        TearDown();
        model.reset();
        manager.reset();
        favorites.reset();
        suite.removeObject(FavoriteWallpapers::requestsKeyName);
    }
}

} // namespace
} // namespace marivolt::wallpaper::testing
