// The aurora and the atmosphere's base colour as rendered pictures: the base colour in each
// appearance (the high-contrast dark one taking the light colour), the glow's place, its absence
// at an inset as wide as the view and at intensity 0, the ten-point margins of its fill, the
// inset's 0.2 s glide on the manual clock while the other fields jump, and golden pictures in
// light and dark.

#include "MarivoltUI/Effects/Aurora.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <cmath>

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::ColorScheme;
using declarative::ColorSchemeContrast;
using platform::graphics::Image;
using platform::graphics::Rgba8;

namespace {

AnyView aurora(double inset, double intensity = 1, double width = 2.9, double height = 1,
               double offset = -0.44, double feather = 0.5) {
    return AnyView(AuroraBackgroundView(inset, intensity, width, height, offset, feather));
}

Rgba8 at(const Image& image, double x, double y) {
    return image.pixel(int(x * kScale), int(y * kScale));
}

int distance(Rgba8 a, Rgba8 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// How far each column of a row lies from the base colour: the glow's profile along that row.
std::vector<int> rowProfile(const Image& image, double y, Rgba8 base) {
    std::vector<int> out;
    const int row = int(y * kScale);
    for (int x = 0; x < image.width(); ++x)
        out.push_back(distance(image.pixel(x, row), base));
    return out;
}

// The column (in points) at the middle of the glow's strongest run along a row.
double glowCentre(const Image& image, double y, Rgba8 base) {
    auto profile = rowProfile(image, y, base);
    const int strongest = *std::max_element(profile.begin(), profile.end());
    int first = -1, last = -1;
    for (int x = 0; x < int(profile.size()); ++x) {
        if (profile[std::size_t(x)] >= strongest - 1) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return (first + last + 1) / 2.0 / kScale;
}

const Rgba8 lightBase{248, 247, 245, 255};
const Rgba8 darkBase{10, 10, 10, 255};

Image renderIn(AnyView content, platform::graphics::Size size, ColorScheme scheme,
               ColorSchemeContrast contrast = ColorSchemeContrast::standard) {
    return render(content.environment<declarative::ColorSchemeContrastKey>(contrast), size, scheme);
}

} // namespace

TEST(AtmosphereBase, IsNearBlackOnlyInDarkAqua) {
    struct Case {
        ColorScheme scheme;
        ColorSchemeContrast contrast;
        Rgba8 expected;
    } cases[] = {
        {ColorScheme::light, ColorSchemeContrast::standard, lightBase},
        {ColorScheme::dark, ColorSchemeContrast::standard, darkBase},
        // Only dark aqua is dark: its high-contrast variant takes the light colour.
        {ColorScheme::dark, ColorSchemeContrast::increased, lightBase},
        {ColorScheme::light, ColorSchemeContrast::increased, lightBase},
    };
    for (const auto& c : cases) {
        // Intensity 0: the glow is gone, the base colour fills the view.
        auto image = renderIn(aurora(0, 0), {40, 20}, c.scheme, c.contrast);
        for (double y : {1.0, 10.0, 19.0})
            for (double x : {1.0, 20.0, 39.0})
                EXPECT_EQ(at(image, x, y), c.expected)
                    << int(c.scheme) << "/" << int(c.contrast) << " at " << x << "," << y;
    }
}

TEST(AtmosphereBase, ResolvesAgainWhenTheAppearanceChangesWithoutANewView) {
    auto view = host(aurora(0, 0), {40, 20}, ColorScheme::light);
    EXPECT_EQ(at(platform::ui::Renderer::renderToImage(*view, kScale), 20, 10), lightBase);
    declarative::EnvironmentValues dark;
    dark.set<declarative::ColorSchemeKey>(ColorScheme::dark);
    view->setEnvironment(dark);
    view->updateNow();
    EXPECT_EQ(at(platform::ui::Renderer::renderToImage(*view, kScale), 20, 10), darkBase);
}

TEST(Aurora, GlowIsCentredBesideTheInsetAndAbsentWhenItHasNoRoom) {
    const platform::graphics::Size size{200, 100};
    for (auto [scheme, base] :
         {std::pair{ColorScheme::light, lightBase}, std::pair{ColorScheme::dark, darkBase}}) {
        // The shell's glow at 6 % of the height: centred on the whole width at inset 0, on the
        // area beside it at inset 80; the corners keep the base colour.
        auto whole = renderIn(aurora(0), size, scheme);
        EXPECT_NEAR(glowCentre(whole, 6, base), 100, 1.5);
        EXPECT_GT(distance(at(whole, 100, 6), base), 6);
        EXPECT_EQ(at(whole, 1, 99), base);
        auto beside = renderIn(aurora(80), size, scheme);
        EXPECT_NEAR(glowCentre(beside, 6, base), 140, 1.5);
        EXPECT_NEAR(distance(at(beside, 90, 6), base), distance(at(beside, 190, 6), base), 1);

        // An inset as wide as the view leaves a glow of radius 0; intensity 0 none at all.
        for (auto image : {renderIn(aurora(200), size, scheme), renderIn(aurora(0, 0), size, scheme)}) {
            for (int x = 0; x < image.width(); x += 7)
                for (int y = 0; y < image.height(); y += 7)
                    ASSERT_LE(distance(image.pixel(x, y), base), 1) << x << "," << y;
        }
    }
}

TEST(Aurora, ModifierDrawsTheGlowBehindTheContentWithoutABaseColour) {
    auto image = render(
        tintedAuroraBackground(AnyView(declarative::Color::clear()).frame(100, 50), 1, 1, 1, 0, 0.5, 0),
        {100, 50});
    // Over nothing the glow has its material's colour at its centre and nothing at the corners.
    EXPECT_GT(at(image, 50, 25).a, 200);
    EXPECT_EQ(at(image, 1, 1).a, 0);
}

TEST(Aurora, FillReachesTenPointsBeyondTheTopAndBottomEdges) {
    // Squeezed to half its height about the centre, the filled rectangle (-10 ... H + 10) ends
    // 5 points outside the quarter lines; a wide feather keeps the glow strong up to that cut.
    auto image = renderIn(aurora(0, 1, 1, 0.5, 0, 4), {200, 100}, ColorScheme::dark);
    EXPECT_GT(distance(at(image, 100, 21.5), darkBase), 12); // inside the margin (cut at 20)
    EXPECT_GT(distance(at(image, 100, 78.5), darkBase), 12); // inside (cut at 80)
    EXPECT_LE(distance(at(image, 100, 18.5), darkBase), 1);
    EXPECT_LE(distance(at(image, 100, 81.5), darkBase), 1);
}

TEST(Aurora, LeadingInsetGlidesOverPointTwoSecondsWhileTheOtherFieldsJump) {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 200, 100));
    auto hosting = std::make_shared<declarative::HostingView>(aurora(0));
    declarative::EnvironmentValues dark;
    dark.set<declarative::ColorSchemeKey>(ColorScheme::dark);
    hosting->setEnvironment(dark);
    hosting->setFrame(platform::graphics::Rect(0, 0, 200, 100));
    window->setContentView(hosting);
    hosting->updateNow();
    auto picture = [&] { return platform::ui::Renderer::renderToImage(*hosting, kScale); };
    const int fullStrength = distance(at(picture(), 100, 6), darkBase);
    EXPECT_NEAR(glowCentre(picture(), 6, darkBase), 100, 1.5);

    // Inset 0 -> 100 (the centre 100 -> 150) with the intensity halved at the same time.
    hosting->setRootView(aurora(100, 0.5));
    hosting->updateNow();
    auto first = picture();
    EXPECT_NEAR(glowCentre(first, 6, darkBase), 100, 1.5);                     // the inset has not moved yet
    EXPECT_NEAR(distance(at(first, 100, 6), darkBase), fullStrength / 2.0, 3); // the intensity has
    std::vector<double> centres;
    for (int frame = 1; frame <= 4; ++frame) {
        clock.advance(50ms);
        hosting->updateNow();
        centres.push_back(glowCentre(picture(), 6, darkBase));
    }
    // Ease in-out: slow at both ends, half way at 0.1 s, there at 0.2 s.
    EXPECT_GT(centres[0], 100.5);
    EXPECT_LT(centres[0], 115);
    EXPECT_NEAR(centres[1], 125, 2);
    EXPECT_GT(centres[2], 135);
    EXPECT_NEAR(centres[3], 150, 1.5);
    EXPECT_LT(centres[0], centres[1]);
    EXPECT_LT(centres[1], centres[2]);
    window->close();
}

TEST(Aurora, MatchesGoldenPictures) {
    for (auto [scheme, name] :
         {std::pair{ColorScheme::light, "aurora-light"}, std::pair{ColorScheme::dark, "aurora-dark"}})
        expectMatchesGolden(render(aurora(30), {120, 60}, scheme), name);
}
