#pragma once

#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ui/Layer.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::ui {

struct HostedContext;

/// A layer that shows a remote layer context (RemoteLayerContexts::shared()) by its id alone: it
/// draws the newest whole frame of that context's surface, stretched to its bounds, and nothing
/// while the context is 0, gone or ended. It reads the surface when it is drawn. Contexts whose
/// eventfd the table watches wake their hosts by themselves; for others call setNeedsDisplay()
/// when the other process says a frame is ready, and the display link redraws it.
///
/// The contexts a frame hosts (its note) are shown by hosts of their own, kept as this layer's
/// last sublayers and placed by the note, scaled from the frame's root size to this layer's
/// bounds; they follow one redraw after the frame that moved them.
///
/// Inside a tree that a RemoteLayerContext publishes a host draws nothing: the published frame
/// lists it instead, so only the last process of a chain composites. Main thread only.
class LayerHost : public Layer {
public:
    static std::shared_ptr<LayerHost> make();
    ~LayerHost() override;

    std::uint32_t contextId() const { return contextId_; }
    void setContextId(std::uint32_t context);
    /// The sequence of the frame drawn last (0 when none).
    std::uint64_t frameSequence() const { return sequence_; }
    /// The hosts this layer keeps for the contexts its frame hosts.
    const std::vector<std::shared_ptr<LayerHost>>& hostedLayers() const { return hosted_; }

    std::shared_ptr<const graphics::Image> contentsToDraw() override;
    bool hasLiveContent() const override { return true; }

    /// The newest frame when it alone makes up what this host shows at `width` x `height`
    /// pixels: a frame its producer marked opaque, of exactly that size, with no hosted context
    /// over it; or, when the top hosted context covers this host plainly, that one's covering
    /// picture. Null otherwise (draw the layer as usual). Reads the surfaces as drawing does.
    std::shared_ptr<const graphics::Image> coveringPicture(int width, int height);

    /// Where the frames of every host are copied to: images a display server can read, so a
    /// covering picture goes to the screen without another copy (X11Pictures sets it up).
    static void setFrameAllocator(graphics::SharedSurfaceReader::Allocator allocator);

    /// Every host of `context` outside a published tree redraws (the context has a new frame,
    /// came or went).
    static void contextDidChange(std::uint32_t context);

protected:
    LayerHost();

private:
    friend class RemoteLayerContext;
    void dropFrame();
    void syncHosted(const std::vector<std::uint8_t>& note);

    static bool publishing_; // a RemoteLayerContext is drawing its tree
    std::uint32_t contextId_ = 0;
    bool inPublishedTree_ = false; // seen by a RemoteLayerContext's last publication
    std::shared_ptr<graphics::SharedSurfaceReader> surface_;    // the one the frame below came from
    std::shared_ptr<graphics::Image> frame_;                    // the last whole frame, drawn
    std::shared_ptr<graphics::Image> scratch_;                  // where the next one is read
    std::uint64_t frameGeneration_ = 0, scratchGeneration_ = 0; // the allocators they were made under
    std::uint64_t sequence_ = 0;
    std::vector<std::uint8_t> note_; // of the frame drawn
    bool opaque_ = false;            // its note marks the frame drawn opaque
    std::vector<std::shared_ptr<LayerHost>> hosted_;
};

} // namespace platform::ui
