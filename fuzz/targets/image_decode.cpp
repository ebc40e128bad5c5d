// Image decoding as the players and the package checks ask for it (bounded by a largest side):
// any bytes decode or are refused, and a decoded image is no larger than what was asked for.
#include "Platform/graphics/ImageDecoder.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace platform::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    DecodeOptions options;
    options.maxPixelSize = 512;
    const auto image = tryDecodeImage(std::span<const std::uint8_t>(bytes, size), options);
    if (image)
        fuzz::check(image->width() <= 512 && image->height() <= 512, "the decoded image keeps to its bound");
    return 0;
}
