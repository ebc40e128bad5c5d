// The card views drawn on Qt's offscreen platform, light and dark, against small goldens: the full
// card at rest and hovered with its badge and capability marks, the source card loading and
// loaded, the playlist card at rest and hovered with its play button, the favourites artwork, and
// the item row plain, hovered, as a drop target and selected (a selected row that is also a hovered
// drop target draws as selected).

#include "Marivolt/BrowseScreen/MarivoltCardSurface.hpp"
#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/BrowseScreen/MarivoltSourceCardView.hpp"
#include "Marivolt/BrowseScreen/PlaylistCardView.hpp"
#include "Marivolt/BrowseScreen/PlaylistItemRowView.hpp"
#include "Marivolt/BrowseScreen/tests/CardViewsFixture.hpp"
#include "Platform/core/Continuation.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::ColorScheme;
using platform::foundation::URL;

namespace {

std::string schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? "dark" : "light";
}

const std::vector<ColorScheme> kSchemes{ColorScheme::light, ColorScheme::dark};

// A thumbnail store that finds "wave" at once and leaves "pending" waiting until the test ends:
// its lookups are answered (with nothing) when the store goes, after the cards, so no card's load
// is left suspended for good.
struct PictureStore {
    using Waiting = std::vector<platform::core::Continuation<void>>;
    static platform::core::Task<std::optional<URL>> waitFor(std::shared_ptr<Waiting> waiting) {
        auto body = [waiting](platform::core::Continuation<void> continuation) { waiting->push_back(continuation); };
        co_await platform::core::withContinuation<void>(body);
        co_return std::nullopt;
    }

    TestFolder folder;
    std::filesystem::path wave = folder.thumbnail("wave.jpg");
    std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();
    MarivoltThumbnailStore store{
        MarivoltThumbnailStore::Source{[this](const std::string& id) -> std::optional<URL> {
                                           if (id == "wave")
                                               return URL::fileURL(wave);
                                           return std::nullopt;
                                       },
                                       [held = waiting](std::string) { return waitFor(held); }}};

    ~PictureStore() {
        auto held = std::exchange(*waiting, {});
        for (auto& continuation : held)
            continuation.resume();
        for (int i = 0; i < 3; ++i)
            platform::core::MainExecutor::shared().runUntilIdle();
    }
};

AnyView onGround(AnyView content, double width, double height) {
    return AnyView(
        declarative::ZStack({AnyView(declarative::Color::system(platform::ui::SystemColor::windowBackground)),
                             content.frame(width, height)}));
}

TEST(CardViewsPictures, TheWallpaperCardsMatchTheirGoldens) {
    PictureStore files;
    for (auto scheme : kSchemes) {
        MarivoltCardView card;
        card.title = "Ocean Bands";
        card.thumbnailId = "wave";
        card.marivoltId = "ocean-bands";
        card.badge = [] {
            return AnyView(
                       declarative::Text("NEW", declarative::Font::system(9, declarative::FontWeight::bold)))
                .padding(4)
                .background(declarative::Capsule{}.fill(declarative::Color::accentColor()));
        };
        card.capabilities = SceneCapabilities::sound | SceneCapabilities::interactive;
        {
            Shown shown(onGround(AnyView(card).environment<MarivoltThumbnailStoreKey>(&files.store), 120, 75)
                            .frame(160, 115),
                        {160, 115}, scheme);
            shown.update();
            expectMatchesGolden(shown.settledPicture(), "card-full-rest-" + schemeName(scheme));
            shown.pointer(80, 57);
            expectMatchesGolden(shown.settledPicture(), "card-full-hovered-" + schemeName(scheme));
        }
        for (std::string id : {"pending", "wave"}) {
            Shown shown(
                onGround(AnyView(MarivoltSourceCardView{{}, "Ocean Bands", id, SceneCapabilities::sound})
                             .environment<MarivoltThumbnailStoreKey>(&files.store),
                         100, 62)
                    .frame(110, 72),
                {110, 72}, scheme);
            shown.update();
            expectMatchesGolden(shown.settledPicture(), std::string("card-source-") +
                                                            (id == "wave" ? "loaded-" : "loading-") +
                                                            schemeName(scheme));
        }
    }
}

TEST(CardViewsPictures, ThePlaylistCardAndTheFavouritesArtworkMatchTheirGoldens) {
    PictureStore files;
    for (auto scheme : kSchemes) {
        PlaylistItem first;
        first.title = "Ocean Bands";
        first.thumbnailUrl = URL::fileURL(files.wave).absoluteString();
        auto shownPlaylist = Playlist::make("Evenings", {first, first});
        shownPlaylist.isFavorite = true;
        PlaylistCardServices services;
        services.playerManager = [] { return std::shared_ptr<PlayerManager>(); };
        services.activate = [](const Playlist&, const std::optional<platform::foundation::UUID>&) {};
        Shown shown(onGround(AnyView(PlaylistCardView(shownPlaylist, [] {}))
                                 .environment<PlaylistCardServicesKey>(services),
                             100, 140)
                        .frame(110, 150),
                    {110, 150}, scheme);
        shown.update();
        expectMatchesGolden(shown.settledPicture(), "playlist-card-rest-" + schemeName(scheme));
        shown.pointer(55, 50);
        expectMatchesGolden(shown.settledPicture(), "playlist-card-hovered-" + schemeName(scheme));

        Shown favourites(AnyView(FavoritesArtworkContent()).frame(60, 60), {60, 60}, scheme);
        expectMatchesGolden(favourites.settledPicture(), "playlist-favorites-artwork-" + schemeName(scheme));
    }
}

TEST(CardViewsPictures, TheItemRowsStatesMatchTheirGoldens) {
    PictureStore files;
    PlaylistItem shownItem;
    shownItem.title = "Ocean Bands";
    shownItem.thumbnailUrl = URL::fileURL(files.wave).absoluteString();
    shownItem.duration = 3725;
    struct Case {
        std::string name;
        bool selected, drop, hover, removable;
        std::string golden;
    };
    // The backgrounds' precedence is checked without the remove control (which shows on hover
    // whatever the background).
    const std::vector<Case> cases{
        {"plain", false, false, false, true, "row-plain"},
        {"hovered, its remove control shown", false, false, true, true, "row-hovered"},
        {"drop target", false, true, false, false, "row-drop-target"},
        {"hovered drop target", false, true, true, false, "row-drop-target"},
        {"selected", true, false, false, false, "row-selected"},
        {"selected hovered drop target", true, true, true, false, "row-selected"},
    };
    for (auto scheme : kSchemes)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::function<void()> remove;
            if (c.removable)
                remove = [] {};
            Shown shown(
                onGround(AnyView(PlaylistItemRowView(shownItem, c.selected, c.drop, remove, {})), 460, 70),
                {460, 70}, scheme);
            shown.update();
            // Hovered: the pointer over the row's leading margin, which is part of the row.
            if (c.hover)
                shown.pointer(30, 35);
            expectMatchesGolden(shown.settledPicture(), c.golden + "-" + schemeName(scheme));
        }
}

} // namespace
