/*
 * Builds ready-made inputs for hero view tests: a comparable item, a fixed scroll configuration
 * and a picture painted by a callback. The functions are inline, so several test sources can
 * include this header without clashing definitions, and each call returns a fresh value with no
 * shared state.
 */
#pragma once

// A configuration of the atmospheric hero views and small pictures for their tests.

#include "MarivoltUI/Hero/AtmosphericHeroScrollConfiguration.hpp"
#include "Platform/graphics/Image.hpp"

#include <functional>
#include <memory>

namespace marivolt::test {

struct HeroItem {
    int id = 0;
    // Defaulted, so a field added later joins the comparison; two items left at id 0 compare
    // equal.
    bool operator==(const HeroItem&) const = default;
};

// A hero of 320 ... 560 points at 2.35, the atmosphere revealed 60 points above to 40 below the
// hero's edge, a grey material tinted with a dark blue background colour.
inline AtmosphericHeroScrollConfiguration heroConfiguration() {
    // Values are matched by position alone: swapping two neighbouring numbers still compiles but
    // changes the configuration, so keep this list in step with the type's declaration.
    return AtmosphericHeroScrollConfiguration{320,
                                              560,
                                              2.35,
                                              120,
                                              0.75,
                                              0.01,
                                              0,
                                              0,
                                              false,
                                              0.8,
                                              1.4,
                                              0,
                                              16,
                                              0,
                                              40,
                                              0.7,
                                              0.3,
                                              0.4,
                                              60,
                                              40,
                                              0,
                                              platform::ui::VisualEffectView::Material::hudWindow,
                                              platform::ui::VisualEffectView::BlendingMode::withinWindow,
                                              platform::declarative::Color::sRGB(0.05, 0.07, 0.2),
                                              false,
                                              0,
                                              0,
                                              0.2};
}

// Sizes are in pixels, not points. The callback must not be empty unless a side is 0, as calling
// an empty std::function throws.
inline std::shared_ptr<const platform::graphics::Image>
heroPicture(int width, int height, std::function<platform::graphics::Rgba8(int x, int y)> colour) {
    auto image =
        std::make_shared<platform::graphics::Image>(width, height, platform::graphics::PixelFormat::RGBA8);
    // Row by row, x fastest: a 3 x 2 picture asks for (0,0), (1,0), (2,0), then (0,1) to (2,1).
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->setPixel(x, y, colour(x, y));
    // Converts to a pointer to const, so callers share the picture but cannot repaint it through
    // the result.
    return image;
}

} // namespace marivolt::test
