/*
 * Composes the showcase's cards from the artwork, the palette and picture helpers, and the shared
 * source card visual. The collection card nests the preview inside its own geometry reader, while
 * the featured card lays its texts over a finished artwork. Cards that show a picture themselves
 * hold the observed image cache and fall back when it returns null. Fixed texts come from the
 * library's strings tables; titles, subtitles and kickers come from the model.
 */
#include "MarivoltUI/Showcase/NewDiscoverCards.hpp"

#include "MarivoltUI/Cards/MarivoltSourceCardVisual.hpp"
#include "MarivoltUI/Resources/ResourceBundle.hpp"
#include "MarivoltUI/Showcase/NewDiscoverArtwork.hpp"

#include "Platform/foundation/TextCase.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::HorizontalAlignment;
using declarative::Text;

AnyView NewDiscoverFeaturedCard::body() const {
    AnyView texts =
        AnyView(
            declarative::VStack(
                HorizontalAlignment::leading, 6,
                {AnyView(Text(platform::foundation::uppercased(item.kicker),
                              Font::system(10, FontWeight::semibold))
                             .tracking(1.6)
                             .foregroundColor(Color::white().opacity(0.72))),
                 AnyView(Text(item.title, Font::system(20, FontWeight::bold)).foregroundColor(Color::white()))
                     .lineLimit(2),
                 AnyView(Text(item.subtitle, Font::system(13, FontWeight::medium))
                             .foregroundColor(Color::white().opacity(0.72)))
                     .lineLimit(1)}))
            .padding(18);
    // The last argument turns on the artwork's lower darkening, which gives the white texts
    // contrast on a bright picture. The texts are laid over the finished artwork, so its clipping
    // doesn't touch them.
    return AnyView(NewDiscoverArtwork(item, 16, NewDiscoverArtwork::ImageMode::fill, true))
        .overlay(std::move(texts), Alignment::bottomLeading());
}

AnyView NewDiscoverCollectionPreview::body() const {
    AnyView shown;
    // Evaluated again when the observed cache changes, so the palette gives way once the picture
    // is there.
    if (auto picture = newDiscoverPicture(*images, item))
        shown = AnyView(declarative::Image(picture).resizable()).aspectRatio(declarative::ContentMode::fill);
    else
        shown = newDiscoverPalette(item);
    // A filled picture may be larger than its frame. The clear base fixes the size and the
    // rectangle cuts off the excess; rounded corners are left to the enclosing collection card.
    return AnyView(Color::clear())
        .overlay(std::move(shown))
        .clipShape(AnyShape(declarative::Rectangle{}), false);
}

// The lookup key is the English format itself, so changing its wording here means changing the
// tables too. In English a count of 12 gives "12 wallpapers".
std::string NewDiscoverCollectionCard::countLine(std::int64_t count) {
    return declarative::formatLocalized(uiLocalizedString("%lld wallpapers"), {count});
}

// The arguments must follow the placeholders' order and types, title before count: "Forests" and
// 12 give "Forests, 12 wallpapers" in English.
std::string NewDiscoverCollectionCard::accessibilityLabel(const std::string& title, std::int64_t count) {
    return declarative::formatLocalized(uiLocalizedString("%@, %lld wallpapers"), {title, count});
}

AnyView NewDiscoverCollectionCard::body() const {
    // Captured by value, so the geometry closure doesn't depend on this view still existing when
    // it runs.
    const auto shown = collection;
    AnyView card = declarative::GeometryReader([shown](const declarative::GeometryProxy& proxy) {
        const auto size = proxy.size();
        // Taking the front of an empty list is undefined, so a collection without artworks gets an
        // empty view and keeps its shade and texts.
        AnyView preview = shown.artworks.empty()
                              ? AnyView(declarative::EmptyView())
                              : AnyView(NewDiscoverCollectionPreview(shown.artworks.front()));
        // Stops are fractions of the height: on a card 300 high the top 120 stay clear, black
        // reaches 0.10 at 180 and 0.55 at 246, then 0.82 at the bottom edge, behind the texts.
        AnyView shade = declarative::styleView(
            declarative::LinearGradient{declarative::Gradient({{Color::clear(), 0.40},
                                                               {Color::black().opacity(0.10), 0.60},
                                                               {Color::black().opacity(0.55), 0.82},
                                                               {Color::black().opacity(0.82), 1.0}}),
                                        declarative::UnitPoint::top(), declarative::UnitPoint::bottom()});
        AnyView texts =
            AnyView(declarative::VStack(
                        HorizontalAlignment::leading, 6,
                        {AnyView(Text(shown.title, Font::system(22, FontWeight::bold))
                                     .foregroundColor(Color::white()))
                             .lineLimit(2),
                         AnyView(Text(countLine(shown.count), Font::system(13, FontWeight::medium))
                                     .foregroundColor(Color::white().opacity(0.72)))}))
                .padding(20);
        // Later children lie on top, hence preview, shade, texts. The frame gives the stack the
        // full measured size, so bottom-leading means the card's own corner.
        return AnyView(declarative::ZStack(Alignment::bottomLeading(), {std::move(preview), shade, texts}))
            .frame(size.width, size.height);
    });
    const declarative::RoundedRectangle shape(18, declarative::RoundedCornerStyle::continuous);
    card = card.clipShape(AnyShape(shape)).overlay(shape.strokeBorder(Color::white().opacity(0.12), 1));
    // Ignoring the children merges the card into one element without their texts, so the label set
    // next has to carry both title and count.
    card =
        declarative::accessibilityElement(std::move(card), declarative::AccessibilityChildBehavior::ignore);
    return declarative::accessibilityLabel(
        std::move(card),
        declarative::LocalizedStringKey::verbatim(accessibilityLabel(collection.title, collection.count)));
}

AnyView NewDiscoverWallpaperCard::body() const {
    // The picture may be null here; the visual is handed that state as it is, with no palette in
    // between.
    return AnyView(MarivoltSourceCardVisual(item.title, CardImage(newDiscoverPicture(*images, item)), true,
                                            SceneCapabilities{}));
}

} // namespace marivolt
