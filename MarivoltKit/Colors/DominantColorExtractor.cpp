/*
 * Reduces an image to a few representative colours. Encoded bytes are decoded first, then the
 * image is resized, sampled on a grid, filtered by brightness and saturation, and clustered by
 * kMeans. The asynchronous methods wrap this same synchronous path: extractColors runs it on the
 * shared pool, and colorNames passes its result through names. Images that cannot be decoded or
 * sampled end as empty lists, while malformed JSON throws.
 */
#include "MarivoltKit/Colors/DominantColorExtractor.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/graphics/GraphicsError.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/Resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace marivolt {

using platform::graphics::Color;
using platform::graphics::ColorSpace;
using platform::graphics::Image;
using platform::graphics::PixelFormat;
using DominantColor = DominantColorExtractor::DominantColor;

namespace {

constexpr int kSamplesPerRow = 50;
constexpr double kMinBrightness = 0.1;
constexpr double kMaxBrightness = 0.9;
// Compared with a squared distance, so a centroid counts as settled once it moves by less than
// 0.01 in RGB.
constexpr double kConvergence = 0.0001;

double squaredDistance(const DominantColor& x, const DominantColor& y) {
    double dr = x.red - y.red, dg = x.green - y.green, db = x.blue - y.blue;
    return dr * dr + dg * dg + db * db;
}

// The brightness bounds are exclusive and the saturation bound is inclusive. For (0.8, 0.4, 0.3)
// the brightness is 0.5 and the saturation (0.8 - 0.3) / 0.8 = 0.625, which passes at a minimum of
// 0.15.
bool passesFilter(const DominantColor& s, double minSaturation) {
    double brightness = (s.red + s.green + s.blue) / 3;
    double hi = std::max({s.red, s.green, s.blue});
    double lo = std::min({s.red, s.green, s.blue});
    // Pure black has hi = 0; the test avoids dividing by it and counts black as unsaturated.
    double saturation = hi > 0 ? (hi - lo) / hi : 0;
    return brightness > kMinBrightness && brightness < kMaxBrightness && saturation >= minSaturation;
}

} // namespace

DominantColorExtractor::Configuration::Configuration(int colorCount, double maxImageSize,
                                                     double minSaturation, int maxIterations)
    : colorCount(std::clamp(colorCount, 1, 5)), maxImageSize(maxImageSize), minSaturation(minSaturation),
      maxIterations(maxIterations) {}

std::string DominantColor::hexString() const {
    auto byte = [](double c) {
        // This must come before the clamp, which lets NaN through, and converting NaN to int is
        // undefined behaviour.
        if (!std::isfinite(c)) {
            return 0;
        }
        // For example, 0.5 * 255 = 127.5 becomes 127, printed as 7F.
        return int(std::clamp(c, 0.0, 1.0) * 255); // truncates toward zero
    };
    // Room for the hash sign, six digits and the terminating null; this fits because byte returns
    // 0 to 255, which is two digits for each component.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
    return buffer;
}

Color DominantColor::color() const {
    return Color::sRGB(red, green, blue, 1);
}

DominantColor DominantColor::fromColor(const Color& color, double prominence) {
    Color s = color.converted(ColorSpace::sRGB);
    // One non-finite component turns the whole colour black, unlike hexString, which zeroes only
    // the component concerned. The prominence is kept either way.
    if (!std::isfinite(s.red) || !std::isfinite(s.green) || !std::isfinite(s.blue)) {
        return {0, 0, 0, prominence};
    }
    return {s.red, s.green, s.blue, prominence};
}

double DominantColor::distance(const DominantColor& other) const {
    return std::sqrt(squaredDistance(*this, other));
}

platform::foundation::Json DominantColor::toJSON() const {
    return {{"red", red}, {"green", green}, {"blue", blue}, {"prominence", prominence}};
}

DominantColor DominantColor::fromJSON(const platform::foundation::Json& json) {
    if (!json.is_object()) {
        throw std::invalid_argument("a dominant colour must be a JSON object");
    }
    auto number = [&](const char* key) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_number()) {
            throw std::invalid_argument(std::string("dominant colour key \"") + key +
                                        "\" is missing or not a number");
        }
        return it->get<double>();
    };
    // Braced initialisers are evaluated left to right, so with several bad keys the exception
    // names the first in this order. Values are not checked against 0...1, and other keys are
    // ignored.
    return {number("red"), number("green"), number("blue"), number("prominence")};
}

std::optional<std::vector<DominantColor>> DominantColorExtractor::samplePixels(const Image& image) {
    if (image.isEmpty()) {
        return std::nullopt;
    }
    // Blue, green, red, alpha in memory with premultiplied alpha, as the sampling reads them.
    const Image bitmap = image.format() == PixelFormat::BGRA8Premultiplied
                             ? image
                             : image.converted(PixelFormat::BGRA8Premultiplied);
    const int width = bitmap.width(), height = bitmap.height();
    // Integer division makes the sample count per row approximate: a width of 200 gives step 4 and
    // 50 samples, a width of 120 gives step 2 and 60. Rows use the same step, so the grid is
    // square.
    const int step = width < kSamplesPerRow ? 1 : width / kSamplesPerRow;
    std::vector<DominantColor> samples;
    // The added 1 covers the partial last step: width 103 with step 2 yields 52 samples, and 103 /
    // 2 + 1 is 52.
    samples.reserve(std::size_t((height / step + 1) * (width / step + 1)));
    for (int y = 0; y < height; y += step) {
        const std::uint8_t* row = bitmap.row(y);
        for (int x = 0; x < width; x += step) {
            const std::uint8_t* p = row + std::size_t(x) * 4;
            // Bytes lie in the order blue, green, red, alpha, so red is p[2]. Alpha is not read.
            samples.push_back({p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, 1.0});
        }
    }
    return samples;
}

std::vector<DominantColor> DominantColorExtractor::extract(const Image& image) const {
    const double w = image.width(), h = image.height();
    const double m = config_.maxImageSize;
    // An image without pixels has no colours (and no aspect ratio to keep); neither has a
    // target size that is not a positive number.
    if (w <= 0 || h <= 0 || !(m > 0) || !std::isfinite(m)) {
        return {};
    }
    // The longer side becomes m and the other keeps the aspect ratio: 4000 x 3000 with m = 200
    // gives 200 x 150. Smaller images are scaled up by the same rule.
    const double targetW = w > h ? m : m * w / h;
    const double targetH = w > h ? m * h / w : m;
    // A very flat image would otherwise round to a side of zero: 5000 x 10 with m = 200 gives a
    // height of 0.4, which becomes 1.
    const int pixelsW = std::max(1, int(std::lround(targetW)));
    const int pixelsH = std::max(1, int(std::lround(targetH)));
    std::optional<std::vector<DominantColor>> samples;
    try {
        samples = samplePixels(platform::graphics::resized(image, pixelsW, pixelsH));
    } catch (const platform::graphics::GraphicsError&) {
        return {}; // a target beyond the image limits
    }
    if (!samples) {
        return {};
    }
    std::vector<DominantColor> filtered;
    std::copy_if(samples->begin(), samples->end(), std::back_inserter(filtered),
                 [&](const DominantColor& s) { return passesFilter(s, config_.minSaturation); });
    // When the filter rejects every sample, as for a purely grey picture, the unfiltered samples
    // are clustered so that the image still yields colours.
    return kMeans(filtered.empty() ? *samples : filtered, config_.colorCount);
}

namespace {

// Bytes are decoded no larger than the size the image is shrunk to anyway, so a large (or
// hostile) file costs what the extraction keeps, not what its header declares.
platform::graphics::DecodeOptions decodeOptions(const DominantColorExtractor::Configuration& config) {
    platform::graphics::DecodeOptions options;
    // A size outside this range, NaN included, leaves the decoder options at their defaults.
    // Inside it the conversion to int cannot overflow, and rounding up keeps the limit from
    // falling below the longer side that extract computes.
    if (config.maxImageSize > 0 && config.maxImageSize < 65536) {
        options.maxPixelSize = int(std::ceil(config.maxImageSize));
    }
    return options;
}

} // namespace

std::vector<DominantColor> DominantColorExtractor::extract(std::span<const std::uint8_t> imageData) const {
    std::optional<Image> image = platform::graphics::tryDecodeImage(imageData, decodeOptions(config_));
    if (!image) {
        return {};
    }
    return extract(*image);
}

std::vector<std::string> DominantColorExtractor::names(const std::vector<DominantColor>& colors) {
    std::vector<std::string> out;
    for (const DominantColor& c : colors) {
        std::string name = c.colorName();
        // Different colours can share a word, so the result may be shorter than the input: blue,
        // red, blue gives blue, red.
        if (std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

// Each round assigns every sample to its nearest centroid, then moves each centroid to the mean of
// its samples, until all have settled or maxIterations is reached. There is no randomness, so
// equal input gives equal output.
std::vector<DominantColor> DominantColorExtractor::kMeans(const std::vector<DominantColor>& samples,
                                                          int k) const {
    const std::size_t n = samples.size();
    if (n == 0 || k < 1) {
        return {};
    }
    // There are never more clusters than samples, which also keeps the starting indices distinct.
    const std::size_t kk = std::min(n, std::size_t(k));
    std::vector<DominantColor> centroids;
    centroids.reserve(kk);
    for (std::size_t l = 0; l < kk; ++l) {
        // Multiplying before dividing spreads the starting points over the whole list: 11 samples
        // and 4 clusters start at indices 0, 2, 5 and 8.
        centroids.push_back(samples[l * n / kk]);
    }
    // With fewer than one iteration allowed, the starting samples themselves are returned.
    if (config_.maxIterations >= 1) {
        std::vector<std::size_t> assignment(n);
        std::vector<DominantColor> sums(kk);
        std::vector<std::size_t> counts(kk);
        for (int iteration = 0; iteration < config_.maxIterations; ++iteration) {
            for (std::size_t i = 0; i < n; ++i) {
                std::size_t best = 0;
                double bestDistance = squaredDistance(samples[i], centroids[0]);
                for (std::size_t c = 1; c < kk; ++c) {
                    double d = squaredDistance(samples[i], centroids[c]);
                    if (d < bestDistance) { // ties stay with the lower index
                        bestDistance = d;
                        best = c;
                    }
                }
                assignment[i] = best;
            }
            // The accumulators are reused between rounds; without the reset, totals from earlier
            // rounds would distort the new means.
            std::fill(sums.begin(), sums.end(), DominantColor{});
            std::fill(counts.begin(), counts.end(), 0);
            for (std::size_t i = 0; i < n; ++i) {
                DominantColor& s = sums[assignment[i]];
                s.red += samples[i].red;
                s.green += samples[i].green;
                s.blue += samples[i].blue;
                counts[assignment[i]] += 1;
            }
            std::vector<DominantColor> next = centroids; // an empty cluster keeps its centroid
            for (std::size_t c = 0; c < kk; ++c) {
                if (counts[c] > 0) {
                    double count = double(counts[c]);
                    // The share is taken over the samples passed in, after filtering: 30 of 120
                    // gives a prominence of 0.25.
                    next[c] = {sums[c].red / count, sums[c].green / count, sums[c].blue / count,
                               count / double(n)};
                }
            }
            bool converged = true;
            for (std::size_t c = 0; c < kk; ++c) {
                // Every centroid must have settled, and the comparison has to happen before next
                // is moved from.
                converged = converged && squaredDistance(next[c], centroids[c]) < kConvergence;
            }
            // Adopted before the break, so the result carries the means of the final round.
            centroids = std::move(next);
            if (converged) {
                break;
            }
        }
    }
    // Clusters of equal prominence stay in the order of their starting samples, which keeps the
    // result repeatable.
    std::stable_sort(centroids.begin(), centroids.end(), [](const DominantColor& x, const DominantColor& y) {
        return x.prominence > y.prominence;
    });
    return centroids;
}

platform::core::Task<std::vector<DominantColor>> DominantColorExtractor::extractColors(Image image) const {
    // The detached task owns copies of what it reads, so it may outlive this extractor.
    auto body = [config = config_,
                 image = std::move(image)]() -> platform::core::Task<std::vector<DominantColor>> {
        // A new extractor is built from the copied configuration, so the task does not reach back
        // through this.
        co_return DominantColorExtractor(config).extract(image);
    };
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(body));
    co_return co_await handle.value();
}

platform::core::Task<std::vector<DominantColor>>
DominantColorExtractor::extractColors(std::vector<std::uint8_t> imageData) const {
    // Decoding happens in this coroutine and reads config_ through this; only the extraction that
    // follows is handed to the pool.
    std::optional<Image> image = platform::graphics::tryDecodeImage(imageData, decodeOptions(config_));
    if (!image) {
        co_return std::vector<DominantColor>{};
    }
    co_return co_await extractColors(std::move(*image));
}

platform::core::Task<std::vector<std::string>> DominantColorExtractor::colorNames(Image image) const {
    std::vector<DominantColor> colors = co_await extractColors(std::move(image));
    co_return names(colors);
}

platform::core::Task<std::vector<std::string>>
DominantColorExtractor::colorNames(std::vector<std::uint8_t> imageData) const {
    // Decodes here and then joins the image overload, so both forms of input are named by the same
    // path.
    std::optional<Image> image = platform::graphics::tryDecodeImage(imageData, decodeOptions(config_));
    if (!image) {
        co_return std::vector<std::string>{};
    }
    co_return co_await colorNames(std::move(*image));
}

} // namespace marivolt
