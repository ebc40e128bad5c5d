#include "Platform/ui/Window.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/HostedWidgetView.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/WindowSupport.hpp"
#include "Platform/ui/WindowSurface.hpp"
#include "Platform/ui/X11Pictures.hpp"

#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>

// How a window redraws: the damage its layers report, the repaint of that region, the picture a
// video-only window hands the server, its opacity, and snapshots of it.

namespace platform::ui {

using windowsupport::forEachView;
using windowsupport::platformIsOffscreen;

void Window::redraw() {
    applyOpacity(presentedAlphaValue());
    // The hosted widgets of this window follow their views (a walk of the registry, not of
    // the whole view tree on every frame).
    const auto& hosted = HostedWidgetView::liveViews();
    for (std::size_t i = 0; i < hosted.size(); ++i) {
        if (hosted[i]->window() == this) {
            hosted[i]->syncWidget();
        }
    }
    auto& d = *damage_;
    if (!incremental_) {
        d.full = false;
        d.region = {};
        d.changed.clear();
        d.animating.clear();
        if (!presentPicture()) {
            surface_->update();
        }
        return;
    }
    if (rootView()) {
        rootView()->layoutSubtreeIfNeeded();
    }
    // Where the changed layers are now (where they were went in as they changed).
    auto changed = std::move(d.changed);
    d.changed.clear();
    ++d.round;
    if (!d.full) {
        for (auto& weak : changed) {
            if (auto layer = weak.lock(); layer && layer->window() == this) {
                addDamage(Renderer::windowRect(*layer));
            }
        }
    }
    // Layer animations move without telling anyone: each redraw repaints where they were at the
    // last one and where they are now, until they end.
    for (auto it = d.animating.begin(); it != d.animating.end();) {
        auto layer = it->first.lock();
        addDamage(it->second);
        if (!layer || layer->window() != this) {
            it = d.animating.erase(it);
            continue;
        }
        it->second = Renderer::windowRect(*layer);
        addDamage(it->second);
        if (!layer->hasAnimations()) {
            it = d.animating.erase(it);
        } else {
            ++it;
        }
    }
    if (!d.full && d.region.isEmpty()) {
        return;
    }
    bool full = d.full || backingStoreStale_;
    QRegion region = std::move(d.region);
    d.region = {};
    if (!full) {
        // A backdrop is made of everything beneath its whole rectangle: damage that touches one
        // repaints all of it (and whatever that in turn touches).
        for (bool grew = true; grew;) {
            grew = false;
            for (Layer* layer : Layer::layersWithBackdrops()) {
                if (layer->window() != this) {
                    continue;
                }
                auto r = Renderer::windowRect(*layer);
                QRect box(int(std::floor(r.origin.x)) - 1, int(std::floor(r.origin.y)) - 1, 0, 0);
                box.setRight(int(std::ceil(r.maxX())) + 1);
                box.setBottom(int(std::ceil(r.maxY())) + 1);
                box = box.intersected(QRect(0, 0, surface_->width(), surface_->height()));
                if (region.intersects(box) && !QRegion(box).subtracted(region).isEmpty()) {
                    region += box;
                    grew = true;
                }
            }
        }
    }
    d.full = false;
    if (presentPicture()) {
        return;
    }
    if (full) {
        surface_->update();
    } else {
        surface_->update(region);
    }
}

namespace {
/// The raster pixels made ahead of need after each paint: about six rasters of a catalog card
/// at one pixel per point, so a line of nine cards (and their borders) is ready over three or
/// four frames without one frame carrying it all.
constexpr std::uint64_t kPreparedPixelsPerFrame = 256 * 1024;
} // namespace

void Window::prepareAheadSoon() {
    if (!incremental_ || preparationPosted_) {
        return;
    }
    preparationPosted_ = true;
    core::MainExecutor::shared().post([weak = weak_from_this()] {
        auto window = weak.lock();
        if (!window) {
            return;
        }
        window->preparationPosted_ = false;
        View* root = window->rootView();
        if (!window->incremental_ || !root || !window->surface_->isVisible()) {
            return;
        }
        root->layoutSubtreeIfNeeded();
        Renderer::Options options;
        options.now = core::defaultClock().now();
        Renderer::prepareAhead(*root, window->surface_->devicePixelRatioF(), kPreparedPixelsPerFrame,
                               options);
    });
}

void Window::setDrawsIncrementally(bool incremental) {
    if (incremental != incremental_) {
        incremental_ = incremental;
        if (rootView()) {
            forEachView(*rootView(), [](View& v) { v.layer()->discardRenderCache(); });
        }
        setNeedsDisplay();
    }
}

void Window::addDamage(const graphics::Rect& rect) {
    if (damage_->full || rect.isEmpty()) {
        return;
    }
    // A point of slack on each side for antialiased edges that reach past a node's rectangle.
    QRect r(int(std::floor(rect.origin.x)) - 1, int(std::floor(rect.origin.y)) - 1, 0, 0);
    r.setRight(int(std::ceil(rect.maxX())) + 1);
    r.setBottom(int(std::ceil(rect.maxY())) + 1);
    r = r.intersected(QRect(0, 0, surface_->width(), surface_->height()));
    if (!r.isEmpty()) {
        damage_->region += r;
    }
}

void Window::layerWillChange(Layer& layer) {
    auto& d = *damage_;
    if (!incremental_ || d.full || layer.damageMark_ == d.round) {
        return;
    }
    layer.damageMark_ = d.round;
    addDamage(Renderer::windowRect(layer));
    d.changed.push_back(layer.weak_from_this());
}

void Window::layerDidChange(Layer& layer) {
    auto& d = *damage_;
    if (incremental_ && !d.full && layer.damageMark_ != d.round) {
        layer.damageMark_ = d.round;
        d.changed.push_back(layer.weak_from_this());
    }
    if (layer.hasAnimations()) {
        layerAnimates(layer); // it may have started before it came into this window
    }
    DisplayLink::shared().setNeedsDisplay(displayTarget_);
}

void Window::setNeedsRedraw() {
    DisplayLink::shared().setNeedsDisplay(displayTarget_);
}

void Window::layerAnimates(Layer& layer) {
    auto& d = *damage_;
    for (auto& [weak, rect] : d.animating) {
        if (weak.lock().get() == &layer) {
            return;
        }
    }
    d.animating.emplace_back(layer.weak_from_this(), Renderer::windowRect(layer));
}

double Window::alphaValue() const {
    return alphaLayer_->opacity();
}

void Window::setAlphaValue(double alpha) {
    alphaLayer_->setOpacity(std::clamp(alpha, 0.0, 1.0));
    setNeedsRedraw();
}

double Window::presentedAlphaValue() const {
    return alphaLayer_->presentation().opacity;
}

void Window::applyOpacity(double shown) {
    if (shown == paintedAlpha_) {
        return;
    }
    if (compositorAppliesOpacity()) {
        surface_->setWindowOpacity(shown); // _NET_WM_WINDOW_OPACITY, for the compositor
        paintedAlpha_ = shown;
    } else {
        damage_->full = true; // the content is drawn faded: all of it again
    }
}

bool Window::presentPicture() {
    // Only a window that shows nothing but one opaque picture of its own size: everything else
    // (fades of a layer, bars, a view on top, child widgets) is drawn through the backing store.
    auto* pictures = X11Pictures::shared();
    bool offscreen = !pictures && platformIsOffscreen();
    if ((!pictures && !offscreen) || !opaque_ || !rootView() || !surface_->isVisible() ||
        surface_->devicePixelRatioF() != 1 || (!compositorAppliesOpacity() && presentedAlphaValue() < 1)) {
        return false; // a faded window without a compositor is drawn faded
    }
    for (auto* child : surface_->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible()) {
            return false;
        }
    }
    rootView()->layoutSubtreeIfNeeded();
    auto picture = Renderer::solePicture(*rootView(), core::defaultClock().now(), 1);
    if (!picture || picture->width() != surface_->width() || picture->height() != surface_->height()) {
        return false;
    }
    if (offscreen) {
        // Nothing shows an offscreen window: the picture the tree holds is what it shows, and the
        // backing store is painted from the tree only when a screenshot or an expose asks for it,
        // so a frame costs no copy per window.
        backingStoreStale_ = true;
        ++picturesPresented_;
        return true;
    }
    auto native = std::uint32_t(surface_->winId());
    if (presentedWindow_ != native) {
        if (presentedWindow_ != 0) {
            pictures->forgetWindow(presentedWindow_);
        }
        if (auto* handle = surface_->windowHandle()) {
            handle->installEventFilter(surface_.get());
        }
        presentedWindow_ = native;
    }
    if (!pictures->present(native, picture)) {
        return false;
    }
    backingStoreStale_ = true;
    ++picturesPresented_;
    return true;
}

void Window::setNeedsDisplay() {
    damage_->full = true;
    DisplayLink::shared().setNeedsDisplay(displayTarget_);
}

graphics::Image Window::renderImage(double scale) const {
    if (scale <= 0) {
        auto s = screen();
        scale = s ? s->backingScaleFactor() : 1;
    }
    if (!rootView()) {
        return {};
    }
    std::optional<graphics::Color> background;
    if (opaque_ || backgroundColor_.alpha > 0) {
        background = backgroundColor_;
    }
    return Renderer::renderToImage(*rootView(), scale, background);
}

graphics::Image Window::grabScreenImage() const {
    if (!surface_->isVisible()) {
        return {};
    }
    auto* qscreen = surface_->screen();
    if (!qscreen) {
        return {};
    }
    if (backingStoreStale_ && platformIsOffscreen()) {
        surface_->repaint(); // the pictures it was handed, never painted yet
    }
    auto pixmap = qscreen->grabWindow(surface_->winId());
    return qt::toImage(pixmap.toImage());
}

} // namespace platform::ui
