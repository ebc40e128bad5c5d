/*
 * Tracks marker views while they sit in a window and answers whether one of them covers a given
 * window point. updateRegistration() adds and removes a view as it enters and leaves a window, and
 * the destructor removes one that is still listed. Queries lock the weak entries first, so a dead
 * view has no effect.
 */
#include "MarivoltUI/Promotion/CardPromotionInteractionExclusion.hpp"

#include "Platform/ui/Window.hpp"

#include <algorithm>

namespace marivolt {

using platform::graphics::Point;

CardPromotionInteractionExclusionRegistry& CardPromotionInteractionExclusionRegistry::shared() {
    static auto* registry = new CardPromotionInteractionExclusionRegistry(); // kept for the process
    return *registry;
}

void CardPromotionInteractionExclusionRegistry::add(CardPromotionInteractionExclusionNSView& view) {
    for (const auto& entry : views_) {
        if (entry.address == &view)
            return;
    }
    // weak_from_this() gives an empty pointer unless a shared_ptr already owns the view; such an
    // entry would never be returned by allObjects().
    views_.push_back(Entry{&view, view.weak_from_this()});
}

void CardPromotionInteractionExclusionRegistry::remove(const CardPromotionInteractionExclusionNSView& view) {
    // The weak pointer has already expired when the view's destructor calls this, hence the
    // address test. Other expired entries are dropped in the same pass.
    std::erase_if(views_, [&](const Entry& entry) { return entry.address == &view || entry.view.expired(); });
}

std::vector<std::shared_ptr<CardPromotionInteractionExclusionNSView>>
CardPromotionInteractionExclusionRegistry::allObjects() const {
    std::vector<std::shared_ptr<CardPromotionInteractionExclusionNSView>> alive;
    for (const auto& entry : views_) {
        if (auto view = entry.view.lock())
            alive.push_back(std::static_pointer_cast<CardPromotionInteractionExclusionNSView>(view));
    }
    return alive;
}

bool CardPromotionInteractionExclusionRegistry::contains(Point pointInWindow,
                                                         const platform::ui::Window& window) const {
    for (const auto& view : allObjects()) {
        if (view->window() != &window || view->isHidden() || view->alphaValue() <= 0)
            continue;
        // Written as !(x > 0) so that a NaN size is skipped along with zero and negative ones.
        const auto bounds = view->bounds();
        if (!(bounds.size.width > 0) || !(bounds.size.height > 0))
            continue;
        const auto inWindow = view->convertRectToWindow(bounds);
        // A marker spanning x 10 to 110 covers 10 but not 110, so two markers sharing an edge
        // never both claim it.
        if (pointInWindow.x >= inWindow.minX() && pointInWindow.x < inWindow.maxX() &&
            pointInWindow.y >= inWindow.minY() && pointInWindow.y < inWindow.maxY())
            return true;
    }
    return false;
}

CardPromotionInteractionExclusionNSView::~CardPromotionInteractionExclusionNSView() {
    if (isRegistered_) {
        CardPromotionInteractionExclusionRegistry::shared().remove(*this);
        isRegistered_ = false;
    }
}

void CardPromotionInteractionExclusionNSView::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    updateRegistration();
}

// The flag makes repeated calls harmless. A view moved straight from one window to another keeps
// its entry, because contains() compares the window at query time.
void CardPromotionInteractionExclusionNSView::updateRegistration() {
    if (window() && !isRegistered_) {
        CardPromotionInteractionExclusionRegistry::shared().add(*this);
        isRegistered_ = true;
    } else if (!window() && isRegistered_) {
        CardPromotionInteractionExclusionRegistry::shared().remove(*this);
        isRegistered_ = false;
    }
}

platform::declarative::AnyView cardPromotionInteractionExcluded(platform::declarative::AnyView view) {
    return view.background(platform::declarative::AnyView(CardPromotionInteractionExclusionMarker{}));
}

} // namespace marivolt
