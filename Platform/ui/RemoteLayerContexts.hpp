#pragma once

// Layers drawn by another process: a remote layer context is a 32-bit id naming the shared
// surface that process draws into. This process's table of them, from context to surface; a
// LayerHost shows a context by its id alone.

#include "Platform/graphics/SharedSurface.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace platform::ui {

/// Main thread only.
class RemoteLayerContexts {
public:
    static RemoteLayerContexts& shared();

    /// Hosts the surface behind `surfaceFd` (duplicated; the caller keeps its own) as `context`.
    /// False, and nothing changes, for context 0, a context that is live already (a second
    /// surface for it is refused) or a descriptor that is no shared surface.
    bool add(std::uint32_t context, int surfaceFd);
    /// The context is gone: hosts of it draw nothing from now on.
    void remove(std::uint32_t context);
    bool contains(std::uint32_t context) const { return surfaces_.count(context) != 0; }
    /// The surface of a live context, or null.
    std::shared_ptr<graphics::SharedSurfaceReader> surface(std::uint32_t context) const;

private:
    std::map<std::uint32_t, std::shared_ptr<graphics::SharedSurfaceReader>> surfaces_;
};

} // namespace platform::ui
