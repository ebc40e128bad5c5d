/*
 * Reduces an artwork to a short text of cosine components and expands that text into a small
 * blurred picture. output() runs the whole chain: it shrinks the image, passes the bytes through
 * encode() and decode(), then derives the pale variant from the decoded pixels. The text holds one
 * digit for the component counts, one for the scale, four for the mean colour and two for each
 * further component. encode() and components() have to agree on that layout, and encode() and
 * decode() on the cosine tables. Sums are taken in linear light, and bytes appear only at the two
 * ends.
 */
#include "Marivolt/DiscoverHero/Material/DiscoverBlurHash.hpp"

#include "Platform/graphics/drawing/BitmapContext.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace marivolt {

namespace {

constexpr std::string_view kDigits =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#$%*+,-.:;=?@[]^_{|}~";
// base83() indexes the alphabet with remainders up to 82, so a shorter one would be read past its
// end.
static_assert(kDigits.size() == 83);

// The digit of every byte value, -1 outside the alphabet (built once, on first use).
const std::array<int, 256>& digitTable() {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t;
        t.fill(-1);
        for (std::size_t i = 0; i < kDigits.size(); ++i) {
            // Plain char may be signed, so the cast keeps the index from going negative.
            t[static_cast<unsigned char>(kDigits[i])] = int(i);
        }
        return t;
    }();
    return table;
}

// The linear value of every byte (byte / 255 through the sRGB transfer function).
const std::array<double, 256>& linearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            t[std::size_t(i)] = srgbToLinear(i / 255.0);
        }
        return t;
    }();
    return table;
}

// Calling an empty std::function throws, so a missing check is tested first and counts as not
// cancelled.
bool cancelled(const DiscoverBlurHash::CancellationCheck& isCancelled) {
    return isCancelled && isCancelled();
}

// cos(pi * index * position / size) for every index below `count` and position below `size`,
// indexed [index * size + position].
std::vector<double> cosines(int count, int size) {
    std::vector<double> out(std::size_t(count) * std::size_t(size));
    for (int k = 0; k < count; ++k) {
        for (int p = 0; p < size; ++p) {
            out[std::size_t(k) * std::size_t(size) + std::size_t(p)] =
                std::cos(std::numbers::pi * double(k) * double(p) / double(size));
        }
    }
    return out;
}

// Expects characters of the alphabet only: a digit of -1 would quietly spoil the value, which is
// why components() checks the whole text before calling this. Four digits reach at most
// 47,458,320.
long long decode83(std::string_view text) {
    long long value = 0;
    for (char c : text) {
        value = value * 83 + digitTable()[static_cast<unsigned char>(c)];
    }
    return value;
}

// Undoes the signed square root encode() takes before quantising: -0.5 becomes -0.25, keeping its
// sign.
double signedSquare(double t) {
    return std::copysign(t * t, t);
}

} // namespace

const std::string& DiscoverBlurHash::alphabet() {
    static const std::string text(kDigits);
    return text;
}

int DiscoverBlurHash::digit(char c) {
    return digitTable()[static_cast<unsigned char>(c)];
}

// Fills the digits from the right, so small values keep leading '0' characters: 100 in two digits
// is "1H" (1 * 83 + 17). A value too large for `length` loses its high digits without notice, and
// a negative one would give a negative index.
std::string DiscoverBlurHash::base83(long long value, int length) {
    std::string out(std::size_t(std::max(length, 0)), '0');
    for (int i = length - 1; i >= 0; --i) {
        out[std::size_t(i)] = kDigits[std::size_t(value % 83)];
        value /= 83;
    }
    return out;
}

int DiscoverBlurHash::srgbByte(double linear) {
    // The cosine sums of decode() can fall outside 0...1; without the clamp the result would not
    // fit a byte.
    const double v = std::clamp(linear, 0.0, 1.0);
    return int(linearToSrgb(v) * 255 + 0.5);
}

std::optional<std::string> DiscoverBlurHash::encode(std::span<const std::uint8_t> pixels, int width,
                                                    int height, int componentsX, int componentsY,
                                                    const CancellationCheck& isCancelled) {
    if (width < 1 || height < 1 || componentsX < 1 || componentsX > 9 || componentsY < 1 || componentsY > 9) {
        return std::nullopt;
    }
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // The limit is tested by division because w * h * 4 could itself wrap around and match a wrong
    // byte count.
    if (w > SIZE_MAX / 4 / h || pixels.size() != w * h * 4) {
        return std::nullopt;
    }
    const auto& linear = linearTable();
    const std::vector<double> cosX = cosines(componentsX, width);
    const std::vector<double> cosY = cosines(componentsY, height);
    std::vector<std::array<double, 3>> factors;
    factors.reserve(std::size_t(componentsX * componentsY));
    std::vector<double> rowSums(std::size_t(componentsX) * 3);
    for (int j = 0; j < componentsY; ++j) {
        if (cancelled(isCancelled)) {
            return std::nullopt;
        }
        std::vector<std::array<double, 3>> row(std::size_t(componentsX), {0, 0, 0});
        for (std::size_t y = 0; y < h; ++y) {
            const double fy = cosY[std::size_t(j) * h + y];
            const std::uint8_t* p = pixels.data() + y * w * 4;
            // The cosine product is separable, so each pixel row is first summed against the
            // horizontal cosines alone and the three sums per component are then weighted once by
            // `fy`. That spares a vertical multiplication at every pixel.
            std::fill(rowSums.begin(), rowSums.end(), 0.0);
            for (std::size_t x = 0; x < w; ++x, p += 4) {
                const double r = linear[p[0]], g = linear[p[1]], b = linear[p[2]];
                for (int i = 0; i < componentsX; ++i) {
                    const double fx = cosX[std::size_t(i) * w + x];
                    rowSums[std::size_t(i) * 3] += r * fx;
                    rowSums[std::size_t(i) * 3 + 1] += g * fx;
                    rowSums[std::size_t(i) * 3 + 2] += b * fx;
                }
            }
            for (int i = 0; i < componentsX; ++i) {
                for (int c = 0; c < 3; ++c) {
                    row[std::size_t(i)][std::size_t(c)] += rowSums[std::size_t(i) * 3 + std::size_t(c)] * fy;
                }
            }
        }
        for (int i = 0; i < componentsX; ++i) {
            // The first component is the plain mean of the picture; the others are doubled.
            // decode() adds the components up without any factor of its own, so the doubling has
            // to happen here.
            const double normalisation = (i == 0 && j == 0 ? 1.0 : 2.0) / double(w * h);
            auto& f = row[std::size_t(i)];
            factors.push_back({f[0] * normalisation, f[1] * normalisation, f[2] * normalisation});
        }
    }

    std::string hash;
    hash.reserve(4 + 2 * factors.size());
    // For 4 x 3 components this is 3 + 9 * 2 = 21, the digit 'L'. The limit of 9 a side keeps the
    // flag at 80 or below, within one digit.
    hash += base83((componentsX - 1) + 9 * (componentsY - 1), 1);
    double scale = 1;
    if (factors.size() > 1) {
        double largest = 0;
        for (std::size_t k = 1; k < factors.size(); ++k) {
            for (double v : factors[k]) {
                largest = std::max(largest, std::abs(v));
            }
        }
        // A largest value of 0.2 gives floor(33.2 - 0.5) = 32 and a scale of 33 / 166, about
        // 0.199. The scale comes from the quantised number, as the decoder sees only that.
        // Clamping at 0 keeps it at 1 / 166 or more, so the division below never meets zero, even
        // for a picture of one flat colour.
        const int quantised = std::clamp(int(std::floor(largest * 166 - 0.5)), 0, 82);
        scale = double(quantised + 1) / 166;
        hash += base83(quantised, 1);
    } else {
        // The digit is written even with nothing to scale, so that the mean colour starts at
        // offset 2 in every hash.
        hash += base83(0, 1);
    }
    const auto& dc = factors[0];
    // Three bytes need 24 bits, and 2^24 is below 83^4, so four digits hold them.
    hash += base83(65536LL * srgbByte(dc[0]) + 256LL * srgbByte(dc[1]) + srgbByte(dc[2]), 4);
    for (std::size_t k = 1; k < factors.size(); ++k) {
        int quant[3];
        for (int c = 0; c < 3; ++c) {
            const double v = factors[k][std::size_t(c)];
            // Maps -scale...scale to 0...18 with 9 as zero: a value of 0 gives floor(9.5) = 9,
            // +scale gives 18 and -scale gives 0. The square root spends more of the steps on
            // small values. The clamp catches a largest value that lies slightly above the
            // quantised scale.
            const double q = std::floor(std::copysign(std::sqrt(std::abs(v) / scale), v) * 9 + 9.5);
            quant[c] = int(std::clamp(q, 0.0, 18.0));
        }
        // Three numbers of 19 steps make 6859 combinations, just within the 6889 of two digits.
        hash += base83(361LL * quant[0] + 19LL * quant[1] + quant[2], 2);
    }
    return hash;
}

DiscoverBlurHash::Components DiscoverBlurHash::components(std::string_view hash) {
    // This comes before everything else because the digit() and decode83() calls below rely on
    // having no -1 among the digits.
    for (std::size_t k = 0; k < hash.size(); ++k) {
        if (digit(hash[k]) < 0) {
            const unsigned byte = static_cast<unsigned char>(hash[k]);
            throw DiscoverBlurHashError("the hash holds a character outside the alphabet at offset " +
                                        std::to_string(k) + " (byte " + std::to_string(byte) + ")");
        }
    }
    if (hash.size() < 6) {
        throw DiscoverBlurHashError("the hash has " + std::to_string(hash.size()) +
                                    " characters; it needs at least 6");
    }
    const int flag = digit(hash[0]);
    if (flag > 80) {
        throw DiscoverBlurHashError("the size flag is " + std::to_string(flag) + "; the largest is 80");
    }
    Components out;
    out.componentsX = flag % 9 + 1;
    out.componentsY = flag / 9 + 1;
    // A flag of 21 means 4 x 3 components and so 4 + 2 * 12 = 28 characters.
    const std::size_t expected = 4 + 2 * std::size_t(out.componentsX * out.componentsY);
    if (hash.size() != expected) {
        throw DiscoverBlurHashError("the hash has " + std::to_string(hash.size()) +
                                    " characters; its size flag (" + std::to_string(out.componentsX) + " x " +
                                    std::to_string(out.componentsY) + " components) needs " +
                                    std::to_string(expected));
    }
    const double scale = double(digit(hash[1]) + 1) / 166;
    const auto& linear = linearTable();
    const long long value = decode83(hash.substr(2, 4));
    // Red is not masked: a value above 2^24 gives a red beyond 1, which the output clamps.
    const long long red = value >> 16;
    // Four digits can carry a red of up to 724, past the table's 256 entries, so those values go
    // through the transfer function directly.
    out.colors.push_back({red < 256 ? linear[std::size_t(red)] : srgbToLinear(double(red) / 255),
                          linear[std::size_t((value >> 8) & 255)], linear[std::size_t(value & 255)]});
    const std::size_t count = std::size_t(out.componentsX * out.componentsY);
    for (std::size_t k = 1; k < count; ++k) {
        const long long v = decode83(hash.substr(4 + 2 * k, 2));
        // Two digits reach 6888, so the first number can be 19, one more than encode() writes; its
        // colour then lies somewhat beyond the scale.
        const long long quant[3] = {v / 361, (v / 19) % 19, v % 19};
        std::array<double, 3> color{};
        for (int c = 0; c < 3; ++c) {
            color[std::size_t(c)] = signedSquare(double(quant[c] - 9) / 9) * scale;
        }
        out.colors.push_back(color);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>>
DiscoverBlurHash::decode(std::string_view hash, int width, int height, const CancellationCheck& isCancelled) {
    if (width < 1 || height < 1 || width > maximumDecodeSide || height > maximumDecodeSide) {
        return std::nullopt;
    }
    Components parsed;
    try {
        parsed = components(hash);
    } catch (const DiscoverBlurHashError&) {
        // A malformed hash ends here as an empty result; callers who need the reason call
        // components() themselves.
        return std::nullopt;
    }
    const int cx = parsed.componentsX, cy = parsed.componentsY;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    const std::vector<double> cosX = cosines(cx, width);
    const std::vector<double> cosY = cosines(cy, height);
    // Filling with 255 sets the alpha for good, as the loop below writes only the three colour
    // bytes.
    std::vector<std::uint8_t> out(w * h * 4, 255);
    // For one row, the components summed over j: the row's colour as a sum over i alone.
    std::vector<std::array<double, 3>> rowFactors(static_cast<std::size_t>(cx));
    for (std::size_t y = 0; y < h; ++y) {
        if (cancelled(isCancelled)) {
            return std::nullopt;
        }
        for (int i = 0; i < cx; ++i) {
            std::array<double, 3> sum{0, 0, 0};
            for (int j = 0; j < cy; ++j) {
                const double fy = cosY[std::size_t(j) * h + y];
                // The index follows the order in which encode() appends the components: i runs
                // fastest.
                const auto& color = parsed.colors[std::size_t(i + j * cx)];
                sum[0] += color[0] * fy;
                sum[1] += color[1] * fy;
                sum[2] += color[2] * fy;
            }
            rowFactors[std::size_t(i)] = sum;
        }
        std::uint8_t* p = out.data() + y * w * 4;
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            double r = 0, g = 0, b = 0;
            for (int i = 0; i < cx; ++i) {
                const double fx = cosX[std::size_t(i) * w + x];
                r += rowFactors[std::size_t(i)][0] * fx;
                g += rowFactors[std::size_t(i)][1] * fx;
                b += rowFactors[std::size_t(i)][2] * fx;
            }
            p[0] = std::uint8_t(srgbByte(r));
            p[1] = std::uint8_t(srgbByte(g));
            p[2] = std::uint8_t(srgbByte(b));
        }
    }
    return out;
}

std::vector<std::uint8_t> DiscoverBlurHash::lightVariant(std::span<const std::uint8_t> pixels) {
    std::vector<std::uint8_t> out(pixels.begin(), pixels.end());
    // The bound skips an incomplete pixel at the end, which stays as copied.
    for (std::size_t k = 0; k + 3 < out.size(); k += 4) {
        const OKLabColor lab = oklab(out[k] / 255.0, out[k + 1] / 255.0, out[k + 2] / 255.0);
        const double lightness = lab.L <= 0 ? 0.775 : 0.775 + 0.18 * std::min(lab.L, 1.0);
        // The paler the pixel, the less chroma it may have: lightness 0.865 (from 0.5) allows
        // 0.081, and 0.955 (from white) only 0.027.
        const double limit = std::min(0.6 * (1 - lightness), 0.085);
        double a = lab.a, b = lab.b;
        const double chroma = std::hypot(a, b);
        // Pure grey has no chroma to divide by, and needs no scaling.
        if (chroma > 0) {
            // Under a limit of 0.081, a chroma of 0.2 is cut to 0.081, while one of 0.05 is only
            // reduced by the factor 0.8, to 0.04.
            const double factor = std::min(limit / chroma, 0.8);
            a *= factor;
            b *= factor;
        }
        const RgbComponents rgb = srgb(lightness, a, b);
        out[k] = std::uint8_t(std::lround(rgb.red * 255));
        out[k + 1] = std::uint8_t(std::lround(rgb.green * 255));
        out[k + 2] = std::uint8_t(std::lround(rgb.blue * 255));
    }
    return out;
}

std::optional<DiscoverBlurHash::Output> DiscoverBlurHash::output(const platform::graphics::Image& image,
                                                                 const CancellationCheck& isCancelled) {
    if (cancelled(isCancelled) || image.isEmpty()) {
        return std::nullopt;
    }
    // The longer side becomes 64 whatever the source size, so smaller pictures are enlarged: 640 x
    // 360 becomes 64 x 36. A very narrow picture would round to 0 on its short side, hence the
    // minimum of 1.
    const double s = double(reductionSide) / double(std::max(image.width(), image.height()));
    const int w = std::max(1, int(std::round(image.width() * s)));
    const int h = std::max(1, int(std::round(image.height() * s)));
    std::vector<std::uint8_t> pixels;
    {
        platform::graphics::BitmapContext context(w, h);
        context.draw(image, platform::graphics::Rect(0, 0, w, h));
        const auto bytes = context.image().bytes();
        pixels.assign(bytes.begin(), bytes.end());
    }
    const std::optional<std::string> hash = encode(pixels, w, h, 4, 3, isCancelled);
    if (!hash) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> original = decode(*hash, outputSide, outputSide, isCancelled);
    if (!original || cancelled(isCancelled)) {
        return std::nullopt;
    }
    Output out;
    // The pale variant has to be made before the next line moves the decoded pixels away.
    out.light = lightVariant(*original);
    out.original = std::move(*original);
    // The canvas colour is sampled from the full image, not from the reduced or blurred pixels.
    out.canvas = DiscoverAtmosphereColor::sampled(image);
    return out;
}

} // namespace marivolt
