#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCaptionWorker.hpp"

#include "Platform/graphics/GaussianBlur.hpp"
#include "Platform/graphics/Resize.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace marivolt {

namespace core = platform::core;
namespace graphics = platform::graphics;

namespace {
// Rows above the band that are resampled besides the blur's own reach, so that the resampling
// filter's edge at the top of the window does not reach the band either.
constexpr int kResampleMargin = 8;

// The source pixels one output pixel covers along one axis, with their shares of it.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans(double start, double length, int count, int limit) {
    std::vector<Span> out(static_cast<std::size_t>(count));
    const double step = length / count;
    for (int i = 0; i < count; ++i) {
        const double a = start + i * step;
        const double b = a + step;
        Span& span = out[std::size_t(i)];
        span.first = std::clamp(int(std::floor(a)), 0, limit - 1);
        const int last = std::clamp(int(std::ceil(b)) - 1, span.first, limit - 1);
        for (int k = span.first; k <= last; ++k) {
            const double covered = std::min(b, double(k + 1)) - std::max(a, double(k));
            span.weights.push_back(float(std::max(covered, 0.0) / step));
        }
    }
    return out;
}

// sum += w x row, over n channels: the inner loop of the area mean, the hottest of a render,
// compiled for the vector unit.
[[gnu::optimize("O3")]] void accumulateRow(float* __restrict sum, const std::uint8_t* __restrict row, float w,
                                           std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += w * float(row[i]);
}

// The rectangle [x, x + width) x [y, y + height) of the bitmap (fractional bounds) averaged down
// to columns x rows pixels: each output pixel is the mean of the source area it covers. The band
// is blurred by many pixels afterwards, so the area mean loses nothing a finer filter would keep,
// and it costs one visit per source pixel. Same pixel format as the bitmap.
graphics::Image areaAveraged(const graphics::Image& bitmap, double x, double y, double width, double height,
                             int columns, int rows) {
    const auto across = spans(x, width, columns, bitmap.width());
    const auto down = spans(y, height, rows, bitmap.height());
    const int firstColumn = across.front().first;
    const int lastColumn = across.back().first + int(across.back().weights.size()) - 1;
    const std::size_t sourceFloats = std::size_t(lastColumn - firstColumn + 1) * 4;
    // Down first, over whole rows (contiguous work), then across only the output rows.
    std::vector<float> tall(sourceFloats);
    graphics::Image result(columns, rows, bitmap.format());
    for (int cy = 0; cy < rows; ++cy) {
        const Span& span = down[std::size_t(cy)];
        std::fill(tall.begin(), tall.end(), 0.0f);
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            const float w = span.weights[k];
            accumulateRow(tall.data(), bitmap.row(span.first + int(k)) + std::size_t(firstColumn) * 4, w,
                          sourceFloats);
        }
        std::uint8_t* out = result.mutableRow(cy);
        for (int cx = 0; cx < columns; ++cx) {
            const Span& columnSpan = across[std::size_t(cx)];
            float sum[4] = {0, 0, 0, 0};
            const float* p = tall.data() + std::size_t(columnSpan.first - firstColumn) * 4;
            for (float w : columnSpan.weights) {
                for (int c = 0; c < 4; ++c)
                    sum[c] += w * p[c];
                p += 4;
            }
            for (int c = 0; c < 4; ++c)
                out[std::size_t(cx) * 4 + std::size_t(c)] =
                    std::uint8_t(std::clamp(sum[c] + 0.5f, 0.0f, 255.0f));
        }
    }
    return result;
}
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
    const double windowTop = top + firstRow / fill;
    graphics::Image poster;
    if (fill < 1) {
        poster = areaAveraged(bitmap, left, windowTop, visibleWidth, rows / fill, p.pixelWidth, rows);
    } else {
        // Enlarging: the resampling filter of the graphics library over the shown part.
        const double x0 = std::clamp(std::round(left), 0.0, bw - 1);
        const double x1 = std::clamp(std::round(left + visibleWidth), x0 + 1, bw);
        const double y0 = std::clamp(std::floor(windowTop), 0.0, bh - 1);
        const double y1 = std::clamp(std::round(top + visibleHeight), y0 + 1, bh);
        poster =
            graphics::resized(bitmap.cropped(graphics::Rect{x0, y0, x1 - x0, y1 - y0}), p.pixelWidth, rows);
    }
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
