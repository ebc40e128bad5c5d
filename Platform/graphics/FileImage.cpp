#include "Platform/graphics/FileImage.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <cstdint>
#include <exception>
#include <vector>

namespace platform::graphics {

namespace {

// Enough for the header structures of the formats read here; a file whose header lies further in
// is read whole.
constexpr std::size_t kHeaderBytes = 1 << 20;

} // namespace

std::shared_ptr<FileImage> FileImage::byReferencing(std::filesystem::path file) {
    return std::shared_ptr<FileImage>(new FileImage(std::move(file)));
}

std::optional<Size> FileImage::pixelSize() const {
    std::lock_guard lock(headerMutex_);
    if (headerRead_)
        return pixelSize_;
    headerRead_ = true;
    auto head = foundation::readFileHead(file_, kHeaderBytes);
    if (!head)
        return pixelSize_;
    ImageSource source(std::vector<std::uint8_t>(head->begin(), head->end()));
    if (!source.properties() && head->size() >= kHeaderBytes)
        source = ImageSource::fromFile(file_.string());
    if (auto properties = source.properties();
        properties && properties->pixelWidth > 0 && properties->pixelHeight > 0)
        pixelSize_ = Size{double(properties->orientedWidth()), double(properties->orientedHeight())};
    return pixelSize_;
}

std::shared_ptr<const Image> FileImage::image() const {
    std::lock_guard lock(imageMutex_);
    if (decoded_)
        return image_;
    decoded_ = true;
    try {
        auto source = ImageSource::fromFile(file_.string());
        if (source.isValid())
            image_ = std::make_shared<const Image>(decodeImage(source)); // turned upright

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
