/*
 * Implements a bitmap whose pixels sit either in a vector it owns or in external storage, and
 * converts pixels between the four stored layouts and straight RGBA. The size-taking constructors
 * first pass through checkedLayout, which validates the dimensions and settles the row stride;
 * data_ and size_ then describe the active buffer, whichever kind it is. Row access works from
 * data_ and the stride, so the pixel operations need not know where the bytes live. Colour access
 * goes through loadPixel and storePixel, while comparison and cropping work on the stored bytes
 * directly.
 */
#include "Platform/graphics/Image.hpp"

#include "Platform/graphics/GraphicsError.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace platform::graphics {

namespace {

// Images larger than this many pixels per side are refused before any allocation.
constexpr int kMaxSide = 1 << 16;

// Returns the fewest bytes a buffer must hold, and replaces a zero bytesPerRow with the packed
// stride in the caller's variable. The last row needs no trailing padding: 10x3 with a stride of
// 64 needs 64 * 2 + 40 = 168 bytes, not 192.
std::size_t checkedLayout(int width, int height, std::size_t& bytesPerRow) {
    if (width < 0 || height < 0) {
        throw GraphicsError(GraphicsError::Code::invalidArgument, "image size " + std::to_string(width) +
                                                                      "x" + std::to_string(height) +
                                                                      " is negative");
    }
    if (width > kMaxSide || height > kMaxSide) {
        throw GraphicsError(GraphicsError::Code::invalidArgument, "image size " + std::to_string(width) +
                                                                      "x" + std::to_string(height) +
                                                                      " is too large");
    }
    std::size_t packed = std::size_t(width) * 4;
    if (bytesPerRow == 0) {
        bytesPerRow = packed;
    }
    if (bytesPerRow < packed) {
        throw GraphicsError(GraphicsError::Code::invalidArgument,
                            "bytes per row " + std::to_string(bytesPerRow) + " is less than width * 4");
    }
    // Tested only after the stride check, so an empty image with too small a nonzero stride is
    // still refused. It also keeps height - 1 below from going negative.
    if (width == 0 || height == 0) {
        return 0;
    }
    return bytesPerRow * std::size_t(height - 1) + packed;
}

// Integer form of c * a / 255 rounded to nearest, without a division. For c = 200, a = 128: t =
// 25728, t >> 8 = 100, and 25828 >> 8 gives 100.
inline std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
    unsigned t = unsigned(c) * a + 128;
    return std::uint8_t((t + (t >> 8)) >> 8);
}

// Divides alpha back out, rounding to nearest. The result can differ from the colour first stored:
// 200 at alpha 128 is stored as 100 and comes back as 25564 / 128 = 199.
inline std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
    if (a == 0) {
        return 0;
    }
    unsigned v = (unsigned(c) * 255 + a / 2) / a;
    // A colour above its alpha is not a valid premultiplied value, but stored bytes may contain
    // one: c = 200, a = 100 gives 510, which would wrap without the clamp.
    return std::uint8_t(v > 255 ? 255 : v);
}

} // namespace

const char* toString(PixelFormat f) {
    switch (f) {
    case PixelFormat::RGBA8:
        return "RGBA8";
    case PixelFormat::RGBA8Premultiplied:
        return "RGBA8Premultiplied";
    case PixelFormat::BGRA8:
        return "BGRA8";
    case PixelFormat::BGRA8Premultiplied:
        return "BGRA8Premultiplied";
    }
    return "?";
}

Rgba8 loadPixel(const std::uint8_t* p, PixelFormat format) {
    Rgba8 v = isBGR(format) ? Rgba8{p[2], p[1], p[0], p[3]} : Rgba8{p[0], p[1], p[2], p[3]};
    // At alpha 255 both conversions leave a channel unchanged, so opaque pixels skip the
    // arithmetic.
    if (isPremultiplied(format) && v.a != 255) {
        v.r = unpremultiply(v.r, v.a);
        v.g = unpremultiply(v.g, v.a);
        v.b = unpremultiply(v.b, v.a);
    }
    return v;
}

void storePixel(std::uint8_t* p, PixelFormat format, Rgba8 v) {
    if (isPremultiplied(format) && v.a != 255) {
        v.r = premultiply(v.r, v.a);
        v.g = premultiply(v.g, v.a);
        v.b = premultiply(v.b, v.a);
    }
    if (isBGR(format)) {
        p[0] = v.b;
        p[1] = v.g;
        p[2] = v.r;
    } else {
        p[0] = v.r;
        p[1] = v.g;
        p[2] = v.b;
    }
    p[3] = v.a;
}

Image::Image(int width, int height, PixelFormat format, std::size_t bytesPerRow) {
    std::size_t total = checkedLayout(width, height, bytesPerRow);
    width_ = width;
    height_ = height;
    format_ = format;
    bytesPerRow_ = bytesPerRow;
    // Allocates whole rows, including the last row's padding, which is more than the minimum
    // checkedLayout returns when the stride is padded.
    bytes_.assign(total == 0 ? 0 : bytesPerRow * std::size_t(height), 0);
    data_ = bytes_.data();
    size_ = bytes_.size();
}

Image::Image(int width, int height, PixelFormat format, std::size_t bytesPerRow,
             std::vector<std::uint8_t> bytes) {
    std::size_t needed = checkedLayout(width, height, bytesPerRow);
    if (bytes.size() < needed) {
        throw GraphicsError(GraphicsError::Code::invalidArgument,
                            "pixel buffer of " + std::to_string(bytes.size()) + " bytes is too small for " +
                                std::to_string(width) + "x" + std::to_string(height) + " (needs " +
                                std::to_string(needed) + ")");
    }
    width_ = width;
    height_ = height;
    format_ = format;
    bytesPerRow_ = bytesPerRow;
    bytes_ = std::move(bytes);
    // Must follow the move: the pointer has to refer to the member vector, not to the parameter.
    data_ = bytes_.data();
    size_ = bytes_.size();
}

Image::Image(int width, int height, PixelFormat format, std::size_t bytesPerRow,
             std::shared_ptr<ImageStorage> storage) {
    std::size_t needed = checkedLayout(width, height, bytesPerRow);
    std::size_t available = storage ? storage->size() : 0;
    if (available < needed || (needed > 0 && !storage->bytes())) {
        throw GraphicsError(GraphicsError::Code::invalidArgument,
                            "image storage of " + std::to_string(available) + " bytes is too small for " +
                                std::to_string(width) + "x" + std::to_string(height) + " (needs " +
                                std::to_string(needed) + ")");
    }
    width_ = width;
    height_ = height;
    format_ = format;
    bytesPerRow_ = bytesPerRow;
    storage_ = std::move(storage);
    // The address is fetched once and kept, so the storage must not relocate its memory while the
    // image uses it. The shared_ptr keeps the storage object alive for that time.
    data_ = storage_->bytes();
    size_ = available;
}

// Copies all size_ bytes, padding included, so the source's stride stays valid. storage_ stays
// null: a copy of a storage-backed image owns its bytes, and writes to it do not reach the
// storage.
Image::Image(const Image& other)
    : width_(other.width_), height_(other.height_), bytesPerRow_(other.bytesPerRow_), format_(other.format_),
      bytes_(other.data_, other.data_ + other.size_) {
    data_ = bytes_.data();
    size_ = bytes_.size();
}

// Moving the vector hands over its buffer, so the old data_ pointer remains correct here. The
// source is reset to a 0x0 image with null data, keeping only its format.
Image::Image(Image&& other) noexcept
    : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)),
      bytesPerRow_(std::exchange(other.bytesPerRow_, 0)), format_(other.format_),
      bytes_(std::move(other.bytes_)), storage_(std::move(other.storage_)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {
    other.bytes_.clear();
}

// Builds the full copy first and then moves it in, so a failed allocation leaves this image as it
// was.
Image& Image::operator=(const Image& other) {
    if (this != &other) {
        *this = Image(other);
    }
    return *this;
}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        bytesPerRow_ = std::exchange(other.bytesPerRow_, 0);
        format_ = other.format_;
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
        storage_ = std::move(other.storage_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool Image::operator==(const Image& other) const {
    if (width_ != other.width_ || height_ != other.height_ || format_ != other.format_) {
        return false;
    }
    for (int y = 0; y < height_; ++y) {
        // Compares row by row because the two strides may differ. These are stored bytes, so fully
        // transparent pixels with different colour bytes count as unequal.
        if (std::memcmp(row(y), other.row(y), std::size_t(width_) * 4) != 0) {
            return false;
        }
    }
    return true;
}

Rgba8 Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        throw GraphicsError(GraphicsError::Code::invalidArgument, "pixel (" + std::to_string(x) + ", " +
                                                                      std::to_string(y) +
                                                                      ") is outside the image");
    }
    return loadPixel(row(y) + std::size_t(x) * 4, format_);
}

void Image::setPixel(int x, int y, Rgba8 value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        throw GraphicsError(GraphicsError::Code::invalidArgument, "pixel (" + std::to_string(x) + ", " +
                                                                      std::to_string(y) +
                                                                      ") is outside the image");
    }
    storePixel(mutableRow(y) + std::size_t(x) * 4, format_, value);
}

// Encodes the colour once and repeats the four bytes; row padding is left untouched.
void Image::fill(Rgba8 value) {
    std::uint8_t px[4];
    storePixel(px, format_, value);
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* r = mutableRow(y);
        for (int x = 0; x < width_; ++x) {
            std::memcpy(r + std::size_t(x) * 4, px, 4);
        }
    }
}

Image Image::converted(PixelFormat format) const {
    Image out(width_, height_, format);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* src = row(y);
        std::uint8_t* dst = out.mutableRow(y);
        // Copying the bytes avoids the rounding loss that a trip through straight alpha would
        // cause in premultiplied pixels.
        if (format == format_) {
            std::memcpy(dst, src, std::size_t(width_) * 4);
            continue;
        }
        for (int x = 0; x < width_; ++x) {
            storePixel(dst + std::size_t(x) * 4, format, loadPixel(src + std::size_t(x) * 4, format_));
        }
    }
    return out;
}

Image Image::cropped(const Rect& rect) const {
    Rect clip = rect.standardized().intersection(Rect(0, 0, width_, height_));
    if (clip.isEmpty()) {
        return Image(0, 0, format_);
    }
    // Edges round outward, so a partly covered pixel is kept whole: a clip from x = 1.5 to 3.5
    // yields columns 1 to 3. The image bounds are whole numbers, so rounding a clipped edge cannot
    // pass them.
    int x0 = int(std::floor(clip.minX())), y0 = int(std::floor(clip.minY()));
    int x1 = int(std::ceil(clip.maxX())), y1 = int(std::ceil(clip.maxY()));
    Image out(x1 - x0, y1 - y0, format_);
    for (int y = y0; y < y1; ++y) {
        std::memcpy(out.mutableRow(y - y0), row(y) + std::size_t(x0) * 4, std::size_t(x1 - x0) * 4);
    }
    return out;
}

} // namespace platform::graphics
