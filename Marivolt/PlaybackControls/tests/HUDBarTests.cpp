// The HUD bar in a window of the offscreen platform: the surface picker gives up width before the
// transport row and the display-settings button, the button opens the display settings without
// a selected player, and the bar follows the configuration's display mode.
#include "SurfaceFixtures.hpp"

#include "Marivolt/PlaybackControls/HUDBar.hpp"

namespace marivolt::testing {
namespace {

using namespace platform::declarative;

class HUDBarTest : public SurfaceTest {
protected:
    // Takes the first element whose help text matches. ADD_FAILURE records the failure without
    // leaving the function, so the test still fails even where the returned 0 would satisfy a
    // "narrower than" check.
    double widthOf(const platform::ui::View& root, const std::string& help) const {
        for (const auto& e : all(root))
            if (e.help == help)
                return e.view->frame().width();
        ADD_FAILURE() << "no element " << help;
        return 0;
    }
};

TEST_F(HUDBarTest, InANarrowWindowThePickerShrinksFirst) {
    connect(1);
    startWithApp(individualConfiguration({{1, 3}}));
    // The tab's help text is its surface's coverage, so that string finds it in the bar.
    const auto coverage = manager->surfaceName(SurfaceID::desktop(displayID(1))).coverage;
    auto wide = show(AnyView(HUDBar()), {900, 54});
    const double tabWide = widthOf(*wide, coverage);
    const double buttonWide = widthOf(*wide, "Display Settings");
    const double nextWide = widthOf(*wide, "Skip to next playlist item");
    auto narrow = show(AnyView(HUDBar()), {330, 54});
    EXPECT_LT(widthOf(*narrow, coverage), tabWide);
    // Exact equality: these widths may not give way at all while the picker still can.
    EXPECT_DOUBLE_EQ(widthOf(*narrow, "Display Settings"), buttonWide);
    EXPECT_DOUBLE_EQ(widthOf(*narrow, "Skip to next playlist item"), nextWide);
}

TEST_F(HUDBarTest, TheDisplayButtonWithoutASelectedPlayerOpensTheSettingsWithoutADisplay) {
    connect(2);
    startWithApp(individualConfiguration({{1, 3}, {2, 2}}));
    manager->selectedPlayerID = std::nullopt;
    // Set beforehand, so the empty selection checked below must come from open() and isn't just
    // the starting state.
    router->displaySettingsSelection = displayID(2);
    DisplaySettingsButton::open();
    EXPECT_EQ(router->displaySettingsSelection.get(), std::nullopt);
    EXPECT_TRUE(router->currentBaseRoute.get() == BrowserRoute::settings());

    manager->selectedPlayerID = displayID(2);
    DisplaySettingsButton::open();
    EXPECT_EQ(router->displaySettingsSelection.get(), displayID(2));
}

TEST_F(HUDBarTest, TheBarFollowsTheDisplayMode) {
    connect(2);
    auto c = individualConfiguration({{1, 3}, {2, 2}});
    startWithApp(c);
    auto hosting = show(AnyView(HUDBar()), {900, 54});
    // Individual mode shows one chip for each display that has a queue, here two.
    EXPECT_EQ(chipLabels(*hosting).size(), 2u);
    const auto before = hosting->graph().statistics().bodyEvaluations;
    // Writes the value back unchanged; the evaluation count taken just before shows whether the
    // bar reacted to the write.
    manager->configuration = manager->configuration.get();
    settle();
    hosting->updateNow();
    EXPECT_EQ(hosting->graph().statistics().bodyEvaluations, before) << "the same mode again writes nothing";

    c.mode = DisplayMode::mirrored;
    // The mirrored queue is filled along with the mode, so the bar has something to show once the
    // chips are gone.
    c.mirrored = queueOf(3);
    manager->commit(c);
    settle();
    hosting->updateNow();
    settle();
    EXPECT_TRUE(chipLabels(*hosting).empty()) << "mirrored: one tab for all desktops";
}

} // namespace
} // namespace marivolt::testing
