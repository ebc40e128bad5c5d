#include "Platform/ui/LayerHost.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/RemoteLayerContext.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"
#include "Platform/ui/LayerCoverage.hpp"

#include <set>

namespace platform::ui {

bool LayerHost::publishing_ = false;

namespace {
std::set<LayerHost*>& liveHosts() {
    static std::set<LayerHost*> hosts;
    return hosts;
}

graphics::SharedSurfaceReader::Allocator& frameAllocator() {
    static graphics::SharedSurfaceReader::Allocator allocator;
    return allocator;
}

// Counts the allocators set, so images made before the newest one are made again by it.
std::uint64_t& allocatorGeneration() {
    static std::uint64_t generation = 0;
    return generation;
}
} // namespace

void LayerHost::setFrameAllocator(graphics::SharedSurfaceReader::Allocator allocator) {
    frameAllocator() = std::move(allocator);
    ++allocatorGeneration();
}

std::shared_ptr<LayerHost> LayerHost::make() {
    return std::shared_ptr<LayerHost>(new LayerHost());
}

LayerHost::LayerHost() {
    setContentsGravity(ContentsGravity::resize);
    liveHosts().insert(this);
}

LayerHost::~LayerHost() {
    liveHosts().erase(this);
}

void LayerHost::contextDidChange(std::uint32_t context) {
    // Copied: a redraw request never destroys a host, but keep the walk independent of it.
    const std::vector<LayerHost*> hosts(liveHosts().begin(), liveHosts().end());
    for (auto* host : hosts) {
        if (host->contextId_ == context && !host->inPublishedTree_) {
            host->setNeedsDisplay();
        }
    }
}

void LayerHost::setContextId(std::uint32_t context) {
    if (context == contextId_) {
        return;
    }
    contextId_ = context;
    dropFrame();
    setNeedsDisplay();
}

void LayerHost::dropFrame() {
    surface_.reset();
    frame_.reset();
    sequence_ = 0;
    opaque_ = false;
    if (!note_.empty() || !hosted_.empty()) {
        note_.clear();
        // Not while the renderer may be walking the sublayers.
        core::MainExecutor::shared().post([weak = std::weak_ptr<Layer>(shared_from_this())] {
            if (auto self = std::static_pointer_cast<LayerHost>(weak.lock())) {
                self->syncHosted(self->note_);
            }
        });
    }
}

void LayerHost::syncHosted(const std::vector<std::uint8_t>& bytes) {
    auto note = PublishedFrameNote::decode(bytes);
    const std::size_t count = note ? note->hosted.size() : 0;
    while (hosted_.size() > count) {
        hosted_.back()->removeFromSuperlayer();
        hosted_.pop_back();
    }
    while (hosted_.size() < count) {
        hosted_.push_back(LayerHost::make());
        addSublayer(hosted_.back());
    }
    if (!note) {
        return;
    }
    const auto b = bounds();
    const double sx = note->rootSize.width > 0 ? b.width() / note->rootSize.width : 1;
    const double sy = note->rootSize.height > 0 ? b.height() / note->rootSize.height : 1;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = note->hosted[i];
        auto& host = *hosted_[i];
        host.setContextId(entry.context);
        host.setFrame(graphics::Rect(entry.frame.origin.x * sx, entry.frame.origin.y * sy,
                                     entry.frame.width() * sx, entry.frame.height() * sy));
        host.setHidden(entry.hidden);
        host.setOpacity(entry.opacity);
    }
}

std::shared_ptr<const graphics::Image> LayerHost::contentsToDraw() {
    if (publishing_) {
        return nullptr;
    }
    auto surface = contextId_ ? RemoteLayerContexts::shared().surface(contextId_) : nullptr;
    if (!surface || surface->isEnded()) {
        dropFrame();
        return nullptr;
    }
    if (surface != surface_) {
        dropFrame();
        surface_ = surface;
    }
    // A torn copy means the producer overtook this read twice; the next try gets a newer frame.
    // Until one is whole the last whole frame stays on screen. Frames are read into a second
    // image, reused from one frame to the next unless the renderer still holds it.
    if (!scratch_ || scratch_.use_count() > 1 || scratchGeneration_ != allocatorGeneration()) {
        scratch_ = std::make_shared<graphics::Image>();
        scratchGeneration_ = allocatorGeneration();
    }
    graphics::SharedSurfaceReader::Frame frame;
    frame.image = std::move(*scratch_);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto outcome = surface->read(frame, sequence_, true, frameAllocator());
        if (outcome == graphics::SharedSurfaceReader::Outcome::frame) {
            sequence_ = frame.sequence;
            *scratch_ = std::move(frame.image);
            std::swap(scratch_, frame_);
            std::swap(scratchGeneration_, frameGeneration_);
            if (frame.note != note_) {
                note_ = std::move(frame.note);
                const auto note = PublishedFrameNote::decode(note_);
                opaque_ = note && note->opaque;
                core::MainExecutor::shared().post([weak = std::weak_ptr<Layer>(shared_from_this())] {
                    if (auto self = std::static_pointer_cast<LayerHost>(weak.lock())) {
                        self->syncHosted(self->note_);
                    }
                });
            }
            return frame_;
        }
        if (outcome != graphics::SharedSurfaceReader::Outcome::torn) {
            break;
        }
    }
    *scratch_ = std::move(frame.image);
    return frame_;
}

std::shared_ptr<const graphics::Image> LayerHost::coveringPicture(int width, int height) {
    const auto now = core::defaultClock().now();
    auto own = contentsToDraw();
    if (auto* top = topSublayer(*this, now)) {
        // Hosted contexts are drawn above this frame: only one over all of it can stand for it.
        auto* hosted = dynamic_cast<LayerHost*>(top);
        if (!hosted || !coversPlainly(*hosted, bounds(), now)) {
            return nullptr;
        }
        return hosted->coveringPicture(width, height);
    }
    if (!own || !opaque_ || own->width() != width || own->height() != height) {
        return nullptr;
    }
    return own;
}

} // namespace platform::ui
