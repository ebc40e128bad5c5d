/*
 * Loads a controller's view on first use, keeps the child list and each child's back link in step,
 * and runs sheets from presentation to cleanup. Links downward (children, presented controllers)
 * are strong and links upward are weak, so parent and child don't keep each other alive.
 * Presenting records the sheet on both controllers, and sheetEnded() clears those records whether
 * the sheet ended, never began or had already lost its parent window. Dismissing normally only
 * asks for the end; the completion passed to beginSheet() does the cleanup.
 */
#include "Platform/ui/ViewController.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>

namespace platform::ui {

ViewController::~ViewController() {
    for (auto& child : children_) {
        child->parent_.reset();
    }
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        // An override of loadView() may leave the view unset; the empty fallback means
        // viewDidLoad() and the callers get a view.
        if (!view_) {
            view_ = std::make_shared<View>();
        }
        viewDidLoad();
    }
    return view_;
}

// Replaces the view without calling viewDidLoad(). After a null view, the next view() call loads
// again.
void ViewController::setView(std::shared_ptr<View> view) {
    view_ = std::move(view);
}

void ViewController::loadView() {
    view_ = std::make_shared<View>();
}

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    insertChild(child, children_.size());
}

void ViewController::insertChild(const std::shared_ptr<ViewController>& child, std::size_t index) {
    if (!child || child.get() == this) {
        return;
    }
    // `child` may refer to an element of the very list removeFromParent() erases from, so this
    // copy keeps both the pointer and the controller valid.
    auto keep = child;
    child->removeFromParent();
    // Clamped after the removal, which can shorten this same list: moving A to index 3 in A, B, C
    // leaves B, C, clamps to 2 and gives B, C, A.
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + std::ptrdiff_t(index), keep);
    keep->parent_ = weak_from_this();
}

void ViewController::removeChild(std::size_t index) {
    if (index >= children_.size()) {
        return;
    }
    auto child = children_[index];
    children_.erase(children_.begin() + std::ptrdiff_t(index));
    child->parent_.reset();
}

void ViewController::removeFromParent() {
    auto parent = parent_.lock();
    if (!parent) {
        parent_.reset();
        return;
    }
    auto& list = parent->children_;
    auto it = std::find_if(list.begin(), list.end(), [this](auto& c) { return c.get() == this; });
    if (it != list.end()) {
        auto self = *it; // keeps this alive until the parent forgot it
        list.erase(it);
    }
    parent_.reset();
}

bool ViewController::presentAsSheet(const std::shared_ptr<ViewController>& controller) {
    if (!controller || controller.get() == this || controller->sheetWindow_) {
        return false;
    }
    auto& hostView = view();
    Window* host = hostView->window();
    if (!host) {
        return false;
    }
    auto& content = controller->view();
    auto size = controller->preferredContentSize;
    // One missing dimension discards both: 400 by 0 takes the whole fitting size, measured after
    // layout.
    if (size.width <= 0 || size.height <= 0) {
        content->layoutSubtreeIfNeeded();
        size = content->fittingSize();
    }
    auto sheet =
        Window::make(graphics::Rect{0, 0, size.width, size.height}, StyleMask::titled | StyleMask::closable);
    sheet->setTitle(controller->title);
    sheet->setContentView(content);
    // Recorded before the sheet begins, so that sheetEnded() can undo it all if beginSheet()
    // refuses.
    controller->sheetWindow_ = sheet;
    controller->presenting_ = weak_from_this();
    presented_.push_back(controller);
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<ViewController> weakChild = controller;
    bool begun = host->shared_from_this()->beginSheet(sheet, [weakSelf, weakChild](long) {
        auto self = weakSelf.lock();
        auto child = weakChild.lock();
        if (self && child) {
            self->sheetEnded(*child);
        } else if (child) {
            // The presenter is gone and its list with it; only the child's own records remain to
            // clear.
            child->sheetWindow_.reset();
            child->presenting_.reset();
        }
    });
    if (!begun) {
        sheetEnded(*controller);
        return false;
    }
    return true;
}

void ViewController::sheetEnded(ViewController& controller) {
    auto it =
        std::find_if(presented_.begin(), presented_.end(), [&](auto& c) { return c.get() == &controller; });
    // The list may hold the last reference to the controller, whose fields are still reset after
    // the erase.
    std::shared_ptr<ViewController> keep;
    if (it != presented_.end()) {
        keep = *it;
        presented_.erase(it);
    }
    controller.presenting_.reset();
    controller.sheetWindow_.reset();
}

bool ViewController::dismiss(const ViewController& controller) {
    auto it =
        std::find_if(presented_.begin(), presented_.end(), [&](auto& c) { return c.get() == &controller; });
    if (it == presented_.end()) {
        return false;
    }
    auto child = *it;
    auto sheet = child->sheetWindow_;
    // With no parent window there is no sheet to end, so the records are cleared at once.
    if (!sheet || !sheet->sheetParent()) {
        sheetEnded(*child);
        return true;
    }
    // The sheet ends on the next turn of the main executor, as an animated dismissal does: code
    // that goes on to present another sheet does so before the did-end notification of this one.
    std::weak_ptr<Window> weakSheet = sheet;
    core::MainExecutor::shared().post([weakSheet] {
        auto ending = weakSheet.lock();
        // Checked again because the sheet may have ended or been destroyed before this turn.
        if (auto parent = ending ? ending->sheetParent() : nullptr) {
            parent->endSheet(*ending); // its completion forgets the controller
        }
    });
    return true;
}

void ViewController::dismiss() {
    if (auto presenter = presenting_.lock()) {
        presenter->dismiss(*this);
    }
}

} // namespace platform::ui
