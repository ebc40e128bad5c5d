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
    AtmosphericBlurRequest request{image_,
                                   blurRadius_,
                                   saturation_,
                                   verticalOffset_,
                                   int(std::lround(b.size.width * scale)),
                                   int(std::lround(b.size.height * scale)),
                                   scale};
    if (auto picture = cache_->picture(request, shared_from_this())) {
        context.drawImage(*picture, platform::graphics::Rect(0, 0, b.size.width, b.size.height));
        shown_ = std::move(picture);
        shownSource_ = image_;
        shownOffset_ = verticalOffset_;
        return;
    }
    // Being made: the same artwork's last picture stands in, where the new offset puts it.
    if (shown_ && shownSource_ == image_)
        context.drawImage(*shown_, platform::graphics::Rect(0, verticalOffset_ - shownOffset_, b.size.width,
                                                            b.size.height));
}

} // namespace marivolt
