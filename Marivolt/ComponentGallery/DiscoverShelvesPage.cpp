/*
 * Lays out two shelves over one list of wallpapers and wraps them in a host that handles what the
 * shelves ask for. An arrow press goes up to the host, which stores a numbered command in the
 * page's state; the body then runs again and hands that command to both shelves, and the section
 * identifier in it names the one meant. The same card function draws a card in its shelf and its
 * promoted copy.
 */
#include "Marivolt/ComponentGallery/DiscoverShelvesPage.hpp"

#include "Marivolt/Discover/DiscoverSectionView.hpp"
#include "MarivoltUI/Cards/CardScrollActivity.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {

// The size is a parameter because the two callers differ: a shelf passes its item size, the host
// passes the frame of the promoted card.
AnyView card(const GalleryWallpaper& wallpaper, double width, double height) {
    declarative::RoundedRectangle shape(12, declarative::RoundedCornerStyle::continuous);
    AnyView picture = wallpaper.thumbnail ? AnyView(declarative::Image(wallpaper.thumbnail).resizable())
                                                .aspectRatio(std::nullopt, declarative::ContentMode::fill)
                                          : AnyView(declarative::Color::hierarchical(3));
    return picture.frame(width, height)
        .clipShape(declarative::AnyShape(shape))
        .overlay(AnyView(declarative::Text(wallpaper.title))
                     .font(declarative::Font::system(13, declarative::FontWeight::semibold))
                     .foregroundColor(declarative::Color::white())
                     .lineLimit(1)
                     .padding(10),
                 declarative::Alignment::bottomLeading());
}

} // namespace

AnyView DiscoverShelvesPage::body() const {
    const auto wallpapers = catalog->wallpapers();
    // Copies of the state handles for the host's callback, which can run long after this body has
    // returned.
    const auto stored = command;
    const auto counter = sequence;
    // Capturing by reference is fine for this helper because it is called only within the body.
    // The callbacks it stores in the view outlive the body and so capture by value.
    auto shelf = [&](std::string id, std::string title, std::optional<DiscoverModernShelfPresentation> presentation) {
        auto view = DiscoverSectionView::make(
            std::move(id), std::move(title), wallpapers, [](const GalleryWallpaper& w) { return w.identifier; },
            [](const GalleryWallpaper& w) { return w.title; }, [](const GalleryWallpaper&) { return AnyView(); });
        view.presentation = std::move(presentation);
        // Read after the presentation is assigned, so that the sizes are those of the shelf's
        // final style.
        const double w = view.itemWidth(), h = view.itemHeight();
        // The index refers to the list given to make above, so this must capture that same list in
        // the same order.
        view.sourceContent = [wallpapers, w, h](std::size_t i) { return card(wallpapers[i], w, h); };
        view.showsShowAll = true;
        view.navigationCommand = *command;
        view.onScrolledItemChange = [](const std::optional<std::string>&) {};
        view.onShowAll = [] {};
        return AnyView(view).id(view.sectionID);
    };
    DiscoverModernShelfPresentation modern;
    modern.kind = DiscoverModernSectionKind::standard;
    modern.title = "Calm";
    modern.subtitle = std::string("The same wallpapers on a modern shelf");
    modern.availableWidth = 900;
    AnyView column(declarative::VStack(declarative::HorizontalAlignment::leading, 8.0,
                                       {shelf("gallery-popular", "Popular", std::nullopt),
                                        shelf("gallery-calm", "", modern),
                                        // Room below, so the page itself scrolls.
                                        AnyView(declarative::Color::clear()).frame(std::nullopt, 600)}));
    DiscoverShelfInteractionHostModifier host;
    host.onTap = [](const DiscoverShelfPromotionPayload&) {};
    host.contextMenu = [](const DiscoverShelfPromotionPayload&) { return std::shared_ptr<platform::ui::Menu>(); };
    // The number makes each command distinct even when the same arrow is pressed again: two steps
    // forward on one shelf are stored as (1, 1) and then (1, 2), delta first.
    host.navigateShelf = [stored, counter](const std::string& sectionID, int delta) {
        const int next = counter.get() + 1;
        counter.set(next);
        stored.set(DiscoverShelfNavigationCommand{sectionID, delta, next});
    };
    // The lifted copy of a card is the same card.
    host.promotedContent = [wallpapers](const DiscoverShelfPromotionPayload& payload, const platform::graphics::Rect& frame,
                                        const std::optional<platform::graphics::Point>&, bool) {
        // The payload's item is matched by the identifier the shelves were given for each
        // wallpaper. One that is no longer in the list gives an empty view.
        for (const auto& w : wallpapers)
            if (w.identifier == payload.itemID)
                return card(w, frame.size.width, frame.size.height);
        return AnyView(declarative::EmptyView());
    };
    // The host is applied to the column inside the scroll view, so one host spans both shelves and
    // moves with them.
    column = column.padding(declarative::edgeTop, 20)
                 .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                   .alignment = declarative::Alignment::topLeading()})
                 .modifier(host);
    // The page is a card container: while it scrolls the shelves withdraw their arrows.
    return cardScrollHoverPause(AnyView(declarative::ScrollView(declarative::Axes::vertical, column)));
}

} // namespace marivolt
