#include "MarivoltUI/Hero/AtmosphericBlurredImageContent.hpp"

#include "Platform/ui/GraphicsContext.hpp"

#include <cmath>

namespace marivolt {

void AtmosphericBlurredImageNSView::show(std::shared_ptr<const platform::graphics::Image> image,
                                         double verticalOffset, double blurRadius, double saturation,
                                         std::shared_ptr<AtmosphericBlurCache> cache) {
    if (image == image_ && verticalOffset == verticalOffset_ && blurRadius == blurRadius_ &&
        saturation == saturation_ && cache == cache_)
        return;
    image_ = std::move(image);
    verticalOffset_ = verticalOffset;
    blurRadius_ = blurRadius;
    saturation_ = saturation;
    cache_ = std::move(cache);
    setNeedsDisplay();
}

void AtmosphericBlurredImageNSView::draw(platform::ui::GraphicsContext& context) {
    if (!image_ || !cache_)
        return;
    const auto b = bounds();
    const double scale = context.pixelScale();
    // The offset moves the image before the blur, and a blur does not depend on where its
    // picture lies: the artwork is blurred once at its place and the picture is drawn moved by
    // the offset, so a reveal that moves the offset on every frame blurs nothing again.
    AtmosphericBlurRequest request{image_,
                                   blurRadius_,
                                   saturation_,
                                   0,
                                   int(std::lround(b.size.width * scale)),
                                   int(std::lround(b.size.height * scale)),
                                   scale};
    const platform::graphics::Rect placed(0, verticalOffset_, b.size.width, b.size.height);
    if (auto picture = cache_->picture(request, shared_from_this())) {
        context.drawImage(*picture, placed);
        shown_ = std::move(picture);
        shownSource_ = image_;
        return;
    }
    // Being made (a new size or blur): the same artwork's last picture stands in.
    if (shown_ && shownSource_ == image_)
        context.drawImage(*shown_, placed);
}

} // namespace marivolt
