// The sidebar's rows as small committed pictures (tests/golden, written anew with
// MARIVOLT_UPDATE_GOLDEN=1), drawn in an offscreen window so that hover and keyboard focus come
// from real window events: the tier ring at the thresholds of the points, the rows of an inactive
// window beside those of the key window, a selected row keeping its background under the pointer
// and an unselected one showing half of it only there, the focus ring after Tab (never from hover,
// never on the cloud notice), and the update row in both appearances.
#include "SidebarFixture.hpp"

#include "Marivolt/Sidebar/ControlActiveState.hpp"
#include "Marivolt/Sidebar/ICloudSidebarNotice.hpp"
#include "Marivolt/Sidebar/ProfileSidebarItemView.hpp"
#include "Marivolt/Sidebar/SidebarItemView.hpp"
#include "Marivolt/Sidebar/UpdateSidebarItemView.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"

#include <optional>

namespace marivolt::testing {
namespace {

using namespace platform::declarative;
namespace graphics = platform::graphics;
namespace ui = platform::ui;

const std::filesystem::path kGolden =
    std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/Sidebar/tests/golden";

// Antialiased edges and text move by a shade between font builds: a tolerance per channel and a
// small share of pixels. The faint fills under test differ from white by 6 to 13 levels, the
// tiers' rings from one another by far more, over a sixth of the ring's crop.
void expectGolden(const graphics::Image& image, const std::string& name, int tolerance = 3,
                  double maxDiffering = 0.01) {
    graphics::testing::expectMatchesGoldenIn(kGolden, image, name, tolerance, maxDiffering);
}

class SidebarPicturesTest : public SidebarTest {
protected:
    void showOn(AnyView content, graphics::Size size, ColorScheme scheme = ColorScheme::light,
                ControlActiveState state = ControlActiveState::key) {
        const auto backdrop =
            scheme == ColorScheme::light ? Color::white() : Color(graphics::Color::sRGB(0.15, 0.15, 0.16));
        show(AnyView(ZStack({AnyView(backdrop), content.environment<ControlActiveStateKey>(state)
                                                    .environment<ColorSchemeKey>(scheme)}))
                 .frame(size.width, size.height),
             size);
    }
    graphics::Image picture(double scale = 1) { return ui::Renderer::renderToImage(*hosting, scale); }
    void pressTab() {
        ui::Event tab;
        tab.type = ui::Event::Type::keyDown;
        tab.keyCode = ui::KeyCode::tab;
        window->makeKeyAndOrderFront();
        window->makeFirstResponder(hosting.get());
        window->sendEvent(tab);
        settle();
    }
};

TEST_F(SidebarPicturesTest, TheTierRingAtThePointThresholds) {
    const struct {
        std::optional<std::int64_t> points; // none: the key was never stored
        const char* golden;
    } cases[] = {
        {std::nullopt, "tier-ring-bronze"}, {199, "tier-ring-bronze"},    {200, "tier-ring-silver"},
        {599, "tier-ring-silver"},          {600, "tier-ring-gold"},      {1199, "tier-ring-gold"},
        {1200, "tier-ring-platinum"},       {2999, "tier-ring-platinum"}, {3000, "tier-ring-diamond"}};
    for (const auto& c : cases) {
        const std::int64_t points = c.points ? *c.points : pointsKey.get();
        SCOPED_TRACE(points);
        showOn(AnyView(ProfileSidebarItemView(points, false, profileManager.get(), [] {})), {180, 36});
        // The avatar's 22 points and a point around them, at 2 pixels per point.
        expectGolden(picture(2).cropped(graphics::Rect(14, 12, 48, 48)), c.golden, 6, 0.02);
    }
}

TEST_F(SidebarPicturesTest, AnInactiveWindowDrawsEveryRowAtHalfOpacity) {
    auto rows = [this] {
        return AnyView(
            VStack(HorizontalAlignment::leading, 0,
                   {AnyView(SidebarItemView("Library", "play.rectangle.on.rectangle", true, [] {})),
                    AnyView(SidebarItemView("Playlists", "rectangle.stack", false, [] {})),
                    AnyView(UpdateSidebarItemView("Update Available", "arrow.down.circle", [] {})),
                    AnyView(ProfileSidebarItemView(0, false, profileManager.get(), [] {}))}));
    };
    const struct {
        ControlActiveState state;
        const char* golden;
    } cases[] = {{ControlActiveState::key, "rows-key"}, {ControlActiveState::inactive, "rows-inactive"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        showOn(rows(), {180, 148}, ColorScheme::light, c.state);
        expectGolden(picture(), c.golden);
    }
}

TEST_F(SidebarPicturesTest, SelectedRowsKeepTheirBackgroundUnderThePointer) {
    const struct {
        bool selected;
        bool hovered;
        const char* golden;
    } cases[] = {{true, false, "row-selected"},
                 {true, true, "row-selected"},
                 {false, true, "row-hovered"},
                 {false, false, "row-plain"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.golden) + (c.hovered ? " hovered" : ""));
        showOn(AnyView(SidebarItemView("Library", "play.rectangle.on.rectangle", c.selected, [] {})),
               {180, 36});
        hover(c.hovered ? graphics::Point{170, 18} : graphics::Point{500, 500});
        expectGolden(picture(), c.golden);
    }
}

TEST_F(SidebarPicturesTest, TheFocusRingFollowsTheKeyboardOnly) {
    showOn(AnyView(SidebarItemView("Library", "play.rectangle.on.rectangle", false, [] {})), {180, 36});
    hover({90, 18});
    expectGolden(picture(), "row-hovered"); // hover alone: no ring
    hover({500, 500});
    pressTab();
    expectGolden(picture(), "row-focused");
}

TEST_F(SidebarPicturesTest, TheCloudNoticeNeverShowsTheRing) {
    account->send(platform::cloud::AccountStatus::noAccount);
    auto started =
        platform::core::spawnOnMain([this]() -> platform::core::Task<void> { co_await notice->start(); });
    settle();
    ASSERT_TRUE(notice->status.get());
    showOn(AnyView(ICloudSidebarNotice(notice, [](const std::string&) { return true; })), {180, 48});
    expectGolden(picture(), "notice");
    pressTab();
    expectGolden(picture(), "notice");
}

TEST_F(SidebarPicturesTest, TheUpdateRowsFillInEachAppearance) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const char* golden = scheme == ColorScheme::light ? "update-light" : "update-dark";
        SCOPED_TRACE(golden);
        showOn(AnyView(UpdateSidebarItemView("Update to 1.2", "arrow.down.circle", [] {})), {180, 40},
               scheme);
        expectGolden(picture(), golden);
    }
}

} // namespace
} // namespace marivolt::testing
