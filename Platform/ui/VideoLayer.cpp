/*
 * Carries video pictures from a player layer into the layer tree. The player layer hands each
 * picture to the sink, which brings it to the main thread; there it is stored and a redraw
 * requested. Drawing then fetches the stored picture and, in the same step, passes the current
 * bounds and scale on to the player layer.
 */
#include "Platform/ui/VideoLayer.hpp"

#include "Platform/core/MainExecutor.hpp"

namespace platform::ui {

/// The player layer's frame sink: hands pictures to the layer on the main thread. The layer owns
/// it and cuts it loose when it goes.
class VideoLayer::Sink final : public media::FrameSink {
public:
    explicit Sink(VideoLayer* layer) : layer_(layer) {}
    void detach() { layer_ = nullptr; }

    void presentFrame(const media::VideoFrame& frame) override {
        // The frame is captured by value, since a posted task can run after the caller's reference
        // has ended.
        deliver([frame](VideoLayer& layer) { layer.present(frame); });
    }
    void clearFrame() override {
        deliver([](VideoLayer& layer) { layer.clear(); });
    }

    std::weak_ptr<Sink> selfWeak;

private:
    // On the main thread the work runs before this returns; from elsewhere it is posted with a
    // weak reference, so a pending task neither prolongs the sink's life nor runs once the sink is
    // gone or detached. `layer_` is read on the main thread only.
    template <class F> void deliver(F work) {
        if (core::MainExecutor::isMainThread()) {
            if (layer_) {
                work(*layer_);
            }
            return;
        }
        core::MainExecutor::shared().post([weak = selfWeak, work] {
            if (auto self = weak.lock(); self && self->layer_) {
                work(*self->layer_);
            }
        });
    }

    VideoLayer* layer_;
};

std::shared_ptr<VideoLayer> VideoLayer::make() {
    return std::shared_ptr<VideoLayer>(new VideoLayer());
}

VideoLayer::VideoLayer() : playerLayer_(media::PlayerLayer::make()), sink_(std::make_shared<Sink>(this)) {
    sink_->selfWeak = sink_;
    playerLayer_->setFrameSink(sink_);
    setVideoGravity(media::VideoGravity::resizeAspect);
}

VideoLayer::~VideoLayer() {
    // Detached first: playerLayer() shares the player layer, and a posted task may hold the sink
    // briefly, so either can outlast this object.
    sink_->detach();
    playerLayer_->setFrameSink({});
}

void VideoLayer::setVideoGravity(media::VideoGravity gravity) {
    playerLayer_->setVideoGravity(gravity);
    // The player layer makes the picture at its placed size: drawn with the matching gravity it
    // lands where the player layer put it.
    switch (gravity) {
    case media::VideoGravity::resizeAspectFill:
        setContentsGravity(ContentsGravity::resizeAspectFill);
        break;
    case media::VideoGravity::resize:
        setContentsGravity(ContentsGravity::resize);
        break;
    default:
        setContentsGravity(ContentsGravity::resizeAspect);
        break;
    }
}

void VideoLayer::setContentsScale(double scale) {
    // Zero, negative and NaN scales all become 1.
    scale_ = scale > 0 ? scale : 1;
    updateGeometry();
}

void VideoLayer::updateGeometry() {
    const auto b = bounds();
    if (playerLayer_->contentsScale() != scale_) {
        playerLayer_->setContentsScale(scale_);
    }
    if (playerLayer_->frame() != b) {
        playerLayer_->setFrame(b);
    }
}

void VideoLayer::present(const media::VideoFrame& frame) {
    frame_ = frame;
    ++framesShown_;
    setNeedsDisplay();
}

void VideoLayer::clear() {
    frame_.reset();
    setNeedsDisplay();
}

std::shared_ptr<const graphics::Image> VideoLayer::contentsToDraw() {
    // Runs even with no picture yet, so the player layer learns its size before the first one
    // arrives.
    updateGeometry();
    if (!frame_ || !frame_->image || frame_->image->isEmpty()) {
        return nullptr;
    }
    return frame_->image;
}

std::shared_ptr<const graphics::Image> VideoLayer::pictureCovering(int width, int height) {
    auto picture = contentsToDraw();
    if (!picture || picture->format() != graphics::PixelFormat::BGRA8) {
        return nullptr;
    }
    const graphics::Size pixels{double(width), double(height)};
    // For 800 x 600, a 16:9 picture fitted at (0, 75, 800, 450) fails on its destination; one made
    // before a resize fails on its target size.
    if (frame_->targetSize != pixels || frame_->destination != graphics::Rect(0, 0, width, height) ||
        picture->size() != pixels) {
        return nullptr;
    }
    return picture;
}

} // namespace platform::ui
