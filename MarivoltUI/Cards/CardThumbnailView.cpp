/*
 * Layers a tile in a fixed order: content, rounded clip, border, group, shadow.
 */
#include "MarivoltUI/Cards/CardThumbnailView.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::RoundedCornerStyle;
using declarative::RoundedRectangle;

AnyView CardThumbnailView::body() const {
    const RoundedRectangle outline(cornerRadius, RoundedCornerStyle::continuous);
    // The clear colour sets the tile's size and the content only sits behind it, so a large
    // picture cannot stretch the tile.
    AnyView tile = Color::clear().background(content ? content() : AnyView(declarative::EmptyView()));
    tile = tile.clipShape(AnyShape(outline));
    AnyView border = outline.strokeBorder(Color::white(), 0.5);
    border = declarative::blendMode(std::move(border), declarative::BlendMode::lighten).opacity(0.12);
    // Grouping comes after the border, so its lighten blend is confined to the tile and the shadow
    // is cast by the whole.
    tile = declarative::compositingGroup(tile.overlay(std::move(border)));
    return declarative::shadow(std::move(tile), shadow ? Color::black().opacity(0.2) : Color::clear(), 4, 0,
                               5);
}

} // namespace marivolt
