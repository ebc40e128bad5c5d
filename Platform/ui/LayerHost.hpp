#pragma once

#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ui/Layer.hpp"

#include <cstdint>
#include <memory>

namespace platform::ui {

/// A layer that shows a remote layer context (RemoteLayerContexts::shared()) by its id alone: it
/// draws the newest whole frame of that context's surface, stretched to its bounds, and nothing
/// while the context is 0 or gone. It reads the surface when it is drawn; call setNeedsDisplay()
/// when the other process says a frame is ready, and the display link redraws it.
/// Main thread only.
class LayerHost : public Layer {
public:
    static std::shared_ptr<LayerHost> make();

    std::uint32_t contextId() const { return contextId_; }
    void setContextId(std::uint32_t context);

    std::shared_ptr<const graphics::Image> contentsToDraw() override;
    bool hasLiveContent() const override { return true; }

protected:
    LayerHost();

private:
    std::uint32_t contextId_ = 0;
    std::shared_ptr<graphics::SharedSurfaceReader> surface_; // the one the frame below came from
    std::shared_ptr<graphics::Image> frame_;                 // the last whole frame, drawn
    std::shared_ptr<graphics::Image> scratch_;               // where the next one is read
    std::uint64_t sequence_ = 0;
};

} // namespace platform::ui
