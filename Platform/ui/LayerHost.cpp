#include "Platform/ui/LayerHost.hpp"

#include "Platform/ui/RemoteLayerContexts.hpp"

namespace platform::ui {

std::shared_ptr<LayerHost> LayerHost::make() {
    return std::shared_ptr<LayerHost>(new LayerHost());
}

LayerHost::LayerHost() {
    setContentsGravity(ContentsGravity::resize);
}

void LayerHost::setContextId(std::uint32_t context) {
    if (context == contextId_) {
        return;
    }
    contextId_ = context;
    surface_.reset();
    frame_.reset();
    sequence_ = 0;
    setNeedsDisplay();
}

std::shared_ptr<const graphics::Image> LayerHost::contentsToDraw() {
    auto surface = contextId_ ? RemoteLayerContexts::shared().surface(contextId_) : nullptr;
    if (!surface) {
        surface_.reset();
        frame_.reset();
        sequence_ = 0;
        return nullptr;
    }
    if (surface != surface_) {
        surface_ = surface;
        frame_.reset();
        sequence_ = 0;
    }
    // A torn copy means the producer overtook this read twice; the next try gets a newer frame.
    // Until one is whole the last whole frame stays on screen. Frames are read into a second
    // image, reused from one frame to the next unless the renderer still holds it.
    if (!scratch_ || scratch_.use_count() > 1) {
        scratch_ = std::make_shared<graphics::Image>();
    }
    graphics::SharedSurfaceReader::Frame frame;
    frame.image = std::move(*scratch_);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto outcome = surface->read(frame, sequence_);
        if (outcome == graphics::SharedSurfaceReader::Outcome::frame) {
            sequence_ = frame.sequence;
            *scratch_ = std::move(frame.image);
            std::swap(scratch_, frame_);
            return frame_;
        }
        if (outcome != graphics::SharedSurfaceReader::Outcome::torn) {
            break;
        }
    }
    *scratch_ = std::move(frame.image);
    return frame_;
}

} // namespace platform::ui
