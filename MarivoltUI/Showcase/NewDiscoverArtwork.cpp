/*
 * Builds a card's framed artwork in layers: the picture or the palette with its pattern first,
 * then the optional darkening, and last the clipping, hairline and shadow. The view asks the
 * observed cache for the picture each time its body is evaluated, and a null answer selects the
 * palette.
 */
#include "MarivoltUI/Showcase/NewDiscoverArtwork.hpp"

#include "MarivoltUI/Showcase/NewDiscoverPattern.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::ContentMode;
using declarative::UnitPoint;

AnyView newDiscoverPalette(const NewDiscoverCard& card) {
    return declarative::styleView(declarative::LinearGradient{
        declarative::Gradient::evenly(card.colors), UnitPoint::topLeading(), UnitPoint::bottomTrailing()});
}

std::shared_ptr<const platform::graphics::Image> newDiscoverPicture(NewDiscoverImageCache& cache,
                                                                    const NewDiscoverCard& card) {
    if (!card.imageURL)
        return nullptr;
    return cache.image(*card.imageURL);
}

AnyView NewDiscoverArtwork::body() const {
    AnyView content;
    if (auto picture = newDiscoverPicture(*images, item)) {
        // Makes a new view of the same picture per call, so backdrop and fitted copy can be
        // modified separately.
        auto image = [&] { return AnyView(declarative::Image(picture).resizable()); };
        if (imageMode == ImageMode::fill) {
            content = declarative::brightness(
                declarative::saturation(image().aspectRatio(ContentMode::fill), 1.08), -0.02);
        } else {
            AnyView backdrop = declarative::saturation(image().aspectRatio(ContentMode::fill), 1.15);
            // Blurring softens the picture's rim, and enlarging afterwards moves that rim
            // outwards: 400 wide becomes 448, 24 more on either side.
            backdrop =
                declarative::brightness(declarative::blur(std::move(backdrop), 22).scaleEffect(1.12), -0.14);
            AnyView fitted = declarative::saturation(image().aspectRatio(ContentMode::fit), 1.05);
            content =
                declarative::ZStack({std::move(backdrop), AnyView(Color::black().opacity(0.18)), fitted});
        }
    } else {
        content = declarative::ZStack(
            {newDiscoverPalette(item), AnyView(NewDiscoverPattern(item.pattern)).opacity(0.75)});
    }
    // The clear colour takes the frame's size, and a background doesn't affect layout, so an
    // overflowing filled picture can't enlarge the card.
    AnyView artwork = AnyView(Color::clear()).background(std::move(content));
    if (showsBottomGradient) {
        // Starting at the centre keeps the upper half clear; three quarters down the black has
        // reached 0.26.
        artwork = artwork.overlay(declarative::styleView(declarative::LinearGradient{
            declarative::Gradient({{Color::clear(), 0}, {Color::black().opacity(0.52), 1}}),
            UnitPoint::center(), UnitPoint::bottom()}));
    }
    const declarative::RoundedRectangle shape(cornerRadius, declarative::RoundedCornerStyle::continuous);
    // Clipping comes before the shadow, which would otherwise be cut off at the card's edge.
    artwork = artwork.clipShape(AnyShape(shape)).overlay(shape.strokeBorder(Color::white().opacity(0.14), 1));
    return declarative::shadow(std::move(artwork), Color::black().opacity(0.18), 14, 0, 9);
}

} // namespace marivolt
