#pragma once

// One blurred, saturated artwork filling its frame: a platform view that, when it is drawn,
// asks its background's blur cache for the picture at the pixel size it is drawn at and draws
// it stretched over its bounds (nothing until the thread pool has made it; it is redrawn then).
// The declarative value compares the picture by identity and the three numbers, so it is
// evaluated again only when one of them changes. Takes no clicks.

#include "MarivoltUI/Hero/AtmosphericBlurCache.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/View.hpp"

#include <memory>

namespace marivolt {

class AtmosphericBlurredImageNSView : public platform::ui::View {
public:
    AtmosphericBlurredImageNSView() = default;

    // Redraws when any of them changed.
    void show(std::shared_ptr<const platform::graphics::Image> image, double verticalOffset,
              double blurRadius, double saturation, std::shared_ptr<AtmosphericBlurCache> cache);

    void draw(platform::ui::GraphicsContext& context) override;
    platform::ui::View* hitTest(platform::graphics::Point) override { return nullptr; }

private:
    std::shared_ptr<const platform::graphics::Image> image_;
    double verticalOffset_ = 0;
    double blurRadius_ = 0;
    double saturation_ = 1;
    std::shared_ptr<AtmosphericBlurCache> cache_;
    // The picture drawn last: shown while the picture for a new size or blur is still being
    // made (drawing nothing meanwhile made the artwork blink out).
    std::shared_ptr<const platform::graphics::Image> shown_;
    std::shared_ptr<const platform::graphics::Image> shownSource_;
};

struct AtmosphericBlurredImageContent
    : platform::declarative::ViewRepresentable<AtmosphericBlurredImageContent> {
    std::shared_ptr<const platform::graphics::Image> image;
    double verticalOffset = 0;
    double blurRadius = 0;
    double saturation = 1;
    std::shared_ptr<AtmosphericBlurCache> cache;

    AtmosphericBlurredImageContent(std::shared_ptr<const platform::graphics::Image> image_,
                                   double verticalOffset_, double blurRadius_, double saturation_,
                                   std::shared_ptr<AtmosphericBlurCache> cache_)
        : image(std::move(image_)), verticalOffset(verticalOffset_), blurRadius(blurRadius_),
          saturation(saturation_), cache(std::move(cache_)) {}

    std::shared_ptr<AtmosphericBlurredImageNSView> makeView(auto&) const {
        return std::make_shared<AtmosphericBlurredImageNSView>();
    }
    void updateView(AtmosphericBlurredImageNSView& view, auto&) const {
        view.show(image, verticalOffset, blurRadius, saturation, cache);
    }
    bool operator==(const AtmosphericBlurredImageContent&) const = default;
};

} // namespace marivolt
