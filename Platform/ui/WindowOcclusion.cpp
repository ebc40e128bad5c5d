// A window's occlusion state and its miniaturize, deminiaturize and occlusion notifications.

#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/system/WindowCoverage.hpp"
#include "Platform/system/WindowServer.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/WindowSurface.hpp"

#include <QGuiApplication>

namespace platform::ui {

namespace {

// Only windows of the X11 platform are in the X server's stack (offscreen windows are not).
bool windowServerKnowsWindows() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

} // namespace

void Window::deminiaturize() {
    if (!surface_->isMinimized()) {
        return;
    }
    // Only the minimized bit is cleared, so a maximized or full-screen state comes back with the
    // window.
    surface_->setWindowState(surface_->windowState() & ~Qt::WindowMinimized);
    surface_->show();
}

// A hidden or minimized window gives 0 without asking the server. The server's stack counts only
// once occlusionState() has turned following on, and a window isWindowCovered has no answer for
// counts as visible.
std::uint32_t Window::computeOcclusionState() const {
    if (!surface_->isVisible() || surface_->isMinimized()) {
        return 0;
    }
    if (followsWindowServer_) {
        auto server = system::WindowServer::shared();
        if (server &&
            system::isWindowCovered(*server, std::uint32_t(windowNumber()), frame()).value_or(false)) {
            return 0;
        }
    }
    return WindowOcclusionState::visible;
}

// On X11 the first call subscribes to the server's changes, and later ones return the stored state
// that updateOcclusionState() keeps current. On other platforms the flag falls back to false, so
// each call computes the state afresh.
std::uint32_t Window::occlusionState() const {
    auto* self = const_cast<Window*>(this);
    if (!followsWindowServer_) {
        // Set before the state is computed below: computeOcclusionState() asks the server only
        // while this is true.
        self->followsWindowServer_ = true;
        if (windowServerKnowsWindows()) {
            if (auto changes = system::WindowServer::shared()->changes()) {
                // The window holds the subscription, so a strong pointer in its callback would
                // keep the window alive through itself.
                std::weak_ptr<Window> weak = self->weak_from_this();
                auto subscription = changes->sink([weak](system::WindowServerChange change) {
                    if (change != system::WindowServerChange::windows) {
                        return;
                    }
                    if (auto window = weak.lock()) {
                        window->updateOcclusionState();
                    }
                });
                self->windowServerChanges_ =
                    std::make_shared<reactive::AnyCancellable>(std::move(subscription));
            }
        } else {
            self->followsWindowServer_ = false; // nothing to follow: the local state is the whole answer
        }
        self->occlusionState_ = computeOcclusionState();
    }
    return occlusionState_;
}

void Window::updateOcclusionState() {
    auto state = computeOcclusionState();
    if (state == occlusionState_) {
        return;
    }
    occlusionState_ = state;
    foundation::NotificationCenter::defaultCenter().post(didChangeOcclusionStateNotification,
                                                         notificationObject_);
}

// Minimizing a window last stored as visible posts twice: didMiniaturizeNotification, then the
// occlusion change as the state falls to 0. Comparing with wasMiniaturized_ keeps other state
// changes, such as maximizing, from posting the first.
void Window::windowStateChanged() {
    const bool miniaturized = surface_->isMinimized();
    if (miniaturized != wasMiniaturized_) {
        wasMiniaturized_ = miniaturized;
        foundation::NotificationCenter::defaultCenter().post(
            miniaturized ? didMiniaturizeNotification : didDeminiaturizeNotification, notificationObject_);
    }
    updateOcclusionState();
}

} // namespace platform::ui
