#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCaptionWorker.hpp"

#include "Platform/graphics/GaussianBlur.hpp"
#include "Platform/graphics/Resize.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace core = platform::core;
namespace graphics = platform::graphics;

namespace {
// Rows above the band that are resampled besides the blur's own reach, so that the resampling
// filter's edge at the top of the window does not reach the band either.
constexpr int kResampleMargin = 8;
} // namespace

DiscoverCollectionCaptionWorker::Plan DiscoverCollectionCaptionWorker::plan(double width, double height,
                                                                            double captionHeight) {
    Plan out;
    out.scale = std::min(kMaximumPixelSide / std::max(width, height), 1.0);
    out.pixelWidth = std::max(1, int(std::lround(width * out.scale)));
    out.pixelHeight = std::max(1, int(std::lround(height * out.scale)));
    out.stripHeight =
        std::clamp(int(std::lround(std::min(height, captionHeight) * out.scale)), 1, out.pixelHeight);
    out.blurSigma = kBlurPoints * out.scale;
    return out;
}

DiscoverCollectionCaptionWorker::Bitmap DiscoverCollectionCaptionWorker::render(const graphics::Image& bitmap,
                                                                                double width, double height,
                                                                                double captionHeight) {
    if (bitmap.isEmpty())
        return nullptr;
    const Plan p = plan(width, height, captionHeight);
    const double bw = bitmap.width();
    const double bh = bitmap.height();
    const double fill = std::max(p.pixelWidth / bw, p.pixelHeight / bh);
    // The part of the bitmap the poster shows (aspect fill, centred), in bitmap pixels.
    const double visibleWidth = p.pixelWidth / fill;
    const double visibleHeight = p.pixelHeight / fill;
    const double left = (bw - visibleWidth) / 2;
    const double top = (bh - visibleHeight) / 2;

    // Only the poster rows from the band's reach down are made.
    const int firstRow = std::max(0, p.pixelHeight - p.stripHeight -
                                         graphics::gaussianBlurReach(p.blurSigma) - kResampleMargin);
    const int rows = p.pixelHeight - firstRow;
    const double x0 = std::clamp(std::round(left), 0.0, bw - 1);
    const double x1 = std::clamp(std::round(left + visibleWidth), x0 + 1, bw);
    const double y0 = std::clamp(std::floor(top + firstRow / fill), 0.0, bh - 1);
    const double y1 = std::clamp(std::round(top + visibleHeight), y0 + 1, bh);
    const graphics::Image window = bitmap.cropped(graphics::Rect{x0, y0, x1 - x0, y1 - y0});
    const graphics::Image poster = graphics::resized(window, p.pixelWidth, rows);
    graphics::Image band =
        graphics::gaussianBlurredRows(poster, p.blurSigma, rows - p.stripHeight, p.stripHeight);
    if (band.format() != graphics::PixelFormat::RGBA8)
        band = band.converted(graphics::PixelFormat::RGBA8);
    return std::make_shared<const graphics::Image>(std::move(band));
}

DiscoverCollectionCaptionWorker::DiscoverCollectionCaptionWorker()
    : executor_(core::SerialExecutor::make("DiscoverCollectionCaptionWorker")) {}

core::Task<DiscoverCollectionCaptionWorker::Bitmap>
DiscoverCollectionCaptionWorker::renderCaption(Bitmap bitmap, double width, double height,
                                               double captionHeight) {
    co_await core::resumeOn(*executor_);
    if (!bitmap || (co_await core::taskIsCancelled()))
        co_return nullptr;
    auto band = render(*bitmap, width, height, captionHeight);
    if (co_await core::taskIsCancelled())
        co_return nullptr;
    co_return band;
}

} // namespace marivolt
