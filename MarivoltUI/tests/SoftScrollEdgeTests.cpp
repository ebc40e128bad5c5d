// The soft scroll edge of the card grids: on version 26 and later the content fades out over the
// band at the top and bottom edges; below 26 it is drawn unchanged.

#include "MarivoltUI/Grids/SoftScrollEdgeModifier.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/declarative/ScrollEdgeEffect.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::system::OperatingSystemVersion;

namespace {

// The red is opaque and 600 points tall in a 200-point viewport, so content reaches both edges and
// an alpha below 255 there can only come from the fade.
platform::graphics::Image scrolled() {
    AnyView content(declarative::ScrollView(AnyView(declarative::Color::red()).frame(200, 600)));
    return marivolt::test::render(SoftScrollEdgeModifier{}.body(content).frame(200, 200), {200, 200});
}

} // namespace

TEST(SoftScrollEdge, FadesTheEdgesFromVersion26) {
    struct Case {
        std::string name;
        OperatingSystemVersion version;
        bool fades;
    };
    // 27.1 guards against a test for major version 26 alone, and 25.9.9 against high minor or
    // patch numbers counting as 26.
    const Case cases[] = {
        {"26.0.0", {26, 0, 0}, true}, {"27.1", {27, 1, 0}, true}, {"25.9.9", {25, 9, 9}, false}};
    const double px = marivolt::test::kScale;
    for (const auto& c : cases) {
        // Must be alive before scrolled() renders; it ends with each pass, so cases do not affect
        // one another.
        OperatingSystemVersion::ScopedOverride scoped(c.version);
        const auto image = scrolled();
        const int x = int(100 * px);
        const auto top = image.pixel(x, 0), bottom = image.pixel(x, image.height() - 1);
        // int() can drop almost a whole pixel, so adding 2 lands at least one pixel beyond the
        // band.
        const auto inside = image.pixel(x, int(declarative::scrollEdgeSoftBand * px) + 2);
        const auto middle = image.pixel(x, int(100 * px));
        EXPECT_EQ(middle.a, 255) << c.name;
        EXPECT_EQ(inside.a, 255) << c.name << ": the band ends " << declarative::scrollEdgeSoftBand
                                 << " points in";
        if (c.fades) {
            // Not exactly 0, since a row of pixels has height and may already catch the start of
            // the ramp.
            EXPECT_LT(top.a, 24) << c.name;
            EXPECT_LT(bottom.a, 24) << c.name;
            // Midway, a hard cut would give 0 or 255; the wide bounds leave the ramp's exact curve
            // open.
            const auto half = image.pixel(x, int(declarative::scrollEdgeSoftBand * px / 2));
            EXPECT_GT(half.a, 60) << c.name;
            EXPECT_LT(half.a, 200) << c.name;
        } else {
            EXPECT_EQ(top.a, 255) << c.name;
            EXPECT_EQ(bottom.a, 255) << c.name;
        }
    }
    // Other styles and horizontal edges alone leave the content as it is.
    AnyView plain(declarative::Color::red());
    // The first pair fixes the element type for both, hence the casts to unsigned.
    for (auto [style, edges] :
         {std::pair{declarative::ScrollEdgeEffectStyle::hard, unsigned(declarative::edgesAll)},
          {declarative::ScrollEdgeEffectStyle::soft, unsigned(declarative::edgesHorizontal)}}) {
        const auto image = marivolt::test::render(
            declarative::scrollEdgeEffectStyle(plain, style, edges).frame(50, 50), {50, 50});
        // Row 0 is where a soft top edge would be most transparent.
        EXPECT_EQ(image.pixel(50, 0).a, 255);
    }
}
