/*
 * Shows the browse screen's wallpaper, source and playlist cards and playlist rows with sample
 * values. Wallpapers from the observed catalog are turned into card fields or playlist items, and
 * body() combines them with chosen states such as promoted, favourite or badged. Cards fall back
 * to placeholder titles and empty ids while the catalog is empty; the playlists are then empty
 * too, and no rows appear. The playlist callbacks do nothing, so clicking here changes no stored
 * playlist.
 */
#include "Marivolt/ComponentGallery/CardViewsPage.hpp"

#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/BrowseScreen/MarivoltSourceCardView.hpp"
#include "Marivolt/BrowseScreen/PlaylistCardView.hpp"
#include "Marivolt/BrowseScreen/PlaylistItemRowView.hpp"
// The configuration's records name a member `slots`, which Qt's keyword macro of that name (from
// the declarative layer's headers) would rewrite.
#ifdef slots
#pragma push_macro("slots")
#undef slots
#define MARIVOLT_CARD_VIEWS_PAGE_RESTORES_SLOTS
#endif
#include "Marivolt/Playlists/PlaylistManager.hpp"
#ifdef MARIVOLT_CARD_VIEWS_PAGE_RESTORES_SLOTS
#pragma pop_macro("slots")
#undef MARIVOLT_CARD_VIEWS_PAGE_RESTORES_SLOTS
#endif
#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "Platform/foundation/URL.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::Text;

namespace {

// Also the basis of the hover point in card(), so the two stay in proportion when the size
// changes.
constexpr double cardWidth = 200, cardHeight = 125;

using gallery::heading;

// Puts a small secondary text under a view; used for the promoted card, which could otherwise be
// taken for a repeat of the first.
AnyView caption(AnyView content, const std::string& text) {
    return declarative::VStack(
        declarative::HorizontalAlignment::leading, 6,
        {content, AnyView(Text(text, Font::system(11)).foregroundColor(Color::hierarchical(1)))});
}

// Falls back to the wallpaper's own identifier when it names no separate thumbnail.
std::string thumbnailIdOf(const GalleryWallpaper& wallpaper) {
    return wallpaper.thumbnailIdentifier.empty() ? wallpaper.identifier : wallpaper.thumbnailIdentifier;
}

// Handed to the card as a function and not as a finished view, so the card itself calls it for its
// badge.
AnyView badge() {
    return AnyView(Text("NEW", Font::system(10, declarative::FontWeight::bold)))
        .foregroundColor(Color::white())
        .padding(declarative::EdgeInsets{3, 7, 3, 7})
        .background(
            AnyView(declarative::Capsule{}.fill(Color::system(platform::ui::SystemColor::controlAccent))));
}

// The index decides the look: number 0 gets the badge and two capabilities, the others neither.
// Without a wallpaper the title counts from one, so index 0 becomes "Wallpaper 1", and both ids
// stay empty.
MarivoltCardView card(const GalleryWallpaper* wallpaper, std::size_t i, bool promoted) {
    MarivoltCardView made;
    made.title = wallpaper ? wallpaper->title : "Wallpaper " + std::to_string(i + 1);
    made.thumbnailId = wallpaper ? thumbnailIdOf(*wallpaper) : "";
    made.marivoltId = wallpaper ? wallpaper->identifier : "";
    if (i == 0)
        made.badge = badge;
    made.capabilities = i == 0 ? SceneCapabilities{SceneCapabilities::sound, SceneCapabilities::interactive}
                               : SceneCapabilities{};
    made.isPromoted = promoted;
    // The hover point lies off centre, at 200 * 0.7 = 140 and 125 * 0.4 = 50, so an effect that
    // follows the pointer can be told from a resting card.
    if (promoted) // the promotion overlay's copy shows the hovered look
        made.hoverState = CardHoverState{true, platform::graphics::Point{cardWidth * 0.7, cardHeight * 0.4}};
    return made;
}

PlaylistItem itemOf(const GalleryCatalog& catalog, const GalleryWallpaper& wallpaper, double duration) {
    PlaylistItem item;
    item.marivoltId = wallpaper.identifier;
    item.title = wallpaper.title;
    // The URL is set only if the catalog has a file for the thumbnail; otherwise the item keeps
    // its default.
    if (auto file = catalog.thumbnailFile(wallpaper))
        item.thumbnailUrl = platform::foundation::URL::fileURL(*file).absoluteString();
    item.duration = duration;
    return item;
}

} // namespace

AnyView CardViewsPage::body() const {
    const auto wallpapers = catalog->wallpapers();
    // Wraps around a short catalog: with two wallpapers, index 3 gives the second. The result
    // points into the local list and is null when that list is empty.
    auto at = [&wallpapers](std::size_t i) {
        return wallpapers.empty() ? nullptr : &wallpapers[i % wallpapers.size()];
    };

    std::vector<AnyView> cards;
    for (std::size_t i = 0; i < 3; ++i)
        cards.push_back(AnyView(card(at(i), i, false)).frame(cardWidth, cardHeight));
    // Index 0 again, so the promoted copy has the same picture, badge and capabilities as the
    // first card and differs only by its promotion and hover state.
    cards.push_back(
        caption(AnyView(card(at(0), 0, true)).frame(cardWidth, cardHeight), "Promoted copy of the first"));
    std::vector<AnyView> sources;
    for (std::size_t i = 0; i < 4; ++i) {
        // Starts after the three wallpapers used above, so with seven or more in the catalog no
        // picture appears twice in these two rows.
        const auto* wallpaper = at(i + 3);
        sources.push_back(
            AnyView(MarivoltSourceCardView{{},
                                           wallpaper ? wallpaper->title : "Wallpaper",
                                           wallpaper ? thumbnailIdOf(*wallpaper) : "",
                                           i % 2 ? SceneCapabilities{SceneCapabilities::liveInfo}
                                                 : SceneCapabilities{}})
                .frame(160, 100));
    }

    std::vector<PlaylistItem> items;
    // Durations grow by ten minutes from 45 seconds: 45, 645, 1245 and so on. The seventh item, at
    // 3645 seconds, is the first to pass an hour.
    for (std::size_t i = 0; i < wallpapers.size(); ++i)
        items.push_back(itemOf(*catalog, wallpapers[i], 45 + 600.0 * double(i)));
    auto evenings = Playlist::make("Evenings", items);
    auto favourites = Playlist::make("Favorites", items);
    // There are two kinds of favourite to show: this playlist has the manager's fixed favourites
    // id, while the one below is an ordinary playlist with its flag set.
    favourites.id = PlaylistManager::favoritesPlaylistID();
    // The items are reversed, so this card starts with a different wallpaper from the other two
    // when there is more than one.
    auto marked = Playlist::make("Marked favourite", std::vector<PlaylistItem>(items.rbegin(), items.rend()));
    marked.isFavorite = true;
    std::vector<AnyView> playlists;
    // The list holds pointers, so the loop does not copy the playlists; all three live until
    // body() returns.
    for (const auto* shown : {&evenings, &favourites, &marked})
        playlists.push_back(AnyView(PlaylistCardView(*shown, [] {})).frame(120, std::nullopt));

    std::vector<AnyView> rows;
    // One pair of flags for each row: only the first set, only the second set, and neither.
    const std::pair<bool, bool> states[] = {{true, false}, {false, true}, {false, false}};
    // Bounded by the number of items as well as by the three states, so a small catalog gives
    // fewer rows and an empty one gives none.
    for (std::size_t i = 0; i < 3 && i < items.size(); ++i)
        rows.push_back(AnyView(PlaylistItemRowView(
                                   items[i], states[i].first, states[i].second, [] {}, [] {}))
                           .frame(560, std::nullopt));

    // The vectors are moved into their stacks, so nothing may be added to them after this point.
    AnyView content = AnyView(declarative::VStack(
        declarative::HorizontalAlignment::leading, 14,
        {AnyView(Text("Card views", Font::system(22, declarative::FontWeight::bold))),
         heading("Wallpaper cards"),
         AnyView(declarative::HStack(declarative::VerticalAlignment::top, 20, std::move(cards))),
         AnyView(declarative::HStack(declarative::VerticalAlignment::top, 16, std::move(sources))),
         heading("Playlist cards"),
         AnyView(declarative::HStack(declarative::VerticalAlignment::top, 20, std::move(playlists))),
         heading("Playlist rows"),
         AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0, std::move(rows)))}));
    // The frame takes the full width offered and keeps the padded content at the top left;
    // scrolling covers what does not fit in height.
    return AnyView(declarative::ScrollView(content.padding(24).frame(declarative::FlexibleFrame{
        .maxWidth = declarative::infinity, .alignment = declarative::Alignment::topLeading()})));
}

} // namespace marivolt
