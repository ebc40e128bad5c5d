#pragma once

#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <optional>
#include <span>

namespace platform::graphics {

struct DecodeOptions {
    // Turn the pixels upright according to the image's EXIF orientation.
    bool applyOrientation = true;
    // When positive, an image whose longer (upright) side exceeds this is scaled down to it.
    int maxPixelSize = 0;
    // With a bound: keep what the codec's own reduction while reading gives when it already
    // covers the bound (a JPEG's DCT scaling in eighths, stopping at the first eighth that covers
    // it; a PNG's or WebP's reduction at twice the bound), without the final filtering step to
    // the bound's exact size. For pictures that are scaled again when drawn (a thumbnail drawn
    // into its tile), where that step costs more than decoding. HEIC has no such reduction and
    // is filtered as before.
    bool codecReductionOnly = false;
};

// Decodes image 0 of a PNG (the default image of an animated one), JPEG, HEIC/HEIF or WebP (the
// first frame of an animated one) into straight-alpha RGBA8. Throws GraphicsError: an invalid
// source or a format without a decoder (GIF, TIFF, BMP, AVIF) gives `unsupportedFormat`; bytes
// that the codec refuses give `corruptData`.
Image decodeImage(const ImageSource& source, const DecodeOptions& options = {});
Image decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});
// The same, with no value in place of an error.
std::optional<Image> tryDecodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});

// The pixels of `image` turned as an EXIF orientation (1...8) asks; other values change nothing.
Image applyingOrientation(const Image& image, int orientation);

} // namespace platform::graphics
