#pragma once

// The interface between the system wallpaper extension's renderer client and the agent's renderer
// service, over Platform/ipc. Both processes use this header.
//
// Each call is one message {"method": <selector>, "arguments": [...]} whose arguments are
// property-list values in the selector's order: display identifiers are integers (0 ... 2^32 - 1),
// width, height and scale reals (integers are taken as their value), the preview flag a boolean,
// mode, activity and appearance strings. The calls with a reply are requests answered with
// {"result": ...}:
//   acquire   the context identifier (an integer, 0 when refused); a non-zero answer also carries
//             the context's surfaces as RemoteLayerContexts::exportContext gives them ("root",
//             "contexts" and the descriptors), ready for RemoteLayerContexts::importContexts.
//   snapshot  {"surface": 0} with a shared surface holding one frame as the first descriptor
//             (BGRA, premultiplied, sRGB, the picture's own size), or {} when there is no picture.
// The other calls are plain messages; sent as requests they are answered with {} once they ran.
// A call whose arguments do not read is refused as the service refuses it (0, no picture) or
// ignored.

#include "Platform/core/Task.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ipc/Connection.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt::wallpaper {

class WallpaperRendererProtocol {
public:
    using DisplayID = std::uint32_t;

    static constexpr const char* acquireSelector = "acquireWithDisplayID:width:height:scale:isPreview:reply:";
    static constexpr const char* updateSelector = "updateWithDisplayID:mode:activity:appearance:";
    static constexpr const char* releaseSelector = "releaseWithDisplayID:";
    static constexpr const char* snapshotSelector = "snapshotWithDisplayID:reply:";
    static constexpr const char* hostDidWakeSelector = "hostDidWake";

    // What answers an acquire: the context (0 when refused) and, with a context, the message that
    // carries its surfaces.
    struct AcquireReply {
        std::uint32_t contextID = 0;
        std::optional<platform::ipc::Message> surfaces;
    };
    // A snapshot's surface holds one published frame; null for none.
    using SnapshotSurface = std::shared_ptr<platform::graphics::SharedSurfaceWriter>;

    virtual ~WallpaperRendererProtocol() = default;

    // Each reply is called once, from any thread.
    virtual void acquire(DisplayID displayID, double width, double height, double scale, bool isPreview,
                         std::function<void(AcquireReply)> reply) = 0;
    virtual void update(DisplayID displayID, std::string mode, std::string activity,
                        std::string appearance) = 0;
    virtual void release(DisplayID displayID) = 0;
    virtual void snapshot(DisplayID displayID, std::function<void(SnapshotSurface)> reply) = 0;
    virtual void hostDidWake() = 0;
};

// Answers the calls arriving on `connection` with `object` (held by the connection's handler).
void exportWallpaperRendererProtocol(platform::ipc::Connection& connection,
                                     std::shared_ptr<WallpaperRendererProtocol> object);

// The calling side: the renderer service's methods over a connection to it.
class WallpaperRendererRemote {
public:
    using DisplayID = WallpaperRendererProtocol::DisplayID;

    explicit WallpaperRendererRemote(std::shared_ptr<platform::ipc::Connection> connection)
        : connection_(std::move(connection)) {}

    struct Acquired {
        std::uint32_t contextID = 0;
        platform::ipc::Message reply; // the whole reply, with the context's surfaces
    };
    // Throws platform::ipc::IpcError when the call fails.
    platform::core::Task<Acquired> acquire(DisplayID displayID, double width, double height, double scale,
                                           bool isPreview);
    void update(DisplayID displayID, const std::string& mode, const std::string& activity,
                const std::string& appearance);
    void release(DisplayID displayID);
    // The picture (BGRA, premultiplied), or none. Throws platform::ipc::IpcError when the call fails.
    platform::core::Task<std::optional<platform::graphics::Image>> snapshot(DisplayID displayID);
    void hostDidWake();

    const std::shared_ptr<platform::ipc::Connection>& connection() const { return connection_; }

private:
    std::shared_ptr<platform::ipc::Connection> connection_;
};

} // namespace marivolt::wallpaper
