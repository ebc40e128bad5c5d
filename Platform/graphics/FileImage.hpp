#pragma once

// An image made by reference to a file: nothing is read when it is made. The file's header is
// read the first time the image is measured (its pixel size, from ImageSource), its pixels are
// decoded the first time they are asked for (to draw) and then kept. Safe to use from any thread.

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"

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
    bool hasDecoded() const;

private:
    explicit FileImage(std::filesystem::path file) : file_(std::move(file)) {}

    std::filesystem::path file_;
    mutable std::mutex mutex_; // guards the fields below
    mutable bool headerRead_ = false;
    mutable std::optional<Size> pixelSize_;
    mutable bool decoded_ = false;
    mutable std::shared_ptr<const Image> image_;
};

} // namespace platform::graphics
