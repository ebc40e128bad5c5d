#include "Platform/ui/View.hpp"

#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <iterator>
#include <typeinfo>

namespace platform::ui {

View::View() : View(graphics::Rect(0, 0, 0, 0)) {}

View::View(graphics::Rect frame) : layer_(Layer::make()) {
    layer_->hostView_ = this;
    frame_ = frame.standardized();
    bounds_ = {0, 0, frame_.width(), frame_.height()};
    layer_->setFrame(bounds_);
}

namespace {
std::vector<View*>& prefetchRegistry() {
    static std::vector<View*> views;
    return views;
}
} // namespace

const std::vector<View*>& View::viewsWithPrefetchMargins() {
    return prefetchRegistry();
}

void View::setPrefetchMargin(double points) {
    points = points > 0 ? points : 0;
    if ((points > 0) != (prefetchMargin_ > 0)) {
        if (points > 0) {
            prefetchRegistry().push_back(this);
        } else {
            std::erase(prefetchRegistry(), this);
        }
    }
    prefetchMargin_ = points;
}

View::~View() {
    if (prefetchMargin_ > 0) {
        std::erase(prefetchRegistry(), this);
    }
    layer_->hostView_ = nullptr;
    for (auto& child : subviews_) {
        child->superview_ = nullptr;
    }
}

void View::keepReplacedMenu() {
    // Dropping the menu would close it under the pointer of the person reading it, which any
    // update of the view's content (a picture arriving, a state turning over) would do: the last
    // menu made stays alive until a newer one replaces it, open or not.
    if (menu_) {
        replacedMenu_ = menu_;
    }
}

void View::setMenu(std::shared_ptr<Menu> menu) {
    if (menu != menu_) {
        keepReplacedMenu();
    }
    menu_ = std::move(menu);
    menuMadeWhenAsked_ = false;
}

void View::setMenuMadeWhenAsked() {
    keepReplacedMenu();
    menu_.reset();
    menuMadeWhenAsked_ = true;
}

void View::setFrame(graphics::Rect frame) {
    frame = frame.standardized();
    if (frame == frame_) {
        return;
    }
    auto old = frame_;
    layer_->willChange();
    frame_ = frame;
    if (old.size != frame.size) {
        bounds_.size = frame.size;
        layer_->setFrame({0, 0, frame.width(), frame.height()});
        resizeSubviews(old.size);
        setNeedsLayout();
        updateTrackingAreas();
    }
    frameDidChange(old);
    // A move keeps the view's rasters; a new size draws it anew.
    if (old.size != frame.size) {
        setNeedsDisplay();
    } else {
        layer_->didChange(Layer::Change::placement);
    }
}

bool View::drawsOwnContent() const {
    return typeid(*this) != typeid(View);
}

void View::setBoundsOrigin(graphics::Point origin) {
    if (origin == bounds_.origin) {
        return;
    }
    layer_->willChange();
    bounds_.origin = origin;
    layer_->didChange(Layer::Change::content);
}

void View::resizeSubviews(graphics::Size oldSize) {
    double dw = frame_.width() - oldSize.width;
    double dh = frame_.height() - oldSize.height;
    for (auto& child : subviews_) {
        auto mask = child->autoresizingMask_;
        if (mask == notSizable || !child->translatesMask_) {
            continue;
        }
        auto f = child->frame_;
        // The change in each direction is shared among the flexible parts of that direction.
        auto share = [](double delta, bool low, bool size, bool high, double& origin, double& length) {
            int parts = int(low) + int(size) + int(high);
            if (parts == 0) {
                return;
            }
            double each = delta / parts;
            if (low)
                origin += each;
            if (size)
                length = std::max(0.0, length + each);
        };
        share(dw, mask & minXMargin, mask & widthSizable, mask & maxXMargin, f.origin.x, f.size.width);
        share(dh, mask & minYMargin, mask & heightSizable, mask & maxYMargin, f.origin.y, f.size.height);
        child->setFrame(f);
    }
}

void View::addSubview(std::shared_ptr<View> view) {
    addSubviewPositioned(std::move(view), true, nullptr);
}

void View::addSubviewPositioned(std::shared_ptr<View> view, bool above, const View* relativeTo) {
    if (!view || view.get() == this || isDescendant(view.get())) {
        return;
    }
    if (view->superview_ == this) {
        // Re-ordering within this view.
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
    } else {
        view->removeFromSuperview();
        if (view->window_ != window_) {
            view->viewWillMoveToWindow(window_);
        }
    }
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == relativeTo; });
    if (it == subviews_.end()) {
        it = above ? subviews_.end() : subviews_.begin();
    } else if (above) {
        ++it;
    }
    bool movesWindow = view->window_ != window_;
    view->superview_ = this;
    auto* added = view.get();
    subviews_.insert(it, std::move(view));
    if (movesWindow) {
        added->setWindow(window_);
    }
    if (added->needsLayout_ || added->subtreeNeedsLayout_) {
        subtreeNeedsLayout_ = true;
        markAncestorsNeedLayout();
    }
    added->viewDidMoveToSuperview();
    // Where the view now draws repaints, and everything above it draws differently.
    added->layer_->willChange();
    added->layer_->didChange(Layer::Change::placement);
}

void View::removeFromSuperview() {
    auto* parent = superview_;
    if (!parent) {
        return;
    }
    auto self = shared_from_this(); // keeps the view alive until it has left the tree
    layer_->willChange();           // where it is drawn now repaints
    layer_->willLeave();
    if (window_) {
        viewWillMoveToWindow(nullptr);
        if (window_->firstResponder() && window_->firstResponder()->isDescendant(this)) {
            window_->makeFirstResponder(nullptr);
        }
    }
    // Constraints between the view (or a view inside it) and the tree it leaves go with it.
    for (auto* ancestor = parent; ancestor; ancestor = ancestor->superview_) {
        auto installed = ancestor->constraints_;
        for (auto& c : installed) {
            auto a = c->firstItem();
            auto b = c->secondItem();
            if ((a && a->isDescendant(this)) || (b && b->isDescendant(this))) {
                c->setActive(false);
            }
        }
    }
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    superview_ = nullptr;
    if (window_) {
        setWindow(nullptr);
    }
    viewDidMoveToSuperview();
    parent->layer_->childLeft();
}

bool View::setSubviewOrder(const std::vector<View*>& order) {
    if (order.size() != subviews_.size()) {
        return false;
    }
    std::vector<std::pair<View*, std::size_t>> was; // each subview with its index now
    was.reserve(subviews_.size());
    for (std::size_t i = 0; i < subviews_.size(); ++i) {
        was.emplace_back(subviews_[i].get(), i);
    }
    std::sort(was.begin(), was.end());
    std::vector<std::size_t> from(order.size()); // the index each view of `order` has now
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto it = std::lower_bound(was.begin(), was.end(), std::pair<View*, std::size_t>(order[i], 0));
        if (it == was.end() || it->first != order[i]) {
            return false;
        }
        if (it->second == subviews_.size()) {
            return false; // listed twice
        }
        from[i] = it->second;
        it->second = subviews_.size(); // taken: a second mention of it fails
    }
    // A view whose index only shifted with the others draws as before; where two views swapped
    // their places one of them may show differently where they overlap, so one of each swapped
    // pair draws again. The views that keep their relative order are the longest run of
    // increasing former indices; every other view went past one of them and is repainted. (A
    // line of views that joined at the end and belongs at the front repaints only that line, not
    // every view it now lies beneath.) The run is found from the back, so that of two views that only swapped
    // the one now later repaints (it went past the other). `heads[k]`: where in `order` the run of k + 1
    // views whose former index at its start is highest begins; those former indices fall as k grows.
    std::vector<std::size_t> heads;
    std::vector<std::size_t> after(order.size(), order.size()); // the run's next position
    for (std::size_t i = order.size(); i-- > 0;) {
        auto it = std::partition_point(heads.begin(), heads.end(),
                                       [&](std::size_t at) { return from[at] > from[i]; });
        if (it != heads.begin()) {
            after[i] = *std::prev(it);
        }
        if (it == heads.end()) {
            heads.push_back(i);
        } else {
            *it = i;
        }
    }
    std::vector<bool> stays(order.size(), false);
    for (std::size_t at = heads.empty() ? order.size() : heads.back(); at < order.size(); at = after[at]) {
        stays[at] = true;
    }
    std::vector<std::shared_ptr<View>> next;
    next.reserve(order.size());
    std::vector<View*> moved;
    for (std::size_t i = 0; i < order.size(); ++i) {
        next.push_back(subviews_[from[i]]);
        if (!stays[i]) {
            moved.push_back(order[i]);
        }
    }
    for (auto* view : moved) {
        view->layer_->willChange();
    }
    subviews_ = std::move(next);
    for (auto* view : moved) {
        view->layer_->didChange(Layer::Change::placement);
    }
    return true;
}

bool View::isDescendant(const View* ancestor) const {
    for (auto* v = this; v; v = v->superview_) {
        if (v == ancestor) {
            return true;
        }
    }
    return false;
}

void View::setWindow(Window* window) {
    if (window_ == window) {
        return;
    }
    window_ = window;
    // A child told of its new window may add or remove views here (a hosting view building its
    // content does): walk a copy, and skip a child that has left meanwhile.
    const auto children = subviews_;
    for (const auto& child : children) {
        if (child->superview_ != this)
            continue;
        child->viewWillMoveToWindow(window);
        child->setWindow(window);
    }
    viewDidMoveToWindow();
    if (!windowObservers_.empty()) {
        auto self = weak_from_this().lock(); // an observer may release the view
        auto observers = windowObservers_;
        for (auto& [id, observer] : observers) {
            observer(window_);
        }
    }
}

std::uint64_t View::addWindowObserver(std::function<void(Window*)> observer) {
    windowObservers_.emplace_back(++nextWindowObserver_, std::move(observer));
    return nextWindowObserver_;
}

void View::removeWindowObserver(std::uint64_t id) {
    std::erase_if(windowObservers_, [id](auto& entry) { return entry.first == id; });
}

namespace {

// Tells `view` and its descendants that are not hidden themselves that their effective
// visibility changed.
void tellHiddenChange(View& view, bool hidden) {
    if (hidden) {
        view.viewDidHide();
    } else {
        view.viewDidUnhide();
    }
    auto subviews = view.subviews(); // a callback may change the tree
    for (auto& subview : subviews) {
        if (!subview->isHidden()) {
            tellHiddenChange(*subview, hidden);
        }
    }
}

} // namespace

void View::setHidden(bool hidden) {
    if (hidden_ != hidden) {
        layer_->willChange();
        hidden_ = hidden;
        layer_->didChange(Layer::Change::placement);
        // Under a hidden ancestor nothing changes for the views of this subtree.
        if (!superview_ || !superview_->isHiddenOrHasHiddenAncestor()) {
            auto self = weak_from_this().lock();
            tellHiddenChange(*this, hidden);
        }
    }
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (auto* v = this; v; v = v->superview_) {
        if (v->hidden_) {
            return true;
        }
    }
    return false;
}

void View::setNeedsDisplay() {
    layer_->setNeedsDisplay();
}

void View::draw(GraphicsContext&) {}

void View::layout() {}

void View::setNeedsLayout() {
    needsLayout_ = true;
    markAncestorsNeedLayout();
}

void View::markAncestorsNeedLayout() {
    for (auto* v = superview_; v && !v->subtreeNeedsLayout_; v = v->superview_) {
        v->subtreeNeedsLayout_ = true;
    }
}

void View::layoutSubtreeIfNeeded() {
    if (!needsLayout_ && !subtreeNeedsLayout_) {
        return;
    }
    // Cleared first: a view laid out below may ask again, and is then found on the next pass.
    subtreeNeedsLayout_ = false;
    if (needsLayout_) {
        needsLayout_ = false;
        resolveConstraints();
        layout();
    }
    // A layout may add or remove subviews: walk a copy of those that need it.
    std::vector<std::shared_ptr<View>> pending;
    for (auto& child : subviews_) {
        if (child->needsLayout_ || child->subtreeNeedsLayout_) {
            pending.push_back(child);
        }
    }
    for (auto& child : pending) {
        if (child->superview_ == this) {
            child->layoutSubtreeIfNeeded();
        }
    }
}

graphics::Size View::fittingSize() const {
    auto size = intrinsicContentSize();
    if (size.width == noIntrinsicMetric)
        size.width = frame_.width();
    if (size.height == noIntrinsicMetric)
        size.height = frame_.height();
    return size;
}

graphics::Point View::convertPointToWindow(graphics::Point p) const {
    for (auto* v = this; v; v = v->superview_) {
        p.x += v->frame_.origin.x - v->bounds_.origin.x;
        p.y += v->frame_.origin.y - v->bounds_.origin.y;
    }
    return p;
}

graphics::Rect View::convertRectToWindow(const graphics::Rect& rect) const {
    auto s = rect.standardized();
    return {convertPointToWindow(s.origin), s.size};
}

graphics::Point View::convertPoint(graphics::Point point, const View* from) const {
    auto inWindow = from ? from->convertPointToWindow(point) : point;
    auto zero = convertPointToWindow({0, 0});
    return {inWindow.x - zero.x, inWindow.y - zero.y};
}

graphics::Rect View::visibleRect() const {
    graphics::Rect visible = bounds_;
    const View* child = this;
    graphics::Point offset{0, 0}; // from the current ancestor's coordinates to ours
    for (auto* v = superview_; v; v = v->superview_) {
        offset.x += child->frame_.origin.x - child->bounds_.origin.x;
        offset.y += child->frame_.origin.y - child->bounds_.origin.y;
        auto inOurs = v->bounds_.offsetBy(-offset.x, -offset.y);
        visible = visible.intersection(inOurs);
        if (visible.isNull()) {
            return graphics::Rect(0, 0, 0, 0);
        }
        child = v;
    }
    return visible;
}

View* View::hitTest(graphics::Point p) {
    if (hidden_) {
        return nullptr;
    }
    if (!frame_.contains(p)) {
        return nullptr;
    }
    graphics::Point local{p.x - frame_.origin.x + bounds_.origin.x, p.y - frame_.origin.y + bounds_.origin.y};
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (auto* hit = (*it)->hitTest(local)) {
            return hit;
        }
    }
    return this;
}

void View::passOn(void (View::*handler)(const Event&), const Event& event) {
    if (superview_) {
        (superview_->*handler)(event);
    } else if (window_) {
        window_->noResponderFor(event);
    }
}

void View::mouseDown(const Event& e) {
    passOn(&View::mouseDown, e);
}
void View::mouseUp(const Event& e) {
    passOn(&View::mouseUp, e);
}
void View::mouseDragged(const Event& e) {
    passOn(&View::mouseDragged, e);
}
void View::rightMouseDown(const Event& e) {
    passOn(&View::rightMouseDown, e);
}
void View::rightMouseUp(const Event& e) {
    passOn(&View::rightMouseUp, e);
}
void View::mouseMoved(const Event& e) {
    passOn(&View::mouseMoved, e);
}
void View::mouseEntered(const Event&) {}
void View::mouseExited(const Event&) {}
void View::scrollWheel(const Event& e) {
    passOn(&View::scrollWheel, e);
}
void View::keyDown(const Event& e) {
    passOn(&View::keyDown, e);
}
void View::keyUp(const Event& e) {
    passOn(&View::keyUp, e);
}
void View::magnify(const Event& e) {
    if (superview_) {
        superview_->magnify(e);
    }
}
void View::swipe(const Event& e) {
    if (superview_) {
        superview_->swipe(e);
    } else if (window_) {
        window_->swipe(e);
    }
}

std::uint64_t View::addTrackingArea(TrackingArea area) {
    area.id = ++nextTrackingId_;
    trackingAreas_.push_back(area);
    return area.id;
}

void View::removeTrackingArea(std::uint64_t id) {
    trackingAreas_.erase(
        std::remove_if(trackingAreas_.begin(), trackingAreas_.end(), [id](auto& a) { return a.id == id; }),
        trackingAreas_.end());
}

} // namespace platform::ui
