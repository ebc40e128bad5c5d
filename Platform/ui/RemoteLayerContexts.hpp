#pragma once

// Layers drawn by another process: a remote layer context is a 32-bit id naming the shared
// surface that process draws into. This process's table of them, from context to surface; a
// LayerHost shows a context by its id alone.

#include "Platform/core/RunLoop.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ipc/Message.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace platform::ui {

struct PublishedFrameNote;

/// Main thread only.
class RemoteLayerContexts {
public:
    static RemoteLayerContexts& shared();

    /// Hosts the surface behind `surfaceFd` (duplicated; the caller keeps its own) as `context`.
    /// False, and nothing changes, for context 0, a context that is live already (a second
    /// surface for it is refused) or a descriptor that is no shared surface.
    bool add(std::uint32_t context, int surfaceFd);
    /// The same with the surface's eventfd, watched on the main run loop: each signal wakes the
    /// hosts of the context once (however many frames it stands for), and a surface its producer
    /// ended is removed. Also refused when `eventFd` is no eventfd.
    bool add(std::uint32_t context, int surfaceFd, int eventFd);
    /// The context is gone: hosts of it draw nothing from now on.
    void remove(std::uint32_t context);
    bool contains(std::uint32_t context) const { return entries_.count(context) != 0; }
    /// The surface of a live context, or null.
    std::shared_ptr<graphics::SharedSurfaceReader> surface(std::uint32_t context) const;

    /// A context with every context it hosts, at any depth, as one message: body {"root": id,
    /// "contexts": [{"id", "surface", "event"}]} (indices into the descriptors), the surfaces
    /// and eventfds as descriptors. Nothing when the context is not live. What it hosts is read
    /// from its last frame: export again when that changes.
    std::optional<ipc::Message> exportContext(std::uint32_t context) const;
    /// Adds the contexts of an exported message (each surface checked as add() checks it;
    /// contexts that are live here already keep their surface) and returns the root's id.
    /// Nothing, and nothing added, when the message is malformed or any surface is refused.
    std::optional<std::uint32_t> importContexts(const ipc::Message& message);

    /// The note of the newest frame of a live context (nothing when it has none).
    std::optional<PublishedFrameNote> note(std::uint32_t context) const;
    /// Eventfd wake-ups handled since the process started.
    std::uint64_t wakeups() const { return wakeups_; }

private:
    friend class RemoteLayerContext;
    struct Entry {
        std::shared_ptr<graphics::SharedSurfaceReader> surface;
        std::shared_ptr<core::RunLoop::Watch> watch;
    };
    bool insert(std::uint32_t context, std::shared_ptr<graphics::SharedSurfaceReader> surface, bool watched);
    void signalled(std::uint32_t context);

    std::map<std::uint32_t, Entry> entries_;
    std::uint64_t wakeups_ = 0;
};

} // namespace platform::ui
