/*
 * Pairs a shared, read-only image with the way it is fitted to the view's bounds.
 */
#pragma once

#include "Platform/graphics/Image.hpp"
#include "Platform/ui/View.hpp"

#include <memory>

namespace platform::ui {

/// Shows an image in its bounds through its layer's contents.
class ImageView : public View {
public:
    enum class Scaling { axesIndependently, proportionallyUpOrDown, proportionallyFill, none };

    explicit ImageView(std::shared_ptr<const graphics::Image> image = nullptr);

    std::shared_ptr<const graphics::Image> image() const { return image_; }
    void setImage(std::shared_ptr<const graphics::Image> image);
    Scaling imageScaling() const { return scaling_; }
    void setImageScaling(Scaling scaling);

    graphics::Size intrinsicContentSize() const override;

private:
    // May be null: the view then has no contents and no intrinsic size.
    std::shared_ptr<const graphics::Image> image_;
    // The constructor reads this to set the layer's first gravity, so it needs its value here.
    Scaling scaling_ = Scaling::proportionallyUpOrDown;
};

} // namespace platform::ui
