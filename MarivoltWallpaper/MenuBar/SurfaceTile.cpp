/*
 * Draws a surface's tile in layers: clipped artwork, badge, border and shadow, with an optional
 * name under them, all wrapped in a button. The current flag drives the emphasis throughout, and
 * the named flag picks the width and whether there is a text row. The string helpers feed the
 * badge and the accessibility texts.
 */
#include "MarivoltWallpaper/MenuBar/SurfaceTile.hpp"

#include "MarivoltWallpaper/MenuBar/ArtworkImage.hpp"
#include "MarivoltWallpaper/MenuBar/PanelButtonStyle.hpp"

namespace marivolt::wallpaper {

namespace declarative = platform::declarative;
using declarative::AnyView;

// Both symbols can be present; the order here is their order from left to right in the badge.
std::vector<std::string> SurfaceTile::badgeSymbols() const {
    std::vector<std::string> symbols;
    if (surface.id.isLockScreen())
        symbols.push_back("lock.fill");
    if (surface.isStill)
        symbols.push_back("pause.fill");
    return symbols;
}

// A playing title "Rain" on a still surface gives "Rain, Still"; a still surface with nothing
// playing gives "Still"; with neither, the value is empty.
std::string SurfaceTile::accessibilityValueText() const {
    std::string value;
    if (surface.playing)
        value = surface.playing->title;
    if (surface.isStill)
        value +=
            (value.empty() ? "" : ", ") + declarative::lookUpLocalization({"Still", "Localizable", "", ""});
    return value;
}

std::string SurfaceTile::accessibilityHintText() const {
    return surface.isShared ? surface.coverage : std::string();
}

AnyView SurfaceTile::body() const {
    const auto continuous = declarative::RoundedCornerStyle::continuous;
    // Stays empty when nothing plays, and the artwork view is then made without a file.
    std::optional<std::filesystem::path> url;
    if (surface.playing)
        url = ArtworkImage::file(surface.playing->thumbnailUrl);
    const double width = thumbnailWidth();

    const auto symbols = badgeSymbols();
    std::vector<AnyView> images;
    for (const auto& name : symbols)
        images.push_back(AnyView(declarative::Image::systemName(name)));
    declarative::Capsule capsule;
    capsule.style = continuous;
    // The first paddings lie inside the capsule because they come before the background; the last
    // one, after it, holds the badge 3 points off the corner.
    auto badge = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 2, std::move(images)))
                     .font(declarative::Font::system(7, 700))
                     .foregroundColor(declarative::Color::white())
                     .padding(declarative::edgesHorizontal, 3)
                     .padding(declarative::edgesVertical, 2)
                     .background(capsule.fill(declarative::Color::black().opacity(0.55)))
                     .padding(3)
                     .opacity(symbols.empty() ? 0 : 1);

    auto border =
        declarative::RoundedRectangle(7, continuous)
            .strokeBorder(declarative::Color::white().opacity(current ? 1 : 0.35), current ? 2 : 0.5);
    // The artwork is asked for at three pixels a point: 288 for a named tile, 132 for an unnamed
    // one. The opacity comes after both overlays and so dims them as well: the border of a tile
    // that is not current ends at 0.35 x 0.75, about 0.26.
    auto thumbnail = AnyView(ArtworkImage(url, int(width * 3), artwork))
                         .frame(width, height)
                         .clipShape(declarative::AnyShape(declarative::RoundedRectangle(7, continuous)))
                         .overlay(badge, declarative::Alignment::bottomTrailing())
                         .overlay(border)
                         .opacity(current ? 1 : 0.75);
    // Added after the clip shape, which would otherwise cut the shadow off at the rounded edge.
    thumbnail = declarative::shadow(thumbnail, declarative::Color::black().opacity(0.3), 3, 0, 1);

    std::vector<AnyView> rows{thumbnail};
    if (named) {
        auto name = AnyView(declarative::Text::verbatim(surface.shortTitle))
                        .font(declarative::Font::system(10, 600))
                        .foregroundColor(declarative::Color::white().opacity(current ? 1 : 0.8))
                        .lineLimit(1);
        rows.push_back(declarative::shadow(name, declarative::Color::black().opacity(0.6), 2, 0, 0));
    }
    auto label = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 3, std::move(rows)));
    // Without the hover fill the style dims the tile under the pointer instead, on top of the
    // tile's own opacity: 0.75 x 0.88 is 0.66 for the thumbnail of a tile that is not current.
    auto button = declarative::buttonStyle(declarative::Button(label, action),
                                           PanelButtonStyle{PanelButtonStyle::Shape::rounded(7), false});
    // The full title is used here, so an unnamed tile is still announced by name and a named one
    // is not limited to its short title.
    button = declarative::accessibilityLabel(button, declarative::LocalizedStringKey(surface.title));
    button =
        declarative::accessibilityValue(button, declarative::LocalizedStringKey(accessibilityValueText()));
    button = declarative::accessibilityHint(button, declarative::LocalizedStringKey(accessibilityHintText()));
    if (current)
        button = declarative::accessibilityAddTraits(button, declarative::AccessibilityTraits::isSelected);
    return button;
}

} // namespace marivolt::wallpaper
