/*
 * Scales an image with a separable Lanczos filter, first along rows and then along columns.
 * resized checks the arguments, FloatSource supplies the source as premultiplied floats, shrunk by
 * block averaging when the reduction is large, and contributions works out which source pixels
 * feed each output position on one axis. The two passes meet in a float buffer, so rounding to
 * bytes happens once, at the end.
 */
#include "Platform/graphics/Resize.hpp"

#include "Platform/graphics/GraphicsError.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace platform::graphics {

namespace {

constexpr double kLobes = 3.0;

// The kernel sinc(x) * sinc(x / 3), for example about 0.61 at 0.5. At 0 the formula would divide 0
// by 0, hence the early 1. It is negative between 1 and 2, so filtered sums can leave 0 to 255 and
// resized has to clamp them.
double lanczos(double x) {
    x = std::fabs(x);
    if (x < 1e-9) {
        return 1.0;
    }
    if (x >= kLobes) {
        return 0.0;
    }
    double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// For each output position: the first source index and the normalised weights of its taps.
struct Contributions {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // `taps` per output position
    int taps = 0;
};

// `scale` is source pixels per output pixel (inSize / outSize unless the source was pre-reduced).
Contributions contributions(int inSize, int outSize, double scale) {
    // When shrinking, the kernel widens with the scale so that no source pixel is skipped; when
    // enlarging it keeps its own width. Going from 100 to 50 gives support 6 and 13 taps, and
    // output 0, centred at 1, uses pixels 0 to 7.
    const double stretch = std::max(scale, 1.0);
    const double support = kLobes * stretch;
    Contributions c;
    c.taps = int(std::ceil(support * 2)) + 1;
    c.first.resize(std::size_t(outSize));
    c.count.resize(std::size_t(outSize));
    c.weights.assign(std::size_t(outSize) * std::size_t(c.taps), 0.f);
    for (int o = 0; o < outSize; ++o) {
        double center = (o + 0.5) * scale;
        int lo = std::max(0, int(std::floor(center - support)));
        int hi = std::min(inSize - 1, int(std::ceil(center + support)));
        // Rounding outwards can span one pixel more than a row of weights holds: centre 10.5 with
        // support 3 gives 7 to 14, eight pixels for 7 taps. The one cut off lies beyond the
        // support, so its weight would be 0.
        hi = std::min(hi, lo + c.taps - 1);
        double total = 0;
        float* w = &c.weights[std::size_t(o) * std::size_t(c.taps)];
        for (int i = lo; i <= hi; ++i) {
            double v = lanczos((i + 0.5 - center) / stretch);
            w[i - lo] = float(v);
            total += v;
        }
        if (total == 0) { // cannot happen for a sane kernel; fall back to the nearest pixel
            lo = std::clamp(int(center), 0, inSize - 1);
            hi = lo;
            w[0] = 1.f;
            total = 1;
        }
        // Dividing by the total makes the weights sum to 1, so flat areas keep their value, also
        // at the borders where part of the kernel falls outside.
        for (int i = 0; i <= hi - lo; ++i) {
            w[i] = float(w[i] / total);
        }
        c.first[std::size_t(o)] = lo;
        c.count[std::size_t(o)] = hi - lo + 1;
    }
    return c;
}

// Reductions by this factor or more first average blocks of pixels (half the factor on a side),
// then filter the smaller picture: the same result within rounding at a fraction of the cost.
constexpr double kBoxReductionFrom = 6.0;
// The block side is the reduction divided by this and rounded down, so the filter is left with a
// reduction of at least 3. Ten times smaller gives blocks of 3 and leaves about 3.33.
constexpr double kLanczosShareOfReduction = 3.0;

// The source as premultiplied floats, row by row, optionally averaged over fx x fy blocks.
struct FloatSource {
    int width = 0, height = 0;
    int fx = 1, fy = 1;
    std::vector<float> pixels; // only when reduced

    // An empty `pixels` means no reduction took place, and rows are then converted on demand. The
    // image passed must therefore be the one given to make.
    void row(const Image& image, int y, float* out) const {
        if (!pixels.empty()) {
            std::copy_n(&pixels[std::size_t(y) * std::size_t(width) * 4], std::size_t(width) * 4, out);
            return;
        }
        loadRow(image, y, out);
    }

    static void loadRow(const Image& image, int y, float* out) {
        const std::uint8_t* src = image.row(y);
        const bool bgr = isBGR(image.format());
        const bool premultiplied = isPremultiplied(image.format());
        for (int x = 0; x < image.width(); ++x, src += 4, out += 4) {
            float r = bgr ? src[2] : src[0], g = src[1], b = bgr ? src[0] : src[2], a = src[3];
            // Straight colours are weighted by alpha before any averaging; otherwise the hidden
            // colour of transparent pixels would bleed into their neighbours. Red 200 at alpha 128
            // becomes about 100.4.
            if (!premultiplied) {
                float k = a / 255.f;
                r *= k;
                g *= k;
                b *= k;
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
        }
    }

    static FloatSource make(const Image& image, int outW, int outH) {
        FloatSource s;
        const double sx = double(image.width()) / outW, sy = double(image.height()) / outH;
        s.fx = sx >= kBoxReductionFrom ? int(sx / kLanczosShareOfReduction) : 1;
        s.fy = sy >= kBoxReductionFrom ? int(sy / kLanczosShareOfReduction) : 1;
        if (s.fx == 1 && s.fy == 1) {
            s.width = image.width();
            s.height = image.height();
            return s;
        }
        s.width = (image.width() + s.fx - 1) / s.fx;
        s.height = (image.height() + s.fy - 1) / s.fy;
        s.pixels.assign(std::size_t(s.width) * std::size_t(s.height) * 4, 0.f);
        std::vector<float> line(std::size_t(image.width()) * 4);
        std::vector<float> sums(std::size_t(s.width) * 4);
        for (int by = 0; by < s.height; ++by) {
            std::fill(sums.begin(), sums.end(), 0.f);
            const int y0 = by * s.fy, y1 = std::min(image.height(), y0 + s.fy);
            for (int y = y0; y < y1; ++y) {
                loadRow(image, y, line.data());
                const float* p = line.data();
                for (int bx = 0; bx < s.width; ++bx) {
                    float* sum = &sums[std::size_t(bx) * 4];
                    // `p` runs on through the line from block to block, so the counts must add up
                    // to the image width. With 1000 pixels and blocks of 3, block 333 has one
                    // pixel left.
                    const int count = std::min(s.fx, image.width() - bx * s.fx);
                    float r = 0, g = 0, b = 0, a = 0;
                    for (int i = 0; i < count; ++i, p += 4) {
                        r += p[0];
                        g += p[1];
                        b += p[2];
                        a += p[3];
                    }
                    sum[0] += r;
                    sum[1] += g;
                    sum[2] += b;
                    sum[3] += a;
                }
            }
            float* dst = &s.pixels[std::size_t(by) * std::size_t(s.width) * 4];
            for (int bx = 0; bx < s.width; ++bx) {
                const int x0 = bx * s.fx, x1 = std::min(image.width(), x0 + s.fx);
                const float inv = 1.f / float((x1 - x0) * (y1 - y0)); // edge blocks may be partial
                for (int c = 0; c < 4; ++c) {
                    dst[bx * 4 + c] = sums[std::size_t(bx) * 4 + std::size_t(c)] * inv;
                }
            }
        }
        return s;
    }
};

} // namespace

Image resized(const Image& image, int width, int height) {
    if (width < 1 || height < 1 || image.isEmpty()) {
        throw GraphicsError(GraphicsError::Code::invalidArgument,
                            "cannot resize a " + std::to_string(image.width()) + "x" +
                                std::to_string(image.height()) + " image to " + std::to_string(width) + "x" +
                                std::to_string(height));
    }
    Image out(width, height, image.format()); // checks the limits
    // An unchanged size skips the filter, so no pixel goes through the rounding below.
    if (image.width() == width && image.height() == height) {
        return image;
    }
    const FloatSource source = FloatSource::make(image, width, height);
    const int inW = source.width, inH = source.height;

    // Filtered horizontally into `mid` (inH x width), then vertically into the result.
    const Contributions cx = contributions(inW, width, double(image.width()) / source.fx / width);
    std::vector<float> line(std::size_t(inW) * 4);
    std::vector<float> mid(std::size_t(inH) * std::size_t(width) * 4);
    for (int y = 0; y < inH; ++y) {
        source.row(image, y, line.data());
        float* m = &mid[std::size_t(y) * std::size_t(width) * 4];
        for (int o = 0; o < width; ++o) {
            const float* w = &cx.weights[std::size_t(o) * std::size_t(cx.taps)];
            const float* l = &line[std::size_t(cx.first[std::size_t(o)]) * 4];
            float r = 0, g = 0, b = 0, a = 0;
            for (int t = 0; t < cx.count[std::size_t(o)]; ++t, l += 4) {
                r += w[t] * l[0];
                g += w[t] * l[1];
                b += w[t] * l[2];
                a += w[t] * l[3];
            }
            m[o * 4] = r;
            m[o * 4 + 1] = g;
            m[o * 4 + 2] = b;
            m[o * 4 + 3] = a;
        }
    }

    // If only the width changes, this scale is 1 and the weight falls on the matching row, so the
    // pass leaves the rows as they are within rounding.
    const Contributions cy = contributions(inH, height, double(image.height()) / source.fy / height);
    std::vector<float> acc(std::size_t(width) * 4);
    const std::size_t midRow = std::size_t(width) * 4;
    for (int o = 0; o < height; ++o) {
        std::fill(acc.begin(), acc.end(), 0.f);
        const float* w = &cy.weights[std::size_t(o) * std::size_t(cy.taps)];
        for (int t = 0; t < cy.count[std::size_t(o)]; ++t) {
            const float* m = &mid[std::size_t(cy.first[std::size_t(o)] + t) * midRow];
            const float wt = w[t];
            for (std::size_t i = 0; i < midRow; ++i) {
                acc[i] += wt * m[i];
            }
        }
        std::uint8_t* dst = out.mutableRow(o);
        for (int x = 0; x < width; ++x) {
            const float* v = &acc[std::size_t(x) * 4];
            float a = std::clamp(v[3], 0.f, 255.f);
            Rgba8 p;
            p.a = std::uint8_t(std::lround(a));
            // Fully transparent output is stored as zeros, which also keeps the division below
            // away from a zero alpha.
            if (p.a == 0) {
                p = Rgba8{0, 0, 0, 0};
            } else {
                // Undoes the premultiplication with the unrounded alpha: 100.4 at alpha 128 gives
                // 200 again.
                float inv = 1.f / (a / 255.f);
                p.r = std::uint8_t(std::lround(std::clamp(v[0] * inv, 0.f, 255.f)));
                p.g = std::uint8_t(std::lround(std::clamp(v[1] * inv, 0.f, 255.f)));
                p.b = std::uint8_t(std::lround(std::clamp(v[2] * inv, 0.f, 255.f)));
            }
            storePixel(dst + std::size_t(x) * 4, out.format(), p);
        }
    }
    return out;
}

} // namespace platform::graphics
