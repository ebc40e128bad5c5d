#pragma once

// An image made by reference to a file: nothing is read when it is made. The file's header is
// read the first time the image is measured (its pixel size, from ImageSource, reading only the
// first bytes of the file), its pixels are decoded the first time they are asked for (to draw)
// and then kept. Made for a shown pixel size, it decodes only as many pixels as cover that size,
// so a small tile draws its picture 1:1 rather than scaling the whole file down on every draw.
// Safe to use from any thread.

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::graphics {

class FileImage {
public:
    static std::shared_ptr<FileImage> byReferencing(std::filesystem::path file);
    // The same, decoded to the smallest size (aspect kept) that covers `shownPixels`, never
    // larger than the file's own. Another shown size is another image, decoded on its own.
    static std::shared_ptr<FileImage> byReferencing(std::filesystem::path file, Size shownPixels);

    const std::filesystem::path& file() const { return file_; }

    // The pixel size of the file's image (orientation applied), read from its header; none when
    // the file is not a readable image. Read once.
    std::optional<Size> pixelSize() const;
    // The size in points: one point per pixel (files carry no resolution here), or zero.
    Size size() const { return pixelSize().value_or(Size::zero()); }
    // The decoded pixels (orientation applied, reduced to the shown size when there is one),
    // decoded once; null when they cannot be decoded.
    std::shared_ptr<const Image> image() const;
    // The pixel size image() is decoded to cover; none: the file's own.
    const std::optional<Size>& shownPixelSize() const { return shownPixels_; }
    // How many bytes of the file measuring it read (0 before it was measured).
    std::size_t headerBytesRead() const;

    bool hasReadHeader() const;
    // Whether image() has finished (pixels or none); never waits for a decode in progress.
    bool hasDecoded() const;

private:
    FileImage(std::filesystem::path file, std::optional<Size> shownPixels)
        : file_(std::move(file)), shownPixels_(shownPixels) {}

    std::filesystem::path file_;
    std::optional<Size> shownPixels_;
    // The header and the pixels have locks of their own, so a thread measuring the image is never
    // held up by another one decoding it.
    mutable std::mutex headerMutex_; // guards the three fields below
    mutable bool headerRead_ = false;
    mutable std::optional<Size> pixelSize_;
    mutable std::size_t headerBytesRead_ = 0;
    mutable std::mutex imageMutex_; // guards the two fields below
    mutable bool decoded_ = false;
    mutable std::shared_ptr<const Image> image_;
    mutable std::atomic<bool> hasDecoded_{false};
};

} // namespace platform::graphics
