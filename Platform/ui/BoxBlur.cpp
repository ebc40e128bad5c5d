#include "Platform/ui/BoxBlur.hpp"

#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/RenderBands.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace platform::ui::detail {

namespace {

/// The radius of each of the three box passes that together come close to a Gaussian of
/// `sigma` pixels.
int boxRadius(double sigma) {
    return std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}

/// MARIVOLT_SLOW_BLUR=1 blurs one channel at a time and an edge extension's whole widened
/// picture, as first written, to measure what the faster forms save (the pixels are the same).
bool slowBlur() {
    static const bool slow = platform::foundation::environmentSwitch("MARIVOLT_SLOW_BLUR");
    return slow;
}

#if defined(__SSE2__)
/// Whether the pass along the rows takes two rows at a time on AVX2 (not under MARIVOLT_SSE2_BLUR=1,
/// which keeps one row at a time on SSE2, to measure it; the pixels are the same).
bool blursRowPairsWithAvx2() {
    static const bool avx2 =
        !platform::foundation::environmentSwitch("MARIVOLT_SSE2_BLUR") && __builtin_cpu_supports("avx2");
    return avx2;
}

/// MARIVOLT_SSE2_BLUR_COLUMNS=1: the pass down the columns sixteen channels at a time on SSE2 even
/// where AVX2 takes 32, to measure it (the pixels are the same).
bool slowColumns() {
    static const bool slow = platform::foundation::environmentSwitch("MARIVOLT_SSE2_BLUR_COLUMNS");
    return slow;
}

/// The pass along two rows at once for a box of `radius` (at most 128): each 128-bit half of a
/// register does for its row what the SSE2 pass does for one (two neighbouring sums in 16-bit
/// lanes, the sum at x + 2 the sum at x plus the pair that enters and minus the pair that leaves),
/// so each row gets the same integers. `at0` and `at1` are the rows padded by more than
/// `radius` + 4 pixels either side; `both0` and `both1` the sums at pixels 0 and 1 of each; the
/// averages go to `out0` and `out1`.
__attribute__((target("avx2"))) void blurRowPairAvx2(const std::uint32_t* at0, const std::uint32_t* at1,
                                                     __m128i both0, __m128i both1, std::uint32_t* out0,
                                                     std::uint32_t* out1, int width, int radius,
                                                     std::uint16_t norm) {
    // (No lambdas: they would not take the function's target.)
    const __m256i zero = _mm256_setzero_si256();
    const __m256i normWords = _mm256_set1_epi16(std::int16_t(norm));
    __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(both0), both1, 1);
    int x = 0;
    for (;; x += 2) {
        // Per half, two pixels' averages in its low 8 bytes.
        const __m256i average =
            _mm256_add_epi16(_mm256_mulhi_epu16(both, normWords), _mm256_srli_epi16(_mm256_mullo_epi16(both, normWords), 15));
        const __m256i packed = _mm256_packus_epi16(average, zero);
        if (x + 2 > width) {
            if (x < width) {
                out0[x] = std::uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(packed)));
                out1[x] = std::uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
            }
            break;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out0 + x), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out1 + x), _mm256_extracti128_si256(packed, 1));
        // Per half: [p(i) + p(i + 1) | p(i + 1) + p(i + 2)] for the pair entering and the pair leaving.
        const int in = x + radius + 1, out = x - radius;
        const __m256i enter = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at0 + in))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(at1 + in)), 1);
        const __m256i leave = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at0 + out))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(at1 + out)), 1);
        const __m256i entering =
            _mm256_add_epi16(_mm256_unpacklo_epi8(enter, zero), _mm256_unpacklo_epi8(_mm256_srli_si256(enter, 4), zero));
        const __m256i leaving =
            _mm256_add_epi16(_mm256_unpacklo_epi8(leave, zero), _mm256_unpacklo_epi8(_mm256_srli_si256(leave, 4), zero));
        both = _mm256_sub_epi16(_mm256_add_epi16(both, entering), leaving);
    }
}

/// One row of the pass down the columns for narrow sums, 32 channels (eight pixels) at a time on
/// AVX2, as the SSE2 loop does it sixteen at a time: the averages of `sums` written to `row`, then
/// the channels of `enter` added to the sums and those of `leave` taken from them, in 16-bit lanes
/// that wrap alike, so the same bytes and sums. Returns how many channels it did (a multiple of
/// 32); the caller does the rest.
__attribute__((target("avx2"))) std::size_t blurColumnsRowAvx2(std::uint16_t* sums, std::uint8_t* row,
                                                               const std::uint8_t* enter, const std::uint8_t* leave,
                                                               std::size_t lanes, std::uint16_t norm) {
    const __m256i normWords = _mm256_set1_epi16(std::int16_t(norm));
    std::size_t k = 0;
    for (; k + 32 <= lanes; k += 32) {
        auto* at = reinterpret_cast<__m256i*>(sums + k);
        const __m256i low = _mm256_loadu_si256(at), high = _mm256_loadu_si256(at + 1);
        const __m256i averageLow = _mm256_add_epi16(_mm256_mulhi_epu16(low, normWords),
                                                    _mm256_srli_epi16(_mm256_mullo_epi16(low, normWords), 15));
        const __m256i averageHigh = _mm256_add_epi16(_mm256_mulhi_epu16(high, normWords),
                                                     _mm256_srli_epi16(_mm256_mullo_epi16(high, normWords), 15));
        // The pack interleaves the two registers' halves; the permutation puts the bytes in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + k),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(averageLow, averageHigh), 0xd8));
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(enter + k));
        const __m256i out = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leave + k));
        _mm256_storeu_si256(at, _mm256_sub_epi16(_mm256_add_epi16(low, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(in))),
                                                 _mm256_cvtepu8_epi16(_mm256_castsi256_si128(out))));
        _mm256_storeu_si256(at + 1,
                            _mm256_sub_epi16(_mm256_add_epi16(high, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(in, 1))),
                                             _mm256_cvtepu8_epi16(_mm256_extracti128_si256(out, 1))));
    }
    return k;
}
#endif

} // namespace

int boxBlurReach(double sigma) {
    return sigma <= 0.3 ? 0 : 3 * boxRadius(sigma);
}

// The blur as first written, one channel at a time: the measure of `boxBlurImage` below.
void boxBlurImageReference(QImage& image, double sigma, bool clampEdges) {
    if (sigma <= 0.3 || image.isNull()) {
        return;
    }
    int w = image.width(), h = image.height();
    const int radius = boxRadius(sigma);
    std::vector<std::uint32_t> buffer(std::size_t(std::max(w, h)));
    std::vector<std::uint32_t> line(std::size_t(std::max(w, h)));
    const std::uint32_t norm = std::uint32_t((1u << 16) / std::uint32_t(2 * radius + 1));
    auto blurLine = [&](auto get, auto set, int length) {
        for (int i = 0; i < length; ++i) {
            line[std::size_t(i)] = get(i);
        }
        auto at = [&](int i) -> std::uint32_t {
            if (i < 0) {
                return clampEdges ? line[0] : 0u;
            }
            if (i >= length) {
                return clampEdges ? line[std::size_t(length - 1)] : 0u;
            }
            return line[std::size_t(i)];
        };
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i) {
            std::uint32_t v = at(i);
            for (int c = 0; c < 4; ++c) {
                sum[c] += (v >> (8 * c)) & 0xff;
            }
        }
        for (int i = 0; i < length; ++i) {
            std::uint32_t out = 0;
            for (int c = 0; c < 4; ++c) {
                out |= std::min<std::uint32_t>(255, (sum[c] * norm + (1u << 15)) >> 16) << (8 * c);
            }
            buffer[std::size_t(i)] = out;
            std::uint32_t leave = at(i - radius), enter = at(i + radius + 1);
            for (int c = 0; c < 4; ++c) {
                sum[c] += ((enter >> (8 * c)) & 0xff);
                sum[c] -= ((leave >> (8 * c)) & 0xff);
            }
        }
        for (int i = 0; i < length; ++i) {
            set(i, buffer[std::size_t(i)]);
        }
    };
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    const std::size_t stride = std::size_t(image.bytesPerLine()) / 4;
    // The passes down the columns run over all columns at once, a row at a time, with a running
    // sum per column and channel: the same sums as one column after another, so the same
    // pixels, but memory is read in order (a column at a time read a cache line per pixel).
    const std::size_t lanes = std::size_t(w) * 4;
    std::vector<std::uint32_t> sums(lanes);
    std::vector<std::uint32_t> input(std::size_t(w) * std::size_t(h));
    auto inputRow = [&](int i) -> const std::uint32_t* {
        if (i < 0) {
            i = clampEdges ? 0 : -1;
        } else if (i >= h) {
            i = clampEdges ? h - 1 : -1;
        }
        return i < 0 ? nullptr : input.data() + std::size_t(i) * std::size_t(w);
    };
    auto addRow = [&](const std::uint32_t* row) {
        if (!row) {
            return; // transparent past the edge
        }
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = row[x];
            std::uint32_t* s = sums.data() + std::size_t(x) * 4;
            s[0] += v & 0xff;
            s[1] += (v >> 8) & 0xff;
            s[2] += (v >> 16) & 0xff;
            s[3] += v >> 24;
        }
    };
    auto subtractRow = [&](const std::uint32_t* row) {
        if (!row) {
            return;
        }
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = row[x];
            std::uint32_t* s = sums.data() + std::size_t(x) * 4;
            s[0] -= v & 0xff;
            s[1] -= (v >> 8) & 0xff;
            s[2] -= (v >> 16) & 0xff;
            s[3] -= v >> 24;
        }
    };
    auto channel = [&](std::uint32_t sum) { return std::min<std::uint32_t>(255, (sum * norm + (1u << 15)) >> 16); };
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            std::uint32_t* row = bits + std::size_t(y) * stride;
            blurLine([&](int i) { return row[i]; }, [&](int i, std::uint32_t v) { row[i] = v; }, w);
            std::memcpy(input.data() + std::size_t(y) * std::size_t(w), row, std::size_t(w) * 4);
        }
        std::fill(sums.begin(), sums.end(), 0u);
        for (int i = -radius; i <= radius; ++i) {
            addRow(inputRow(i));
        }
        for (int y = 0; y < h; ++y) {
            std::uint32_t* row = bits + std::size_t(y) * stride;
            for (int x = 0; x < w; ++x) {
                const std::uint32_t* s = sums.data() + std::size_t(x) * 4;
                row[x] = channel(s[0]) | channel(s[1]) << 8 | channel(s[2]) << 16 | channel(s[3]) << 24;
            }
            addRow(inputRow(y + radius + 1));
            subtractRow(inputRow(y - radius));
        }
    }
}

void boxBlurImage(QImage& image, double sigma, bool clampEdges) {
#if !defined(__SSE2__)
    boxBlurImageReference(image, sigma, clampEdges);
#else
    if (slowBlur()) {
        boxBlurImageReference(image, sigma, clampEdges);
        return;
    }
    if (sigma <= 0.3 || image.isNull()) {
        return;
    }
    const int w = image.width(), h = image.height();
    const int radius = boxRadius(sigma);
    // Every sum holds 2 * radius + 1 channel values, so `sum * norm` stays below 2^32 and the
    // average rounds as the reference's `(sum * norm + 2^15) >> 16` does, at most 255.
    const auto norm = std::uint32_t((1u << 16) / std::uint32_t(2 * radius + 1));
    const __m128i zero = _mm_setzero_si128();
    const __m128i normLanes = _mm_set1_epi32(int(norm));
    const __m128i half = _mm_set_epi32(0, 1 << 15, 0, 1 << 15);
    // A pixel's four channels as four 32-bit lanes.
    auto expand = [&](std::uint32_t v) {
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero), zero);
    };
    // The four averages of four running sums, as 32-bit lanes.
    auto average = [&](__m128i sum) {
        const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(sum, normLanes), half), 16);
        const __m128i odd =
            _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(sum, 32), normLanes), half), 16);
        return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    };
    // Four pixels' averages packed into four pixels.
    auto packFour = [&](__m128i a, __m128i b, __m128i c, __m128i d) {
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    };
    auto packOne = [&](__m128i a) {
        return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(a, zero), zero)));
    };

    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    const std::size_t stride = std::size_t(image.bytesPerLine()) / 4;
    // A row with `pad` pixels either side standing for what lies past its ends, so the running
    // sum reads no bounds.
    const int pad = radius + 8; // the pass two pixels at a time reads a few beyond the sum
    // The rows after the pass along them, which the pass down the columns reads, and a
    // transparent row for what lies past the top and bottom.
    std::vector<std::uint32_t> input(std::size_t(w) * std::size_t(h));
    const std::vector<std::uint32_t> transparent(std::size_t(w), 0u);
    auto inputRow = [&](int i) -> const std::uint32_t* {
        if (i < 0 || i >= h) {
            if (!clampEdges) {
                return transparent.data();
            }
            i = i < 0 ? 0 : h - 1;
        }
        return input.data() + std::size_t(i) * std::size_t(w);
    };
    // Four lanes per column (a wrapper: the vector type's attributes do not carry into a template).
    struct Lanes {
        __m128i v;
    };
    // Up to a radius of 128 the sums down the columns fit in 16 bits.
    const bool narrow = 2 * radius + 1 <= 257;
    // Sums of at most 255 * 257 in 16 bits: the average (sum * norm + 2^15) >> 16 is the high half
    // of the product plus the top bit of its low half.
    const __m128i normWords = _mm_set1_epi16(std::int16_t(norm));
    auto averageWords = [&](__m128i sum) {
        return _mm_add_epi16(_mm_mulhi_epu16(sum, normWords), _mm_srli_epi16(_mm_mullo_epi16(sum, normWords), 15));
    };
    // Along the rows [first, end): each row on its own, so bands of rows run on the renderer's
    // threads, each with a padded row of its own.
    // The sums at pixels 0 and 1 of a padded row, for the narrow pass: [s(0) | s(1)] in 16-bit lanes.
    auto firstSums = [&](const std::uint32_t* at) {
        auto word = [&](int i) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(at[i])), zero); };
        __m128i first = zero;
        for (int i = -radius; i <= radius; ++i) {
            first = _mm_add_epi16(first, word(i));
        }
        const __m128i second = _mm_sub_epi16(_mm_add_epi16(first, word(radius + 1)), word(-radius));
        return _mm_unpacklo_epi64(first, second);
    };
    auto padRow = [&](std::vector<std::uint32_t>& line, const std::uint32_t* row) {
        std::fill_n(line.begin(), pad, clampEdges ? row[0] : 0u);
        std::memcpy(line.data() + pad, row, std::size_t(w) * 4);
        std::fill_n(line.begin() + pad + w, pad, clampEdges ? row[w - 1] : 0u);
    };
    auto alongRows = [&](int first, int end) {
        std::vector<std::uint32_t> line(std::size_t(w + 2 * pad));
        if (narrow && blursRowPairsWithAvx2()) {
            // Two rows at a time; an odd last row goes on below.
            std::vector<std::uint32_t> next(std::size_t(w + 2 * pad));
            for (; first + 2 <= end; first += 2) {
                std::uint32_t* row0 = bits + std::size_t(first) * stride;
                std::uint32_t* row1 = row0 + stride;
                padRow(line, row0);
                padRow(next, row1);
                const std::uint32_t* at0 = line.data() + pad;
                const std::uint32_t* at1 = next.data() + pad;
                blurRowPairAvx2(at0, at1, firstSums(at0), firstSums(at1), row0, row1, w, radius,
                                std::uint16_t(norm));
                std::memcpy(input.data() + std::size_t(first) * std::size_t(w), row0, std::size_t(w) * 4);
                std::memcpy(input.data() + std::size_t(first + 1) * std::size_t(w), row1, std::size_t(w) * 4);
            }
        }
        for (int y = first; y < end; ++y) {
            std::uint32_t* row = bits + std::size_t(y) * stride;
            padRow(line, row);
            const std::uint32_t* at = line.data() + pad;
            if (narrow) {
                // Two neighbouring sums a register, in 16-bit lanes: the sum at x + 2 is the sum at
                // x plus the pair that enters and minus the pair that leaves.
                auto pairs = [&](int i) { // [p(i) + p(i + 1) | p(i + 1) + p(i + 2)]
                    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
                    return _mm_add_epi16(_mm_unpacklo_epi8(four, zero), _mm_unpacklo_epi8(_mm_srli_si128(four, 4), zero));
                };
                __m128i both = firstSums(at);
                int x = 0;
                for (; x + 2 <= w; x += 2) {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(averageWords(both), zero));
                    both = _mm_sub_epi16(_mm_add_epi16(both, pairs(x + radius + 1)), pairs(x - radius));
                }
                if (x < w) {
                    row[x] = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(averageWords(both), zero)));
                }
                std::memcpy(input.data() + std::size_t(y) * std::size_t(w), row, std::size_t(w) * 4);
                continue;
            }
            __m128i sum = zero;
            for (int i = -radius; i <= radius; ++i) {
                sum = _mm_add_epi32(sum, expand(at[i]));
            }
            auto step = [&](int i) {
                const __m128i out = average(sum);
                sum = _mm_sub_epi32(_mm_add_epi32(sum, expand(at[i + radius + 1])), expand(at[i - radius]));
                return out;
            };
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                const __m128i a = step(x), b = step(x + 1), c = step(x + 2), d = step(x + 3);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), packFour(a, b, c, d));
            }
            for (; x < w; ++x) {
                row[x] = packOne(step(x));
            }
            std::memcpy(input.data() + std::size_t(y) * std::size_t(w), row, std::size_t(w) * 4);
        }
    };
    // Down the columns [left, right): a running sum per column, a row at a time, so memory is read
    // in order; bands of columns (four pixels apart) run on the renderer's threads.
    // On AVX2 the columns go 32 channels at a time (not under MARIVOLT_SSE2_BLUR=1 nor
    // MARIVOLT_SSE2_BLUR_COLUMNS=1).
    const bool columnsWithAvx2 = narrow && blursRowPairsWithAvx2() && !slowColumns();
    auto downColumns = [&](int left, int right) {
        if (narrow) {
            // Eight channels (two pixels) a register.
            const std::size_t from = std::size_t(left) * 4, lanes = std::size_t(right - left) * 4;
            std::vector<std::uint16_t> narrowSums(lanes, std::uint16_t(0));
            for (int i = -radius; i <= radius; ++i) {
                const auto* r = reinterpret_cast<const std::uint8_t*>(inputRow(i)) + from;
                for (std::size_t k = 0; k < lanes; ++k) {
                    narrowSums[k] = std::uint16_t(narrowSums[k] + r[k]);
                }
            }
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<std::uint8_t*>(bits + std::size_t(y) * stride) + from;
                const auto* enter = reinterpret_cast<const std::uint8_t*>(inputRow(y + radius + 1)) + from;
                const auto* leave = reinterpret_cast<const std::uint8_t*>(inputRow(y - radius)) + from;
                std::size_t k = 0;
                if (columnsWithAvx2) {
                    k = blurColumnsRowAvx2(narrowSums.data(), row, enter, leave, lanes, std::uint16_t(norm));
                }
                for (; k + 16 <= lanes; k += 16) {
                    __m128i* sLow = reinterpret_cast<__m128i*>(narrowSums.data() + k);
                    __m128i* sHigh = reinterpret_cast<__m128i*>(narrowSums.data() + k + 8);
                    const __m128i low = _mm_loadu_si128(sLow), high = _mm_loadu_si128(sHigh);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k),
                                     _mm_packus_epi16(averageWords(low), averageWords(high)));
                    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(enter + k));
                    const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leave + k));
                    _mm_storeu_si128(sLow, _mm_sub_epi16(_mm_add_epi16(low, _mm_unpacklo_epi8(in, zero)),
                                                         _mm_unpacklo_epi8(out, zero)));
                    _mm_storeu_si128(sHigh, _mm_sub_epi16(_mm_add_epi16(high, _mm_unpackhi_epi8(in, zero)),
                                                          _mm_unpackhi_epi8(out, zero)));
                }
                for (; k < lanes; ++k) {
                    row[k] = std::uint8_t((std::uint32_t(narrowSums[k]) * norm + (1u << 15)) >> 16);
                    narrowSums[k] = std::uint16_t(narrowSums[k] + enter[k] - leave[k]);
                }
            }
            return;
        }
        const int columns = right - left;
        std::vector<Lanes> sums(std::size_t(columns), Lanes{zero});
        for (int i = -radius; i <= radius; ++i) {
            const std::uint32_t* r = inputRow(i) + left;
            for (int x = 0; x < columns; ++x) {
                sums[std::size_t(x)].v = _mm_add_epi32(sums[std::size_t(x)].v, expand(r[x]));
            }
        }
        for (int y = 0; y < h; ++y) {
            std::uint32_t* row = bits + std::size_t(y) * stride + left;
            const std::uint32_t* enter = inputRow(y + radius + 1) + left;
            const std::uint32_t* leave = inputRow(y - radius) + left;
            int x = 0;
            for (; x + 4 <= columns; x += 4) {
                __m128i* s = &sums[std::size_t(x)].v;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                                 packFour(average(s[0]), average(s[1]), average(s[2]), average(s[3])));
                const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(enter + x));
                const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leave + x));
                const __m128i inLow = _mm_unpacklo_epi8(in, zero), inHigh = _mm_unpackhi_epi8(in, zero);
                const __m128i outLow = _mm_unpacklo_epi8(out, zero), outHigh = _mm_unpackhi_epi8(out, zero);
                s[0] = _mm_sub_epi32(_mm_add_epi32(s[0], _mm_unpacklo_epi16(inLow, zero)),
                                     _mm_unpacklo_epi16(outLow, zero));
                s[1] = _mm_sub_epi32(_mm_add_epi32(s[1], _mm_unpackhi_epi16(inLow, zero)),
                                     _mm_unpackhi_epi16(outLow, zero));
                s[2] = _mm_sub_epi32(_mm_add_epi32(s[2], _mm_unpacklo_epi16(inHigh, zero)),
                                     _mm_unpacklo_epi16(outHigh, zero));
                s[3] = _mm_sub_epi32(_mm_add_epi32(s[3], _mm_unpackhi_epi16(inHigh, zero)),
                                     _mm_unpackhi_epi16(outHigh, zero));
            }
            for (; x < columns; ++x) {
                __m128i& s = sums[std::size_t(x)].v;
                row[x] = packOne(average(s));
                s = _mm_sub_epi32(_mm_add_epi32(s, expand(enter[x])), expand(leave[x]));
            }
        }
    };
    const std::uint64_t pixels = 4 * std::uint64_t(w) * std::uint64_t(h); // weighed by cost (kBandedPixels)
    for (int pass = 0; pass < 3; ++pass) {
        forBands(h, pixels, 1, alongRows);
        forBands(w, pixels, 4, downColumns);
    }
#endif
}

QImage edgeExtendedImage(const QImage& plain, int side, double sigma) {
    const int w = plain.width(), h = plain.height(), strip = std::min(side, w);
    const int total = w + 2 * side;
    QImage extended(total, h, QImage::Format_ARGB32_Premultiplied);
    extended.fill(Qt::transparent);
    {
        QPainter ep(&extended);
        ep.drawImage(QPointF(side - strip, 0), plain.copy(0, 0, strip, h).mirrored(true, false));
        ep.drawImage(QPointF(side + w, 0), plain.copy(w - strip, 0, strip, h).mirrored(true, false));
    }
    // A side's pixels take what lies within the blur's reach of them: the side and as much of
    // the transparent middle, read further as transparent by the repeated edge of the band. Past
    // that reach nothing the other side holds arrives, so each band blurred alone gives the
    // pixels the whole image would; where the bands would meet, the whole is blurred.
    const int band = side + boxBlurReach(sigma) + 1;
    if (2 * band >= total || slowBlur()) {
        boxBlurImage(extended, sigma, true);
    } else {
        for (const int x : {0, total - band}) {
            // Blurred where it lies: an image over the band's pixels, rows a whole row apart.
            QImage part(extended.bits() + std::size_t(x) * 4, band, h, extended.bytesPerLine(),
                        QImage::Format_ARGB32_Premultiplied);
            boxBlurImage(part, sigma, true);
        }
    }
    {
        QPainter ep(&extended);
        ep.setCompositionMode(QPainter::CompositionMode_Source);
        ep.drawImage(QPointF(side, 0), plain);
    }
    return extended;
}

namespace {

/// One pixel saturated by `s`: the luminance, each colour moved from it by `s`, held within the
/// alpha and rounded.
QRgb saturatedPixel(QRgb px, float s) {
    const float a = float(qAlpha(px)), r = float(qRed(px)), g = float(qGreen(px)), b = float(qBlue(px));
    const float l = kLuminanceRed * r + kLuminanceGreen * g + kLuminanceBlue * b;
    auto put = [&](float c) { return int(std::clamp(l + (c - l) * s, 0.f, a) + 0.5f); };
    return qRgba(put(r), put(g), put(b), int(a));
}

void saturateRow(QRgb* row, int width, float s) {
    int x = 0;
#if defined(__SSE2__)
    // The scalar steps on four pixels at once. The clamp's two comparisons are max(0, v) and
    // min(a, v) (equal to std::clamp for the finite values here, -0 included); the rounding is
    // the truncation of v + 0.5 as the conversion to int does.
    const __m128 scale = _mm_set1_ps(s), weightR = _mm_set1_ps(kLuminanceRed), weightG = _mm_set1_ps(kLuminanceGreen),
                 weightB = _mm_set1_ps(kLuminanceBlue), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    const __m128i low = _mm_set1_epi32(0xff);
    for (; x + 4 <= width; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i alpha = _mm_srli_epi32(px, 24);
        const __m128 a = _mm_cvtepi32_ps(alpha);
        const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), low));
        const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), low));
        const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(px, low));
        const __m128 l = _mm_add_ps(_mm_add_ps(_mm_mul_ps(weightR, r), _mm_mul_ps(weightG, g)), _mm_mul_ps(weightB, b));
        auto put = [&](__m128 c) {
            const __m128 v = _mm_add_ps(l, _mm_mul_ps(_mm_sub_ps(c, l), scale));
            return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(a, _mm_max_ps(zero, v)), half));
        };
        const __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_slli_epi32(put(r), 16)),
                                         _mm_or_si128(_mm_slli_epi32(put(g), 8), put(b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), out);
    }
#endif
    for (; x < width; ++x) {
        row[x] = saturatedPixel(row[x], s);
    }
}

/// `tint` laid over each of `row`'s pixels (a source-over fill): the tint plus the pixel times the
/// tint's remaining transparency, added as one 32-bit word as the raster engine adds them.
void tintRow(QRgb* row, int width, std::uint32_t tint) {
    const std::uint32_t remaining = 255 - (tint >> 24);
    if (remaining == 0) {
        std::fill_n(row, width, tint);
        return;
    }
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each channel in a 16-bit lane: c a plus its own high byte plus half,
    // the high byte of that (at most 255 * 255 + 254 + 128, within 16 bits), as byteMul does it
    // per channel.
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
    const __m128i factor = _mm_set1_epi16(std::int16_t(remaining));
    const __m128i add = _mm_set1_epi32(std::int32_t(tint));
    auto scale = [&](__m128i c) {
        c = _mm_mullo_epi16(c, factor);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(c, _mm_srli_epi16(c, 8)), half), 8);
    };
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i scaled = _mm_packus_epi16(scale(_mm_unpacklo_epi8(pixels, zero)),
                                                scale(_mm_unpackhi_epi8(pixels, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_add_epi32(scaled, add));
    }
#endif
    for (; x < width; ++x) {
        row[x] = tint + byteMul(row[x], remaining);
    }
}

} // namespace

std::uint32_t tintPixel(const QColor& colour) {
    if (colour.alpha() == 0) {
        return 0;
    }
    // The painter's own rounding of the colour to a premultiplied pixel, read from its fill of
    // one clear pixel (nothing beneath to blend with). Kept for the last colour asked for.
    thread_local QRgb lastColour = 0;
    thread_local std::uint32_t lastPixel = 0;
    thread_local bool known = false;
    const QRgb asked = colour.rgba();
    if (known && asked == lastColour && QColor::fromRgba(asked) == colour) {
        return lastPixel;
    }
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.fill(0);
    {
        QPainter painter(&one);
        painter.fillRect(one.rect(), colour);
    }
    const std::uint32_t pixel = reinterpret_cast<const QRgb*>(one.constScanLine(0))[0];
    if (QColor::fromRgba(asked) == colour) { // a colour of 8 bits a channel: kept
        lastColour = asked;
        lastPixel = pixel;
        known = true;
    }
    return pixel;
}

void saturateAndTintImage(QImage& image, double amount, std::uint32_t tint) {
    if ((amount == 1 && tint == 0) || image.isNull()) {
        return;
    }
    const float s = float(amount);
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int width = image.width();
    forImageRows(image.height(), width, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            auto* row = reinterpret_cast<QRgb*>(bits + qsizetype(y) * stride);
            if (amount != 1) {
                saturateRow(row, width, s);
            }
            if (tint != 0) {
                tintRow(row, width, tint);
            }
        }
    });
}

void saturateImage(QImage& image, double amount) {
    saturateAndTintImage(image, amount, 0);
}

void saturateImageReference(QImage& image, double amount) {
    if (amount == 1 || image.isNull()) {
        return;
    }
    const float s = float(amount);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            row[x] = saturatedPixel(row[x], s);
        }
    }
}

} // namespace platform::ui::detail
