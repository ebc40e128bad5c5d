#pragma once

// One wallpaper the system acquired from the extension: a layer tree published as a remote layer
// context, whose id goes back to the system. The tree holds the display's still and, above it, a
// layer host for the renderer's context (hidden while none is attached).
//
// Hosted wallpapers and their registry are used on the main thread only; every layer change is a
// plain change, which takes no implicit animation here, so it shows in one frame.

#include "MarivoltWallpaperExtension/ExtensionStills.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/RemoteLayerContext.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace marivolt::extension {

// What the extension keeps of one system wallpaper request.
struct WallpaperRequestInfo {
    std::string mode = "default";
    std::string activity = "active";
    std::string appearance = "light";
    bool isPreview = false;
    platform::graphics::Size size{1920, 1080}; // points
    double scale = 2.0;
    std::uint32_t displayID = 0; // 0: none
    bool hasDestination = false; // only then does an update change size, scale and display

    bool operator==(const WallpaperRequestInfo&) const = default;
};

class HostedWallpaper {
public:
    // Builds the tree on `context` (main thread): root (opaque black), the still of the request's
    // display or the placeholder still, and the hidden renderer host above it.
    HostedWallpaper(std::shared_ptr<platform::ui::RemoteLayerContext> context, WallpaperRequestInfo info);
    HostedWallpaper(const HostedWallpaper&) = delete;
    HostedWallpaper& operator=(const HostedWallpaper&) = delete;

    const std::shared_ptr<platform::ui::RemoteLayerContext>& context() const { return context_; }
    const std::shared_ptr<platform::ui::Layer>& root() const { return root_; }
    const std::shared_ptr<platform::ui::Layer>& still() const { return still_; }
    const std::shared_ptr<platform::ui::LayerHost>& rendererHost() const { return rendererHost_; }

    // The request as last acquired or updated. isPreview and hasDestination never change.
    WallpaperRequestInfo info;
    // Seconds of system uptime (the continuous clock) at creation; cleared by the first renderer
    // context attached.
    std::optional<double> awaitingRendererSince;

    // A new size in points: ignored unless both sides are above 0 and one differs from the
    // current size; otherwise the tree follows it.
    void resize(double width, double height);
    // The still (or the placeholder gradient) at the wallpaper's pixel size; nothing for a size
    // with no pixels.
    Surface snapshotSurface() const;
    // Shows the renderer context `contextId` (0: none, which hides the host) and, for the first
    // context of a non-preview wallpaper that came more than 5 s after creation, writes the
    // "first_frame_slow" marker with the milliseconds.
    void attachRenderer(std::uint32_t contextId);

    // The wallpaper's size in pixels (size times scale, truncated); nothing when that is no
    // finite whole number.
    std::optional<std::pair<int, int>> pixelSize() const;

private:
    std::shared_ptr<platform::ui::RemoteLayerContext> context_;
    std::shared_ptr<platform::ui::Layer> root_;
    std::shared_ptr<platform::ui::Layer> still_;
    std::shared_ptr<platform::ui::LayerHost> rendererHost_;
};

// Wallpaper identifier to hosted wallpaper (main thread only).
using HostedWallpaperRegistry = std::map<std::string, std::shared_ptr<HostedWallpaper>>;
HostedWallpaperRegistry& hostedWallpapers();

// Seconds of system uptime, by the continuous clock (which tests replace).
double systemUptime();

// The 512 x 288 gradient shown when a display has no still; nothing when it cannot be made.
std::shared_ptr<const platform::graphics::Image> placeholderStill();
// The gradient as a surface of width x height pixels; nothing for a side below 1. Any thread.
Surface placeholderSurface(int width, int height);

} // namespace marivolt::extension
