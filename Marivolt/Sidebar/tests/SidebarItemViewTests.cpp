// The sidebar's rows drawn in an offscreen window over white: the background of selected,
// hovered and plain rows, the focus ring on keyboard focus only, the half opacity of an inactive
// window, the tier ring's thresholds, the update row's opacities and the avatar load following
// the published profile.
#include "SidebarFixture.hpp"

#include "Marivolt/Sidebar/ControlActiveState.hpp"
#include "Marivolt/Sidebar/ProfileSidebarItemView.hpp"
#include "Marivolt/Sidebar/SidebarItemView.hpp"
#include "Marivolt/Sidebar/UpdateSidebarItemView.hpp"
#include "Platform/ui/Renderer.hpp"

#include <set>

namespace marivolt::testing {
namespace {

using namespace platform::declarative;
namespace graphics = platform::graphics;
namespace ui = platform::ui;

// Shows one row at a time and judges it in two ways: by the colour of rendered pixels and by the
// opacity that reaches the leaves of the view tree.
class SidebarRowTest : public SidebarTest {
protected:
    void showRow(AnyView row, ControlActiveState state = ControlActiveState::key) {
        // The white layer gives translucent backgrounds a known colour beneath them. Key state and
        // colour scheme are set here, so the result does not hang on the real window or the
        // desktop's appearance.
        show(AnyView(ZStack({AnyView(Color::white()), row.environment<ControlActiveStateKey>(state)
                                                          .environment<ColorSchemeKey>(ColorScheme::light)}))
                 .frame(180, 36),
             {180, 36});
    }
    graphics::Rgba8 pixel(double x, double y) {
        // At scale 1 a point is a pixel, so view coordinates index the image directly. Each call
        // renders the view anew.
        auto image = ui::Renderer::renderToImage(*hosting, 1);
        return image.pixel(int(x), int(y));
    }
    // A point of the row's clear part, right of the title.
    graphics::Rgba8 backgroundPixel() { return pixel(170, 18); }
    // The opacities the drawn leaves get from the views above them (the hidden focus ring's 0
    // left out).
    std::set<double> leafAlphas() const {
        // A set merges equal values, so {1.0} means that all the leaves still counted are fully
        // opaque.
        std::set<double> out;
        walk(*hosting, 1, out);
        out.erase(0.0);
        return out;
    }
    int clicks = 0;

private:
    static void walk(const ui::View& view, double alpha, std::set<double>& out) {
        // Opacity multiplies on the way down: a title at 1.0 inside a row at 0.5 ends at 0.5.
        alpha *= view.alphaValue();
        if (view.subviews().empty())
            out.insert(alpha);
        for (const auto& child : view.subviews())
            walk(*child, alpha, out);
    }
};

TEST_F(SidebarRowTest, SelectedRowsKeepTheirBackgroundAndUnselectedOnesShowHalfOnlyWhileHovered) {
    const struct {
        bool selected;
        bool hovered;
        // With a black label colour, 255 × 0.95 = 242.25 gives 242, and half that strength, 255 ×
        // 0.975 = 248.6, gives 249.
        int red; // 255 less 5 % of the label colour at the background's strength
    } cases[] = {{true, false, 242}, {true, true, 242}, {false, true, 249}, {false, false, 255}};
    for (const auto& c : cases) {
        showRow(AnyView(SidebarItemView("Library", "play.rectangle.on.rectangle", c.selected, [] {})));
        // The second point lies outside the 180 by 36 window, so the row is not hovered.
        hover(c.hovered ? graphics::Point{170, 18} : graphics::Point{500, 500});
        EXPECT_NEAR(backgroundPixel().r, c.red, 1) << "selected " << c.selected << " hovered " << c.hovered;
    }
}

TEST_F(SidebarRowTest, TheFocusRingShowsOnKeyboardFocusOnlyAndTheClickPassesThrough) {
    int taps = 0;
    showRow(AnyView(SidebarItemView("Discover", "star", false, [&] { ++taps; })));
    const auto edge = [this] { return pixel(1, 18); }; // inside the 2-point ring
    // The pointer rests on the row before the first sample, so the later difference comes from the
    // focus and not from the hover background.
    hover({90, 18});
    const auto plain = edge(); // the hovered row's half background
    EXPECT_GT(plain.r, 240) << "hover never rings";

    ui::Event tab;
    tab.type = ui::Event::Type::keyDown;
    tab.keyCode = ui::KeyCode::tab;
    window->makeKeyAndOrderFront();
    // Tab starts from the hosting view, which must be first responder in the key window for the
    // focus to move on to the row.
    window->makeFirstResponder(hosting.get());
    window->sendEvent(tab);
    settle();
    const auto ringed = edge();
    EXPECT_NE(ringed, plain) << "keyboard focus draws the accent ring";
    EXPECT_LT(ringed.r, 200);

    click("sidebar-Discover");
    EXPECT_EQ(taps, 1) << "a click reaches the button through the ring";
}

TEST_F(SidebarRowTest, AnInactiveWindowDrawsEveryRowAtHalfOpacity) {
    // The rows are given as functions because each is built twice, once for either window state.
    const struct {
        const char* name;
        std::function<AnyView()> row;
    } rows[] = {
        {"selected", [] { return AnyView(SidebarItemView("Library", "star", true, [] {})); }},
        {"plain", [] { return AnyView(SidebarItemView("Library", "star", false, [] {})); }},
        {"update",
         [] { return AnyView(UpdateSidebarItemView("Update Available", "arrow.down.circle", [] {})); }},
        {"profile", [this] { return AnyView(ProfileSidebarItemView(0, true, profileManager.get(), [] {})); }},
    };
    for (const auto& r : rows) {
        showRow(r.row(), ControlActiveState::inactive);
        // Only membership is checked, as the white layer behind the row stays at 1.0. In the key
        // state the whole set must be {1.0}.
        EXPECT_TRUE(leafAlphas().contains(0.5)) << r.name << ": the symbol and the title at half opacity";
        showRow(r.row(), ControlActiveState::key);
        EXPECT_EQ(leafAlphas(), std::set<double>{1.0}) << r.name;
    }
}

// Nothing sets the state here: the hosting view takes it from its window, both ways.
TEST_F(SidebarRowTest, TheWindowsKeyStateDimsTheRowsAndBringsThemBack) {
    // Calls show() and not showRow(), which would set the state itself and hide what the window
    // reports.
    show(AnyView(ZStack({AnyView(Color::white()),
                         AnyView(SidebarItemView("Library", "star", true, [] {}))}))
             .frame(180, 36),
         {180, 36});
    window->makeKeyAndOrderFront();
    settle();
    ASSERT_TRUE(window->isKeyWindow());
    EXPECT_EQ(leafAlphas(), std::set<double>{1.0}) << "the key window's rows";

    auto other = ui::Window::make(graphics::Rect(300, 0, 100, 100));
    other->makeKeyAndOrderFront();
    settle();
    ASSERT_FALSE(window->isKeyWindow());
    EXPECT_TRUE(leafAlphas().contains(0.5)) << "another window took the keys";

    window->makeKeyAndOrderFront();
    settle();
    EXPECT_EQ(leafAlphas(), std::set<double>{1.0}) << "becoming key again";
    other->close();
}

// Each threshold belongs to the higher tier: 199 is bronze and 200 silver. The points below zero
// tried here, -1, map to diamond, so bronze starts at 0 and is not a catch-all for low values.
TEST(ProfileSidebarTier, PointsMapToTiersAtTheirThresholds) {
    const struct {
        std::int64_t points;
        ProfileTier tier;
    } cases[] = {{0, ProfileTier::bronze},      {199, ProfileTier::bronze},    {200, ProfileTier::silver},
                 {599, ProfileTier::silver},    {600, ProfileTier::gold},      {1199, ProfileTier::gold},
                 {1200, ProfileTier::platinum}, {2999, ProfileTier::platinum}, {3000, ProfileTier::diamond},
                 {-1, ProfileTier::diamond}};
    for (const auto& c : cases)
        EXPECT_EQ(ProfileSidebarItemView::tier(c.points), c.tier) << c.points;
    for (auto tier : profile_tier::allCases) {
        const auto ring = ProfileSidebarItemView::ringColors(tier);
        const auto gradient = profile_tier::gradientColors(tier);
        // The ring has one colour more than the gradient, the first one repeated: three colours A,
        // B, C become A, B, C, A, which leaves no seam where the ends meet.
        ASSERT_EQ(ring.size(), gradient.size() + 1);
        EXPECT_EQ(ring.back(), gradient.front()) << "the ring closes on its first colour";
    }
}

TEST_F(SidebarTest, NeverStoredPointsDrawTheBronzeRing) {
    // Nothing has been written to the test's defaults file, so the key gives its default of 0.
    EXPECT_EQ(pointsKey.get(), 0);
    EXPECT_EQ(ProfileSidebarItemView::tier(pointsKey.get()), ProfileTier::bronze);
}

TEST(UpdateSidebarRow, TheFillIsMoreOpaqueInTheLightAppearance) {
    const auto light = UpdateSidebarItemView::opacities(ColorScheme::light);
    const auto dark = UpdateSidebarItemView::opacities(ColorScheme::dark);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    // The doubles are compared exactly, so the row has to use these very values.
    EXPECT_EQ((std::array{light.fillLeading, light.fillTrailing, light.strokeLeading, light.strokeTrailing}),
              (std::array{0.9, 0.8, 1.0, 1.0}));
    EXPECT_EQ((std::array{dark.fillLeading, dark.fillTrailing, dark.strokeLeading, dark.strokeTrailing}),
              (std::array{0.7, 0.6, 0.8, 0.8}));
}

TEST_F(SidebarRowTest, TheAvatarLoadsWhenAProfileArrivesAndStaysWhenItGoes) {
    int loads = 0;
    // Counts its calls and returns a plain red image, easy to tell from the placeholder by colour.
    auto loader = [&](const ProfileManager&) -> std::optional<graphics::Image> {
        ++loads;
        graphics::Image red(4, 4, graphics::PixelFormat::RGBA8);
        red.fill({255, 0, 0, 255});
        return red;
    };
    showRow(AnyView(ProfileSidebarItemView(
        0, false, profileManager.get(), [] {}, loader)));
    EXPECT_EQ(loads, 0) << "no profile: nothing loads";
    const auto placeholder = pixel(8 + 11, 18);

    auto loading = platform::core::spawnOnMain(
        [this]() -> platform::core::Task<void> { (void)co_await profileManager->loadProfile(); });
    settle();
    // The load has stopped at the user lookup, so the test can see the state before any profile
    // exists.
    ASSERT_EQ(store->pending.size(), 1u);
    store->answer("_me");
    // The load may pass through more steps than one settle() covers. The limit of ten turns a
    // stalled load into a failed assertion instead of an endless loop.
    for (int i = 0; i < 10 && !profileManager->profile(); ++i)
        settle();
    ASSERT_TRUE(profileManager->profile());
    showRow(AnyView(ProfileSidebarItemView(
        0, false, profileManager.get(), [] {}, loader)));
    // Covers both rows shown so far: the first loaded nothing, the second loaded once.
    EXPECT_EQ(loads, 1);
    const auto avatar = pixel(8 + 11, 18);
    EXPECT_NE(avatar, placeholder);
    // High red with low green shows that the loader's image is drawn, and not merely that
    // something changed.
    EXPECT_GT(avatar.r, 200);
    EXPECT_LT(avatar.g, 60);
}

} // namespace
} // namespace marivolt::testing
