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

Contributions contributions(int inSize, int outSize) {
    const double scale = double(inSize) / outSize;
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
        for (int i = 0; i <= hi - lo; ++i) {
            w[i] = float(w[i] / total);
        }
        c.first[std::size_t(o)] = lo;
        c.count[std::size_t(o)] = hi - lo + 1;
    }
    return c;
}

} // namespace

Image resized(const Image& image, int width, int height) {
    if (width < 1 || height < 1 || image.isEmpty()) {
        throw GraphicsError(GraphicsError::Code::invalidArgument,
                            "cannot resize a " + std::to_string(image.width()) + "x" +
                                std::to_string(image.height()) + " image to " + std::to_string(width) + "x" +
                                std::to_string(height));
    }
    Image out(width, height, image.format()); // checks the limits
    const int inW = image.width(), inH = image.height();
    if (inW == width && inH == height) {
        return image;
    }

    // Source rows as premultiplied floats, filtered horizontally into `mid` (inH x width).
    const Contributions cx = contributions(inW, width);
    std::vector<float> line(std::size_t(inW) * 4);
    std::vector<float> mid(std::size_t(inH) * std::size_t(width) * 4);
    for (int y = 0; y < inH; ++y) {
        const std::uint8_t* src = image.row(y);
        for (int x = 0; x < inW; ++x) {
            Rgba8 p = loadPixel(src + std::size_t(x) * 4, image.format());
            float a = p.a / 255.f;
            float* l = &line[std::size_t(x) * 4];
            l[0] = p.r * a;
            l[1] = p.g * a;
            l[2] = p.b * a;
            l[3] = p.a;
        }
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

    const Contributions cy = contributions(inH, height);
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
            if (p.a == 0) {
                p = Rgba8{0, 0, 0, 0};
            } else {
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
