/*
 * Turns decoded frames into BGRA images that are cropped, scaled and turned for a target
 * rectangle. The layout is worked out in displayed orientation, then the crop and output sizes are
 * swapped back to the stored orientation, because scaling runs before turning. Pixels pass through
 * an optional crop, repeated halving of 4:2:0 planes, libswscale and, unless the orientation is
 * the identity, a final turn out of a scratch image. The conversion context, its colour key, the
 * halved planes and the scratch image persist from one call to the next.
 */
#include "Platform/media/FrameScaler.hpp"

#include "Platform/media/FFmpegSupport.hpp"
#include "Platform/media/MediaError.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

using graphics::Image;
using graphics::PixelFormat;
using graphics::Rect;
using graphics::Size;

// Each coefficient may be off by up to 0.001 from -1, 0 or 1, and the translation is not looked
// at. The four must form a diagonal or an anti-diagonal without zeros on it: a = 0, b = 1, c = -1,
// d = 0 is a quarter turn, while a scale by 2 gives the identity.
FrameOrientation FrameOrientation::from(const graphics::AffineTransform& t) {
    auto unit = [](double v, int& out) {
        double r = std::round(v);
        if (std::fabs(v - r) > 1e-3 || r < -1 || r > 1) {
            return false;
        }
        out = static_cast<int>(r);
        return true;
    };
    FrameOrientation o;
    if (!unit(t.a, o.a) || !unit(t.b, o.b) || !unit(t.c, o.c) || !unit(t.d, o.d)) {
        return {};
    }
    bool straight = o.b == 0 && o.c == 0 && o.a != 0 && o.d != 0;
    bool turned = o.a == 0 && o.d == 0 && o.b != 0 && o.c != 0;
    if (!straight && !turned) {
        return {};
    }
    return o;
}

FrameLayout FrameLayout::compute(Size picture, Size target, VideoGravity gravity) {
    FrameLayout layout;
    double pw = std::max(1.0, std::round(picture.width)), ph = std::max(1.0, std::round(picture.height));
    double tw = std::round(target.width), th = std::round(target.height);
    // The test is a negated "all in range" because comparisons with NaN are false, which sends a
    // NaN size into this branch.
    if (!(tw >= 1 && th >= 1 && tw <= 16384 && th <= 16384)) { // empty, NaN or absurd: the own size
        tw = pw;
        th = ph;
    }
    layout.visible = Rect(0, 0, pw, ph);
    switch (gravity) {
    case VideoGravity::resize:
        layout.width = static_cast<int>(tw);
        layout.height = static_cast<int>(th);
        layout.destination = Rect(0, 0, tw, th);
        break;
    case VideoGravity::resizeAspect: {
        // The smaller ratio makes both sides fit: 1920 x 1080 into 960 x 960 gives s = 0.5, so a
        // 960 x 540 image placed at (0, 210).
        double s = std::min(tw / pw, th / ph);
        double w = std::clamp(std::round(pw * s), 1.0, tw), h = std::clamp(std::round(ph * s), 1.0, th);
        layout.width = static_cast<int>(w);
        layout.height = static_cast<int>(h);
        layout.destination = Rect(std::floor((tw - w) / 2), std::floor((th - h) / 2), w, h);
        break;
    }
    case VideoGravity::resizeAspectFill: {
        // The larger ratio covers both sides, and the target divided by it is the part of the
        // picture left in view: 1920 x 1080 into 540 x 540 gives s = 0.5 and shows 1080 x 1080
        // pixels from (420, 0).
        double s = std::max(tw / pw, th / ph);
        double vw = std::min(pw, tw / s), vh = std::min(ph, th / s);
        // Whole pixels, centred.
        vw = std::clamp(std::round(vw), 1.0, pw);
        vh = std::clamp(std::round(vh), 1.0, ph);
        layout.visible = Rect(std::floor((pw - vw) / 2), std::floor((ph - vh) / 2), vw, vh);
        layout.width = static_cast<int>(tw);
        layout.height = static_cast<int>(th);
        layout.destination = Rect(0, 0, tw, th);
        break;
    }
    }
    return layout;
}

FrameScaler::FrameScaler(Filter filter) : filter_(filter) {}

// Freeing a null context does nothing, so a scaler that never converted a frame can be destroyed
// too.
FrameScaler::~FrameScaler() {
    sws_freeContext(context_);
}

namespace {

// Quarter turns and mirrorings of a BGRA picture: source pixel (x, y) goes to
// (a*x + c*y + offX, b*x + d*y + offY), the row-vector convention of AffineTransform.
template <typename Make>
void orientPixels(const Image& src, FrameOrientation o, Image& dst, const Make& make) {
    const int w = src.width(), h = src.height();
    const int dw = o.swapsAxes() ? h : w, dh = o.swapsAxes() ? w : h;
    if (dst.width() != dw || dst.height() != dh || dst.format() != src.format()) {
        dst = make(dw, dh);
    }
    // The mapping is linear, so its extremes lie at the corners. Subtracting the smallest X and Y
    // makes the turned picture start at (0, 0): with a = -1, d = 1 and a width of 4, minX is -3
    // and source column 3 lands in column 0.
    const int xs[2] = {0, w - 1}, ys[2] = {0, h - 1};
    int minX = 0, minY = 0;
    bool first = true;
    for (int x : xs) {
        for (int y : ys) {
            int X = o.a * x + o.c * y, Y = o.b * x + o.d * y;
            if (first || X < minX) {
                minX = X;
            }
            if (first || Y < minY) {
                minY = Y;
            }
            first = false;
        }
    }
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* in = reinterpret_cast<const std::uint32_t*>(src.row(y));
        for (int x = 0; x < w; ++x) {
            int X = o.a * x + o.c * y - minX, Y = o.b * x + o.d * y - minY;
            // A pixel moves as one four-byte unit, so its channel order stays as it was.
            std::memcpy(dst.mutableRow(Y) + std::size_t(X) * 4, in + x, 4);
        }
    }
}

// Halves a plane with a 2 x 2 box average (rounded): `w` x `h` samples in, w/2 x h/2 out.
void halvePlane(const std::uint8_t* src, int stride, int w, int h, std::uint8_t* dst, int dstStride) {
    // Integer division drops an odd last column or row.
    const int ow = w / 2, oh = h / 2;
    for (int y = 0; y < oh; ++y) {
        // The restrict qualifiers promise that input and output rows do not overlap, so `dst` must
        // not lie in the plane being read.
        const std::uint8_t* __restrict a = src + std::ptrdiff_t(2 * y) * stride;
        const std::uint8_t* __restrict b = a + stride;
        std::uint8_t* __restrict out = dst + std::ptrdiff_t(y) * dstStride;
        int x = 0;
#if defined(__SSE2__)
        // Sixteen outputs at a time, in 16-bit sums, so the result is exactly the scalar one's
        // (a 4K picture's luma alone is 8 million samples a frame).
        const __m128i lowBytes = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
        // Adds horizontal neighbours: the mask keeps the even bytes and the shift brings the odd
        // ones down, giving eight sums of at most 510.
        auto pairSums = [&](__m128i v) {
            return _mm_add_epi16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8));
        };
        for (; x + 16 <= ow; x += 16) {
            const auto* pa = reinterpret_cast<const __m128i*>(a + 2 * x);
            const auto* pb = reinterpret_cast<const __m128i*>(b + 2 * x);
            // Two rows add up to at most 1020, plus 2 for rounding, which fits a 16-bit lane;
            // shifted right by two that is at most 255, so the pack does not clip.
            __m128i low = _mm_add_epi16(
                _mm_add_epi16(pairSums(_mm_loadu_si128(pa)), pairSums(_mm_loadu_si128(pb))), two);
            __m128i high = _mm_add_epi16(
                _mm_add_epi16(pairSums(_mm_loadu_si128(pa + 1)), pairSums(_mm_loadu_si128(pb + 1))), two);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                             _mm_packus_epi16(_mm_srli_epi16(low, 2), _mm_srli_epi16(high, 2)));
        }
#endif
        // Takes the columns the vector loop left, or the whole row without SSE2. Samples 10, 11,
        // 12 and 13 give (46 + 2) >> 2 = 12.
        for (; x < ow; ++x) {
            out[x] = std::uint8_t((unsigned(a[2 * x]) + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
        }
    }
}

// Translates the frame's matrix tag into libswscale's constant; both BT.2020 variants share one
// set of coefficients.
int colorspaceOf(const AVFrame* f) {
    switch (f->colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    default:
        // Untagged: high-definition pictures are taken as BT.709, smaller ones as BT.601.
        return f->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

} // namespace

// The bars of resizeAspect are not painted: `into` holds just the picture, and the caller places
// it at the returned rectangle.
Rect FrameScaler::convert(const DecodedFrame& frame, Size target, VideoGravity gravity,
                          FrameOrientation orientation, Image& into) {
    const AVFrame* f = frame.avFrame();
    if (!f || f->width < 1 || f->height < 1) {
        throw MediaError(MediaError::Code::invalidArgument, "No picture to convert");
    }
    // A 1920 x 1080 frame shown with a quarter turn is laid out as 1080 x 1920.
    Size picture = orientation.apply(Size{double(f->width), double(f->height)});
    FrameLayout layout = FrameLayout::compute(picture, target, gravity);

    // The visible part in the frame's own orientation (a centred crop stays centred).
    Rect visible = layout.visible;
    // For that turned frame, a visible part of 1080 x 960 becomes cropW = 960 and cropH = 1080,
    // with cropX = 480.
    int cropW = static_cast<int>(orientation.swapsAxes() ? visible.height() : visible.width());
    int cropH = static_cast<int>(orientation.swapsAxes() ? visible.width() : visible.height());
    int cropX = (f->width - cropW) / 2, cropY = (f->height - cropH) / 2;
    int outW = orientation.swapsAxes() ? layout.height : layout.width;
    int outH = orientation.swapsAxes() ? layout.width : layout.height;

    // Copies of the plane pointers and strides, so cropping and halving can redirect them without
    // touching the frame.
    const std::uint8_t* planes[4] = {f->data[0], f->data[1], f->data[2], f->data[3]};
    int strides[4] = {f->linesize[0], f->linesize[1], f->linesize[2], f->linesize[3]};
    int srcW = f->width, srcH = f->height;
    if (cropW != f->width || cropH != f->height) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
        // Cropping here only moves pointers, which cannot work for bit-packed samples, for
        // pictures in hardware surfaces, or for a palette that sits in a plane of its own.
        if (!desc ||
            (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL))) {
            throw MediaError(MediaError::Code::decoderFailure, "Cannot crop this pixel format");
        }
        // Crop on chroma-aligned offsets so every plane moves by whole samples.
        int alignX = 1 << desc->log2_chroma_w, alignY = 1 << desc->log2_chroma_h;
        // Rounding down keeps the crop inside the picture: with 4:2:0, an offset of 421 becomes
        // 420.
        cropX -= cropX % alignX;
        cropY -= cropY % alignY;
        int maxStep[4] = {};
        av_image_fill_max_pixsteps(maxStep, nullptr, desc);
        for (int p = 0; p < 4 && planes[p]; ++p) {
            // Planes 1 and 2 may be subsampled, planes 0 and 3 are not. In NV12 a cropX of 420
            // moves plane 0 by 420 bytes and plane 1 by 210 steps of 2 bytes.
            bool chroma = p == 1 || p == 2;
            int sx = chroma ? desc->log2_chroma_w : 0, sy = chroma ? desc->log2_chroma_h : 0;
            planes[p] += std::ptrdiff_t(cropY >> sy) * strides[p] + std::ptrdiff_t(cropX >> sx) * maxStep[p];
        }
        srcW = cropW;
        srcH = cropH;
    }

    // A large shrink of an 8-bit 4:2:0 picture: halve its planes first, as often as the result
    // stays at least as large as the output.
    AVPixelFormat format = static_cast<AVPixelFormat>(f->format);
    // Both formats have three 8-bit planes with chroma halved each way; they differ in value
    // range, which averaging preserves.
    bool planar420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    if (filter_ == Filter::automatic && planar420) {
        int pass = 0;
        for (;;) {
            // Multiples of four, so the halved picture is even and its chroma planes hold exactly
            // half its samples: the converter reads ceil(width / 2) x ceil(height / 2) chroma
            // samples, and an odd halved size would make it read a row past the plane.
            int w = srcW & ~3, h = srcH & ~3;
            // For a 900 x 500 output, 3840 x 2160 is halved to 1920 x 1080 and then to 960 x 540;
            // the next half, 480, is below 900 and ends the loop.
            if (w < 4 || h < 4 || w / 2 < outW || h / 2 < outH)
                break;
            int hw = w / 2, hh = h / 2;
            int sizes[3][2] = {{hw, hh}, {hw / 2, hh / 2}, {hw / 2, hh / 2}};
            int inSizes[3][2] = {{w, h}, {w / 2, h / 2}, {w / 2, h / 2}};
            // The first pass reads the frame's planes and later ones read the set written just
            // before, so two alternating sets are enough. Inside the loop this name hides the
            // parameter `into`.
            auto& into = halved_[pass++ % 2]; // never the buffers this pass reads
            for (int p = 0; p < 3; ++p) {
                // Rounds the row length up to a multiple of 32 bytes: 450 becomes 480.
                int stride = (sizes[p][0] + 31) & ~31;
                // The converter's vector code may read a little past the last row's end.
                into[p].resize(std::size_t(stride) * std::max(1, sizes[p][1]) + 64);
                halvePlane(planes[p], strides[p], inSizes[p][0], inSizes[p][1], into[p].data(), stride);
                planes[p] = into[p].data();
                strides[p] = stride;
            }
            srcW = hw;
            srcH = hh;
        }
    }
    int flags = SWS_BICUBIC;
    // Measured on what remains after cropping and halving, in whole numbers: from 960 to 640 just
    // qualifies (1920 <= 1920), while 960 to 700 does not (2100).
    bool shrinks = outW * 3 <= srcW * 2 && outH * 3 <= srcH * 2;
    if (filter_ == Filter::bilinear || (filter_ == Filter::automatic && shrinks)) {
        flags = SWS_BILINEAR;
    }
    // Returns the same context while sizes, formats and flags match, and otherwise frees it and
    // builds another, so `context_` has to take the result.
    context_ = sws_getCachedContext(context_, srcW, srcH, static_cast<AVPixelFormat>(f->format), outW, outH,
                                    AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!context_) {
        throw MediaError(MediaError::Code::decoderFailure,
                         std::string("Cannot convert ") +
                             (av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format))
                                  ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format))
                                  : "unknown") +
                             " pictures to BGRA");
    }
    // A range tag other than AVCOL_RANGE_JPEG, unspecified included, is passed on as limited
    // range.
    int fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // Doubling the matrix constant leaves the lowest bit for the range, so each pair has its own
    // key. Keys are not negative, so the initial -1 forces the first setup.
    int key = colorspaceOf(f) * 2 + fullRange;
    // The colour tables live inside the context, which is why the pointer is compared as well as
    // the key.
    if (key != colorKey_ || context_ != colorContext_) {
        const int* coefficients = sws_getCoefficients(colorspaceOf(f));
        // The 1 after the output coefficients asks for full-range output; brightness is 0, and
        // contrast and saturation are 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(context_, coefficients, fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
        colorKey_ = key;
        colorContext_ = context_;
    }

    // Without a turn the converter writes straight into the caller's image. Otherwise it fills
    // `scratch_`, which uses owned memory because only the finished picture belongs in the
    // allocator's.
    Image& out = orientation.isIdentity() ? into : scratch_;
    if (out.width() != outW || out.height() != outH || out.format() != PixelFormat::BGRA8) {
        out = orientation.isIdentity() ? makeImage(outW, outH) : ownedImage(outW, outH);
    }
    std::uint8_t* dst[4] = {out.mutableData(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(out.bytesPerRow()), 0, 0, 0};
    sws_scale(context_, planes, strides, 0, srcH, dst, dstStride);
    if (!orientation.isIdentity()) {
        orientPixels(scratch_, orientation, into, [this](int w, int h) { return makeImage(w, h); });
    }
    return layout.destination;
}

namespace {

// Packed rows plus the slack: 100 x 50 needs 20000 + 64 bytes.
std::size_t outputBytes(int width, int height) {
    return std::size_t(width) * 4 * std::size_t(std::max(height, 1)) + FrameScaler::kOutputSlack;
}

} // namespace

Image FrameScaler::ownedImage(int width, int height) {
    // libswscale's vector code writes a few bytes past the end of a row of some widths: after the
    // last row they must still be the image's own.
    return Image(width, height, PixelFormat::BGRA8, std::size_t(width) * 4,
                 std::vector<std::uint8_t>(outputBytes(width, height)));
}

// An allocator's image is used only if its size, format, row length and byte count all pass; a
// mismatch falls back to owned memory without an error. The byte count matters because the
// converter may write past the last row.
Image FrameScaler::makeImage(int width, int height) const {
    std::size_t rowBytes = std::size_t(width) * 4;
    if (allocator_) {
        Image made = allocator_(width, height);
        if (made.width() == width && made.height() == height && made.format() == PixelFormat::BGRA8 &&
            made.bytesPerRow() == rowBytes && made.bytes().size() >= outputBytes(width, height)) {
            return made;
        }
    }
    return ownedImage(width, height);
}

} // namespace platform::media
