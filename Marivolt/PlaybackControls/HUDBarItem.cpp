/*
 * Lays an interaction view under the styled content and gives both the same frame. Hover and press
 * travel from that view's callbacks into view state, which the style modifier reads when the body
 * is next built.
 */
#include "Marivolt/PlaybackControls/HUDBarItem.hpp"

#include "Marivolt/PlaybackControls/HUDBarStyleModifier.hpp"
#include "PelwarnCore/Views/InteractionView.hpp"

namespace marivolt {

using namespace platform::declarative;

namespace {

// Sizes itself by its last child (the item's content) and gives every child that frame, so the
// interaction view beneath covers exactly the content instead of taking all the space offered.
struct SizedByContent {
    // Relies on `body()` passing the content as the last child; with no children the size is zero.
    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const {
        return subviews.empty() ? Size{} : subviews.back().sizeThatFits(proposal);
    }
    void placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
        for (const auto& subview : subviews)
            subview.place(bounds.origin, UnitPoint::topLeading(),
                          ProposedSize(bounds.size.width, bounds.size.height));
    }
};

} // namespace

AnyView HUDBarItem::body() const {
    auto box = tap.object();
    box->action = onTap;
    auto hovered = isHovered;
    auto pressed = isPressed;
    // Weak, so the callbacks kept by the interaction view don't keep the action and its captures
    // alive; a click after the box is gone does nothing.
    std::weak_ptr<Tap> weak = box;
    pelwarn::InteractiveView interaction(
        [hovered](bool inside) {
            if (hovered.get() != inside)
                hovered.set(inside);
        },
        [pressed](bool down) {
            if (pressed.get() != down)
                pressed.set(down);
        },
        [weak] {
            if (auto t = weak.lock(); t && t->action)
                t->action();
        },
        AnyView(EmptyView()));
    // The content lies on top, so it must let the pointer through to the interaction view.
    auto styled =
        content.modifier(HUDBarStyleModifier(isHovered.get(), isPressed.get(), isSelected, highlighted))
            .allowsHitTesting(false);
    return layout(SizedByContent{}, {AnyView(interaction), styled});
}

AnyView HUDBarButtonItem::body() const {
    return HUDBarItem(content.frame(FlexibleFrame{.minHeight = 28}), isSelected, onTap, false);
}

} // namespace marivolt
