#pragma once

// The producing side of a remote layer context: this process draws a layer tree into a shared
// surface that other processes show by the context's id (RemoteLayerContexts, LayerHost).

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ipc/Message.hpp"
#include "Platform/ui/Layer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

/// A context shown inside another context's frame: a LayerHost of the published tree. Its
/// surface is not drawn into the owner's pixels; the owner's frame lists it, and the process
/// that finally shows the owner draws it above the owner's pixels, in tree order.
struct HostedContext {
    std::uint32_t context = 0;
    graphics::Rect frame; // in the owner's root coordinates (points)
    bool hidden = false;  // the host or one of its ancestors is hidden
    double opacity = 1;   // the host's opacity times its ancestors'
    bool operator==(const HostedContext&) const = default;
};

/// What a published frame says beside its pixels: the root's size in points, whether every pixel
/// of it is opaque, and the contexts it hosts. Stored as the frame's note in the surface
/// (little-endian: "MVLT", version 2, root width and height as doubles, flags (bit 0: opaque), a
/// count, then per context its id, hidden flag, opacity, x, y, width and height). Version 1, the
/// same without the flags, still reads (as not opaque).
struct PublishedFrameNote {
    graphics::Size rootSize;
    bool opaque = false; // a host may show the frame without drawing anything beneath it
    std::vector<HostedContext> hosted;

    std::vector<std::uint8_t> encoded() const;
    /// Nothing for bytes that are no note of this kind (or a count the bytes cannot hold).
    static std::optional<PublishedFrameNote> decode(const std::vector<std::uint8_t>& bytes);
};

/// A layer tree published as a remote layer context. It renders the tree into its SharedSurface
/// at the root's size times the scale whenever the tree changes (any layer's drawing or
/// placement), an animation in it steps or one of its VideoLayers gets a picture, coalesced by
/// the display link and never while nothing changed. After each publication the surface's
/// eventfd is signalled. LayerHosts inside the tree draw nothing here: the frame's note lists
/// them. The context is listed in this process's RemoteLayerContexts (so it can be exported, and
/// hosted here too) until it is invalidated or destroyed; its surface then ends and shows
/// nothing anywhere. Main thread only.
class RemoteLayerContext {
public:
    /// The options of the other system's remote contexts ("contentsScale", "displayId").
    struct Options {
        double contentsScale = 1;
        std::uint32_t displayId = 0;
    };

    /// A context with a fresh id (never 0, unique in this process's table). Throws
    /// graphics::SharedSurfaceError when no surface can be made.
    static std::shared_ptr<RemoteLayerContext> make(Options options);
    ~RemoteLayerContext();
    RemoteLayerContext(const RemoteLayerContext&) = delete;
    RemoteLayerContext& operator=(const RemoteLayerContext&) = delete;

    std::uint32_t contextId() const { return contextId_; }
    double contentsScale() const { return options_.contentsScale; }
    std::uint32_t displayId() const { return options_.displayId; }

    const std::shared_ptr<Layer>& layer() const { return root_; }
    /// The root of the published tree (its frame's size is the frame's size in points); none
    /// publishes nothing more.
    void setLayer(std::shared_ptr<Layer> root);
    /// Changes the scale of the frames from the next one on.
    void setContentsScale(double scale);

    /// Publishes now when anything changed since the last frame; true when a frame went out.
    /// The display link calls it; tests may too.
    bool publishIfChanged();
    std::uint64_t framesPublished() const { return surface_ ? surface_->sequence() : 0; }
    /// Frames published as a copy of one video picture that made up the whole tree (no drawing).
    std::uint64_t picturesCopied() const { return picturesCopied_; }
    /// The hosted contexts listed in the last frame.
    const std::vector<HostedContext>& hostedContexts() const { return lastNote_.hosted; }

    /// This context with everything it hosts (see RemoteLayerContexts::exportContext).
    std::optional<ipc::Message> exportMessage() const;

    /// Ends the surface and leaves the table; nothing is published any more.
    void invalidate();
    bool isValid() const { return surface_ != nullptr; }

private:
    explicit RemoteLayerContext(Options options);
    static void collectHosts(Layer& layer, const Layer& root, bool hidden, double opacity,
                             std::vector<HostedContext>& out);
    bool changedSinceLastFrame() const;
    void publish();
    std::shared_ptr<const graphics::Image> solePicture(int width, int height) const;

    Options options_;
    std::uint32_t contextId_ = 0;
    std::unique_ptr<graphics::SharedSurfaceWriter> surface_;
    std::shared_ptr<Layer> root_;
    std::uint64_t displayTarget_ = 0;
    bool dirty_ = true;             // something outside the tree's versions changed (root, scale)
    std::uint64_t lastVersion_ = 0; // the root's drawingVersion() at the last frame
    PublishedFrameNote lastNote_;
    std::uint64_t picturesCopied_ = 0;
};

} // namespace platform::ui
