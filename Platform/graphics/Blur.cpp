/*
 * Blurs and saturates premultiplied four-channel images in place. The blur replaces a Gaussian
 * with up to three box averages, each run along the rows and then down the columns, with running
 * sums so the cost per pixel does not grow with the radius. Row results go back into the image
 * through a line buffer, while column results go to a scratch image that is then swapped in. Both
 * operations check the pixel format before anything else, so a wrong format throws even when there
 * would be nothing to do.
 */
#include "Platform/graphics/Blur.hpp"

#include "Platform/graphics/GraphicsError.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::graphics {

namespace {

void requirePremultiplied(const Image& image, const char* operation) {
    if (image.format() != PixelFormat::RGBA8Premultiplied &&
        image.format() != PixelFormat::BGRA8Premultiplied)
        throw GraphicsError(GraphicsError::Code::unsupportedFormat,
                            std::string(operation) + " needs a premultiplied image");
}

// The widths of three successive boxes whose sum of variances is sigma squared (the usual
// split into boxes of two neighbouring odd widths), as half-widths.
std::array<int, 3> boxRadii(double sigma) {
    // A box of width w has variance (w * w - 1) / 12; this solves for the width three equal boxes
    // would need. For sigma 2 it is about 4.12, so the widths are 3 and 5, m rounds to 2, and the
    // half-widths become 1, 1, 2.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    // The width must be odd so that the box is centred on a pixel.
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double m =
        std::round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i)
        radii[std::size_t(i)] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

// One box pass along a row of `length` pixels of four channels, `from` to `to` (which may not
// overlap), with transparent pixels past both ends.
void boxRow(const std::uint8_t* from, std::uint8_t* to, int length, int radius) {
    const std::uint32_t width = std::uint32_t(2 * radius + 1);
    // Fixed point: sum * scale >> 24 divides by the width with rounding.
    const std::uint64_t scale = ((std::uint64_t(1) << 24) + width / 2) / width;
    std::uint32_t sum[4] = {0, 0, 0, 0};
    // The window at pixel 0 reaches from -radius to radius; the part before the row is transparent
    // and adds nothing. The divisor stays the full width, so edges fade: a lone 255 with radius 1
    // becomes 85.
    for (int i = 0; i <= std::min(radius, length - 1); ++i)
        for (int c = 0; c < 4; ++c)
            sum[c] += from[4 * i + c];
    for (int i = 0; i < length; ++i) {
        for (int c = 0; c < 4; ++c)
            to[4 * i + c] = std::uint8_t(std::min<std::uint64_t>(255, (sum[c] * scale + (1u << 23)) >> 24));
        // Moves the window on to pixel i + 1. With radius 1 at i = 2 it goes from 1..3 to 2..4,
        // adding pixel 4 and dropping pixel 1. The dropped pixel is read after its place in the
        // output was written, hence the separate buffers.
        const int enter = i + radius + 1, leave = i - radius;
        if (enter < length)
            for (int c = 0; c < 4; ++c)
                sum[c] += from[4 * enter + c];
        if (leave >= 0)
            for (int c = 0; c < 4; ++c)
                sum[c] -= from[4 * leave + c];
    }
}

// One box pass down every column at once: running sums per column, reading and writing whole
// rows so the memory is walked in order.
void boxColumns(const Image& from, Image& to, int radius) {
    const int w = from.width(), h = from.height();
    const std::uint32_t width = std::uint32_t(2 * radius + 1);
    const std::uint64_t scale = ((std::uint64_t(1) << 24) + width / 2) / width;
    // One sum per channel of each column, so a whole row updates them in a single sweep.
    std::vector<std::uint32_t> sums(std::size_t(w) * 4, 0);
    for (int y = 0; y <= std::min(radius, h - 1); ++y) {
        const std::uint8_t* row = from.row(y);
        for (int i = 0; i < 4 * w; ++i)
            sums[std::size_t(i)] += row[i];
    }
    // Every row of the target is written, so its earlier contents don't matter. It must be a
    // different image of the same size, because rows already passed are read again when they leave
    // the window.
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = to.mutableRow(y);
        for (int i = 0; i < 4 * w; ++i)
            out[i] =
                std::uint8_t(std::min<std::uint64_t>(255, (sums[std::size_t(i)] * scale + (1u << 23)) >> 24));
        const int enter = y + radius + 1, leave = y - radius;
        if (enter < h) {
            const std::uint8_t* row = from.row(enter);
            for (int i = 0; i < 4 * w; ++i)
                sums[std::size_t(i)] += row[i];
        }
        if (leave >= 0) {
            const std::uint8_t* row = from.row(leave);
            for (int i = 0; i < 4 * w; ++i)
                sums[std::size_t(i)] -= row[i];
        }
    }
}

} // namespace

void gaussianBlur(Image& image, double sigma) {
    requirePremultiplied(image, "gaussianBlur");
    // Written as a negation so that a NaN sigma also returns here.
    if (!(sigma > 0.3) || image.isEmpty())
        return;
    const auto radii = boxRadii(sigma);
    const int w = image.width(), h = image.height();
    Image scratch(w, h, image.format());
    std::vector<std::uint8_t> line(std::size_t(w) * 4);
    for (int radius : radii) {
        // A half-width of 0 is a box of one pixel, which changes nothing. Sigma 0.5 gives three of
        // these and leaves the image as it was.
        if (radius <= 0)
            continue;
        for (int y = 0; y < h; ++y) {
            std::copy_n(image.row(y), std::size_t(w) * 4, line.begin());
            boxRow(line.data(), image.mutableRow(y), w, radius);
        }
        boxColumns(image, scratch, radius);
        // Puts the newest result back in the image for the next pass; the old pixels become the
        // next scratch target.
        std::swap(image, scratch);
    }
}

void saturate(Image& image, double amount) {
    requirePremultiplied(image, "saturate");
    if (amount == 1 || image.isEmpty())
        return;
    // The luminance weights of the two channel orders.
    const bool bgra = image.format() == PixelFormat::BGRA8Premultiplied;
    // The first and third weights trade places because BGRA stores blue first; green is in the
    // middle either way.
    const float w0 = bgra ? 0.0722f : 0.2126f, w1 = 0.7152f, w2 = bgra ? 0.2126f : 0.0722f;
    const float s = float(amount);
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            const float a = p[3];
            // Skips fully transparent pixels, which carry no colour when premultiplied.
            if (a == 0)
                continue;
            const float c0 = p[0], c1 = p[1], c2 = p[2];
            const float l = w0 * c0 + w1 * c1 + w2 * c2;
            // Moves a channel away from the luminance, or towards it when the amount is below 1.
            // No division by alpha is needed, since luminance and channels carry the same alpha
            // factor. Clamping to alpha keeps the pixel validly premultiplied: for opaque 200,
            // 100, 100 in RGBA and amount 2, luminance is 121.26, red reaches 278.74 and is held
            // at 255, and the others become 79.
            auto put = [&](float c) { return std::uint8_t(std::clamp(l + (c - l) * s, 0.f, a) + 0.5f); };
            p[0] = put(c0);
            p[1] = put(c1);
            p[2] = put(c2);
        }
    }
}

} // namespace platform::graphics
