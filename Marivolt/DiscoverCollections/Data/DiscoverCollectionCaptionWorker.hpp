#pragma once

// Renders the caption band of a collection poster: the artwork filled into the poster's pixel
// size (centred, at most 768 pixels on the longer side), blurred by 20 points' worth of Gaussian
// sigma with its edges repeated outward, and the bottom `captionHeight` of it returned as an RGBA
// bitmap. Only the rows the band depends on are resampled and blurred. Renders run one at a time
// on the worker's own serial executor on the thread pool.

#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/graphics/Image.hpp"

#include <memory>

namespace marivolt {

class DiscoverCollectionCaptionWorker {
public:
    using Bitmap = std::shared_ptr<const platform::graphics::Image>;

    // The pixel sizes of a poster's render.
    struct Plan {
        double scale = 1;      // pixels per point: min(768 / longer side, 1)
        int pixelWidth = 1;    // width x scale, rounded, at least 1
        int pixelHeight = 1;   // height x scale, rounded, at least 1
        int stripHeight = 1;   // min(height, captionHeight) x scale, rounded, 1 ... pixelHeight
        double blurSigma = 20; // 20 x scale pixels
    };
    static constexpr double kMaximumPixelSide = 768;
    static constexpr double kBlurPoints = 20;

    static Plan plan(double width, double height, double captionHeight);
    // The band, or null for an empty bitmap or when `cancelled` says so before or after the work.
    static Bitmap render(const platform::graphics::Image& bitmap, double width, double height,
                         double captionHeight);

    DiscoverCollectionCaptionWorker();
    // render() on the worker's executor; null when the calling task is cancelled before or after.
    platform::core::Task<Bitmap> renderCaption(Bitmap bitmap, double width, double height,
                                               double captionHeight);

private:
    std::shared_ptr<platform::core::SerialExecutor> executor_;
};

} // namespace marivolt
