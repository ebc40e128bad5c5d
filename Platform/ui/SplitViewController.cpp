/*
 * Lays out panes side by side and keeps a controller's item list in step with the view that shows
 * them. Adding or removing an item changes the child controllers, the subviews and both item
 * lists, then asks for a layout. The layout pass reads limits and collapse state from the items
 * and sets frames and hidden flags, which drawing reads to place the dividers. Panes and items are
 * paired by position, so both must keep one order.
 */
#include "Platform/ui/SplitViewController.hpp"

#include "Platform/ui/GraphicsContext.hpp"

#include <algorithm>

namespace platform::ui {

// When a frame changed, didResizeSubviews runs between these two hooks; a direct call of
// adjustSubviews runs neither of them.
void SplitView::layout() {
    if (willLayout) {
        willLayout();
    }
    adjustSubviews();
    if (didLayout) {
        didLayout();
    }
}

void SplitView::adjustSubviews() {
    const auto& panes = subviews();
    // The counts can differ, as insertSplitViewItem adds the subview before it hands over the
    // items; a pane without an item is left as it is.
    const std::size_t n = std::min(panes.size(), items.size());
    std::vector<double> widths(n, 0);
    std::vector<bool> open(n, false);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < n; ++i) {
        open[i] = !(items[i]->canCollapse && items[i]->isCollapsed);
        shown += open[i] ? 1 : 0;
    }
    const double divider = dividerThickness();
    double free = bounds().width() - divider * double(shown > 0 ? shown - 1 : 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (open[i]) {
            // Minimums are given even when they do not fit: free then goes negative, the loop
            // below is skipped and the last panes run past the edge.
            widths[i] = items[i]->minimumThickness;
            free -= widths[i];
        }
    }
    // Equal shares of what is left to the panes that can grow, repeated as panes reach their
    // maximum.
    while (free > 1e-9) {
        // Each round hands out all that is left or brings a pane to its maximum, so the loop ends.
        // At width 301 with a divider of 1 and minimums 100 and 50, 150 is left; if the first
        // pane's maximum is 120, it takes 20 and the second 75, then the second takes the last 55:
        // 120 and 180.
        std::vector<std::size_t> growing;
        for (std::size_t i = 0; i < n; ++i) {
            if (open[i] && (!items[i]->maximumThickness || widths[i] < *items[i]->maximumThickness)) {
                growing.push_back(i);
            }
        }
        if (growing.empty()) {
            break;
        }
        const double share = free / double(growing.size());
        for (auto i : growing) {
            double add = share;
            if (items[i]->maximumThickness) {
                add = std::min(add, *items[i]->maximumThickness - widths[i]);
            }
            widths[i] += add;
            free -= add;
        }
    }
    bool changed = false;
    double x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        graphics::Rect frame{x, 0, widths[i], bounds().height()};
        if (panes[i]->frame() != frame) {
            panes[i]->setFrame(frame);
            changed = true;
        }
        panes[i]->setHidden(!open[i]);
        // A collapsed pane does not advance x, so it takes up neither width nor a divider.
        if (open[i]) {
            x += widths[i] + divider;
        }
    }
    setNeedsDisplay();
    if (changed && didResizeSubviews) {
        didResizeSubviews();
    }
}

void SplitView::draw(GraphicsContext& context) {
    const double divider = dividerThickness();
    if (divider <= 0) {
        return;
    }
    const auto& panes = subviews();
    const std::size_t n = std::min(panes.size(), items.size());
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (panes[i]->isHidden()) {
            continue;
        }
        // The divider fills the gap left of each shown pane but the first.
        if (!first) {
            context.fillRect({panes[i]->frame().minX() - divider, 0, divider, bounds().height()},
                             graphics::Color{0, 0, 0, 0.1});
        }
        first = false;
    }
}

void SplitView::viewDidMoveToWindow() {
    if (didMoveToWindow) {
        didMoveToWindow(window());
    }
}

void SplitViewController::loadView() {
    auto view = std::make_shared<SplitView>();
    // The view's hooks hold the controller weakly: the controller holds the view, and a strong
    // pointer back would keep both alive for good.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto call = [weak](void (SplitViewController::*hook)()) {
        if (auto self = std::static_pointer_cast<SplitViewController>(weak.lock())) {
            ((*self).*hook)();
        }
    };
    view->willLayout = [call] { call(&SplitViewController::viewWillLayout); };
    view->didLayout = [call] { call(&SplitViewController::viewDidLayout); };
    view->didResizeSubviews = [call] { call(&SplitViewController::splitViewDidResizeSubviews); };
    view->didMoveToWindow = [call](Window* window) {
        if (window) {
            call(&SplitViewController::viewDidAppear);
        }
    };
    setView(view);
}

SplitView& SplitViewController::splitView() {
    // The cast is unchecked, so a subclass with its own loadView must still set a SplitView.
    return static_cast<SplitView&>(*view());
}

void SplitViewController::addSplitViewItem(std::shared_ptr<SplitViewItem> item) {
    insertSplitViewItem(std::move(item), items_.size());
}

void SplitViewController::insertSplitViewItem(std::shared_ptr<SplitViewItem> item, std::size_t index) {
    if (!item) {
        return;
    }
    index = std::min(index, items_.size());
    auto& split = splitView();
    insertChild(item->viewController(), std::min(index, children().size()));
    auto pane = item->viewController()->view();
    pane->setTranslatesAutoresizingMaskIntoConstraints(true);
    if (index < items_.size()) {
        // The pane must come before the one now at this index, or the layout would apply the wrong
        // item's limits to it.
        split.addSubviewPositioned(pane, false, items_[index]->viewController()->view().get());
    } else {
        split.addSubview(pane);
    }
    items_.insert(items_.begin() + std::ptrdiff_t(index), item);
    split.items = items_;
    split.setNeedsLayout();
}

void SplitViewController::removeSplitViewItem(const std::shared_ptr<SplitViewItem>& item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) {
        return;
    }
    items_.erase(it);
    auto& split = splitView();
    split.items = items_;
    item->viewController()->view()->removeFromSuperview();
    item->viewController()->removeFromParent();
    split.setNeedsLayout();
}

} // namespace platform::ui
