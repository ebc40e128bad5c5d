#include "Platform/ui/Window.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/WindowSurface.hpp"

#include <QWindow>

#include <algorithm>
#include <cmath>

// Sheets (window-modal children placed under the parent's title bar) and child windows that
// keep their place against their parent.

namespace platform::ui {

bool Window::beginSheet(std::shared_ptr<Window> sheet, std::function<void(long)> completion) {
    if (!sheet || sheet.get() == this || sheet->isSheet() || !sheet->sheets_.empty()) {
        return false;
    }
    for (auto p = sheetParent(); p; p = p->sheetParent()) {
        if (p == sheet) {
            return false;
        }
    }
    sheet->sheetParent_ = weak_from_this();
    sheets_.push_back(PendingSheet{sheet, std::move(completion)});
    if (sheets_.size() == 1) {
        showSheet(*sheet);
    }
    return true;
}

void Window::showSheet(Window& sheet) {
    sheet.surface_->hide();
    sheet.applyFlags();
    sheet.surface_->setWindowModality(Qt::WindowModal);
    surface_->winId();
    sheet.surface_->winId();
    if (auto* handle = sheet.surface_->windowHandle()) {
        handle->setTransientParent(surface_->windowHandle());
    }
    placeSheet(sheet);
    sheet.makeKeyAndOrderFront();
}

void Window::placeSheet(Window& sheet) {
    const auto parent = frame();
    auto f = sheet.frame();
    f.origin.x = parent.origin.x + std::round((parent.size.width - f.size.width) / 2);
    f.origin.y = parent.origin.y + ownTitlebarHeight();
    sheet.setFrame(f, false);
}

void Window::endSheet(Window& sheet, long returnCode) {
    auto it = std::find_if(sheets_.begin(), sheets_.end(),
                           [&](const PendingSheet& p) { return p.window.get() == &sheet; });
    if (it == sheets_.end()) {
        return;
    }
    const bool wasAttached = it == sheets_.begin();
    auto ended = std::move(*it);
    sheets_.erase(it);
    auto& w = *ended.window;
    w.surface_->hide();
    w.sheetParent_.reset();
    if (auto* handle = w.surface_->windowHandle()) {
        handle->setTransientParent(nullptr);
    }
    w.surface_->setWindowModality(Qt::NonModal);
    w.applyFlags();
    auto keep = shared_from_this();
    if (ended.completion) {
        ended.completion(returnCode);
    }
    foundation::NotificationCenter::defaultCenter().post(didEndSheetNotification, notificationObject_);
    if (wasAttached && !sheets_.empty() && !sheets_.front().window->isVisible()) {
        showSheet(*sheets_.front().window);
    }
    // A sheet mostly ends from inside a handler of its own widgets (Return in a field, a click on
    // a button): destroying its window here would delete the very widget whose handler is still
    // running, and Qt, going on with freed objects, can write garbage to the window system (under
    // X11 the server then drops the connection and the application goes with it). The window goes
    // on the main executor's next turn, once the handler has returned.
    core::MainExecutor::shared().post([window = std::move(ended.window)]() mutable { window.reset(); });
}

std::shared_ptr<Window> Window::attachedSheet() const {
    return sheets_.empty() ? nullptr : sheets_.front().window;
}

std::vector<std::shared_ptr<Window>> Window::sheets() const {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& s : sheets_) {
        out.push_back(s.window);
    }
    return out;
}

void Window::addChildWindow(const std::shared_ptr<Window>& child) {
    if (!child || child.get() == this) {
        return;
    }
    if (auto old = child->parentWindow()) {
        old->removeChildWindow(*child);
    }
    child->parent_ = weak_from_this();
    children_.push_back(child);
    if (level_ > child->level_) {
        child->setLevel(level_);
    }
    // The window system learns of the relation too (WM_TRANSIENT_FOR on X11), so a window
    // manager keeps the child above its parent and treats the two as one.
    surface_->winId();
    child->surface_->winId();
    if (auto* handle = child->surface_->windowHandle()) {
        handle->setTransientParent(surface_->windowHandle());
    }
}

void Window::removeChildWindow(Window& child) {
    children_.erase(std::remove_if(children_.begin(), children_.end(),
                                   [&](const std::weak_ptr<Window>& w) {
                                       auto c = w.lock();
                                       return !c || c.get() == &child;
                                   }),
                    children_.end());
    if (child.parent_.lock().get() == this) {
        child.parent_.reset();
        if (auto* handle = child.surface_->windowHandle();
            handle && handle->transientParent() == surface_->windowHandle() && child.sheetParent_.expired()) {
            handle->setTransientParent(nullptr);
        }
    }
}

std::vector<std::shared_ptr<Window>> Window::childWindows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : children_) {
        if (auto c = w.lock()) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace platform::ui
