// The hero media's decorations, the eased fade ramp, the hero page view and the artwork
// atmosphere: stop tables, and rendered pictures of the fades, the vignette's shades, the
// extension and the page view's bleed on either side of system 26, the visibility the media is
// told, and the artwork atmosphere in light and dark (its blurred artwork kept when only the
// appearance changes).

#include "MarivoltUI/Hero/ArtworkAtmosphereBackground.hpp"
#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"
#include "MarivoltUI/Hero/PageView.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <cmath>
#include <filesystem>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::ColorScheme;
using platform::graphics::Image;
using platform::graphics::Rgba8;
using platform::system::OperatingSystemVersion;

namespace {

Rgba8 at(const Image& image, double x, double y) {
    return image.pixel(int(x * kScale), int(y * kScale));
}

OperatingSystemVersion version(int major) {
    return OperatingSystemVersion{major, 0, 0};
}

AtmosphericHeroScrollConfiguration configuration(double heroMediaVerticalOffset, double fade, bool extends) {
    return AtmosphericHeroScrollConfiguration{320,
                                              560,
                                              2.35,
                                              120,
                                              0.5,
                                              0.01,
                                              heroMediaVerticalOffset,
                                              fade,
                                              extends,
                                              0.8,
                                              1.2,
                                              0,
                                              40,
                                              0,
                                              80,
                                              0.6,
                                              0.3,
                                              0.4,
                                              60,
                                              40,
                                              0,
                                              platform::ui::VisualEffectView::Material::hudWindow,
                                              platform::ui::VisualEffectView::BlendingMode::withinWindow,
                                              Color::black(),
                                              false,
                                              0,
                                              0,
                                              0.2};
}

std::shared_ptr<const Image> picture(int width, int height, std::function<Rgba8(int x, int y)> colour) {
    auto image = std::make_shared<Image>(width, height, platform::graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->setPixel(x, y, colour(x, y));
    return image;
}

} // namespace

TEST(EasedFade, SamplesTheEaseInOutCurveFortyEightTimes) {
    const auto& samples = easedFadeSamples();
    ASSERT_EQ(samples.size(), 48u);
    EXPECT_EQ(samples.front(), (std::pair<double, double>{0, 0}));
    EXPECT_DOUBLE_EQ(samples.back().first, 1);
    EXPECT_NEAR(samples.back().second, 1, 1e-9);
    for (std::size_t i = 0; i < 48; ++i) {
        EXPECT_DOUBLE_EQ(samples[i].first, double(i) / 47);
        // The curve of the framework's ease-in-out, point-symmetric about its middle.
        EXPECT_NEAR(samples[i].second, declarative::UnitCurve::easeInOut().value(samples[i].first), 1e-12);
        EXPECT_NEAR(samples[i].second + samples[47 - i].second, 1, 1e-6);
    }
    EXPECT_EQ(&easedFadeSamples(), &samples); // one table per process
}

TEST(EasedFade, GradientPlacesItsFortyEightStopsBetweenBaseAndEnd) {
    struct Case {
        double from, to, base, span;
    } cases[] = {
        {0, 0, 0, 0},       // all at 0: opaque over the whole length
        {0.2, 0.1, 0.2, 0}, // a hard edge at 0.2
        {1.5, 2, 1, 0},     // all at 1: the content stays hidden
        {0, 1, 0, 1},       {0.25, 0.75, 0.25, 0.5}, {-1, 0.5, 0, 0.5},  {0, 3, 0, 1},
        {0.5, -2, 0.5, 0},  {0.4, 2, 0.4, 0.6},      {-0.5, -0.1, 0, 0},
    };
    for (const auto& c : cases) {
        const auto gradient = easedFadeGradient(c.from, c.to);
        ASSERT_EQ(gradient.stops.size(), 48u);
        for (std::size_t i = 0; i < 48; ++i) {
            const auto& [t, eased] = easedFadeSamples()[i];
            EXPECT_NEAR(gradient.stops[i].location, c.base + c.span * t, 1e-12)
                << c.from << " " << c.to << " #" << i;
            EXPECT_NEAR(gradient.stops[i].color.resolve(ColorScheme::light).alpha, eased, 1e-9);
        }
    }
}

TEST(HeroVignette, LeadingShadeIsSolidOverTheInsetThenFades) {
    EXPECT_DOUBLE_EQ(vignetteLeadingShadeStop(0, 1000), 0.001);
    EXPECT_DOUBLE_EQ(vignetteLeadingShadeStop(300, 1000), 300.0 / 720);
    EXPECT_DOUBLE_EQ(vignetteLeadingShadeStop(-20, 0), 0.001); // width at least 1, inset at least 0
    EXPECT_DOUBLE_EQ(vignetteLeadingShadeStop(1e6, 100), 0.95);

    // A 200-point vignette right of a 60-point space, over white, with and without a leading
    // safe-area inset of 60: only with it does the solid shade (black 0.26) cover that space.
    auto shown = [](double inset) {
        declarative::EdgeInsets insets;
        insets.leading = inset;
        AnyView vignette = AnyView(AtmosphericHeroMediaVignetteView{})
                               .frame(200, 100)
                               .environment<declarative::SafeAreaInsetsKey>(insets);
        return render(AnyView(declarative::ZStack(declarative::Alignment::trailing(),
                                                  {AnyView(Color::white()), vignette}))
                          .frame(260, 100),
                      {260, 100});
    };
    const auto plain = shown(0), inset = shown(60);
    const int shaded = int(std::lround(255 * (1 - 0.26)));
    EXPECT_EQ(at(plain, 30, 60).r, 255);
    EXPECT_NEAR(at(inset, 30, 60).r, shaded, 2);
    EXPECT_NEAR(at(inset, 2, 60).r, shaded, 2);
    // Inside the frame both fade from the same edge: the top shade, and each side darker than
    // the middle.
    for (const auto* image : {&plain, &inset}) {
        EXPECT_LT(at(*image, 62, 60).r, at(*image, 160, 60).r);
        EXPECT_LT(at(*image, 258, 60).r, at(*image, 160, 60).r);
        EXPECT_LT(at(*image, 160, 1).r, at(*image, 160, 60).r);
    }
}

TEST(HeroBottomFade, DissolvesTheMediaBottomEdgeOverItsHeight) {
    auto alphaColumn = [](double fade) {
        AnyView media =
            AnyView(Color::white().frame(100, 100)).modifier(AtmosphericHeroMediaBottomFade{fade});
        return render(media, {100, 100});
    };
    for (double none : {0.0, -5.0}) {
        auto image = alphaColumn(none);
        EXPECT_EQ(at(image, 50, 99.5).a, 255) << none;
    }
    auto forty = alphaColumn(40);
    EXPECT_LE(at(forty, 50, 99.8).a, 8);
    EXPECT_NEAR(at(forty, 50, 80).a, 128, 10); // half way up the ramp, half the ease
    EXPECT_EQ(at(forty, 50, 58).a, 255);
    // Taller than the media: the whole media is one ramp.
    auto tall = alphaColumn(400);
    EXPECT_NEAR(at(tall, 50, 50).a, 128, 10);
    EXPECT_GE(at(tall, 50, 0.5).a, 250);
    EXPECT_LT(at(tall, 50, 25).a, 250);
}

TEST(HeroMediaExtension, AppliesFromSystem26WhenEnabled) {
    {
        OperatingSystemVersion::ScopedOverride at26(version(26));
        EXPECT_TRUE((AtmosphericHeroMediaExtension{true, 100}.applies()));
        EXPECT_FALSE((AtmosphericHeroMediaExtension{false, 100}.applies()));
    }
    OperatingSystemVersion::ScopedOverride at15(version(15));
    EXPECT_FALSE((AtmosphericHeroMediaExtension{true, 100}.applies()));
}

TEST(HeroMediaExtension, TheTokenTurnsItOffInAProcessOfItsOwn) {
    using platform::foundation::Process;
    auto run = [](const std::string& mode) {
        auto environment = Process::currentEnvironment();
        environment["MARIVOLT_DISCOVER_PERF_MODE"] = mode;
        environment["MARIVOLT_OS_VERSION"] = "26";
        environment["HOME"] = std::filesystem::temp_directory_path().string();
        Process::Configuration configuration;
        configuration.executable = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "hero-extension";
        configuration.environment = environment;
        auto result = Process::run(configuration);
        EXPECT_TRUE(result.termination.succeeded()) << result.error;
        return result.output;
    };
    EXPECT_EQ(run("flatAtmosphere"), "applies 1 0\n");
    EXPECT_EQ(run("flatAtmosphere,noBackgroundExtension"), "applies 0 0\n");
}

TEST(HeroMediaExtension, CarriesTheMediaOneHundredEightyPointsBesideItsFrame) {
    // A red media 100 x 60 in the middle of a 600-point row, without side insets.
    auto shown = [] {
        AnyView media =
            AnyView(Color::sRGB(1, 0, 0)).frame(100, 60).modifier(AtmosphericHeroMediaExtension{true, 60});
        return render(
            AnyView(declarative::ZStack({AnyView(Color::clear()).frame(600, 60), media.frame(100, 60)})),
            {600, 60});
    };
    {
        OperatingSystemVersion::ScopedOverride at26(version(26));
        auto image = shown();
        EXPECT_GT(at(image, 300, 30).r, 240);
        // Inside the 180-point bleed: the media mirrored (as far as it is wide) and blurred.
        EXPECT_GT(at(image, 350 + 90, 30).a, 100);
        EXPECT_GT(at(image, 250 - 90, 30).a, 100);
        EXPECT_EQ(at(image, 350 + 190, 30).a, 0); // beyond it: nothing
        EXPECT_EQ(at(image, 250 - 190, 30).a, 0);
    }
    OperatingSystemVersion::ScopedOverride at15(version(15));
    auto image = shown();
    EXPECT_GT(at(image, 300, 30).r, 240);
    EXPECT_EQ(at(image, 360, 30).a, 0); // the media keeps its frame
}

namespace {

// Green while the hero media is told it is visible, red otherwise.
struct VisibilityProbe : declarative::View<VisibilityProbe> {
    declarative::Environment<AtmosphericHeroMediaVisibilityKey> visible;
    AnyView body() const { return AnyView(*visible ? Color::sRGB(0, 1, 0) : Color::sRGB(1, 0, 0)); }
};

// The stack over the probe, 400 points down a 600-point frame so that the media stays in the
// picture, rendered.
Image probedStack(double hero, double scrollOffset, double mediaOffset) {
    AnyView stack = atmosphericHeroMediaStack(AnyView(VisibilityProbe{}), hero, scrollOffset,
                                              configuration(mediaOffset, 0, true));
    return render(AnyView(declarative::ZStack(declarative::Alignment::top(),
                                              {AnyView(Color::clear()).frame(50, 600),
                                               stack.frame(50, hero).padding(declarative::edgeTop, 400)}))
                      .frame(50, 600),
                  {50, 600});
}

} // namespace

TEST(HeroMediaStack, TellsTheMediaWhetherItIsStillOnScreen) {
    OperatingSystemVersion::ScopedOverride at15(version(15)); // no extension: the media in place
    const double hero = 100, mediaOffset = 20;
    struct Case {
        double scrollOffset;
        bool visible;
    } cases[] = {{0, true}, {119.5, true}, {hero + mediaOffset, false}, {400, false}};
    for (const auto& c : cases) {
        bool seen = false;
        // Reading the value through a probe laid out where the media is: the middle of where the
        // media went.
        auto image = probedStack(hero, c.scrollOffset, mediaOffset);
        const double middle = 400 + mediaOffset - c.scrollOffset + hero / 2;
        const auto pixel = at(image, 25, middle);
        seen = pixel.g > pixel.r;
        EXPECT_EQ(seen, c.visible) << c.scrollOffset;
        EXPECT_EQ(pixel.a, 255) << "the media moved by the scroll offset, to " << middle;
    }
}

// The media's offset follows the reveal's fraction; the stack moves by whole points, so that the
// pages around the playing preview stay on whole device pixels (and are drawn in place, not
// rastered again at every frame of a scroll): no row of the media's edge is partly covered.
TEST(HeroMediaStack, MovesByWholePoints) {
    OperatingSystemVersion::ScopedOverride at15(version(15));
    const double hero = 100;
    struct Case {
        double mediaOffset, scrollOffset, top; // the media's top edge in the 600-point frame
    } cases[] = {{20.4, 0, 420}, {-11.6, 3.3, 385}, {0, 40.5, 359}, {-0.5, 0, 399}};
    for (const auto& c : cases) {
        auto image = probedStack(hero, c.scrollOffset, c.mediaOffset);
        const int edge = int(c.top * kScale);
        SCOPED_TRACE(c.top);
        EXPECT_EQ(image.pixel(25, edge - 1).a, 0);   // above the media: clear
        EXPECT_EQ(image.pixel(25, edge).a, 255);     // its first row: covered whole
        EXPECT_EQ(image.pixel(25, edge + 1).a, 255);
    }
}

TEST(PageView, BleedsBesideThePageFromSystem26AndCutsAtTheBleedsEdge) {
    // A 100 x 60 reader; its page, a 300-point wide red band (wider than the page), is drawn
    // through a page view shifted left by its bleed, in the middle of a 400-point row.
    auto shown = [](double bleed) {
        AnyView reader =
            AnyView(declarative::GeometryReader([bleed](const declarative::GeometryProxy& proxy) {
                return AnyView(PageView(
                                   proxy, [] { return AnyView(Color::sRGB(1, 0, 0)).frame(300, 60); }, bleed))
                    .offset(-bleed, 0);
            })).frame(100, 60);
        return render(AnyView(declarative::ZStack({AnyView(Color::clear()).frame(400, 60), reader})),
                      {400, 60});
    };
    {
        OperatingSystemVersion::ScopedOverride at26(version(26));
        auto none = shown(0); // the page alone: the wide content cut at the page's own edges
        EXPECT_GT(at(none, 200, 30).r, 240);
        EXPECT_EQ(at(none, 252, 30).a, 0);
        EXPECT_EQ(at(none, 148, 30).a, 0);
        auto bled = shown(40);
        EXPECT_GT(at(bled, 250 + 30, 30).a, 200); // inside the bleed
        EXPECT_EQ(at(bled, 250 + 50, 30).a, 0);   // beyond it the content is cut
        EXPECT_EQ(at(bled, 150 - 50, 30).a, 0);
    }
    OperatingSystemVersion::ScopedOverride at15(version(15));
    // Before 26 the bleed has no extension; here the wide content still fills it up to its edge
    // (the cut is the page view's bounds) but no further.
    auto bled = shown(40);
    EXPECT_GT(at(bled, 250 + 30, 30).a, 200);
    EXPECT_EQ(at(bled, 250 + 50, 30).a, 0);
    // A page as wide as the proxy leaves the bleed transparent.
    auto narrow =
        render(AnyView(declarative::ZStack(
                   {AnyView(Color::clear()).frame(400, 60),
                    AnyView(declarative::GeometryReader([](const declarative::GeometryProxy& proxy) {
                        return AnyView(PageView(
                                           proxy, [] { return AnyView(Color::sRGB(1, 0, 0)); }, 40))
                            .offset(-40, 0);
                    })).frame(100, 60)})),
               {400, 60});
    EXPECT_GT(at(narrow, 200, 30).r, 240);
    EXPECT_EQ(at(narrow, 250 + 20, 30).a, 0);
    EXPECT_EQ(at(narrow, 150 - 20, 30).a, 0);
}

namespace {

// Red above, blue below: a portrait still 50 x 100 pixels.
std::shared_ptr<const Image> portrait() {
    static auto image = picture(50, 100, [](int, int y) {
        return y < 50 ? Rgba8{230, 30, 30, 255} : Rgba8{30, 30, 230, 255};
    });
    return image;
}

} // namespace

TEST(ArtworkAtmosphere, ColourLayersAloneWithoutAnImage) {
    // Darkening 0: black 0.1 at the top, clear in the middle, 0.16 at the bottom; then the base
    // colour washed in at 0.5 on the leading edge, 0 in the middle, 0.68 on the trailing edge.
    for (auto [scheme, base] : {std::pair{ColorScheme::light, 248.0}, std::pair{ColorScheme::dark, 10.0}}) {
        auto image = render(AnyView(ArtworkAtmosphereBackground(nullptr, 1, 20, 1, 0)).frame(200, 100),
                            {200, 100}, scheme);
        auto expect = [&](double x, double y, double black, double wash) {
            const double value = base * (1 - black) * (1 - wash) + base * wash;
            EXPECT_NEAR(at(image, x, y).r, value, 3) << int(scheme) << " at " << x << "," << y;
        };
        expect(100, 50, 0, 0);
        expect(100, 0.3, 0.1, 0);
        expect(100, 99.7, 0.16, 0);
        expect(0.3, 0.3, 0.1, 0.5);
        expect(199.7, 99.7, 0.16, 0.68);
    }
}

TEST(ArtworkAtmosphere, PortraitArtworkCoversAWideViewAndIsCutToIt) {
    // Unblurred so the picture shows where it lies: scaled to the width (200 x 400 points, then
    // 1.12 times), so the middle of the still (red over blue) fills the 50-point-high view, sides
    // included.
    auto image = render(AnyView(declarative::ZStack(
                            {AnyView(Color::clear()).frame(300, 150),
                             AnyView(ArtworkAtmosphereBackground(portrait(), 1, 0, 1, 0)).frame(200, 50)})),
                        {300, 150});
    EXPECT_GT(at(image, 100, 60).r, at(image, 100, 60).b); // above the middle: red
    EXPECT_GT(at(image, 100, 90).b, at(image, 100, 90).r); // below: blue
    EXPECT_GT(at(image, 53, 70).r, at(image, 53, 70).b);   // the sides are covered too
    EXPECT_EQ(at(image, 100, 45).a, 0);                    // nothing above the view's frame
    EXPECT_EQ(at(image, 100, 105).a, 0);
    EXPECT_EQ(at(image, 40, 75).a, 0);
}

TEST(ArtworkAtmosphere, KeepsItsBlurredArtworkWhenOnlyTheAppearanceChanges) {
    // The same appearance change with and without the artwork: the artwork adds no raster made
    // anew, so its blur is not run again.
    auto rastersAfterAppearanceChange = [](std::shared_ptr<const Image> image) {
        auto view =
            host(AnyView(ArtworkAtmosphereBackground(std::move(image), 0.9, 16, 1.3, 0.2)).frame(160, 90),
                 {160, 90}, ColorScheme::light);
        platform::ui::Renderer::renderToImage(*view, kScale);
        declarative::EnvironmentValues dark;
        dark.set<declarative::ColorSchemeKey>(ColorScheme::dark);
        view->setEnvironment(dark);
        view->updateNow();
        platform::ui::Renderer::resetStatistics();
        auto picture = platform::ui::Renderer::renderToImage(*view, kScale);
        return std::pair{platform::ui::Renderer::statistics().rastersMade, picture};
    };
    const auto [withArtwork, picture] = rastersAfterAppearanceChange(portrait());
    const auto [without, plain] = rastersAfterAppearanceChange(nullptr);
    EXPECT_EQ(withArtwork, without);
    EXPECT_NE(at(picture, 80, 45), at(plain, 80, 45)); // the artwork did draw
}

TEST(ArtworkAtmosphere, MatchesGoldenPictures) {
    for (auto [scheme, name] : {std::pair{ColorScheme::light, "artwork-atmosphere-light"},
                                std::pair{ColorScheme::dark, "artwork-atmosphere-dark"}})
        expectMatchesGolden(
            render(AnyView(ArtworkAtmosphereBackground(portrait(), 0.9, 8, 1.4, 0.3)).frame(64, 32), {64, 32},
                   scheme),
            name);
}
