/*
 * Builds the layer tree behind each acquired wallpaper and keeps it in step with its request: a
 * black root, the still on it and the renderer host on top. The constructor fills the tree and
 * gives its root to the context; resize and attachRenderer later change those same layers in
 * place. snapshotSurface does not read the layers but loads the still again and draws it at
 * pixelSize. The registry is one unlocked map.
 */
#include "MarivoltWallpaperExtension/HostedWallpaper.hpp"

#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "Platform/core/Clock.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

namespace marivolt::extension {

namespace graphics = platform::graphics;
namespace ui = platform::ui;

HostedWallpaperRegistry& hostedWallpapers() {
    static HostedWallpaperRegistry registry;
    return registry;
}

double systemUptime() {
    return std::chrono::duration<double>(platform::core::continuousClock().now().time_since_epoch()).count();
}

std::shared_ptr<const graphics::Image> placeholderStill() {
    auto image = gradientImage(512, 288);
    if (!image) {
        return nullptr;
    }
    return std::make_shared<const graphics::Image>(std::move(*image));
}

Surface placeholderSurface(int width, int height) {
    if (width < 1 || height < 1) {
        return nullptr;
    }
    auto image = gradientImage(width, height);
    if (!image) {
        return nullptr;
    }
    try {
        return Surface(graphics::SharedSurfaceWriter::holding(*image));
    } catch (const std::exception&) {
        return nullptr;
    }
}

HostedWallpaper::HostedWallpaper(std::shared_ptr<ui::RemoteLayerContext> context,
                                 WallpaperRequestInfo requestInfo)
    : info(std::move(requestInfo)), context_(std::move(context)), root_(ui::Layer::make()),
      still_(ui::Layer::make()), rendererHost_(ui::LayerHost::make()) {
    awaitingRendererSince = systemUptime();

    root_->setFrame({0, 0, info.size.width, info.size.height});
    root_->setBackgroundColor(graphics::Color::sRGB(0, 0, 0, 1));

    still_->setFrame(root_->bounds());
    still_->setContentsGravity(ui::ContentsGravity::resizeAspectFill);
    if (auto image = loadStill(info.displayID)) {
        still_->setContents(std::make_shared<const graphics::Image>(std::move(*image)));
    } else {
        still_->setContents(placeholderStill());
    }
    root_->addSublayer(still_);

    rendererHost_->setFrame(root_->bounds());
    rendererHost_->setHidden(true);
    root_->addSublayer(rendererHost_);

    // Handed over last, so the context receives a finished tree. Without a context the layers are
    // still built and can be changed.
    if (context_) {
        context_->setLayer(root_);
    }
}

void HostedWallpaper::resize(double width, double height) {
    // Written as a negated comparison so that NaN is refused too; a test for width <= 0 would let
    // it through.
    if (!(width > 0) || !(height > 0) || (width == info.size.width && height == info.size.height)) {
        return;
    }
    info.size = {width, height};
    root_->setFrame({0, 0, width, height});
    still_->setFrame(root_->bounds());
    rendererHost_->setFrame(root_->bounds());
}

// Truncates after scaling: 1365.4 points at scale 1.5 are 2048.1 and give 2048. The range is
// checked first because converting a double that does not fit in an int is undefined. Zero and
// negative sizes pass, so callers have to test for them.
std::optional<std::pair<int, int>> HostedWallpaper::pixelSize() const {
    double width = std::trunc(info.size.width * info.scale);
    double height = std::trunc(info.size.height * info.scale);
    constexpr double limit = double(std::numeric_limits<int>::max());
    if (!std::isfinite(width) || !std::isfinite(height) || std::fabs(width) > limit ||
        std::fabs(height) > limit) {
        return std::nullopt;
    }
    return std::pair{int(width), int(height)};
}

// The file is read on each call, so a snapshot can show a newer still than the layer does. A still
// that is absent or cannot be made into a surface gives way to the gradient.
Surface HostedWallpaper::snapshotSurface() const {
    auto pixels = pixelSize();
    if (!pixels) {
        return nullptr;
    }
    auto [width, height] = *pixels;
    if (auto image = loadStill(info.displayID)) {
        if (auto surface = makeSurface(*image, width, height)) {
            return surface;
        }
    }
    if (width > 0 && height > 0) {
        return placeholderSurface(width, height);
    }
    return nullptr;
}

// The first nonzero context clears the start time, whether or not it was late, so a wallpaper
// records the marker at most once. An attach after 6.2 s records 6200, one at exactly 5 s records
// nothing, and a zero context leaves the time running.
void HostedWallpaper::attachRenderer(std::uint32_t contextId) {
    if (contextId != 0 && awaitingRendererSince) {
        double elapsed = systemUptime() - *awaitingRendererSince;
        awaitingRendererSince.reset();
        if (elapsed > 5.0 && !info.isPreview) {
            recordHealthMarker("first_frame_slow", "over_5s", std::round(elapsed * 1000));
        }
    }
    // The id is set before the host is shown, so it does not appear with the previous context.
    rendererHost_->setContextId(contextId);
    rendererHost_->setHidden(contextId == 0);
}

} // namespace marivolt::extension
