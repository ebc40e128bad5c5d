#include "Platform/graphics/GaussianBlur.hpp"

#include "Platform/graphics/GraphicsError.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::graphics {

namespace {

constexpr int kPasses = 3;

// One extended box: weight 1 on the 2l+1 central pixels, `a` on the two beyond them.
struct Box {
    int l = 0;
    float a = 0;
    float norm = 1;
};

Box boxFor(double sigma) {
    const double variance = sigma * sigma / kPasses;
    const double length = std::sqrt(12.0 * variance + 1.0);
    Box box;
    box.l = int(std::floor((length - 1.0) / 2.0));
    const double l = box.l;
    const double a = (2 * l + 1) * (l * (l + 1) - 3 * variance) / (6 * (variance - (l + 1) * (l + 1)));
    box.a = float(std::clamp(a, 0.0, 1.0));
    box.norm = float(1.0 / (2 * l + 1 + 2 * double(box.a)));
    return box;
}

bool blurs(double sigma) {
    return std::isfinite(sigma) && sigma > 0;
}

// Premultiplied floats, four per pixel, of rows first ..< first + count.
std::vector<float> loadRows(const Image& image, int first, int count) {
    const int w = image.width();
    std::vector<float> out(std::size_t(w) * 4 * std::size_t(count));
    float* p = out.data();
    for (int y = first; y < first + count; ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const Rgba8 px = loadPixel(row + std::size_t(x) * 4, image.format());
            const float alpha = px.a / 255.0f;
            p[0] = px.r * alpha;
            p[1] = px.g * alpha;
            p[2] = px.b * alpha;
            p[3] = px.a;
        }
    }
    return out;
}

// One box pass along a line of n pixels `step` floats apart, edges repeated.
void boxLine(const float* in, float* out, int n, std::size_t step, const Box& box) {
    auto at = [&](int i) { return in + std::size_t(std::clamp(i, 0, n - 1)) * step; };
    float sum[4] = {0, 0, 0, 0};
    for (int j = -box.l; j <= box.l; ++j) {
        const float* v = at(j);
        for (int c = 0; c < 4; ++c)
            sum[c] += v[c];
    }
    for (int i = 0; i < n; ++i) {
        const float* before = at(i - box.l - 1);
        const float* after = at(i + box.l + 1);
        float* o = out + std::size_t(i) * step;
        for (int c = 0; c < 4; ++c)
            o[c] = (sum[c] + box.a * (before[c] + after[c])) * box.norm;
        const float* leaving = at(i - box.l);
        for (int c = 0; c < 4; ++c)
            sum[c] += after[c] - leaving[c];
    }
}

// Three passes along every row, then three down every column, of a w x h block.
void blurBlock(std::vector<float>& data, int w, int h, const Box& box) {
    std::vector<float> scratch(data.size());
    const std::size_t rowFloats = std::size_t(w) * 4;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int y = 0; y < h; ++y)
            boxLine(data.data() + y * rowFloats, scratch.data() + y * rowFloats, w, 4, box);
        data.swap(scratch);
    }
    // Down the columns, all columns at once, row by row, so memory is read in order.
    std::vector<float> sum(rowFloats);
    auto row = [&](const std::vector<float>& block, int y) {
        return block.data() + std::size_t(std::clamp(y, 0, h - 1)) * rowFloats;
    };
    for (int pass = 0; pass < kPasses; ++pass) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int j = -box.l; j <= box.l; ++j) {
            const float* v = row(data, j);
            for (std::size_t k = 0; k < rowFloats; ++k)
                sum[k] += v[k];
        }
        for (int y = 0; y < h; ++y) {
            const float* before = row(data, y - box.l - 1);
            const float* after = row(data, y + box.l + 1);
            const float* leaving = row(data, y - box.l);
            float* o = scratch.data() + std::size_t(y) * rowFloats;
            for (std::size_t k = 0; k < rowFloats; ++k) {
                o[k] = (sum[k] + box.a * (before[k] + after[k])) * box.norm;
                sum[k] += after[k] - leaving[k];
            }
        }
        data.swap(scratch);
    }
}

std::uint8_t channel(float value) {
    return std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

int gaussianBlurReach(double sigma) {
    if (!blurs(sigma))
        return 0;
    return kPasses * (boxFor(sigma).l + 1);
}

Image gaussianBlurredRows(const Image& image, double sigma, int firstRow, int rowCount) {
    if (rowCount < 0)
        throw GraphicsError(GraphicsError::Code::invalidArgument,
                            "A blurred band needs a row count of 0 or more.");
    const int first = std::clamp(firstRow, 0, image.height());
    const int end = std::clamp(firstRow + rowCount, first, image.height());
    Image out(image.width(), end - first, image.format());
    if (out.isEmpty())
        return out;
    if (!blurs(sigma))
        return image.cropped(Rect{0, double(first), double(image.width()), double(end - first)});

    const int reach = gaussianBlurReach(sigma);
    const int top = std::max(0, first - reach);
    const int bottom = std::min(image.height(), end + reach);
    const int w = image.width();
    auto block = loadRows(image, top, bottom - top);
    blurBlock(block, w, bottom - top, boxFor(sigma));

    for (int y = first; y < end; ++y) {
        const float* p = block.data() + std::size_t(y - top) * std::size_t(w) * 4;
        std::uint8_t* row = out.mutableRow(y - first);
        for (int x = 0; x < w; ++x, p += 4) {
            Rgba8 px;
            px.a = channel(p[3]);
            const float alpha = p[3] / 255.0f;
            if (alpha > 0) {
                px.r = channel(p[0] / alpha);
                px.g = channel(p[1] / alpha);
                px.b = channel(p[2] / alpha);
            } else {
                px.r = px.g = px.b = 0;
            }
            storePixel(row + std::size_t(x) * 4, out.format(), px);
        }
    }
    return out;
}

Image gaussianBlurred(const Image& image, double sigma) {
    return gaussianBlurredRows(image, sigma, 0, image.height());
}

} // namespace platform::graphics
