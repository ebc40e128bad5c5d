/*
 * Reduces window, application and view state to one visible-or-not answer and reports its changes.
 * Attaching replaces the notification observers, and each notification leads to a fresh
 * computation from live state instead of being trusted for its meaning. The exception is the
 * closing notice, which also sets a flag that lasts until the next attach. The view and the
 * observers' targets are held weakly, so neither is kept alive from here.
 */
#include "Marivolt/WallpaperDetail/PreviewWindowVisibility.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <cstdio>
#include <cstdlib>

namespace marivolt {

namespace ui = platform::ui;
using platform::foundation::NotificationCenter;

std::shared_ptr<PreviewWindowVisibility> PreviewWindowVisibility::make(std::function<void(bool)> onChange) {
    return std::shared_ptr<PreviewWindowVisibility>(new PreviewWindowVisibility(std::move(onChange)));
}

PreviewWindowVisibility::PreviewWindowVisibility(std::function<void(bool)> onChange)
    : onChange_(std::move(onChange)) {}

PreviewWindowVisibility::~PreviewWindowVisibility() {
    removeObservers();
}

void PreviewWindowVisibility::removeObservers() {
    auto& center = NotificationCenter::defaultCenter();
    for (const auto& token : observers_) {
        center.removeObserver(token);
    }
    observers_.clear();
}

// Asks for delivery on the main executor and aborts if a notification arrives on another thread,
// because the state is not locked. The weak reference is taken from this object, so it must
// already be owned by a shared pointer, as make ensures.
void PreviewWindowVisibility::observe(const char* name, std::optional<std::string> object, bool closing) {
    auto main = static_cast<platform::core::Executor&>(platform::core::MainExecutor::shared()).shared();
    std::weak_ptr<PreviewWindowVisibility> weak = weak_from_this();
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(
        name, std::move(object), main, [weak, closing](const platform::foundation::Notification&) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (!platform::core::MainExecutor::isMainThread()) {
                std::fprintf(stderr, "PreviewWindowVisibility: a notification arrived off the main thread\n");
                std::abort();
            }
            // Set before update(), so that the computation already counts the window as gone even
            // if it still reports itself visible.
            if (closing) {
                self->windowIsClosing_ = true;
            }
            self->update();
        }));
}

void PreviewWindowVisibility::attach(const std::shared_ptr<ui::View>& view) {
    removeObservers();
    view_ = view;
    // A view moved from a closing window into another one starts afresh; otherwise it would count
    // as unseen for good.
    windowIsClosing_ = false;
    if (auto* window = view ? view->window() : nullptr) {
        const std::string& object = window->notificationObject();
        observe(ui::Window::didChangeOcclusionStateNotification, object, false);
        observe(ui::Window::didMiniaturizeNotification, object, false);
        observe(ui::Window::didDeminiaturizeNotification, object, false);
        observe(ui::Window::willCloseNotification, object, true);
    }
    // Observed without a sender and even without a window: six observers with a window, two
    // without.
    observe(ui::Application::didHideNotification, std::nullopt, false);
    observe(ui::Application::didUnhideNotification, std::nullopt, false);
    update();
}

bool PreviewWindowVisibility::compute() const {
    auto view = view_.lock();
    if (!view) {
        return false;
    }
    auto* window = view->window();
    if (!window || windowIsClosing_) {
        return false;
    }
    if (ui::Application::exists() && ui::Application::shared().isHidden()) {
        return false;
    }
    if (!window->isVisible() || window->isMiniaturized()) {
        return false;
    }
    // The occlusion state is a set of bits, so only the visible bit is tested and other bits do
    // not matter.
    if ((window->occlusionState() & ui::WindowOcclusionState::visible) == 0) {
        return false;
    }
    return !view->isHiddenOrHasHiddenAncestor();
}

void PreviewWindowVisibility::update() {
    const bool visible = compute();
    if (visible == isVisible_) {
        return;
    }
    // Stored before the callback, so code that asks isVisible() from inside it gets the new
    // answer. The first value is false, so a view that starts unseen causes no call.
    isVisible_ = visible;
    if (onChange_) {
        onChange_(visible);
    }
}

} // namespace marivolt
