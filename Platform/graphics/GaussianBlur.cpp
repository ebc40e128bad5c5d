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

// One output line of a box pass across lines, and the running sums moved on by one line;
// compiled for the vector unit.
[[gnu::optimize("O3")]] void boxLineStep(float* __restrict out, float* __restrict sums,
                                         const float* __restrict before, const float* __restrict after,
                                         const float* __restrict leaving, std::size_t n, float a,
                                         float norm) {
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = (sums[k] + a * (before[k] + after[k])) * norm;
        sums[k] += after[k] - leaving[k];
    }
}

// Three box passes across `lines` lines of `lineFloats` floats each (every float of a line is
// blurred with the same float of the lines around it), edges repeated. Lines are contiguous, so
// the work runs along memory whichever direction of the picture the lines are.
void boxPasses(std::vector<float>& data, std::vector<float>& scratch, int lines, std::size_t lineFloats,
               const Box& box) {
    std::vector<float> sum(lineFloats);
    auto line = [&](const std::vector<float>& block, int i) {
        return block.data() + std::size_t(std::clamp(i, 0, lines - 1)) * lineFloats;
    };
    for (int pass = 0; pass < kPasses; ++pass) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int j = -box.l; j <= box.l; ++j) {
            const float* v = line(data, j);
            for (std::size_t k = 0; k < lineFloats; ++k)
                sum[k] += v[k];
        }
        for (int i = 0; i < lines; ++i)
            boxLineStep(scratch.data() + std::size_t(i) * lineFloats, sum.data(), line(data, i - box.l - 1),
                        line(data, i + box.l + 1), line(data, i - box.l), lineFloats, box.a, box.norm);
        data.swap(scratch);
    }
}

// Pixels (four floats each) of a w x h block with rows and columns exchanged.
void transpose(const std::vector<float>& in, std::vector<float>& out, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                out[(std::size_t(x) * h + y) * 4 + c] = in[(std::size_t(y) * w + x) * 4 + c];
}

// Three passes along every row (as passes across the columns of the transposed block), then three
// down every column.
void blurBlock(std::vector<float>& data, int w, int h, const Box& box) {
    std::vector<float> scratch(data.size());
    std::vector<float> columns(data.size());
    transpose(data, columns, w, h);
    boxPasses(columns, scratch, w, std::size_t(h) * 4, box);
    transpose(columns, data, h, w);
    boxPasses(data, scratch, h, std::size_t(w) * 4, box);
}

std::uint8_t channel(float value) {
    return std::uint8_t(std::clamp(value + 0.5f, 0.0f, 255.0f));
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
