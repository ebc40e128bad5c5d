#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::graphics {

// The container formats the image layer recognises from their first bytes. An animated PNG is a
// PNG (its frame count tells it apart).
enum class ImageFormat { png, jpeg, gif, heic, heif, avif, webp, tiff, bmp };

// The uniform type identifier of a format ("public.png", "public.jpeg", "org.webmproject.webp", ...).
const char* typeIdentifier(ImageFormat format);
// Its preferred file extension ("png", "jpeg", "heic", ...).
const char* preferredExtension(ImageFormat format);

// The format of `bytes` judged from its signature alone, or none.
std::optional<ImageFormat> sniffImageFormat(std::span<const std::uint8_t> bytes);

// What the header of one image says, before any pixel is decoded.
struct ImageProperties {
    int pixelWidth = 0;  // as stored, before orientation is applied
    int pixelHeight = 0; // as stored, before orientation is applied
    int orientation = 1; // the EXIF orientation 1...8; 1 is upright
    bool hasAlpha = false;
    bool operator==(const ImageProperties&) const = default;

    // The size once the orientation is applied (orientations 5 to 8 swap the sides).
    int orientedWidth() const { return orientation >= 5 ? pixelHeight : pixelWidth; }
    int orientedHeight() const { return orientation >= 5 ? pixelWidth : pixelHeight; }
};

// An image file's bytes, examined without decoding: its format, how many images (frames) it
// holds and the properties of each. Reading stops at the header structures; pixel data is
// skipped. Malformed headers make the source invalid (no type) rather than throwing.
class ImageSource {
public:
    // Keeps the bytes, which decoding reads later.
    explicit ImageSource(std::vector<std::uint8_t> bytes);
    static ImageSource fromSpan(std::span<const std::uint8_t> bytes) {
        return ImageSource(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    // Reads the file; an unreadable file gives an invalid source.
    static ImageSource fromFile(const std::string& path);

    // True when the bytes are an image of a known format whose header could be read.
    bool isValid() const { return format_.has_value(); }
    std::optional<ImageFormat> format() const { return format_; }
    std::optional<std::string> typeIdentifier() const;
    // The number of images: frames of an animation, pages of a TIFF, top-level images of a HEIF.
    std::size_t count() const { return count_; }
    // The properties of image 0 (the primary one); none for an invalid source.
    std::optional<ImageProperties> properties() const { return properties_; }

    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::optional<ImageFormat> format_;
    std::size_t count_ = 0;
    std::optional<ImageProperties> properties_;
};

// The orientation tag of an EXIF/TIFF block (starting at the "II"/"MM" byte order mark), or 1.
int exifOrientation(std::span<const std::uint8_t> tiff);

} // namespace platform::graphics
