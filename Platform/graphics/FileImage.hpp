#pragma once

// An image made by reference to a file: nothing is read when it is made. The file's header is
// read the first time the image is measured (its pixel size, from ImageSource), its pixels are
// decoded the first time they are asked for (to draw) and then kept. Safe to use from any thread.

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::graphics {

class FileImage {
public:
    static std::shared_ptr<FileImage> byReferencing(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // The pixel size of the file's image (orientation applied), read from its header; none when
    // the file is not a readable image. Read once.
    std::optional<Size> pixelSize() const;
    // The size in points: one point per pixel (files carry no resolution here), or zero.
    Size size() const { return pixelSize().value_or(Size::zero()); }
    // The decoded pixels (orientation applied), decoded once; null when they cannot be decoded.
    std::shared_ptr<const Image> image() const;

    bool hasReadHeader() const;
    // Whether image() has finished (pixels or none); never waits for a decode in progress.
    bool hasDecoded() const;

private:
    explicit FileImage(std::filesystem::path file) : file_(std::move(file)) {}

    std::filesystem::path file_;
    // The header and the pixels have locks of their own, so a thread measuring the image is never
    // held up by another one decoding it.
    mutable std::mutex headerMutex_; // guards the two fields below
    mutable bool headerRead_ = false;
    mutable std::optional<Size> pixelSize_;
    mutable std::mutex imageMutex_; // guards the two fields below
    mutable bool decoded_ = false;
    mutable std::shared_ptr<const Image> image_;
    mutable std::atomic<bool> hasDecoded_{false};
};

} // namespace platform::graphics
