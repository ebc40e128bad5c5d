#pragma once

#include "Platform/media/FormatDescription.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::media {

// A decoded picture as 10-bit 4:2:0 samples: three planes of 16-bit little-endian words holding
// 10 significant bits, full range ('xf20'), with the colour description it carries.
struct PixelBuffer {
    static constexpr FourCharCode yuv420TenBitFullRange = fourCharCode("xf20");

    FourCharCode pixelFormat = yuv420TenBitFullRange;
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> planes[3]; // Y (width x height), Cb and Cr ((width+1)/2 x (height+1)/2)
    // FFmpeg's names of the colour description ("bt709", "bt2020", "smpte2084", "arib-std-b67").
    std::string colorPrimaries = "bt709";
    std::string transferFunction = "bt709";
    std::string colorMatrix = "bt709";

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
};

} // namespace platform::media
