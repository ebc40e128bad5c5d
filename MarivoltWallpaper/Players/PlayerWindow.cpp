/*
 * Fades a window in and out by stepping its alpha on the main executor, and binds those fades to a
 * real desktop window with an occlusion source. Both fades go through one routine and share one
 * work handle, so starting a fade replaces the running one and drops its completion. The fade
 * logic reaches the window only through virtual calls, which the desktop class passes to its
 * wallpaper window. That class also refreshes the occlusion source after ordering the window front
 * or out.
 */
#include "MarivoltWallpaper/Players/PlayerWindow.hpp"

#include "MarivoltWallpaper/Players/OcclusionSource.hpp"
#include "MarivoltWallpaper/Players/WallpaperWindow.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>

namespace marivolt::wallpaper {

using platform::core::Clock;
using platform::core::MainExecutor;

namespace {
// The fade's steps: about 60 a second, only while a fade runs.
constexpr auto fadeStep = std::chrono::microseconds(16667);
} // namespace

PlayerWindow::~PlayerWindow() {
    fade_.cancel();
}

void PlayerWindow::fadeIn(double seconds) {
    if (!isOnScreen()) {
        // Ordering front leaves the alpha alone: the fade starts from whatever value the window
        // still holds, which is 0 after a completed fade-out.
        orderFront();
    } else if (alphaValue() >= 1 && !isFading()) {
        // Alpha 1 alone is not enough to stop here. A fade-out that has not made its first step
        // also shows alpha 1, and unless it is replaced it would go on to hide the window.
        return;
    }
    animateAlpha(1, seconds, nullptr);
}

void PlayerWindow::fadeOut(double seconds) {
    if (!isOnScreen() || (alphaValue() <= 0 && !isFading())) {
        return;
    }
    // The completion takes the window off screen only at the end. If a fade-in starts at alpha
    // 0.4, it cancels this fade, the completion never runs and the window stays on screen.
    animateAlpha(0, seconds, [this] {
        if (alphaValue() <= 0) {
            orderOut();
        }
    });
}

void PlayerWindow::animateAlpha(double target, double seconds, std::function<void()> done) {
    // Must come first: two repeating steps would otherwise write different alphas in turn.
    fade_.cancel();
    if (!fadesOverTheDesktop()) {
        fade_ = {};
        setAlphaValue(target);
        if (done) {
            // Without blending the completion runs inside this call, so fadeOut has already
            // ordered the window out when it returns.
            done();
        }
        return;
    }
    auto& clock = fadeClock();
    const double from = alphaValue();
    const auto start = clock.now();
    const auto curve = platform::ui::TimingFunction::easeInEaseOut();
    // The step holds a raw `this`, so it carries a weak token of the window's lifetime and does
    // nothing once the token has expired. `done` is covered by the same check.
    std::weak_ptr<int> alive = lifetime_;
    auto step = [this, alive, &clock, from, target, seconds, start, curve, done] {
        if (alive.expired()) {
            return;
        }
        double elapsed = std::chrono::duration<double>(clock.now() - start).count();
        // Progress comes from elapsed time, not from counted steps, so late steps do not lengthen
        // a fade: 0.1 s into 0.4 s is 0.25. A duration of zero or less finishes at the first step
        // and avoids the division.
        double progress = seconds > 0 ? std::clamp(elapsed / seconds, 0.0, 1.0) : 1.0;
        // Going from alpha 0.5 to 1, a curve value of 0.5 gives 0.75. Starting at the current
        // alpha keeps a reversed fade from jumping.
        setAlphaValue(from + (target - from) * curve.valueAt(progress));
        if (progress >= 1) {
            fade_.cancel();
            // Cleared before `done` runs, so isFading() is already false there.
            fade_ = {};
            if (done) {
                done();
            }
        }
    };
    fade_ = platform::core::postRepeating(MainExecutor::shared(), fadeStep, step, clock);
}

DesktopPlayerWindow::DesktopPlayerWindow(const DisplayScreen& screen,
                                         std::shared_ptr<OcclusionSource> occlusion)
    : occlusion_(std::move(occlusion)) {
    window_ = WallpaperWindow::make(screen.screen);
    assign(screen);
    if (!occlusion_) {
        // The callbacks hold the window weakly, so the occlusion source does not keep it alive.
        // Once it is gone they report number 0, an empty frame and not visible.
        std::weak_ptr<platform::ui::Window> weak = window_;
        occlusion_ = std::make_shared<WindowListOcclusionSource>(
            [weak] {
                auto window = weak.lock();
                return window ? std::uint32_t(window->windowNumber()) : 0u;
            },
            [weak] {
                auto window = weak.lock();
                return window ? window->frame() : platform::graphics::Rect{};
            },
            [weak] {
                auto window = weak.lock();
                return window && window->isVisible();
            });
    }
    occlusion_->onChange = [this] {
        if (onOcclusionStateChange) {
            onOcclusionStateChange();
        }
    };
}

DesktopPlayerWindow::~DesktopPlayerWindow() {
    // The source may be shared with whoever passed it in and outlive this window, so the callback
    // holding `this` has to go.
    occlusion_->onChange = nullptr;
    window_->orderOut();
}

void DesktopPlayerWindow::setContentView(std::shared_ptr<platform::ui::View> view) {
    window_->setContentView(std::move(view));
}
double DesktopPlayerWindow::alphaValue() const {
    return window_->alphaValue();
}
void DesktopPlayerWindow::setAlphaValue(double alpha) {
    window_->setAlphaValue(alpha);
}
bool DesktopPlayerWindow::fadesOverTheDesktop() const {
    return platform::ui::Window::compositorAppliesOpacity();
}
bool DesktopPlayerWindow::isOnScreen() const {
    return window_->isVisible();
}
void DesktopPlayerWindow::orderFront() {
    window_->orderFront();
    // Refreshed after the order, so that the source's visibility callback already answers with the
    // new state.
    occlusion_->refresh();
}
void DesktopPlayerWindow::orderOut() {
    window_->orderOut();
    occlusion_->refresh();
}
platform::graphics::Rect DesktopPlayerWindow::frame() const {
    return window_->frame();
}
void DesktopPlayerWindow::setFrame(const platform::graphics::Rect& frame, bool display) {
    window_->setFrame(frame, display);
}
void DesktopPlayerWindow::assign(const DisplayScreen& screen) {
    if (screen.screen) {
        window_->setScreen(screen.screen, true);
        window_->assign(screen.screen);
    } else {
        // Without a screen object only the frame is known, so the window is just placed there.
        window_->setFrame(screen.frame, true);
    }
}
bool DesktopPlayerWindow::isOcclusionVisible() const {
    return occlusion_->isVisible();
}
void DesktopPlayerWindow::setOcclusionWatching(bool watching) {
    occlusion_->setWatching(watching);
}

} // namespace marivolt::wallpaper
