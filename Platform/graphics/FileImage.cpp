#include "Platform/graphics/FileImage.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

namespace platform::graphics {

namespace {

// The prefixes a measure reads in turn until the header parses: the first holds a PNG's, GIF's or
// BMP's header and a plain JPEG's frame header; the larger ones are for JPEGs with big metadata
// segments before the frame header and HEIF boxes. A file whose header lies past the last (a TIFF
// whose directory is at its end, a HEIF whose boxes follow the media data) is read whole.
constexpr std::size_t kHeaderPrefixes[] = {4 << 10, 64 << 10, 1 << 20};

// Whether more of a file than `head` could still make it a readable image: its first bytes are
// those of a known image format, or the start of an ISO media file type box not wholly in `head`
// (whose brands say whether it is a HEIF). A file that is neither (text, a movie whose type box
// names no image brand) is no image however much of it is read.
bool mayBeImage(std::span<const std::uint8_t> head) {
    if (sniffImageFormat(head)) {
        return true;
    }
    if (head.size() < 8 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) {
        return false;
    }
    const std::uint32_t box = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 |
                              std::uint32_t(head[2]) << 8 | std::uint32_t(head[3]);
    return box < 8 || box > head.size(); // 0 and 1: to the end of the file, a 64-bit size
}

} // namespace

std::shared_ptr<FileImage> FileImage::byReferencing(std::filesystem::path file) {
    return std::shared_ptr<FileImage>(new FileImage(std::move(file), std::nullopt));
}

std::shared_ptr<FileImage> FileImage::byReferencing(std::filesystem::path file, Size shownPixels) {
    return std::shared_ptr<FileImage>(new FileImage(std::move(file), shownPixels));
}

std::optional<Size> FileImage::pixelSize() const {
    std::lock_guard lock(headerMutex_);
    if (headerRead_)
        return pixelSize_;
    headerRead_ = true;
    std::optional<ImageProperties> properties;
    for (const std::size_t prefix : kHeaderPrefixes) {
        auto head = foundation::readFileHead(file_, prefix);
        if (!head)
            return pixelSize_;
        headerBytesRead_ += head->size();
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(head->data()), head->size());
        ImageSource source(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        properties = source.properties();
        if (properties || head->size() <= prefix || !mayBeImage(bytes))
            break; // parsed, the file was read whole, or it is no image
        // libwebpdemux checks the whole container before it tells the canvas size, so a WebP
        // is read whole at once rather than through the larger prefixes.
        const bool webp = sniffImageFormat(bytes) == ImageFormat::webp;
        if (webp || prefix == kHeaderPrefixes[std::size(kHeaderPrefixes) - 1]) {
            auto whole = ImageSource::fromFile(file_.string());
            headerBytesRead_ += whole.bytes().size();
            properties = whole.properties();
            break;
        }
    }
    if (properties && properties->pixelWidth > 0 && properties->pixelHeight > 0)
        pixelSize_ = Size{double(properties->orientedWidth()), double(properties->orientedHeight())};
    return pixelSize_;
}

std::size_t FileImage::headerBytesRead() const {
    std::lock_guard lock(headerMutex_);
    return headerBytesRead_;
}

std::shared_ptr<const Image> FileImage::image() const {
    std::lock_guard lock(imageMutex_);
    if (decoded_)
        return image_;
    decoded_ = true;
    try {
        DecodeOptions options; // turned upright
        if (shownPixels_ && shownPixels_->width > 0 && shownPixels_->height > 0) {
            if (const auto own = pixelSize()) {
                // The reduction that still covers the shown size on both sides, as the longer
                // side's length the decoder takes (rounded up, so no side falls short).
                const double scale = std::max(shownPixels_->width / own->width, shownPixels_->height / own->height);
                if (scale < 1)
                    options.maxPixelSize =
                        std::max(1, int(std::ceil(std::max(own->width, own->height) * scale - 1e-9)));
            }
        }
        auto source = ImageSource::fromFile(file_.string());
        if (source.isValid())
            image_ = std::make_shared<const Image>(decodeImage(source, options));

    } catch (const std::exception&) {
        image_ = nullptr; // not an image this layer can decode
    }
    hasDecoded_ = true;
    return image_;
}

bool FileImage::hasReadHeader() const {
    std::lock_guard lock(headerMutex_);
    return headerRead_;
}

bool FileImage::hasDecoded() const {
    return hasDecoded_; // without the lock: true once the decode has finished, never while it runs
}

} // namespace platform::graphics
