// The card faces as pictures at 2 pixels per point, light and dark, over a default-catalog
// thumbnail and over made pictures: the thumbnail tile's hairline and shadow, its frosted band and
// placeholder, the source card's border, the caption band's eased ramp and wash, and the
// collection poster's band.

#include "MarivoltUI/Cards/CardCaptionMaterial.hpp"
#include "MarivoltUI/Cards/CardImageThumbnailView.hpp"
#include "MarivoltUI/Cards/DiscoverCollectionPoster.hpp"
#include "MarivoltUI/Cards/MarivoltSourceCardVisual.hpp"
#include "MarivoltUI/tests/CardFixtures.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "PelwarnCore/Declarative/Curves.hpp"
#include "Platform/graphics/FileImage.hpp"

#include <cmath>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::ColorScheme;
using platform::graphics::Image;
using platform::graphics::Rgba8;
using platform::graphics::Size;

namespace {

const ColorScheme kSchemes[] = {ColorScheme::light, ColorScheme::dark};
std::string schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::light ? "light" : "dark";
}

// A default-catalog thumbnail ("seed-ocean-bands"), decoded (the tests of the faces do not wait
// for a decode). A committed copy, not the build tree's: the build makes the catalog's media with
// the encoder's threads, so their bytes vary with the machine's processor count, and the goldens
// need the same picture everywhere.
CardImage catalogThumbnail() {
    const auto file =
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg";
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    return CardImage(platform::graphics::FileImage::byReferencing(file)->image());
}

// 400 x 50 pixels: red over its left 37.5 %, green over the middle quarter, blue on the right.
std::shared_ptr<const Image> widePicture() {
    return madePicture(400, 50, [](int x, int) {
        if (x < 150)
            return Rgba8{220, 30, 30, 255};
        if (x < 250)
            return Rgba8{30, 200, 60, 255};
        return Rgba8{30, 60, 220, 255};
    });
}

// 2 x 2 pixel black and white squares: detail that a blur removes.
std::shared_ptr<const Image> checkerPicture(int width, int height) {
    return madePicture(width, height, [](int x, int y) {
        return ((x / 2 + y / 2) % 2) ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 255};
    });
}

// The view over a filled background, on a tile of `size` points with `margin` around it.
AnyView onBackground(AnyView view, Size size, Color background, double margin = 0) {
    return view.frame(size.width, size.height).padding(margin).background(AnyView(background));
}

// The mean difference between horizontal neighbours along pixel row y, from x0 to x1: how much
// detail the row keeps.
double rowDetail(const Image& image, int y, int x0, int x1) {
    double sum = 0;
    for (int x = x0; x < x1 - 1; ++x)
        sum += std::abs(int(image.pixel(x, y).r) - int(image.pixel(x + 1, y).r));
    return sum / (x1 - x0 - 1);
}

int red(const Image& image, double x, double y) {
    return image.pixel(int(x * kScale), int(y * kScale)).r;
}

TEST(CardFacesPictures, EachFaceInLightAndDarkMatchesItsGolden) {
    struct Face {
        std::string name;
        std::function<AnyView()> make;
        Size size;
    };
    const Face faces[] = {
        {"thumbnail-frosted",
         [] { return AnyView(CardImageThumbnailView(catalogThumbnail(), 10, true, true)); },
         {96, 60}},
        {"thumbnail-wide",
         [] { return AnyView(CardImageThumbnailView(CardImage(widePicture()), 10, false, true)); },
         {96, 60}},
        {"thumbnail-placeholder",
         [] { return AnyView(CardImageThumbnailView(CardImage(), 10, true, true)); },
         {96, 60}},
        {"source-card",
         [] {
             return AnyView(MarivoltSourceCardVisual(
                 "Ocean Bands", catalogThumbnail(), true,
                 SceneCapabilities{SceneCapabilities::interactive, SceneCapabilities::liveInfo}));
         },
         {112, 70}},
        {"caption-band",
         [] {
             return AnyView(declarative::ZStack(
                 {catalogThumbnail().resizable(),
                  AnyView(CardCaptionMaterial())
                      .frame(std::nullopt, 36)
                      .frame(declarative::FlexibleFrame{.maxHeight = declarative::infinity,
                                                        .alignment = declarative::Alignment::bottom()})}));
         },
         {96, 54}},
        {"poster",
         [] {
             return AnyView(DiscoverCollectionPoster(
                 "Calm Colours", 8, "Slow gradients to rest your eyes on.", CardImage(), [] {
                     return AnyView(
                         catalogThumbnail().resizable().aspectRatio(declarative::ContentMode::fill));
                 }));
         },
         {100, 150}},
    };
    for (const auto& face : faces) {
        for (auto scheme : kSchemes) {
            const auto picture =
                render(onBackground(face.make(), face.size,
                                    Color::system(platform::ui::SystemColor::windowBackground), 6),
                       {face.size.width + 12, face.size.height + 12}, scheme);
            expectMatchesGolden(picture, "card-" + face.name + "-" + schemeName(scheme));
        }
    }
}

TEST(CardFacesPictures, ThumbnailTileKeepsTheMiddleOfAWidePictureUnderItsHairline) {
    // 60 x 40 points: the 400 x 50 picture fills the height (320 points wide) and shows its
    // middle 60 points, all green; the 0.5-point border lightens the outermost pixel column by 12 %.
    const Size tile{60, 40};
    for (auto scheme : kSchemes) {
        const auto picture =
            render(onBackground(AnyView(CardImageThumbnailView(CardImage(widePicture()), 8, false, false)),
                                tile, Color::black()),
                   tile, scheme);
        for (double x : {1.0, 30.0, 59.0}) {
            const auto p = picture.pixel(int(x * kScale), int(20 * kScale));
            EXPECT_GT(p.g, 150) << x;
            EXPECT_LT(p.r, 90) << x;
            EXPECT_LT(p.b, 110) << x;
        }
        const auto edge = picture.pixel(0, int(20 * kScale)), inside = picture.pixel(4, int(20 * kScale));
        EXPECT_NEAR(edge.r, inside.r + 0.12 * (255 - inside.r), 3) << schemeName(scheme);
        EXPECT_NEAR(edge.g, inside.g + 0.12 * (255 - inside.g), 3) << schemeName(scheme);
    }
}

TEST(CardFacesPictures, ThumbnailShadowWhenOffIsClearAndChangesNothingElse) {
    const Size tile{60, 40};
    auto draw = [&](bool shadow) {
        return render(
            onBackground(AnyView(CardImageThumbnailView(CardImage(widePicture()), 8, false, shadow)), tile,
                         Color::white(), 10),
            {80, 60});
    };
    const auto with = draw(true), without = draw(false);
    // The tile itself is the same pixel for pixel (away from its rounded corners, where the
    // shadow shows round them): the clear shadow laid it out and grouped it alike.
    int differing = 0;
    for (int y = int(11 * kScale); y < int(49 * kScale); ++y)
        for (int x = int(11 * kScale); x < int(69 * kScale); ++x) {
            const bool corner =
                (x < 18 * kScale || x >= 62 * kScale) && (y < 18 * kScale || y >= 42 * kScale);
            differing += corner || with.pixel(x, y) == without.pixel(x, y) ? 0 : 1;
        }
    EXPECT_EQ(differing, 0);
    // Below the tile: the shadow 5 points down darkens the white background, the clear one not.
    EXPECT_LT(red(with, 40, 52), 245);
    EXPECT_EQ(red(without, 40, 52), 255);
}

TEST(CardFacesPictures, FrostedBandIsSharpAboveFiftyEightPercentAndFrostedBelowNinety) {
    const Size tile{80, 100};
    auto draw = [&](bool blur) {
        return render(
            onBackground(AnyView(CardImageThumbnailView(CardImage(checkerPicture(160, 200)), 0, blur, false)),
                         tile, Color::black()),
            tile);
    };
    const auto sharp = draw(false), frosted = draw(true);
    const int x0 = 20, x1 = int(tile.width * kScale) - 20;
    auto detailAt = [&](const Image& image, double fraction) {
        return rowDetail(image, int(fraction * tile.height * kScale), x0, x1);
    };
    ASSERT_GT(detailAt(sharp, 0.3), 60);
    for (double fraction : {0.1, 0.3, 0.55})
        EXPECT_NEAR(detailAt(frosted, fraction), detailAt(sharp, fraction), 2) << fraction;
    // A gradual fade: less detail at 74 % than above, almost none below 90 %.
    EXPECT_LT(detailAt(frosted, 0.74), 0.8 * detailAt(sharp, 0.74));
    EXPECT_GT(detailAt(frosted, 0.74), detailAt(frosted, 0.95));
    EXPECT_LT(detailAt(frosted, 0.95), 0.15 * detailAt(sharp, 0.95));
}

TEST(CardFacesPictures, PlaceholderWithoutPictureIsTheRedactedColourAndNoMaterial) {
    const Size tile{60, 40};
    for (auto scheme : kSchemes) {
        auto draw = [&](bool blur) {
            return render(onBackground(AnyView(CardImageThumbnailView(CardImage(), 8, blur, false)), tile,
                                       Color::black()),
                          tile, scheme);
        };
        const auto frosted = draw(true), plain = draw(false);
        const auto expected = platform::ui::systemColor(
            platform::ui::SystemColor::alternatingContentBackground1, scheme == ColorScheme::dark);
        const auto centre = frosted.pixel(int(30 * kScale), int(20 * kScale));
        EXPECT_NEAR(centre.r, expected.red * expected.alpha * 255, 2) << schemeName(scheme);
        EXPECT_NEAR(centre.g, expected.green * expected.alpha * 255, 2) << schemeName(scheme);
        for (int y = 0; y < frosted.height(); ++y)
            for (int x = 0; x < frosted.width(); ++x)
                ASSERT_EQ(frosted.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
    }
}

TEST(CardFacesPictures, SourceCardBorderIsTheRestingHairlineOverThePicture) {
    const Size card{84, 56};
    const auto picture =
        render(onBackground(AnyView(MarivoltSourceCardVisual("Black", CardImage(solidPicture({0, 0, 0, 255})),
                                                             false, SceneCapabilities{})),
                            card, Color::black()),
               card);
    // The leftmost pixel column half-way down is the 0.5-point line in white at 0.147059.
    EXPECT_NEAR(picture.pixel(0, int(28 * kScale)).r, 0.147059 * 255, 3);
    EXPECT_EQ(picture.pixel(3, int(28 * kScale)).r, 0);
    EXPECT_NEAR(picture.pixel(int(42 * kScale), 0).r, 0.147059 * 255, 3);
}

// The darkening of the picture under a caption band at a fraction of the band's height, as a
// share of the darkening at its bottom.
struct Ramp {
    Image picture;
    double top;    // y of the band's top edge, in points
    double height; // the band's height, in points
    double x = 10;
    int plain = 255; // the picture's own value there
    double at(double fraction) const {
        const double y = std::min(top + fraction * height, top + height - 0.5);
        const double bottom = plain - red(picture, x, top + height - 0.5);
        return (plain - red(picture, x, y)) / bottom;
    }
};

TEST(CardCaptionMaterialPictures, RampFollowsTheEaseInOutCurveAndTheWashDarkensALightPicture) {
    const Size band{60, 80};
    for (auto scheme : kSchemes) {
        const auto picture =
            render(onBackground(AnyView(CardCaptionMaterial()), band, Color::white()), band, scheme);
        const Ramp ramp{picture, 0, band.height};
        EXPECT_EQ(red(picture, 10, 0.25), 255) << "the top edge is clear";
        const auto& curve = *pelwarn::CubicBezierCurve::easeInOut();
        for (double t : {0.25, 0.5, 0.75})
            EXPECT_NEAR(ramp.at(t), curve.value(t), 0.04) << schemeName(scheme) << " at " << t;
        EXPECT_LT(ramp.at(0.25), 0.2) << "not a straight ramp";
        if (scheme == ColorScheme::light) {
            // The 20 % black wash over white in light appearance.
            EXPECT_LE(red(picture, 10, band.height - 0.5), 0.8 * 255 + 4);
            EXPECT_GE(red(picture, 10, band.height - 0.5), 150);
        }
    }
}

TEST(DiscoverCollectionPosterPictures, BandIsDarkUnderALightSystemAndCoversALowPoster) {
    auto poster = [](std::string description) {
        return AnyView(DiscoverCollectionPoster("", 1, description, CardImage(),
                                                [] { return AnyView(Color::white()); }));
    };
    // A poster 240 points high: the band is 180 points, drawn as in dark appearance.
    const Size tall{60, 240};
    const auto inLight = render(onBackground(poster(""), tall, Color::white()), tall, ColorScheme::light);
    const auto bandAlone = [](ColorScheme scheme) {
        const Size band{60, 180};
        return render(onBackground(AnyView(CardCaptionMaterial()), band, Color::white()), band, scheme);
    };
    const auto dark = bandAlone(ColorScheme::dark), light = bandAlone(ColorScheme::light);
    EXPECT_EQ(red(inLight, 10, 59), 255) << "above the band";
    EXPECT_NEAR(red(inLight, 30, 239.5), red(dark, 30, 179.5), 3);
    EXPECT_GT(std::abs(red(dark, 30, 179.5) - red(light, 30, 179.5)), 8) << "the schemes differ";

    // 120 points high: the band covers it all, its ramp spread over the 120 points.
    const Size low{60, 120};
    const auto covered = render(onBackground(poster(""), low, Color::white()), low, ColorScheme::light);
    const Ramp ramp{covered, 0, low.height, 30};
    EXPECT_NEAR(ramp.at(0.25), pelwarn::CubicBezierCurve::easeInOut()->value(0.25), 0.05);
    EXPECT_NEAR(ramp.at(0.5), 0.5, 0.05);
}

} // namespace
