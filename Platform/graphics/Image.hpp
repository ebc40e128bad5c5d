#pragma once

#include "Platform/graphics/Geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::graphics {

// The memory layout of one pixel. Every format has four 8-bit channels in the order its name
// gives; "Premultiplied" means the colour channels are already multiplied by alpha.
enum class PixelFormat {
    RGBA8,
    RGBA8Premultiplied,
    BGRA8,
    BGRA8Premultiplied,
};

constexpr std::size_t bytesPerPixel(PixelFormat) {
    return 4;
}
constexpr bool isPremultiplied(PixelFormat f) {
    return f == PixelFormat::RGBA8Premultiplied || f == PixelFormat::BGRA8Premultiplied;
}
constexpr bool isBGR(PixelFormat f) {
    return f == PixelFormat::BGRA8 || f == PixelFormat::BGRA8Premultiplied;
}
const char* toString(PixelFormat f);

// One pixel with straight (not premultiplied) alpha: what pixel() returns whatever the storage.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba8&) const = default;
};

// Memory an image can live in without allocating it itself, such as a segment shared with a
// window server so that pictures made in it can be shown without a copy.
class ImageStorage {
public:
    virtual ~ImageStorage() = default;
    virtual std::uint8_t* bytes() = 0;
    virtual std::size_t size() const = 0;
};

// A bitmap in memory: width x height pixels, rows `bytesPerRow` apart (at least width * 4, more
// when a producer pads its rows), top row first. An Image owns its bytes (or its storage) and is a
// value: copying copies the pixels into bytes of the copy's own, moving hands them over.
class Image {
public:
    Image() = default;
    // A cleared image (every byte zero: transparent black). Throws GraphicsError for a negative
    // side or a size that cannot be held; a zero side gives an empty image.
    Image(int width, int height, PixelFormat format, std::size_t bytesPerRow = 0);
    // Adopts `bytes`; it must hold at least bytesPerRow * (height - 1) + width * 4 bytes.
    Image(int width, int height, PixelFormat format, std::size_t bytesPerRow,
          std::vector<std::uint8_t> bytes);
    // Lives in `storage`, which must hold at least bytesPerRow * (height - 1) + width * 4 bytes;
    // the pixels are what the storage holds (not cleared).
    Image(int width, int height, PixelFormat format, std::size_t bytesPerRow,
          std::shared_ptr<ImageStorage> storage);

    Image(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(const Image& other);
    Image& operator=(Image&& other) noexcept;
    ~Image() = default;

    bool operator==(const Image& other) const; // same size, format and visible pixels (padding ignored)

    int width() const { return width_; }
    int height() const { return height_; }
    Size size() const { return {double(width_), double(height_)}; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    PixelFormat format() const { return format_; }
    bool isEmpty() const { return width_ == 0 || height_ == 0; }

    const std::uint8_t* data() const { return data_; }
    std::uint8_t* mutableData() { return data_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    const std::uint8_t* row(int y) const { return data_ + std::size_t(y) * bytesPerRow_; }
    std::uint8_t* mutableRow(int y) { return data_ + std::size_t(y) * bytesPerRow_; }
    // The storage the pixels live in; null when the image owns its bytes.
    const std::shared_ptr<ImageStorage>& storage() const { return storage_; }

    // Straight-alpha access to one pixel, converting from and to the storage format. Coordinates
    // outside the image throw GraphicsError.
    Rgba8 pixel(int x, int y) const;
    void setPixel(int x, int y, Rgba8 value);
    void fill(Rgba8 value);

    // The same pixels in another format (premultiplying or dividing alpha as needed), packed rows.
    Image converted(PixelFormat format) const;
    // The pixels inside `rect` (clipped to the image; coordinates from the top-left corner).
    Image cropped(const Rect& rect) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::size_t bytesPerRow_ = 0;
    PixelFormat format_ = PixelFormat::RGBA8;
    std::vector<std::uint8_t> bytes_;
    std::shared_ptr<ImageStorage> storage_;
    std::uint8_t* data_ = nullptr; // into bytes_ or the storage
    std::size_t size_ = 0;
};

// Converting one pixel between its stored and its straight form.
Rgba8 loadPixel(const std::uint8_t* p, PixelFormat format);
void storePixel(std::uint8_t* p, PixelFormat format, Rgba8 value);

} // namespace platform::graphics
