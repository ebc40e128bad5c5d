#include "Marivolt/DiscoverHero/DiscoverShelfAtmosphere.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include "Pictures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace marivolt {
namespace {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::ColorScheme;
using platform::core::MainExecutor;
using platform::graphics::Image;
using platform::graphics::PixelFormat;
using platform::graphics::Rect;
using platform::graphics::Size;
using platform::system::OperatingSystemVersion;

// --- The mask ------------------------------------------------------------------------------

// A red square of 20 x 40 points under the mask, at 2 pixels per point.
Image masked(double fadeHeight, double canvasOffset) {
    AnyView content = AnyView(declarative::Color::sRGB(1, 0, 0))
                          .frame(20, 40)
                          .modifier(DiscoverShelfAtmosphereMask{fadeHeight, canvasOffset, 40});
    return test::render(content, Size{20, 40});
}

// The alpha of the picture's middle column at a point row (the middle of that row's pixels).
int alphaAt(const Image& image, double y) {
    return image.pixel(image.width() / 2, int(y * test::kScale)).a;
}

TEST(ShelfAtmosphereMask, DegenerateCasesAndTheFade) {
    // The band has scrolled above the viewport's top: everything shows.
    const Image above = masked(10, 15);
    for (double y : {0.0, 5.0, 20.0, 39.0}) {
        EXPECT_EQ(alphaAt(above, y), 255) << y;
    }
    test::expectMatchesGolden(above, "mask-band-above");

    // The shelf atmosphere starts below the viewport's bottom: nothing shows.
    const Image below = masked(10, -50);
    for (double y : {0.0, 20.0, 39.0}) {
        EXPECT_EQ(alphaAt(below, y), 0) << y;
    }
    test::expectMatchesGolden(below, "mask-below-viewport");

    // No band: a sharp start at the shelf atmosphere's top edge, 10 points down.
    const Image sharp = masked(0, -10);
    EXPECT_EQ(alphaAt(sharp, 5), 0);
    EXPECT_EQ(alphaAt(sharp, 9.5), 0);
    EXPECT_EQ(alphaAt(sharp, 10.5), 255);
    EXPECT_EQ(alphaAt(sharp, 39), 255);
    test::expectMatchesGolden(sharp, "mask-no-band");

    // A 20-point band from that edge: transparent above it, smootherstep through it, opaque below.
    const Image fade = masked(20, -10);
    EXPECT_EQ(alphaAt(fade, 5), 0);
    EXPECT_LT(alphaAt(fade, 12), 30);
    EXPECT_NEAR(alphaAt(fade, 19.75), 128, 12);
    EXPECT_GT(alphaAt(fade, 28), 225);
    EXPECT_EQ(alphaAt(fade, 35), 255);
    test::expectMatchesGolden(fade, "mask-fade");
}

TEST(ShelfAtmosphereMask, FadeGradientIsTheSmootherstep) {
    const auto gradient = DiscoverShelfAtmosphereMask::fadeGradient();
    ASSERT_EQ(gradient.stops.size(), 25u);
    EXPECT_EQ(gradient.stops.front().color.resolve(ColorScheme::light).alpha, 0);
    EXPECT_EQ(gradient.stops.back().color.resolve(ColorScheme::light).alpha, 1);
    EXPECT_NEAR(gradient.stops[12].color.resolve(ColorScheme::light).alpha, 0.5, 1e-12);
    EXPECT_NEAR(gradient.stops[6].location, 0.25, 1e-12);
    EXPECT_NEAR(gradient.stops[6].color.resolve(ColorScheme::light).alpha, 0.103515625, 1e-12);
}

// --- The canvas ----------------------------------------------------------------------------

class AtmosphereCanvas : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        store = DiscoverAtmosphereStore::make();
        // Four flat artworks: red, green, blue, yellow.
        const platform::graphics::Rgba8 colours[] = {
            {230, 40, 40, 255}, {40, 200, 60, 255}, {40, 80, 230, 255}, {240, 220, 40, 255}};
        for (int k = 0; k < 4; ++k) {
            auto image = std::make_shared<Image>(64, 40, PixelFormat::RGBA8);
            image->fill(colours[k]);
            store->prepare(ids[std::size_t(k)], image);
        }
        ASSERT_TRUE(MainExecutor::shared().runUntil([] { return store->entries.get().size() == 4; },
                                                    std::chrono::milliseconds(10000)));
    }
    static void TearDownTestSuite() { store.reset(); }

    static Image canvas(std::vector<std::string> shown, double page, ColorScheme scheme,
                        bool enabled = true) {
        AnyView view =
            AnyView(DiscoverAtmosphereCanvas{{}, store, std::move(shown), page, enabled, scheme, {30, 20}});
        return test::render(view, Size{30, 20}, scheme);
    }

    static inline std::shared_ptr<DiscoverAtmosphereStore> store;
    static inline const std::vector<std::string> ids = {"red", "green", "blue", "yellow"};
};

TEST_F(AtmosphereCanvas, PagesCrossFadeTwoLayers) {
    const Image blue = canvas(ids, 2, ColorScheme::dark);
    const Image mixed = canvas(ids, 2.3, ColorScheme::dark);
    const auto b = blue.pixel(30, 20), m = mixed.pixel(30, 20);
    EXPECT_GT(b.b, b.r + 20);
    EXPECT_GT(m.r, b.r + 5); // yellow at 30 % over blue
    EXPECT_LT(m.b, b.b);
    test::expectMatchesGolden(mixed, "canvas-page-2.3-dark");
    test::expectMatchesGolden(canvas(ids, 2.3, ColorScheme::light), "canvas-page-2.3-light");

    // Out-of-range pages: the first item alone, or the last one.
    const Image first = canvas(ids, 0, ColorScheme::dark);
    for (double page : {-1.0, std::nan(""), double(INFINITY)}) {
        EXPECT_EQ(canvas(ids, page, ColorScheme::dark), first) << page;
    }
    EXPECT_EQ(canvas(ids, 7, ColorScheme::dark), canvas(ids, 3, ColorScheme::dark));
}

TEST_F(AtmosphereCanvas, DarkShowsTheVeiledOriginalLightThePaleVariant) {
    const Image dark = canvas(ids, 0, ColorScheme::dark);
    const Image light = canvas(ids, 0, ColorScheme::light);
    const auto original = store->image("red", false)->bitmap->pixel(16, 16);
    const auto d = dark.pixel(30, 20);
    EXPECT_NEAR(d.r, original.r * 0.45, 3); // 55 % black over the original
    EXPECT_NEAR(d.g, original.g * 0.45, 3);
    const auto pale = store->image("red", true)->bitmap->pixel(16, 16);
    const auto l = light.pixel(30, 20);
    EXPECT_NEAR(l.r, pale.r, 3);
    EXPECT_NEAR(l.g, pale.g, 3);
}

TEST_F(AtmosphereCanvas, WithoutMaterialTheWindowBackgroundShows) {
    const Image emptyDark = canvas({}, 0, ColorScheme::dark);
    const Image emptyLight = canvas({}, 0, ColorScheme::light);
    test::expectMatchesGolden(emptyDark, "canvas-empty-dark");
    test::expectMatchesGolden(emptyLight, "canvas-empty-light");
    // An id without material and a disabled canvas show the same background (disabled: no veil).
    EXPECT_EQ(canvas({"unknown"}, 0, ColorScheme::dark), emptyDark);
    EXPECT_NE(canvas(ids, 0, ColorScheme::dark, false), emptyDark);
    EXPECT_EQ(canvas(ids, 0, ColorScheme::light, false), emptyLight);
}

TEST_F(AtmosphereCanvas, RedrawsWhenMaterialArrives) {
    // A hosted canvas observes the store: material that arrives later shows without a new view.
    auto late = DiscoverAtmosphereStore::make();
    AnyView view =
        AnyView(DiscoverAtmosphereCanvas{{}, late, {"late"}, 0, true, ColorScheme::light, {30, 20}});
    auto hosted = test::host(view, Size{30, 20}, ColorScheme::light);
    const Image before = platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    auto image = std::make_shared<Image>(16, 16, PixelFormat::RGBA8);
    image->fill({230, 40, 40, 255});
    late->prepare("late", image);
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return late->image("late", true).has_value(); },
                                                std::chrono::milliseconds(10000)));
    hosted->updateNow();
    const Image after = platform::ui::Renderer::renderToImage(*hosted, test::kScale);
    EXPECT_EQ(before, canvas({}, 0, ColorScheme::light));
    const auto pale = late->image("late", true)->bitmap->pixel(16, 16);
    EXPECT_NEAR(after.pixel(30, 20).r, pale.r, 3);
    EXPECT_NEAR(after.pixel(30, 20).g, pale.g, 3);
}

// --- The shelf atmosphere ------------------------------------------------------------------

Image shelf(const std::shared_ptr<DiscoverAtmosphereStore>& store, const std::vector<std::string>& ids) {
    auto viewport = std::make_shared<DiscoverAtmosphereViewport>();
    viewport->frame = Rect(8, 0, 30, 30);
    // The shelf atmosphere starts 6 points below the viewport's top, 8 points in from the side,
    // with side safe areas the background extension mirrors the edges into.
    AnyView view =
        AnyView(DiscoverShelfAtmosphere{{}, viewport, store, ids, 1.5, true, ColorScheme::dark, 8, 1})
            .frame(30, 24)
            .environment<declarative::SafeAreaInsetsKey>(declarative::EdgeInsets{0, 8, 0, 8})
            .padding(declarative::EdgeInsets{6, 8, 0, 8});
    return test::render(view, Size{46, 30}, ColorScheme::dark);
}

TEST_F(AtmosphereCanvas, ShelfAtmosphereBeforeAndFromVersion26) {
    Image before, from;
    {
        OperatingSystemVersion::ScopedOverride version({25, 0, 0});
        EXPECT_FALSE(DiscoverShelfAtmosphere::usesBackgroundExtension());
        before = shelf(store, ids);
    }
    {
        OperatingSystemVersion::ScopedOverride version({26, 0, 0});
        EXPECT_TRUE(DiscoverShelfAtmosphere::usesBackgroundExtension());
        from = shelf(store, ids);
    }
    test::expectMatchesGolden(before, "shelf-version-25");
    test::expectMatchesGolden(from, "shelf-version-26");
    // Beside the canvas, only the background extension paints.
    EXPECT_EQ(before.pixel(4, 40).a, 0);
    EXPECT_GT(from.pixel(4, 40).a, 0);
}

// The performance mode is read once per process, so the switch is tested in a child: this test
// executable again, with the mode set, running only the check below.
TEST(ShelfAtmosphereSwitch, NoBackgroundExtensionTurnsTheEffectOff) {
    const char* mode = std::getenv(MarivoltPerformanceIsolation::modeEnvironmentKey);
    if (mode &&
        std::string(mode).find(DiscoverShelfAtmosphere::noBackgroundExtensionToken) != std::string::npos) {
        OperatingSystemVersion::ScopedOverride version({26, 0, 0});
        EXPECT_FALSE(DiscoverShelfAtmosphere::usesBackgroundExtension());
        return;
    }
    const std::string command = std::string(MarivoltPerformanceIsolation::modeEnvironmentKey) +
                                "='flatCards,noBackgroundExtension' /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=ShelfAtmosphereSwitch.* >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Here, without the token, version 26 has the effect.
    OperatingSystemVersion::ScopedOverride version({26, 0, 0});
    EXPECT_TRUE(DiscoverShelfAtmosphere::usesBackgroundExtension());
}

} // namespace
} // namespace marivolt
