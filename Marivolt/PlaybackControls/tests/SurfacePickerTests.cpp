// The surface picker over the real player manager with screens the test makes: a tab for a single
// surface (its subtitle, speed accessory and badge), chips for several (names, badges, Lock Screen
// kinds by the wallpaper path), the still flag of a surface's slots, and the chips driving the
// shared panel: a click opens it at once, another chip's click moves it, a surface that leaves
// the list closes it, and an equal publication evaluates nothing.
#include "SurfaceFixtures.hpp"

#include "Marivolt/PlaybackControls/SurfacePicker.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::testing {
namespace {

using namespace platform::declarative;

// Drives the picker through the accessibility tree and real mouse events, and checks its parts on
// configurations passed in directly. A test that hosts the picker first connects displays, then
// calls startWithApp, then showPicker, since the views read the manager and the services override
// which that call sets up. After a change, refresh brings the hosted tree up to date before tab,
// chipView, hasHelp or chipLabels search it. The panel is one shared object that outlives a test;
// the base fixture's destructor hides and empties it, so each test starts without an owner.
class SurfacePickerTest : public SurfaceTest {
protected:
    std::shared_ptr<HostingView> hosting;

    void showPicker(double width = 700) { hosting = show(SurfacePicker(), {width, 54}); }
    // Settles before the update so that pending changes have reached the view, and again for the
    // work the update itself sets off. Without it the lookups would read the tree as it was before
    // the change.
    void refresh() {
        settle();
        hosting->updateNow();
        settle();
    }
    // The tab's combined element: the element whose help is the surface's coverage.
    std::optional<Element> tab(const SurfaceID& surface) const {
        const auto coverage = manager->surfaceName(surface).coverage;
        for (const auto& e : all(*hosting))
            if (e.help == coverage)
                return e;
        return std::nullopt;
    }
    bool hasHelp(const std::string& help) const {
        for (const auto& e : all(*hosting))
            if (e.help == help)
                return true;
        return false;
    }
    // Callers pass the title with its comma, so a title that merely begins another one does not
    // match: "Screen 1," does not find "Screen 10, ...". Returns null when no chip matches. The
    // pointer is a plain one into the hosted tree, so look the chip up again after a refresh
    // instead of keeping it.
    const platform::ui::View* chipView(const std::string& labelStart) const {
        for (const auto& e : all(*hosting))
            if (e.label.rfind(labelStart, 0) == 0 && e.label.find(", ") != std::string::npos)
                return e.view;
        return nullptr;
    }
    // The view must not be null and must have a superview, because its frame is in the superview's
    // coordinates and is converted from there to the window's. The events go to the last window in
    // the list, so the picker's has to be the one shown last. Press and release share one point,
    // the centre of the view.
    void click(const platform::ui::View* view) {
        const auto r = view->superview()->convertRectToWindow(view->frame());
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::leftMouseDown;
        e.locationInWindow = {r.midX(), r.midY()};
        e.clickCount = 1;
        windows.back()->sendEvent(e);
        e.type = platform::ui::Event::Type::leftMouseUp;
        windows.back()->sendEvent(e);
        refresh();
    }
};

TEST_F(SurfacePickerTest, OneDesktopIsATabWhoseSubtitleIsThePlaylistWhileItExists) {
    connect(1);
    auto c = individualConfiguration({{1, 3}});
    startWithApp(c);
    const auto surface = SurfaceID::desktop(displayID(1));
    SurfacePicker picker;
    EXPECT_EQ(picker.surfaces(), std::vector<SurfaceID>{surface});

    showPicker();
    ASSERT_TRUE(tab(surface));
    EXPECT_TRUE(chipLabels(*hosting).empty());
    SurfaceTab view(surface, c, false, manager->speedPreferences());
    // The name comes from the queue: the prefix "d1-" for display 1, then item 0, the current one.
    EXPECT_EQ(view.subtitle(c.queue(surface)), "Title d1-0");

    auto queue = *c.queue(surface);
    // The view stays the same from here on; only the queue handed to subtitle changes, so each
    // expectation depends on that argument and the playlists that exist.
    queue.sourcePlaylistId = makePlaylist("Evening");
    EXPECT_EQ(view.subtitle(queue), "Evening");
    queue.sourcePlaylistId = displayID(99); // a playlist that went away
    EXPECT_EQ(view.subtitle(queue), "Title d1-0");
    // The queue has three items, so the valid indices are 0 to 2. The playlist id still names
    // nothing, which leaves no title to fall back on.
    queue.index = 7; // outside the queue
    EXPECT_EQ(view.subtitle(queue), "Not Playing");
    EXPECT_EQ(view.subtitle(std::nullopt), "Not Playing");
}

TEST_F(SurfacePickerTest, ADesktopSpeedShowsAsTheAccessoryNeverForLockScreens) {
    connect(1);
    setPath(ActiveWallpaperPath::extension);
    auto c = individualConfiguration({{1, 2}});
    startWithApp(c);
    const auto desktop = SurfaceID::desktop(displayID(1));
    const auto item = c.queue(desktop)->items[0];
    SurfaceTab tabView(desktop, c, false, manager->speedPreferences());
    EXPECT_FALSE(tabView.speedLabel(item)) << "no accessory at the normal speed";

    manager->speedPreferences()->setSpeed(1.25, item.marivoltId);
    settle();
    EXPECT_TRUE(tabView.speedLabel(item));
    EXPECT_FALSE(tabView.speedLabel(std::nullopt));
    // The same item with the same stored speed of 1.25, so only the kind of surface can make the
    // label go away.
    SurfaceTab lockTab(SurfaceID::lockScreen(displayID(1)), c, false, manager->speedPreferences());
    EXPECT_FALSE(lockTab.speedLabel(item));

    showPicker();
    EXPECT_TRUE(hasHelp("Desktop speed for " + item.title));
    // Only the speed preferences change here, not the configuration, so the accessory can
    // disappear only if the hosted tab follows the preferences themselves.
    manager->speedPreferences()->setSpeed(1.0, item.marivoltId);
    refresh();
    EXPECT_FALSE(hasHelp("Desktop speed for " + item.title)) << "a speed change redraws the tab";
}

TEST_F(SurfacePickerTest, ChipsShowNamesBelowFourAndLockScreensOnlyOnTheExtensionPath) {
    struct Case {
        int displays;
        ActiveWallpaperPath path;
        bool extension;
        std::size_t chips;
        bool names;
    };
    // Names depend on the number of chips, not of displays: two displays give two named chips, but
    // with their Lock Screens they give 2 + 2 = 4 chips without names. The second row shows that
    // the extension path alone is not enough when the flag passed with it is false.
    const std::vector<Case> cases = {
        {2, ActiveWallpaperPath::classic, true, 2, true},
        {2, ActiveWallpaperPath::extension, false, 2, true},
        {2, ActiveWallpaperPath::extension, true, 4, false},
        {4, ActiveWallpaperPath::classic, true, 4, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.displays) + " displays, path " + std::to_string(int(k.path)));
        connect(k.displays);
        setPath(k.path, k.extension);
        std::vector<std::pair<int, int>> queues;
        for (int d = 1; d <= k.displays; ++d)
            queues.push_back({d, 2});
        auto c = individualConfiguration(queues);
        // Displays 1 and 2 get Lock Screen queues in every case, so the rows that expect only
        // desktops prove that these queues are left out.
        for (int d = 1; d <= 2; ++d)
            c.surfaces.lockScreens[displayID(d)] = queueOf(2, "lock" + std::to_string(d) + "-");
        startWithApp(c);
        const auto surfaces = SurfacePicker().surfaces();
        ASSERT_EQ(surfaces.size(), k.chips);
        // With two displays and four surfaces, indices 0 and 1 must be desktops and 2 and 3 Lock
        // Screens. With four displays no index reaches 4, so all must be desktops.
        for (std::size_t i = 0; i < surfaces.size(); ++i)
            EXPECT_EQ(surfaces[i].isLockScreen(), i >= std::size_t(k.displays)) << "desktops first";
        showPicker(900);
        EXPECT_EQ(chipLabels(*hosting).size(), k.chips);
        const auto first = manager->surfaceName(surfaces[0]).shortTitle;
        bool nameShown = false;
        // An exact match finds the visible name only; the chip's own label goes on after a comma
        // and cannot equal the short title.
        for (const auto& e : all(*hosting))
            nameShown = nameShown || e.label == first;
        EXPECT_EQ(nameShown, k.names);
        // The picker's window goes before the next case's startWithApp replaces the playlists and
        // the services override its views read.
        for (auto& w : windows)
            w->close();
        windows.clear();
    }
}

TEST_F(SurfacePickerTest, SwitchingToTheExtensionPathAddsTheLockScreenChipsAfterTheDesktops) {
    connect(2);
    setPath(ActiveWallpaperPath::classic);
    auto c = individualConfiguration({{1, 2}, {2, 2}});
    // The Lock Screen queues are there from the start, so the later change of path is the only
    // thing that can add chips.
    for (int d = 1; d <= 2; ++d)
        c.surfaces.lockScreens[displayID(d)] = queueOf(2, "lock" + std::to_string(d) + "-");
    startWithApp(c);
    showPicker(900);
    EXPECT_EQ(chipLabels(*hosting).size(), 2u);
    setPath(ActiveWallpaperPath::extension);
    refresh();
    const auto labels = chipLabels(*hosting);
    ASSERT_EQ(labels.size(), 4u);
    const auto lock = manager->surfaceName(SurfaceID::lockScreen(displayID(1))).title + ",";
    // Index 2 is the first place after the two desktops; rfind from position 0 returns 0 only when
    // the label begins with the title.
    EXPECT_EQ(labels[2].rfind(lock, 0), 0u) << labels[2];
}

TEST_F(SurfacePickerTest, NothingPlayingShowsAnEmptyStrip) {
    connect(1);
    auto c = individualConfiguration({{1, 2}});
    // The display keeps its queue of two items; being excluded is enough to take its desktop off
    // the list.
    c.surfaces.excludedDisplays.insert(displayID(1));
    startWithApp(c);
    EXPECT_TRUE(SurfacePicker().surfaces().empty());
    showPicker();
    EXPECT_TRUE(chipLabels(*hosting).empty());
    EXPECT_FALSE(tab(SurfaceID::desktop(displayID(1))));
}

// Nothing is started here: isStill works from the configuration and the displays passed to it. The
// first expectation, with no slot entries made, shows that slots count as animated by default.
TEST_F(SurfacePickerTest, AStillSurfaceIsOneWithoutAnAnimatedSlot) {
    connect(2);
    const auto displays = std::vector<UUID>{displayID(1), displayID(2)};
    auto c = individualConfiguration({{1, 2}, {2, 2}});
    const auto d1 = SurfaceID::desktop(displayID(1));
    EXPECT_FALSE(SurfaceChip::isStill(c, d1, displays));
    // The desktop's slots include the Lock Screen that follows it: both must be still.
    c.surfaces.slots[SlotKey{displayID(1), SlotRole::desktop}].isAnimated = false;
    // Holds for either size of the slot list: with the desktop's slot alone the surface is now
    // still, with the Lock Screen's slot as well it is not yet.
    EXPECT_EQ(SurfaceChip::isStill(c, d1, displays), c.slots(d1, displays).size() == 1);
    c.surfaces.slots[SlotKey{displayID(1), SlotRole::lockScreen}].isAnimated = false;
    EXPECT_TRUE(SurfaceChip::isStill(c, d1, displays));
    EXPECT_FALSE(SurfaceChip::isStill(c, SurfaceID::desktop(displayID(2)), displays));

    // A Lock Screen without settings follows the Lock Screen default.
    const auto lock = SurfaceID::lockScreen(displayID(2));
    // Display 2 has a queue for its Lock Screen but no slot entry, so switching the default flips
    // the answer from false to true.
    c.surfaces.lockScreens[displayID(2)] = queueOf(2, "l");
    EXPECT_FALSE(SurfaceChip::isStill(c, lock, displays));
    c.surfaces.lockScreenAnimatedByDefault = false;
    EXPECT_TRUE(SurfaceChip::isStill(c, lock, displays));

    // Mirrored desktops follow the primary display's slot.
    PlayerConfiguration mirrored;
    mirrored.mode = DisplayMode::mirrored;
    mirrored.mirrored = queueOf(2);
    EXPECT_FALSE(SurfaceChip::isStill(mirrored, SurfaceID::desktops(), displays));
    // No slot has an entry in this configuration, so both defaults must be off before the mirrored
    // desktops count as still.
    mirrored.surfaces.desktopAnimatedByDefault = false;
    mirrored.surfaces.lockScreenAnimatedByDefault = false;
    EXPECT_TRUE(SurfaceChip::isStill(mirrored, SurfaceID::desktops(), displays));
}

TEST_F(SurfacePickerTest, AClickOpensThePanelAtOnceAndAnotherChipTakesItOver) {
    connect(2);
    startWithApp(individualConfiguration({{1, 2}, {2, 3}}));
    showPicker();
    const auto one = manager->surfaceName(SurfaceID::desktop(displayID(1))).title;
    const auto two = manager->surfaceName(SurfaceID::desktop(displayID(2))).title;
    ASSERT_NE(chipView(one + ","), nullptr);
    auto& panel = SurfacePanel::shared();

    // No time is advanced between the click and the checks, so the panel cannot be waiting for the
    // hover delay.
    click(chipView(one + ","));
    ASSERT_TRUE(panel.owner());
    EXPECT_EQ(*panel.owner(), SurfaceID::desktop(displayID(1)));
    ASSERT_TRUE(panel.window());
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(panel.window()->parentWindow(), windows.back());
    const double firstX = panel.window()->frame().minX();

    click(chipView(two + ","));
    ASSERT_TRUE(panel.owner());
    EXPECT_EQ(*panel.owner(), SurfaceID::desktop(displayID(2)));
    EXPECT_NE(panel.window()->frame().minX(), firstX) << "the panel moves above the clicked chip";
}

TEST_F(SurfacePickerTest, AConfigurationChangeRefreshesTheOpenCardInPlace) {
    connect(2);
    startWithApp(individualConfiguration({{1, 2}, {2, 3}}));
    showPicker();
    const auto surface = SurfaceID::desktop(displayID(2));
    click(chipView(manager->surfaceName(surface).title + ","));
    auto& panel = SurfacePanel::shared();
    ASSERT_TRUE(panel.owner());
    const auto before = panel.window()->frame();
    const auto mode = PlaybackMode::duration(300);
    manager->setPlaybackMode(mode, surface);
    // This updates the picker's tree, while the label is searched for in the panel's own hosting
    // view, so the change has to reach the open card too. Three items already give the card its
    // controls row, so the new mode does not alter its height.
    refresh();
    bool shown = false;
    for (const auto& e : all(*panel.hosting()))
        shown = shown || e.label == *mode.shortLabel();
    EXPECT_TRUE(shown) << "the card shows the new mode";
    EXPECT_EQ(panel.window()->frame(), before) << "same size, same place";
}

TEST_F(SurfacePickerTest, ASurfaceThatLeavesTheListClosesItsPanel) {
    connect(2);
    auto c = individualConfiguration({
        {1, 2},
        {2, 3},
    });
    startWithApp(c);
    showPicker();
    const auto two = manager->surfaceName(SurfaceID::desktop(displayID(2))).title;
    click(chipView(two + ","));
    auto& panel = SurfacePanel::shared();
    ASSERT_TRUE(panel.owner());

    c.surfaces.excludedDisplays.insert(displayID(2));
    manager->commit(c);
    refresh();
    // The owner is the thing to check, since a panel's window can stay visible for its fade after
    // the owner is gone.
    EXPECT_FALSE(panel.owner()) << "the chip's disappearance hid its panel";
    EXPECT_TRUE(tab(SurfaceID::desktop(displayID(1)))) << "one surface left: a tab";
}

TEST_F(SurfacePickerTest, AnEqualPublicationCausesNoEvaluation) {
    connect(2);
    startWithApp(individualConfiguration({{1, 2}, {2, 3}}));
    showPicker();
    const auto before = hosting->graph().statistics().bodyEvaluations;
    // Each property is assigned the value it already holds. The count taken after the first
    // display must not move, even after a full refresh.
    manager->configuration = manager->configuration.get();
    manager->selectedSurface = manager->selectedSurface.get();
    manager->current = manager->current.get();
    refresh();
    EXPECT_EQ(hosting->graph().statistics().bodyEvaluations, before);
}

} // namespace
} // namespace marivolt::testing
