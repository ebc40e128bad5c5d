#pragma once

#include "Platform/media/FrameScaler.hpp"
#include "Platform/media/PixelBuffer.hpp"
#include "Platform/media/ToneMapper.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <memory>

struct SwsContext;

namespace platform::media {

// Converts decoded pictures to 10-bit 4:2:0 full-range pixel buffers of a given size: turned by
// the track's orientation first (quarter turns and mirrorings, exact), then scaled with
// libswscale (bicubic) into the target, so a portrait picture is never squeezed into a swapped
// size. HDR pictures (PQ or HLG) are tone-mapped to BT.709 SDR first, so the BT.709 tag the
// encoder writes tells the truth. Keeps its conversion context between calls; one converter serves
// one thread.
class PixelBufferConverter {
public:
    PixelBufferConverter() = default;
    ~PixelBufferConverter();
    PixelBufferConverter(const PixelBufferConverter&) = delete;
    PixelBufferConverter& operator=(const PixelBufferConverter&) = delete;

    // Throws MediaError (invalidArgument) for an empty frame or size, (decoderFailure) when the
    // frame's format cannot be converted.
    PixelBuffer convert(const DecodedFrame& frame, int width, int height, FrameOrientation orientation);

private:
    // What the context was made for: the frame's size and format, the scaled size, and the
    // matrix and range of the frame.
    struct ContextShape {
        int width = 0, height = 0, format = -1, scaledWidth = 0, scaledHeight = 0, colorKey = -1;
        bool operator==(const ContextShape&) const = default;
    };
    SwsContext* context_ = nullptr;
    ContextShape shape_;
    ToneMapper toneMapper_;
};

} // namespace platform::media
