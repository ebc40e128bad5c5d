// Materials and graphics effects of declarative views on the offscreen platform: pictures at
// 2 pixels per point against small committed ones in light and dark, blend modes probed at
// pixels against their formulas, the version branches of the glass look and the background
// extension, the visual effect view's values, materials made opaque by reduce transparency, and
// a material in a window blurred once until something beneath it changes.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/Appearance.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QWidget>

#include <cmath>
#include <functional>

namespace platform::declarative::test {
namespace {

using system::OperatingSystemVersion;

int channel(const graphics::Image& image, int x, int y, int c) {
    auto p = image.pixel(x, y);
    int v = c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : 255;
    return v * p.a / 255;
}

/// Warm and cool halves with a bright band: content a material visibly blurs.
std::shared_ptr<graphics::Image> scene() {
    auto image = std::make_shared<graphics::Image>(160, 100, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 160; ++x) {
            graphics::Rgba8 p =
                x < 80 ? graphics::Rgba8{230, 120, 40, 255} : graphics::Rgba8{40, 90, 210, 255};
            if ((x / 10) % 3 == 0) {
                p = {250, 240, 200, 255};
            }
            image->setPixel(x, y, p);
        }
    }
    return image;
}

/// White from transparent to opaque along the ease-in-out curve in 16 steps.
Gradient easedFade() {
    std::vector<Gradient::Stop> stops;
    auto curve = UnitCurve::easeInOut();
    for (int i = 0; i <= 16; ++i) {
        double t = i / 16.0;
        stops.push_back({Color(graphics::Color::sRGB(1, 1, 1, curve.value(t))), t});
    }
    return Gradient(stops);
}

/// A card face with a caption band: the ultra-thin material, a 20 % black wash, faded in from
/// the band's top along the eased gradient.
AnyView captionCard(ColorScheme scheme) {
    auto band = mask(materialFill(AnyShape(Rectangle{}), Material::ultraThin)
                         .overlay(Color(graphics::Color::sRGB(0, 0, 0, 0.2))),
                     Rectangle().fill(LinearGradient{easedFade(), UnitPoint::top(), UnitPoint::bottom()}));
    return ZStack(Alignment::bottom(),
                  {Image(scene()).resizable(),
                   band.frame(FlexibleFrame{.maxWidth = infinity}).frame(std::nullopt, 50)})
        .frame(160, 100)
        .environment<ColorSchemeKey>(scheme);
}

TEST(MaterialPictures, CardCaptionBandInLightAndDark) {
    auto light = render(captionCard(ColorScheme::light), {160, 100});
    auto dark = render(captionCard(ColorScheme::dark), {160, 100});
    expectMatchesGolden(light, "caption-band-light");
    expectMatchesGolden(dark, "caption-band-dark");
    auto plain = render(Image(scene()).resizable().frame(160, 100), {160, 100});
    // Above the band and at its top edge the picture shows untouched.
    for (int x : {20, 100, 250}) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(channel(light, x, 20, c), channel(plain, x, 20, c), 2);
            EXPECT_NEAR(channel(light, x, 101, c), channel(plain, x, 101, c), 4);
        }
    }
    // At the bottom the stripes are blurred away: neighbours across a stripe edge come close.
    int edge = 60; // a stripe ends at 30 points
    EXPECT_GT(std::abs(channel(plain, edge - 4, 196, 2) - channel(plain, edge + 4, 196, 2)), 100);
    EXPECT_LT(std::abs(channel(light, edge - 4, 196, 2) - channel(light, edge + 4, 196, 2)), 40);
    // Dark tints towards grey, light towards white, and the wash darkens both.
    EXPECT_LT(channel(dark, 250, 196, 2), channel(light, 250, 196, 2));
    // Half-way down the band the eased fade leaves more of the picture than a straight ramp
    // would at a quarter of the way.
    auto mixAt = [&](const graphics::Image& image, int y) {
        return std::abs(channel(image, 100, y, 0) - channel(plain, 100, y, 0));
    };
    EXPECT_LT(mixAt(light, 100 + 25), mixAt(light, 100 + 75));
}

TEST(MaterialPictures, PlusLighterLightSpotAddsToWhatIsBeneath) {
    auto spot =
        blendMode(Circle().fill(RadialGradient{Gradient({{Color(graphics::Color::sRGB(1, 1, 1, 0.5)), 0},
                                                         {Color(graphics::Color::sRGB(1, 1, 1, 0)), 1}}),
                                               UnitPoint::center(), 0, 40}),
                  BlendMode::plusLighter);
    auto base = graphics::Color::sRGB(0.2, 0.3, 0.6);
    auto image = render(ZStack({Color(base), spot.frame(80, 80)}).frame(100, 100), {100, 100});
    expectMatchesGolden(image, "plus-lighter-spot");
    // At the centre: the base plus half of white, each channel on its own.
    EXPECT_NEAR(channel(image, 100, 100, 0), std::lround((0.2 + 0.5) * 255), 3);
    EXPECT_NEAR(channel(image, 100, 100, 2), std::lround(std::min(1.0, 0.6 + 0.5) * 255), 3);
    EXPECT_NEAR(channel(image, 4, 4, 1), std::lround(0.3 * 255), 1);
}

/// A band of colour along the inside edge of a rounded rectangle: the colour as a compositing
/// group, masked by the luminance of white under the inset shape in black, blurred and moved.
AnyView innerShadow(double thickness, double offsetY, double blurRadius) {
    auto shape = RoundedRectangle(12);
    auto color = Color(graphics::Color::sRGB(0.1, 0.1, 0.4));
    auto maskView = luminanceToAlpha(compositingGroup(
        ZStack({shape.fill(Color::white()),
                blur(shape.inset(thickness).fill(Color::black()).offset(0, offsetY), blurRadius)})));
    return compositingGroup(mask(compositingGroup(shape.fill(color)), maskView));
}

TEST(MaterialPictures, InnerShadowFromACompositingGroupAndALuminanceMask) {
    auto image =
        render(ZStack({Color::white(), innerShadow(6, 2, 4).frame(100, 60)}).frame(120, 80), {120, 80});
    expectMatchesGolden(image, "inner-shadow");
    // Dark along the inside edge, white in the middle, the top band heavier than the bottom.
    EXPECT_LT(channel(image, 120, 24, 0), 150);
    EXPECT_GE(channel(image, 120, 80, 0), 250);
    EXPECT_LT(channel(image, 120, 23, 0), channel(image, 120, 137, 0));
    // No blur and no offset: a uniform band of the thickness.
    auto sharp =
        render(ZStack({Color::white(), innerShadow(6, 0, 0).frame(100, 60)}).frame(120, 80), {120, 80});
    EXPECT_NEAR(channel(sharp, 120, 23, 0), std::lround(0.1 * 255), 3);  // inside the band (top)
    EXPECT_NEAR(channel(sharp, 120, 136, 0), std::lround(0.1 * 255), 3); // inside the band (bottom)
    EXPECT_NEAR(channel(sharp, 120, 80, 0), 255, 1);                     // within the inset shape
}

TEST(BlendModePixels, EachModeThroughTheModifierGivesItsFormula) {
    const double d[3] = {0.25, 0.5, 0.75};
    const double s[3] = {0.7, 0.2, 0.6};
    struct Case {
        BlendMode mode;
        std::function<double(double, double)> formula;
    };
    const Case cases[] = {
        {BlendMode::normal, [](double a, double) { return a; }},
        {BlendMode::multiply, [](double a, double b) { return a * b; }},
        {BlendMode::screen, [](double a, double b) { return a + b - a * b; }},
        {BlendMode::overlay,
         [](double a, double b) { return b <= 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b); }},
        {BlendMode::darken, [](double a, double b) { return std::min(a, b); }},
        {BlendMode::lighten, [](double a, double b) { return std::max(a, b); }},
        {BlendMode::difference, [](double a, double b) { return std::fabs(a - b); }},
        {BlendMode::plusLighter, [](double a, double b) { return std::min(1.0, a + b); }},
        {BlendMode::plusDarker, [](double a, double b) { return std::max(0.0, a + b - 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        auto image =
            render(ZStack({Color(graphics::Color::sRGB(d[0], d[1], d[2])),
                           blendMode(Color(graphics::Color::sRGB(s[0], s[1], s[2])).frame(10, 10), c.mode)})
                       .frame(20, 20),
                   {20, 20});
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(channel(image, 20, 20, k), std::lround(c.formula(s[k], d[k]) * 255), 2) << k;
            EXPECT_NEAR(channel(image, 2, 2, k), std::lround(d[k] * 255), 1) << k;
        }
    }
}

TEST(GroupEffects, SaturationColorMultiplyAndShadow) {
    auto red = Color(graphics::Color::sRGB(1, 0, 0)).frame(20, 20);
    auto grey = render(saturation(red, 0).frame(20, 20), {20, 20});
    EXPECT_NEAR(channel(grey, 20, 20, 1), 54, 2);
    auto tinted = render(colorMultiply(Color::white().frame(20, 20), Color(graphics::Color::sRGB(0, 0.5, 1))),
                         {20, 20});
    EXPECT_NEAR(channel(tinted, 20, 20, 0), 0, 1);
    EXPECT_NEAR(channel(tinted, 20, 20, 1), 128, 2);
    auto shadowed = render(
        ZStack({Color::white(), shadow(Color::black().frame(20, 20), Color::black(), 4, 0, 8)}).frame(60, 60),
        {60, 60});
    EXPECT_LT(channel(shadowed, 60, 60 + 2 * 14, 0), 200) << "the shadow shows below the square";
    EXPECT_GE(channel(shadowed, 60, 60 - 2 * 16, 0), 250) << "and not above it";
}

TEST(GroupEffects, RedactionTravelsDownAndUnredactedClearsIt) {
    struct Probe : View<Probe> {
        std::shared_ptr<std::vector<bool>> seen;
        Environment<RedactionReasonsKey> reasons;
        AnyView body() const {
            seen->push_back((*reasons & unsigned(RedactionReason::placeholder)) != 0);
            return Color::clear();
        }
    };
    auto seen = std::make_shared<std::vector<bool>>();
    auto view = host(redacted(VStack({Probe{{}, seen, {}}, unredacted(Probe{{}, seen, {}})}),
                              RedactionReason::placeholder),
                     {20, 20});
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_TRUE((*seen)[0]);
    EXPECT_FALSE((*seen)[1]);
}

AnyView glassBar(ColorScheme scheme) {
    return ZStack(
               {Image(scene()).resizable(), glassEffect(Color::clear().frame(120, 36), AnyShape(Capsule{}))})
        .frame(160, 100)
        .environment<ColorSchemeKey>(scheme);
}

TEST(VersionBranches, GlassUnderTheDefaultVersionAndTheBorderedMaterialBefore) {
    ASSERT_GE(OperatingSystemVersion::current().majorVersion, 26) << "the default version draws glass";
    auto glassLight = render(glassBar(ColorScheme::light), {160, 100});
    auto glassDark = render(glassBar(ColorScheme::dark), {160, 100});
    expectMatchesGolden(glassLight, "glass-light");
    expectMatchesGolden(glassDark, "glass-dark");
    graphics::Image bordered;
    {
        OperatingSystemVersion::ScopedOverride older({15, 0, 0});
        bordered = render(glassBar(ColorScheme::light), {160, 100});
        expectMatchesGolden(bordered, "bordered-material-light");
        expectMatchesGolden(render(glassBar(ColorScheme::dark), {160, 100}), "bordered-material-dark");
    }
    // The rim: the glass's top edge is lighter than the material just inside it, the earlier
    // look's hairline darker.
    int x = 160, top = 2 * 32; // the capsule spans y 32...68 points
    EXPECT_GT(channel(glassLight, x, top + 1, 1), channel(glassLight, x, top + 8, 1) - 4);
    EXPECT_LT(channel(bordered, x, top, 1), channel(glassLight, x, top, 1));
    // The earlier look casts a shadow below the bar; glass does not.
    auto plain = render(Image(scene()).resizable().frame(160, 100), {160, 100});
    EXPECT_LT(channel(bordered, x, 2 * 70, 1), channel(plain, x, 2 * 70, 1) - 3);
    EXPECT_NEAR(channel(glassLight, x, 2 * 72, 1), channel(plain, x, 2 * 72, 1), 3);
}

TEST(VersionBranches, BackgroundExtensionMirrorsTheEdgesOnlyFromVersion26) {
    auto row = [] {
        auto content = HStack(VerticalAlignment::center, 0.0,
                              {Color(graphics::Color::sRGB(1, 0, 0)).frame(20, 40),
                               Color(graphics::Color::sRGB(1, 1, 0)).frame(10, 40),
                               Color(graphics::Color::sRGB(0, 0, 1)).frame(20, 40)});
        return HStack(VerticalAlignment::center, 0.0,
                      {Color::clear().frame(30, 40), backgroundExtensionEffect(content, 20),
                       Color::clear().frame(30, 40)});
    };
    auto extended = render(row(), {110, 40});
    expectMatchesGolden(extended, "background-extension");
    // Beside the content its red edge shows mirrored and blurred on the left, the blue on the
    // right; past the side width nothing is drawn.
    EXPECT_GT(channel(extended, 2 * 25, 40, 0), 150);
    EXPECT_LT(channel(extended, 2 * 25, 40, 2), 60);
    EXPECT_GT(channel(extended, 2 * 85, 40, 2), 150);
    EXPECT_LT(channel(extended, 2 * 85, 40, 0), 60);
    EXPECT_EQ(channel(extended, 2 * 5, 40, 3), 0);
    EXPECT_EQ(channel(extended, 2 * 105, 40, 3), 0);
    OperatingSystemVersion::ScopedOverride older({25, 0, 0});
    auto unchanged = render(row(), {110, 40});
    EXPECT_EQ(channel(unchanged, 2 * 25, 40, 3), 0);
    EXPECT_EQ(channel(unchanged, 2 * 85, 40, 3), 0);
    EXPECT_EQ(channel(unchanged, 2 * 40, 40, 0), 255) << "the content itself still shows";
}

ui::VisualEffectView* findEffectView(ui::View& view) {
    if (auto* effect = dynamic_cast<ui::VisualEffectView*>(&view)) {
        return effect;
    }
    for (auto& child : view.subviews()) {
        if (auto* found = findEffectView(*child)) {
            return found;
        }
    }
    return nullptr;
}

TEST(VisualEffectViews, TheRepresentableAppliesEachValueAndTheColourScheme) {
    using UiView = ui::VisualEffectView;
    auto make = [](std::int64_t material, UiView::State state, ColorScheme scheme) {
        return AnyView(VisualEffectView(material, UiView::BlendingMode::withinWindow, state, false))
            .environment<ColorSchemeKey>(scheme);
    };
    auto hosting = host(make(UiView::material25, UiView::State::active, ColorScheme::light), {40, 40});
    auto* view = findEffectView(*hosting);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->material(), 25);
    EXPECT_EQ(view->blendingMode(), UiView::BlendingMode::withinWindow);
    EXPECT_EQ(view->layer()->backdrop(), ui::materialBackdrop(ui::MaterialKind::raw25, false));
    // New values reach the same view.
    hosting->setRootView(make(UiView::material26, UiView::State::active, ColorScheme::dark));
    hosting->updateNow();
    EXPECT_EQ(findEffectView(*hosting), view);
    EXPECT_EQ(view->layer()->backdrop(), ui::materialBackdrop(ui::MaterialKind::raw26, true));
    hosting->setRootView(make(static_cast<std::int64_t>(UiView::Material::hudWindow), UiView::State::inactive,
                              ColorScheme::dark));
    hosting->updateNow();
    EXPECT_FALSE(view->layer()->backdrop().has_value()) << "inactive draws no blur";
    EXPECT_EQ(view->layer()->backgroundColor().alpha, 1);
    // The materials the screens name each have a raw value; others fall back to the window background.
    EXPECT_EQ(UiView::materialKind(13), ui::MaterialKind::hudWindow);
    EXPECT_EQ(UiView::materialKind(3), ui::MaterialKind::titlebar);
    EXPECT_FALSE(UiView::materialKind(99).has_value());
}

TEST(ReduceTransparency, MaterialsBecomeTheirSolidColourFromTheEnvironmentValue) {
    auto card = [](ColorScheme scheme, bool reduce) {
        return ZStack({Image(scene()).resizable(),
                       materialFill(AnyShape(RoundedRectangle(10)), Material::thin).frame(100, 60)})
            .frame(160, 100)
            .environment<ColorSchemeKey>(scheme)
            .environment<ReduceTransparencyKey>(reduce);
    };
    auto plain = render(Image(scene()).resizable().frame(160, 100), {160, 100});
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        auto solid = ui::materialSolidColor(ui::MaterialKind::thin, scheme == ColorScheme::dark);
        auto blurred = render(card(scheme, false), {160, 100});
        auto opaque = render(card(scheme, true), {160, 100});
        expectMatchesGolden(opaque, scheme == ColorScheme::dark ? "reduced-transparency-dark"
                                                                : "reduced-transparency-light");
        // Inside the shape every pixel is the material's colour, over warm, cool and the bright
        // stripes alike; blurred, the halves still show through.
        for (auto [x, y] : {std::pair{70, 70}, std::pair{160, 100}, std::pair{240, 130}}) {
            auto p = opaque.pixel(x, y);
            EXPECT_EQ(p.a, 255);
            EXPECT_NEAR(p.r, std::lround(solid.red * 255), 1);
            EXPECT_NEAR(p.g, std::lround(solid.green * 255), 1);
            EXPECT_NEAR(p.b, std::lround(solid.blue * 255), 1);
        }
        EXPECT_GT(std::abs(channel(blurred, 70, 100, 2) - channel(blurred, 250, 100, 2)), 20);
        // The shape's rounded corner still cuts the fill; outside it the picture is untouched.
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(channel(opaque, 61, 41, c), channel(plain, 61, 41, c), 2);
            EXPECT_NEAR(channel(opaque, 20, 20, c), channel(plain, 20, 20, c), 1);
        }
    }
}

TEST(ReduceTransparency, TheSettingReResolvesMountedMaterialsAndVisualEffectViews) {
    auto source = std::make_shared<system::FakeAppearanceSource>();
    SystemAppearance::start(source);
    auto hosting = host(
        ZStack({Image(scene()).resizable(),
                materialFill(AnyShape(Rectangle{}), Material::regular).frame(100, 60),
                AnyView(VisualEffectView(static_cast<std::int64_t>(ui::VisualEffectView::Material::sidebar),
                                         ui::VisualEffectView::BlendingMode::behindWindow,
                                         ui::VisualEffectView::State::active, false))
                    .frame(20, 20)})
            .frame(160, 100),
        {160, 100});
    auto* effect = findEffectView(*hosting);
    ASSERT_NE(effect, nullptr);
    auto probe = [&] {
        hosting->updateNow();
        return ui::Renderer::renderToImage(*hosting, kScale);
    };
    auto before = probe();
    EXPECT_TRUE(effect->layer()->backdrop().has_value());
    SystemAppearance::setReduceTransparency(true);
    auto reduced = probe();
    auto solid = ui::materialSolidColor(ui::MaterialKind::regular, false);
    EXPECT_NEAR(reduced.pixel(70, 100).r, std::lround(solid.red * 255), 1);
    EXPECT_NEAR(reduced.pixel(250, 100).b, std::lround(solid.blue * 255), 1);
    EXPECT_FALSE(effect->layer()->backdrop().has_value());
    EXPECT_EQ(effect->layer()->backgroundColor(), ui::materialSolidColor(ui::MaterialKind::sidebar, false));
    // Dark while reduced: the dark solid colour.
    system::AppearanceSettings darkSettings;
    darkSettings.dark = true;
    source->set(darkSettings);
    auto dark = probe();
    EXPECT_NEAR(dark.pixel(70, 100).r,
                std::lround(ui::materialSolidColor(ui::MaterialKind::regular, true).red * 255), 1);
    // Off again: the blur is back, as it was.
    source->set({});
    SystemAppearance::setReduceTransparency(false);
    auto after = probe();
    EXPECT_TRUE(effect->layer()->backdrop().has_value());
    for (auto [x, y] : {std::pair{70, 100}, std::pair{250, 100}}) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(channel(after, x, y, c), channel(before, x, y, c), 1);
        }
    }
    SystemAppearance::stop();
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST(MaterialInWindow, BlurredOnceAndAgainOnlyWhenWhatLiesBeneathChanges) {
    struct Screen : View<Screen> {
        State<bool> warm{true, "warm"};
        State<bool> badge{false, "badge"};
        std::shared_ptr<std::function<void(bool)>> setWarm, setBadge;
        AnyView body() const {
            *setWarm = [w = warm.binding()](bool v) { w.set(v); };
            *setBadge = [b = badge.binding()](bool v) { b.set(v); };
            auto under =
                Color(*warm ? graphics::Color::sRGB(0.9, 0.4, 0.1) : graphics::Color::sRGB(0.1, 0.4, 0.9));
            return ZStack(
                Alignment::topLeading(),
                {Color(graphics::Color::sRGB(0.95, 0.95, 0.9)), under.frame(60, 60).offset(20, 20),
                 Color(*badge ? graphics::Color::sRGB(0, 1, 0) : graphics::Color::sRGB(1, 0, 1))
                     .frame(16, 16)
                     .offset(200, 120),
                 materialBackground(Color::clear().frame(100, 50), Material::regular).offset(50, 40)});
        }
    };
    auto setWarm = std::make_shared<std::function<void(bool)>>();
    auto setBadge = std::make_shared<std::function<void(bool)>>();
    auto window = ui::Window::make(Rect(0, 0, 240, 160), ui::StyleMask::borderless);
    auto hosting = std::make_shared<HostingView>(
        AnyView(Screen{{}, {true, "warm"}, {false, "badge"}, setWarm, setBadge}));
    hosting->setFrame(Rect(0, 0, 240, 160));
    window->contentView()->addSubview(hosting);
    window->orderFront();
    settle();
    ui::Renderer::resetStatistics();
    window->setNeedsDisplay();
    settle();
    EXPECT_EQ(ui::Renderer::statistics().backdropsMade, 0u) << "still content: the first blur is kept";
    EXPECT_GE(ui::Renderer::statistics().backdropsReused, 1u);

    ui::Renderer::resetStatistics();
    (*setBadge)(true); // away from the material
    settle();
    EXPECT_EQ(ui::Renderer::statistics().backdropsMade, 0u);

    ui::Renderer::resetStatistics();
    window->resetRepaintStatistics();
    (*setWarm)(false); // beneath it
    settle();
    EXPECT_EQ(ui::Renderer::statistics().backdropsMade, 1u);
    double dpr = window->surface()->devicePixelRatioF();
    EXPECT_EQ(ui::Renderer::statistics().backdropPixels, std::uint64_t(100 * dpr * 50 * dpr));
    auto painted = window->repaintStatistics().lastBounds;
    EXPECT_TRUE(Rect(18, 18, 134, 74).contains(painted)) << painted.origin.x << "," << painted.origin.y << " "
                                                         << painted.size.width << "x" << painted.size.height;
    window->close();
}

} // namespace
} // namespace platform::declarative::test
