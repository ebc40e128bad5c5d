#pragma once

// The picture a card face shows: decoded pixels, or the image of a file made by reference, which
// is measured from the file's header and decoded off the main thread when it is first drawn.
// Empty stands for "no picture yet".

#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstddef>
#include <memory>

namespace marivolt {

class CardImage {
public:
    CardImage() = default;
    CardImage(std::nullptr_t) {}
    CardImage(std::shared_ptr<const platform::graphics::Image> pixels) : pixels_(std::move(pixels)) {}
    CardImage(std::shared_ptr<platform::graphics::FileImage> file) : file_(std::move(file)) {}

    explicit operator bool() const { return pixels_ || file_; }
    const std::shared_ptr<const platform::graphics::Image>& pixels() const { return pixels_; }
    const std::shared_ptr<platform::graphics::FileImage>& file() const { return file_; }

    // The picture as a resizable image (stretched to the frame it is given).
    platform::declarative::Image resizable() const {
        auto image =
            file_ ? platform::declarative::Image::referencing(file_) : platform::declarative::Image(pixels_);
        return image.resizable();
    }

    bool operator==(const CardImage&) const = default;

private:
    std::shared_ptr<const platform::graphics::Image> pixels_;
    std::shared_ptr<platform::graphics::FileImage> file_;
};

} // namespace marivolt
