// Image headers (package images, thumbnails, catalog downloads): any bytes are sniffed and their
// properties read without decoding pixels.
#include "Platform/graphics/ImageSource.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace platform::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> input(bytes, size);
    (void)sniffImageFormat(input);
    (void)exifOrientation(input);
    const ImageSource source = ImageSource::fromSpan(input);
    if (source.isValid()) {
        (void)source.typeIdentifier();
        (void)source.count();
        if (const auto properties = source.properties())
            fuzz::check(properties->pixelWidth >= 0 && properties->pixelHeight >= 0,
                        "sizes are not negative");
    }
    return 0;
}
