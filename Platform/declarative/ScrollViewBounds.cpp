#include "Platform/declarative/ScrollViewBounds.hpp"

#include "Platform/declarative/Scroll.hpp"

namespace platform::declarative {

namespace {
// The axes a scroll node scrolls along, from the scroll view value it holds. The node keeps that
// value protected (in its primitive base); this reader names it through the base class, the one
// place that may, so that the scroll view's header stays as it is.
struct ScrollValueReader : PrimitiveNode<ScrollView> {
    static unsigned axes(const ScrollNode& node) {
        constexpr auto read = &ScrollValueReader::value;
        return (node.*read)().axes;
    }
};
} // namespace

std::optional<Rect> enclosingScrollBounds(const Node& node, const GeometryProxy& proxy) {
    for (const Node* n = &node; n; n = n->parent()) {
        if (auto* scroll = n->asScrollNode()) {
            const Point origin = proxy.frame(CoordinateSpace::global()).origin;
            return scroll->visibleRectInRoot().offsetBy(-origin.x, -origin.y);
        }
    }
    return std::nullopt;
}

std::optional<Rect> enclosingScrollBounds(const Node& node, const GeometryProxy& proxy, unsigned axis) {
    for (const Node* n = &node; n; n = n->parent()) {
        if (auto* scroll = n->asScrollNode();
            scroll && (ScrollValueReader::axes(*scroll) & axis)) {
            const Point origin = proxy.frame(CoordinateSpace::global()).origin;
            return scroll->visibleRectInRoot().offsetBy(-origin.x, -origin.y);
        }
    }
    return std::nullopt;
}

} // namespace platform::declarative
