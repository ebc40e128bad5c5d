/*
 * Builds the page as one scrolling column, reading the wallpapers, collections and keywords from
 * the catalog afresh each time body() runs. The helpers wrap single views: one adds a caption, one
 * sets views side by side, others draw chips or a border. body() first prepares each row as a
 * local view and only then stacks them. The order on screen is therefore that of the final stack
 * and not that in which the rows are built.
 */
#include "Marivolt/ComponentGallery/CardsPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "MarivoltUI/Cards/CardImageThumbnailView.hpp"
#include "MarivoltUI/Cards/CardItemView.hpp"
#include "MarivoltUI/Cards/DiscoverCollectionPoster.hpp"
#include "MarivoltUI/Cards/EmptyStateView.hpp"
#include "MarivoltUI/Cards/FlowLayout.hpp"
#include "MarivoltUI/Cards/GridSectionHeader.hpp"
#include "MarivoltUI/Cards/MarivoltSourceCardVisual.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::HorizontalAlignment;
using declarative::Text;
using declarative::VerticalAlignment;

namespace {

constexpr double tileWidth = 132, tileHeight = 82;

using gallery::heading;

// The caption gets one line in a frame of the given width, normally the view's own, so a long text
// is cut instead of widening the column and pushing its neighbours away.
AnyView captioned(AnyView view, const std::string& caption, double width) {
    return AnyView(declarative::VStack(
        HorizontalAlignment::leading, 6,
        {std::move(view), AnyView(Text(caption, Font::system(11)))
                              .foregroundColor(Color::secondaryLabel())
                              .lineLimit(1)
                              .frame(width, std::nullopt, declarative::Alignment::leading())}));
}

AnyView row(std::vector<AnyView> items, double spacing = 14) {
    return AnyView(declarative::HStack(VerticalAlignment::top, spacing, std::move(items)));
}

// The index wraps, so a small catalog still fills the tiles: with 3 wallpapers, index 4 shows
// number 4 % 3 = 1. The empty check has to come first, since a remainder by zero is undefined; an
// empty catalog gives an image without a picture.
CardImage pictureOf(const std::vector<GalleryWallpaper>& wallpapers, std::size_t i) {
    return wallpapers.empty() ? CardImage() : CardImage(wallpapers[i % wallpapers.size()].thumbnail);
}

AnyView chip(const std::string& keyword) {
    return AnyView(Text(keyword, Font::system(11, declarative::FontWeight::medium)))
        .padding(declarative::EdgeInsets{4, 10, 4, 10})
        .background(AnyView(declarative::Capsule{}.fill(
            Color::system(platform::ui::SystemColor::controlAccent).opacity(0.18))));
}

// Lays the same keywords out in a fixed width, which makes them wrap and so lets the alignment
// show. Each chip's identity is its keyword, so the keywords are expected to differ from each
// other.
AnyView chips(const std::vector<std::string>& keywords, FlowLayoutAlignment alignment,
              const std::string& caption) {
    std::vector<AnyView> children;
    for (const auto& keyword : keywords)
        children.push_back(chip(keyword).id(keyword));
    // The padding is applied before the frame, so the chips have 280 - 2 * 8 = 264 points to flow
    // in and the border is drawn around the full 280.
    AnyView flowing = flow(FlowLayout{6, alignment}, std::move(children))
                          .padding(8)
                          .frame(280, std::nullopt, declarative::Alignment::top())
                          .background(AnyView(declarative::RoundedRectangle(8).strokeBorder(
                              Color::system(platform::ui::SystemColor::separator), 1)));
    return captioned(std::move(flowing), caption, 280);
}

AnyView boxed(AnyView view, double width, double height) {
    return view.frame(width, height)
        .overlay(AnyView(declarative::RoundedRectangle(10).strokeBorder(
            Color::system(platform::ui::SystemColor::separator), 1)));
}

} // namespace

AnyView CardsPage::body() const {
    // Both lists are local copies. The two lambdas below that capture by reference are called only
    // within this function, while these locals still exist; closures handed on to views must
    // capture by value instead.
    const auto wallpapers = catalog->wallpapers();
    const auto collections = catalog->collections();
    using S = SceneCapabilities;

    auto tile = [&](std::size_t i, bool blur, bool shadow, const std::string& caption) {
        return captioned(AnyView(CardImageThumbnailView(pictureOf(wallpapers, i), 10, blur, shadow))
                             .frame(tileWidth, tileHeight),
                         caption, tileWidth);
    };
    // These tiles ask for pictures 0 to 2 and the source cards for 3 to 5, so six wallpapers are
    // enough for no picture to repeat. The last tile is given an empty image on purpose, to show
    // that state whatever the catalog holds.
    AnyView tiles = row(
        {tile(0, false, true, "Shadow"), tile(1, true, true, "Frosted band"),
         tile(2, true, false, "Frosted, no shadow"),
         captioned(AnyView(CardImageThumbnailView(CardImage(), 10, true, true)).frame(tileWidth, tileHeight),
                   "No picture yet", tileWidth)});

    auto source = [&](CardImage picture, bool loading, S set, const std::string& caption) {
        return captioned(AnyView(MarivoltSourceCardVisual(caption, std::move(picture), loading, set))
                             .frame(tileWidth, tileHeight),
                         caption, tileWidth);
    };
    // Loading and having a picture are independent inputs: the first card loads with no picture,
    // the third loads while it already has one, and the other two are at rest.
    AnyView sources =
        row({source(CardImage(), true, S{}, "Loading"),
             source(pictureOf(wallpapers, 3), false, S{S::interactive, S::liveInfo}, "Interactive, live"),
             source(pictureOf(wallpapers, 4), true, S{S::sound, S::daylight}, "Sound, daylight"),
             source(pictureOf(wallpapers, 5), false, S{}, "No capabilities")});

    std::vector<AnyView> items;
    // Unlike the tiles, the card items don't wrap round: two wallpapers give two cards, and more
    // than six are cut to six.
    for (std::size_t i = 0; i < std::min<std::size_t>(wallpapers.size(), 6); ++i) {
        const auto file = catalog->thumbnailFile(wallpapers[i]);
        // A wallpaper without a thumbnail file still gets its card, only with no URL.
        const auto url = file ? std::optional(platform::foundation::URL::fileURL(*file)) : std::nullopt;
        // Odd positions (1, 3, 5) carry the interactive capability and even ones none, so both
        // looks stand next to each other. Only the width is fixed; the height is left to the card.
        items.push_back(
            AnyView(CardItemView(url, wallpapers[i].title, 10, i % 2 ? S{S::interactive} : S{},
                                 [](bool hovered) {
                                     // The card passes its hover state in and gets back what to
                                     // draw: an accent border or nothing. The closure captures
                                     // nothing, so it can outlive this call.
                                     return hovered
                                                ? AnyView(declarative::RoundedRectangle(10).strokeBorder(
                                                      Color::system(platform::ui::SystemColor::controlAccent),
                                                      2))
                                                : AnyView(declarative::EmptyView());
                                 }))
                .frame(tileWidth, std::nullopt)
                .id(wallpapers[i].identifier));
    }
    // An empty catalog would leave a bare heading, so one card without URL or title stands in.
    if (items.empty())
        items.push_back(AnyView(CardItemView(std::nullopt, std::nullopt, 10, S{}, [](bool) {
                            return AnyView(declarative::EmptyView());
                        })).frame(tileWidth, std::nullopt));

    std::vector<AnyView> posters;
    for (const auto& collection : collections) {
        // The poster's closure takes this copy of the cover by value, since it may run after
        // body() has returned and the local collections list is gone.
        const auto cover = collection.cover;
        posters.push_back(
            AnyView(DiscoverCollectionPoster(
                        collection.title, collection.count, collection.description, CardImage(),
                        [cover] {
                            return cover ? CardImage(cover).resizable().aspectRatio(
                                               declarative::ContentMode::fill)
                                         : AnyView(Color::system(
                                               platform::ui::SystemColor::alternatingContentBackground1));
                        }))
                .frame(170, 210)
                .id(collection.identifier));
    }
    // The first state passes a button title with an action that does nothing, the second passes
    // neither.
    AnyView empties = row({boxed(AnyView(EmptyStateView("photo.stack", "No Wallpapers",
                                                        "Wallpapers you add show here.", "Browse", [] {})),
                                 250, 210),
                           boxed(AnyView(EmptyStateView("magnifyingglass", "No Results",
                                                        "Nothing matches the search. Try other words.")),
                                 250, 210)});
    // Both boxes join the posters' row as a single last item, so that row has content even when
    // the catalog has no collections.
    posters.push_back(std::move(empties));

    auto keywords = catalog->keywords();
    // The list is this function's own copy, so cutting it leaves the catalog's keywords as they
    // are.
    if (keywords.size() > 14)
        keywords.resize(14); // a few rows in each flow
    // Three flows of 280 with two gaps of 14 come to 868 points, the width given to the section
    // header above them. Change one of these numbers and the header no longer lines up with the
    // flows.
    AnyView flows = row({chips(keywords, FlowLayoutAlignment::leading, "Leading"),
                         chips(keywords, FlowLayoutAlignment::center, "Centred"),
                         chips(keywords, FlowLayoutAlignment::trailing, "Trailing")});

    AnyView content = AnyView(declarative::VStack(
        HorizontalAlignment::leading, 12,
        {AnyView(Text("Cards", Font::system(22, declarative::FontWeight::bold))), heading("Thumbnail tiles"),
         tiles, heading("Collections and empty states"), row(std::move(posters), 14),
         AnyView(GridSectionHeader("Keywords of the catalog")).frame(868, std::nullopt), flows,
         heading("Source cards"), sources, heading("Card items"), row(std::move(items), 12)}));
    // The unlimited width with top leading alignment keeps the column at the left edge when the
    // window is wider than the content.
    return AnyView(declarative::ScrollView(content.padding(24).frame(declarative::FlexibleFrame{
        .maxWidth = declarative::infinity, .alignment = declarative::Alignment::topLeading()})));
}

} // namespace marivolt
