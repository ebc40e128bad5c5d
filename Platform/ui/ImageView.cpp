/*
 * Keeps an image and a scaling mode and passes both on to the view's layer as contents and
 * gravity, so the view has no drawing code of its own here. Each setter updates the kept value and
 * the layer together, which keeps the two in step.
 */
#include "Platform/ui/ImageView.hpp"

namespace platform::ui {

namespace {
ContentsGravity gravityFor(ImageView::Scaling scaling) {
    switch (scaling) {
    case ImageView::Scaling::axesIndependently:
        return ContentsGravity::resize;
    case ImageView::Scaling::proportionallyUpOrDown:
        return ContentsGravity::resizeAspect;
    case ImageView::Scaling::proportionallyFill:
        return ContentsGravity::resizeAspectFill;
    case ImageView::Scaling::none:
        return ContentsGravity::center;
    }
    return ContentsGravity::resizeAspect;
}
} // namespace

ImageView::ImageView(std::shared_ptr<const graphics::Image> image) {
    layer()->setMasksToBounds(true);
    layer()->setContentsGravity(gravityFor(scaling_));
    setImage(std::move(image));
    // Only construction takes the frame from the image; a later setImage leaves the frame as it
    // is.
    if (image_) {
        setFrameSize(image_->size());
    }
}

void ImageView::setImage(std::shared_ptr<const graphics::Image> image) {
    image_ = std::move(image);
    layer()->setContents(image_);
}

void ImageView::setImageScaling(Scaling scaling) {
    scaling_ = scaling;
    layer()->setContentsGravity(gravityFor(scaling));
}

graphics::Size ImageView::intrinsicContentSize() const {
    // Without an image there is no natural size to report, which is not the same as a size of
    // zero.
    return image_ ? image_->size() : graphics::Size{noIntrinsicMetric, noIntrinsicMetric};
}

} // namespace platform::ui
