// The surface views' pictures on Qt's offscreen platform at 2 pixels per point against small
// committed ones: the HUD bar in both looks in light and dark, a tab with its badge and speed,
// chips at rest and expanded, the chips' badges, and the controls card with and without its
// controls row.
#include "Golden.hpp"
#include "SurfaceFixtures.hpp"

#include "Marivolt/PlaybackControls/HUDBar.hpp"
#include "Marivolt/PlaybackControls/SurfacePicker.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Renderer.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::testing {
namespace {

using namespace platform::declarative;
namespace graphics = platform::graphics;

constexpr double kScale = 2;

class SurfacePicturesTest : public SurfaceTest {
protected:
    // The content over the appearance's backdrop, hosted in a window so it appears and subscribes.
    graphics::Image picture(AnyView content, graphics::Size size, bool dark = false) {
        auto hosting =
            show(AnyView(ZStack({AnyView(dark ? Color::black() : Color::sRGB(0.93, 0.93, 0.93)), content}))
                     .environment<ColorSchemeKey>(dark ? ColorScheme::dark : ColorScheme::light),
                 size);
        settle();
        hosting->updateNow();
        return platform::ui::Renderer::renderToImage(*hosting, kScale);
    }
};

TEST_F(SurfacePicturesTest, TheBarInBothLooksAndAppearances) {
    connect(1);
    startWithApp(individualConfiguration({{1, 3}}));
    for (bool dark : {false, true}) {
        const std::string appearance = dark ? "dark" : "light";
        expectMatchesGolden(picture(AnyView(HUDBar()), {380, 60}, dark), "bar-glass-" + appearance);
        platform::system::OperatingSystemVersion::ScopedOverride os({15, 0, 0});
        expectMatchesGolden(picture(AnyView(HUDBar()), {380, 60}, dark), "bar-material-" + appearance);
    }
}

TEST_F(SurfacePicturesTest, ATabWithItsBadgeAndSpeed) {
    connect(1);
    setPath(ActiveWallpaperPath::extension);
    auto c = individualConfiguration({{1, 2}});
    startWithApp(c);
    const auto surface = SurfaceID::desktop(displayID(1));
    manager->speedPreferences()->setSpeed(1.25, c.queue(surface)->items[0].marivoltId);
    settle();
    // The Lock Screen's badge and the desktop's speed, side by side.
    AnyView tabs = HStack(
        VerticalAlignment::center, 8,
        {AnyView(SurfaceTab(surface, c, false, manager->speedPreferences())),
         AnyView(SurfaceTab(SurfaceID::lockScreen(displayID(1)), c, true, manager->speedPreferences()))});
    expectMatchesGolden(picture(tabs.frame(std::nullopt, 34), {400, 38}), "tab-badge-speed");
}

TEST_F(SurfacePicturesTest, ChipsAtRestAndExpanded) {
    connect(4);
    auto c = individualConfiguration({{1, 2}, {2, 2}, {3, 2}, {4, 2}});
    c.surfaces.slots[SlotKey{displayID(2), SlotRole::desktop}].isAnimated = false;
    startWithApp(c);
    auto chips = [&](bool names) {
        std::vector<AnyView> row;
        for (int d = 1; d <= 2; ++d)
            row.push_back(AnyView(SurfaceChip(SurfaceID::desktop(displayID(d)), c, names)));
        return AnyView(HStack(VerticalAlignment::center, 8, std::move(row)));
    };
    expectMatchesGolden(picture(chips(false), {140, 44}), "chips-rest");
    expectMatchesGolden(picture(chips(true), {330, 44}), "chips-expanded");
}

// The badges at rest, left to right: a desktop playing live (its badge kept in place, unseen), a
// desktop none of whose slots is animated ("pause.fill"), a Lock Screen in the same case (both
// symbols, "pause.fill" before "lock.fill"), and a Lock Screen playing live ("lock.fill" alone).
TEST_F(SurfacePicturesTest, ChipBadgesForStillAndLockScreenSurfaces) {
    connect(4);
    auto c = individualConfiguration({{1, 2}, {2, 2}, {3, 2}, {4, 2}});
    c.surfaces.lockScreens[displayID(3)] = queueOf(2, "l3-");
    c.surfaces.lockScreens[displayID(4)] = queueOf(2, "l4-");
    // The second desktop's Lock Screen follows it, so both of its slots are switched off.
    c.surfaces.slots[SlotKey{displayID(2), SlotRole::desktop}].isAnimated = false;
    c.surfaces.slots[SlotKey{displayID(2), SlotRole::lockScreen}].isAnimated = false;
    c.surfaces.slots[SlotKey{displayID(3), SlotRole::lockScreen}].isAnimated = false;
    startWithApp(c);
    const std::vector<UUID> displays{displayID(1), displayID(2), displayID(3), displayID(4)};
    const std::vector<SurfaceID> surfaces{SurfaceID::desktop(displayID(1)), SurfaceID::desktop(displayID(2)),
                                          SurfaceID::lockScreen(displayID(3)), SurfaceID::lockScreen(displayID(4))};
    // The picture's premise: which of them count as still.
    EXPECT_EQ((std::vector<bool>{SurfaceChip::isStill(c, surfaces[0], displays),
                                 SurfaceChip::isStill(c, surfaces[1], displays),
                                 SurfaceChip::isStill(c, surfaces[2], displays),
                                 SurfaceChip::isStill(c, surfaces[3], displays)}),
              (std::vector<bool>{false, true, true, false}));
    for (bool dark : {false, true}) {
        std::vector<AnyView> row;
        for (const auto& surface : surfaces)
            row.push_back(AnyView(SurfaceChip(surface, c, false)));
        expectMatchesGolden(picture(AnyView(HStack(VerticalAlignment::center, 8, std::move(row))), {250, 44}, dark),
                            std::string("chip-badges-") + (dark ? "dark" : "light"));
    }
}

TEST_F(SurfacePicturesTest, TheCardWithAndWithoutItsControlsRow) {
    connect(1);
    startWithApp(individualConfiguration({{1, 2}}));
    const auto surface = SurfaceID::desktop(displayID(1));
    // The faces below the (empty) artwork: the title row, and the controls row when there is one.
    const auto single = picture(AnyView(SurfaceControls(surface, queueOf(1))), {300, 210});
    expectMatchesGolden(single.cropped(graphics::Rect(0, 130 * kScale, 300 * kScale, 80 * kScale)),
                        "card-single");
    const auto controls = picture(AnyView(SurfaceControls(surface, queueOf(4))), {300, 262}, true);
    expectMatchesGolden(controls.cropped(graphics::Rect(0, 140 * kScale, 300 * kScale, 122 * kScale)),
                        "card-controls-dark");
}

} // namespace
} // namespace marivolt::testing
