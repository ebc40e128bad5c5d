#include "Platform/declarative/ScrollViewBounds.hpp"

#include "Platform/declarative/Scroll.hpp"

namespace platform::declarative {

std::optional<Rect> enclosingScrollBounds(const Node& node, const GeometryProxy& proxy) {
    for (const Node* n = &node; n; n = n->parent()) {
        if (auto* scroll = dynamic_cast<const ScrollNode*>(n)) {
            const Point origin = proxy.frame(CoordinateSpace::global()).origin;
            return scroll->visibleRectInRoot().offsetBy(-origin.x, -origin.y);
        }
    }
    return std::nullopt;
}

} // namespace platform::declarative
