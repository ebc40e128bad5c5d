#include "Platform/media/PixelBufferConverter.hpp"

#include "Platform/media/FFmpegSupport.hpp"
#include "Platform/media/MediaError.hpp"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

namespace {

std::string nameOr(const char* name, const char* fallback) {
    return name && std::string(name) != "unknown" && std::string(name) != "reserved" ? name : fallback;
}

// Turns a plane by the orientation into `out` (whose size is the turned size).
void turnPlane(const std::uint16_t* in, int inW, int inH, int inStride, FrameOrientation o,
               std::uint16_t* out, int outW, int outH) {
    // A destination pixel (x, y) shows the source pixel found by the inverse of the orientation:
    // the orientation maps source coordinates (u, v) to (a*u + c*v, b*u + d*v), moved back onto
    // the positive quadrant.
    for (int y = 0; y < outH; ++y) {
        for (int x = 0; x < outW; ++x) {
            int u, v;
            if (!o.swapsAxes()) {
                u = o.a > 0 ? x : inW - 1 - x;
                v = o.d > 0 ? y : inH - 1 - y;
            } else {
                // x = b... : for a swap, the destination x runs along the source v and y along u.
                u = o.b > 0 ? y : inW - 1 - y;
                v = o.c > 0 ? x : inH - 1 - x;
            }
            out[std::size_t(y) * std::size_t(outW) + std::size_t(x)] =
                in[std::size_t(v) * std::size_t(inStride) + std::size_t(u)];
        }
    }
}

} // namespace

PixelBufferConverter::~PixelBufferConverter() {
    sws_freeContext(context_);
}

PixelBuffer PixelBufferConverter::convert(const DecodedFrame& frame, int width, int height,
                                          FrameOrientation orientation) {
    const AVFrame* f = frame.avFrame();
    if (!f || width <= 0 || height <= 0) {
        throw MediaError(MediaError::Code::invalidArgument, "Nothing to convert");
    }
    detail::FramePtr mapped;
    if (ToneMapper::isHighDynamicRange(f)) {
        mapped.reset(toneMapper_.map(f));
        if (!mapped) {
            throw MediaError(MediaError::Code::decoderFailure, "Cannot map the HDR picture to SDR");
        }
        mapped->color_primaries = AVCOL_PRI_BT709;
        mapped->color_trc = AVCOL_TRC_BT709;
        mapped->colorspace = AVCOL_SPC_BT709;
        mapped->color_range = AVCOL_RANGE_JPEG;
        f = mapped.get();
    }
    // Scale to the size that, once turned, is the target.
    int scaledW = orientation.swapsAxes() ? height : width;
    int scaledH = orientation.swapsAxes() ? width : height;
    // Same matrix in and out; the range goes from the frame's own to full.
    int matrix = f->colorspace == AVCOL_SPC_BT2020_NCL || f->colorspace == AVCOL_SPC_BT2020_CL ? SWS_CS_BT2020
                 : f->colorspace == AVCOL_SPC_BT470BG || f->colorspace == AVCOL_SPC_SMPTE170M  ? SWS_CS_ITU601
                                                                                              : SWS_CS_ITU709;
    bool sourceFull = f->color_range == AVCOL_RANGE_JPEG;
    int key = matrix * 2 + (sourceFull ? 1 : 0);
    // The ranges are given before the context is set up: a context made first and told the
    // ranges afterwards keeps the unscaled copy it chose for a picture of the same size, and that
    // copy leaves limited-range samples as they are.
    ContextShape shape{f->width, f->height, f->format, scaledW, scaledH, key};
    if (!context_ || shape != shape_) {
        sws_freeContext(context_);
        context_ = sws_alloc_context();
        if (context_) {
            av_opt_set_int(context_, "srcw", f->width, 0);
            av_opt_set_int(context_, "srch", f->height, 0);
            av_opt_set_int(context_, "src_format", f->format, 0);
            av_opt_set_int(context_, "dstw", scaledW, 0);
            av_opt_set_int(context_, "dsth", scaledH, 0);
            av_opt_set_int(context_, "dst_format", AV_PIX_FMT_YUV420P10LE, 0);
            av_opt_set_int(context_, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0);
            av_opt_set_int(context_, "src_range", sourceFull ? 1 : 0, 0);
            av_opt_set_int(context_, "dst_range", 1, 0);
            if (sws_init_context(context_, nullptr, nullptr) < 0) {
                sws_freeContext(context_);
                context_ = nullptr;
            }
        }
        if (!context_) {
            throw MediaError(MediaError::Code::decoderFailure, "Cannot convert pictures of this format");
        }
        const int* coefficients = sws_getCoefficients(matrix);
        sws_setColorspaceDetails(context_, coefficients, sourceFull ? 1 : 0, coefficients, 1, 0, 1 << 16,
                                 1 << 16);
        shape_ = shape;
    }
    PixelBuffer scaled;
    scaled.width = scaledW;
    scaled.height = scaledH;
    scaled.planes[0].resize(std::size_t(scaledW) * std::size_t(scaledH));
    scaled.planes[1].resize(std::size_t(scaled.chromaWidth()) * std::size_t(scaled.chromaHeight()));
    scaled.planes[2].resize(scaled.planes[1].size());
    // libswscale's vector code may write past a row's end: convert into padded rows first.
    int strides[3] = {(scaledW + 31) & ~31, (scaled.chromaWidth() + 31) & ~31,
                      (scaled.chromaWidth() + 31) & ~31};
    std::vector<std::uint16_t> padded[3];
    std::uint8_t* dst[4] = {};
    int dstStride[4] = {};
    for (int p = 0; p < 3; ++p) {
        int rows = p == 0 ? scaledH : scaled.chromaHeight();
        padded[p].resize(std::size_t(strides[p]) * std::size_t(rows + 1));
        dst[p] = reinterpret_cast<std::uint8_t*>(padded[p].data());
        dstStride[p] = strides[p] * 2;
    }
    sws_scale(context_, f->data, f->linesize, 0, f->height, dst, dstStride);

    PixelBuffer out;
    out.colorPrimaries = nameOr(av_color_primaries_name(f->color_primaries), "bt709");
    out.transferFunction = nameOr(av_color_transfer_name(f->color_trc), "bt709");
    out.colorMatrix = nameOr(av_color_space_name(f->colorspace), "bt709");
    out.width = width;
    out.height = height;
    for (int p = 0; p < 3; ++p) {
        int inW = p == 0 ? scaledW : scaled.chromaWidth();
        int inH = p == 0 ? scaledH : scaled.chromaHeight();
        int outW = p == 0 ? width : out.chromaWidth();
        int outH = p == 0 ? height : out.chromaHeight();
        out.planes[p].resize(std::size_t(outW) * std::size_t(outH));
        if (orientation.isIdentity()) {
            for (int y = 0; y < outH; ++y) {
                std::copy_n(padded[p].data() + std::size_t(y) * std::size_t(strides[p]), outW,
                            out.planes[p].data() + std::size_t(y) * std::size_t(outW));
            }
        } else {
            turnPlane(padded[p].data(), inW, inH, strides[p], orientation, out.planes[p].data(), outW, outH);
        }
    }
    return out;
}

} // namespace platform::media
