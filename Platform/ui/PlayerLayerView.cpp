/*
 * Carries pictures from a player layer to the screen. The layer gives each picture to the sink,
 * which brings it to the main thread and passes it to the view; the view stores it, requests a
 * redraw and notifies observers, and drawing later paints the stored picture. Size and scale
 * travel the other way, from the view's bounds and window to the layer, so a stored picture can
 * lag behind the current size.
 */
#include "Platform/ui/PlayerLayerView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <QPainter>

#include <cmath>

namespace platform::ui {

/// The layer's frame sink: forwards pictures to the view on the main thread. Shared with the
/// layer only weakly; the view owns it and cuts it loose when it goes.
class PlayerLayerView::Sink final : public media::FrameSink {
public:
    explicit Sink(PlayerLayerView* view) : view_(view) {}
    void detach() { view_ = nullptr; }

    void presentFrame(const media::VideoFrame& frame) override {
        if (core::MainExecutor::isMainThread()) {
            if (view_)
                view_->present(frame);
            return;
        }
        // The task holds the sink weakly and the picture by value: the reference may not outlive
        // this call, and a picture still queued when the view goes is dropped.
        std::weak_ptr<Sink> weak = std::static_pointer_cast<Sink>(selfWeak.lock());
        core::MainExecutor::shared().post([weak, frame] {
            if (auto self = weak.lock(); self && self->view_)
                self->view_->present(frame);
        });
    }

    void clearFrame() override {
        if (core::MainExecutor::isMainThread()) {
            if (view_)
                view_->clear();
            return;
        }
        std::weak_ptr<Sink> weak = std::static_pointer_cast<Sink>(selfWeak.lock());
        core::MainExecutor::shared().post([weak] {
            if (auto self = weak.lock(); self && self->view_)
                self->view_->clear();
        });
    }

    // Lets the sink post a weak reference to itself without an ownership cycle; the constructor of
    // the view fills it in, once a shared pointer exists.
    std::weak_ptr<media::FrameSink> selfWeak;

private:
    // Read on the main thread without a lock, so detaching belongs on that thread too.
    PlayerLayerView* view_;
};

PlayerLayerView::PlayerLayerView()
    : playerLayer_(media::PlayerLayer::make()), sink_(std::make_shared<Sink>(this)) {
    // Set before the layer learns of the sink, since a picture posted with this still empty would
    // be lost.
    sink_->selfWeak = sink_;
    playerLayer_->setFrameSink(sink_);
    playerLayer_->backgroundColor = graphics::Color::black();
    layer()->setMasksToBounds(true);
}

PlayerLayerView::~PlayerLayerView() {
    // The layer is shared and can outlive the view, so the back pointer is cut before the sink is
    // removed.
    sink_->detach();
    playerLayer_->setFrameSink({});
}

std::optional<media::MediaTime> PlayerLayerView::shownTime() const {
    if (!frame_) {
        return std::nullopt;
    }
    return frame_->time;
}

// The picture and the count are updated before observers run, so a callback already reads the new
// values.
void PlayerLayerView::present(const media::VideoFrame& frame) {
    frame_ = frame;
    ++framesShown_;
    setNeedsDisplay();
    frameObservers_.notify();
}

// The count stays as it is, because it counts pictures and not changes.
void PlayerLayerView::clear() {
    frame_.reset();
    setNeedsDisplay();
    frameObservers_.notify();
}

// Without a window or screen the scale falls back to 1.
void PlayerLayerView::updateLayerGeometry() {
    double scale = 1;
    if (auto* w = window()) {
        if (auto s = w->screen())
            scale = s->backingScaleFactor();
    }
    playerLayer_->setContentsScale(scale);
    playerLayer_->setFrame(bounds());
}

void PlayerLayerView::frameDidChange(const graphics::Rect&) {
    updateLayerGeometry();
}

void PlayerLayerView::viewDidMoveToWindow() {
    updateLayerGeometry();
}

std::shared_ptr<const graphics::Image> PlayerLayerView::pictureCoveringBounds(double scale) const {
    if (!frame_ || !frame_->image || frame_->image->isEmpty() ||
        frame_->image->format() != graphics::PixelFormat::BGRA8) {
        return nullptr;
    }
    double layerScale = playerLayer_->contentsScale() > 0 ? playerLayer_->contentsScale() : 1;
    if (layerScale != scale) {
        return nullptr;
    }
    auto b = bounds();
    // Rounded to whole pixels: 100.25 points at scale 2 give 200.5, hence 201.
    graphics::Size pixels{std::round(b.width() * scale), std::round(b.height() * scale)};
    graphics::Rect whole(0, 0, pixels.width, pixels.height);
    const auto& image = *frame_->image;
    // Rules out a picture made for another size, one that leaves bars or overhangs, and one that
    // would need scaling.
    if (frame_->targetSize != pixels || frame_->destination != whole || image.size() != pixels) {
        return nullptr;
    }
    return frame_->image;
}

void PlayerLayerView::draw(GraphicsContext& context) {
    auto b = bounds();
    auto& p = context.painter();
    QRectF whole(0, 0, b.width(), b.height());
    QColor background = qt::toQColor(playerLayer_->backgroundColor);
    bool hasBackground = playerLayer_->backgroundColor.alpha > 0;
    if (!frame_ || !frame_->image || frame_->image->isEmpty()) {
        if (hasBackground) {
            p.fillRect(whole, background);
        }
        return;
    }
    // The picture was made for the layer's pixel size; its destination is in those pixels.
    double scale = playerLayer_->contentsScale() > 0 ? playerLayer_->contentsScale() : 1;
    auto d = frame_->destination;
    QRectF target(d.origin.x / scale, d.origin.y / scale, d.size.width / scale, d.size.height / scale);
    // For a picture made for 640 by 360 pixels and bounds now 400 by 225 points at scale 2, both
    // factors are 1.25, so a 320 point wide target becomes 400. An empty target size skips this
    // and avoids dividing by zero.
    if (frame_->targetSize.width > 0 && frame_->targetSize.height > 0) {
        // A picture made for an older size is stretched onto the current bounds until the next.
        double sx = b.width() * scale / frame_->targetSize.width;
        double sy = b.height() * scale / frame_->targetSize.height;
        target = QRectF(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
    }
    QRectF shown = target.intersected(whole);
    // The background only where the picture leaves bars (aspect fit); never under it.
    if (hasBackground) {
        if (shown.isEmpty()) {
            p.fillRect(whole, background);
        } else {
            // The top and bottom strips take the full width and the side strips just the picture's
            // height, so no area is painted twice, which would show with a translucent background.
            p.fillRect(QRectF(0, 0, whole.width(), shown.top()), background);
            p.fillRect(QRectF(0, shown.bottom(), whole.width(), whole.bottom() - shown.bottom()), background);
            p.fillRect(QRectF(0, shown.top(), shown.left(), shown.height()), background);
            p.fillRect(QRectF(shown.right(), shown.top(), whole.right() - shown.right(), shown.height()),
                       background);
        }
    }
    // Video pixels are opaque: copied, never blended. A picture inside the bounds needs no clip.
    bool inside = whole.contains(target);
    if (!inside) {
        p.save();
        p.setClipRect(whole, Qt::IntersectClip);
    }
    auto previous = p.compositionMode();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(target, qt::wrapOpaque(*frame_->image));
    // Put back by hand, as the painter state is saved only when clipping.
    p.setCompositionMode(previous);
    if (!inside) {
        p.restore();
    }
}

} // namespace platform::ui
