// The material model's equality: every field counts, numbers compare as floating-point values
// (NaN never equal, signed zeros equal), colours by space and components.
#include "Marivolt/Sidebar/AppTheme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace marivolt {
namespace {

namespace graphics = platform::graphics;
using Material = AppTheme::MaterialModel;

// A case starts from a fresh copy of base and changes one thing, so a failure points at the field
// named in change. Writing the same value again must keep the two equal, as must -0.0 over 0.0,
// which a comparison of raw bytes would tell apart.
TEST(AppThemeMaterial, EqualityTable) {
    const Material base{"sidebar", 30, 1.8, 0.1, 0.4, 0.0, graphics::Color::sRGB(0.2, 0.3, 0.4), false};
    const double nan = std::nan("");
    const struct {
        const char* change;
        std::function<void(Material&)> apply;
        bool equal;
    } cases[] = {
        {"nothing (a distinct colour value of the same space and components)",
         [](Material& m) {
             // Spells out all components and the space, so it equals Color::sRGB(0.2, 0.3, 0.4)
             // only if that shorter form gives an alpha of 1.0.
             m.fillColor = graphics::Color{0.2, 0.3, 0.4, 1.0, graphics::ColorSpace::sRGB};
         },
         true},
        {"fillOpacity -0.0", [](Material& m) { m.fillOpacity = -0.0; }, true},
        {"id", [](Material& m) { m.id = "content"; }, false},
        {"blurRadius", [](Material& m) { m.blurRadius = 31; }, false},
        {"saturation", [](Material& m) { m.saturation = 1.7; }, false},
        {"colorBrightness", [](Material& m) { m.colorBrightness = 0.2; }, false},
        {"adaptiveTintOpacity", [](Material& m) { m.adaptiveTintOpacity = 0.5; }, false},
        {"fillColor components", [](Material& m) { m.fillColor.blue = 0.5; }, false},
        {"fillColor space", [](Material& m) { m.fillColor.colorSpace = graphics::ColorSpace::displayP3; },
         false},
        {"darkFilter", [](Material& m) { m.darkFilter = true; }, false},
    };
    for (const auto& c : cases) {
        Material other = base;
        c.apply(other);
        EXPECT_EQ(other == base, c.equal) << c.change;
    }
    // Walks the five double fields through pointers to members. A new double field joins this
    // check only when it is added to the list by hand.
    for (double Material::*field : {&Material::blurRadius, &Material::saturation, &Material::colorBrightness,
                                    &Material::adaptiveTintOpacity, &Material::fillOpacity}) {
        Material withNaN = base;
        withNaN.*field = nan;
        // Compares the object with itself, so an equality that returned early for the same address
        // would fail here.
        EXPECT_FALSE(withNaN == withNaN) << "a NaN is unequal even to itself";
    }
}

TEST(AppThemeMaterial, ReplacingTheModelAnnouncesItFirst) {
    AppTheme theme;
    EXPECT_EQ(theme.current.get(), AppTheme::Model::standard());
    int announced = 0;
    auto subscription = theme.objectWillChange.sink([&](const platform::reactive::Void&) { ++announced; });
    auto next = AppTheme::Model::standard();
    // Makes next differ from the standard model. Without a difference the last expectation would
    // hold even if set() stored nothing.
    next.contentMaterial.darkFilter = true;
    theme.current.set(next);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(theme.current.get(), next);
}

} // namespace
} // namespace marivolt
