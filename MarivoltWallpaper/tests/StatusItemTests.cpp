/*
 * Tests the menu bar item of the wallpaper agent, from the plain rows of its menu to clicks,
 * commands and the panel. The first tests call the functions that turn playback state and
 * configuration into rows and wallpapers, without any user interface. The later ones build a
 * StatusItem from an Environment of callbacks that write into the fixture, then click or call
 * perform() and look at what was recorded. Time moves only when a test advances the manual clock,
 * and changes of playback arrive after the main executor has run. Both steps are therefore needed
 * before a result is checked.
 */
#include "AgentUiSupport.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltWallpaper/Agent/StatusItem.hpp"
#include "MarivoltWallpaper/Agent/StatusMenuModel.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Window.hpp"

#include <QAccessible>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

using platform::core::MainExecutor;
using platform::core::ManualClock;
using platform::foundation::UUID;
using Click = platform::ui::StatusItem::Click;

// Separators are written as "---", so a single comparison of lists checks both the rows and the
// grouping.
std::vector<std::string> titles(const std::vector<StatusMenuRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.kind == StatusMenuRow::Kind::separator ? "---" : row.title);
    return out;
}

TEST(StatusMenuModelTest, RowsByPlaybackState) {
    // These rows follow the playback part whatever the state is, so each case lists only its own
    // beginning.
    const std::vector<std::string> tail = {"---",     "Performance",
                                           "CPU: --", "Memory: --",
                                           "---",     "Open Marivolt...",
                                           "---",     "Run at Login",
                                           "---",     "Quit Marivolt Wallpaper"};
    // The pause reason appears only while playing: the stopped and paused cases are given "On
    // battery" too, and their rows do not mention it.
    struct Case {
        PlaybackState state;
        std::optional<std::string> reason;
        std::vector<std::string> head;
    } cases[] = {
        {PlaybackState::stopped, "On battery", {"Wallpaper", "Start Wallpaper"}},
        {PlaybackState::paused, "On battery", {"Wallpaper", "Resume Wallpaper", "Stop Wallpaper"}},
        {PlaybackState::playing, std::nullopt, {"Wallpaper", "Pause Wallpaper", "Stop Wallpaper"}},
        {PlaybackState::playing,
         "On battery",
         {"Wallpaper", "Pause Wallpaper", "Stop Wallpaper", "Desktop paused: On battery"}},
    };
    for (const auto& c : cases) {
        auto rows = statusMenuRows({c.state, c.reason, false});
        auto expected = c.head;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(titles(rows), expected);
    }
    // The third field is the login setting, which shows up as the check mark on "Run at Login".
    // The reason is given so that row 3 exists.
    auto rows = statusMenuRows({PlaybackState::playing, "On battery", true});
    EXPECT_EQ(rows[1].action, StatusMenuAction::togglePlayback);
    EXPECT_EQ(rows[2].action, StatusMenuAction::stopPlayback);
    EXPECT_FALSE(rows[3].enabled) << "the pause reason is information only";
    auto find = [&](const std::string& title) {
        for (const auto& row : rows)
            if (row.title == title)
                return row;
        return StatusMenuRow{};
    };
    EXPECT_TRUE(find("Run at Login").checked);
    EXPECT_EQ(find("Quit Marivolt Wallpaper").keyEquivalent, "q");
    EXPECT_EQ(find("CPU: --").role, StatusMenuRow::Role::cpu);
    EXPECT_FALSE(find("Memory: --").enabled);
    EXPECT_EQ(rows[0].kind, StatusMenuRow::Kind::sectionHeader);
    EXPECT_EQ(statusSymbolName(PlaybackState::playing), "drop.fill");
    // The filled symbol belongs to playing, the outlined one to paused.
    EXPECT_EQ(statusSymbolName(PlaybackState::paused), "drop");
}

// The title is the same as the id, and both files are named after it, so items with different ids
// differ in each of these fields.
PlaylistItem item(const std::string& id) {
    PlaylistItem made;
    made.marivoltId = id;
    made.title = id;
    made.url = "file:///w/" + id + ".mov";
    made.thumbnailUrl = "file:///w/" + id + ".jpg";
    return made;
}

TEST(StatusMenuModelTest, WallpapersShownFollowDesktopSourcesAndSkipExcludedDisplays) {
    auto a = UUID::fromString("00000000-0000-0000-0000-00000000000A").value();
    auto b = UUID::fromString("00000000-0000-0000-0000-00000000000B").value();
    auto c = UUID::fromString("00000000-0000-0000-0000-00000000000C").value();
    auto d = UUID::fromString("00000000-0000-0000-0000-00000000000D").value();
    auto screen = [](UUID id) {
        auto s = std::make_shared<DisplayScreen>();
        s->uuid = id;
        return ScreenRef(s);
    };
    PlayerConfiguration configuration;
    // In this mode each display has its own queue, and desktopSameAs can point one display to
    // another's desktop.
    configuration.mode = DisplayMode::individual;
    PlayerQueue queueA;
    queueA.items = {item("a0"), item("a1")};
    queueA.index = 1;
    PlayerQueue queueD;
    queueD.items = {item("d0")};
    queueD.index = 5; // outside the items: shows nothing
    configuration.individual[a] = queueA;
    configuration.individual[d] = queueD;
    configuration.surfaces.desktopSameAs[b] = a; // b shows a's desktop
    configuration.surfaces.desktopSameAs[c] = d; // c -> d -> c: a cycle ends at d
    configuration.surfaces.desktopSameAs[d] = c;
    auto arrangement = PlayerArrangement::individual({PlayerItem(screen(b), {}), PlayerItem(screen(a), {}),
                                                      PlayerItem(screen(c), {}), PlayerItem(screen(d), {})});
    auto shown = wallpapersShown(arrangement, configuration);
    // Displays b and a both give "a1", and the repeated wallpaper is kept, one entry for each
    // display. c and d lead into the cycle and add nothing.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].marivoltId, "a1");
    EXPECT_EQ(shown[1].marivoltId, "a1");

    // Leaving b out does not affect a, even though b took its desktop from there.
    configuration.surfaces.excludedDisplays.insert(b);
    EXPECT_EQ(wallpapersShown(arrangement, configuration).size(), 1u);

    configuration.mode = DisplayMode::mirrored;
    configuration.mirrored.items = {item("m")};
    // The exclusion of b still holds here. The mirrored queue gives its one item, not one entry
    // per display.
    shown = wallpapersShown(PlayerArrangement::mirrored(MirroredPlayerItem({}, {screen(a), screen(b)})),
                            configuration);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].marivoltId, "m");
}

class FakeLoginItem final : public LoginItemSwitch {
public:
    bool enabled = false;
    bool fails = false;
    int calls = 0;
    bool isEnabled() const override { return enabled; }
    void registerService() override {
        ++calls;
        // The call is counted before the failure, and enabled keeps its old value, just like a
        // switch that the system refused to turn on.
        if (fails)
            throw std::runtime_error("The login item needs your approval.");
        enabled = true;
    }
    void unregister() override {
        ++calls;
        enabled = false;
    }
};

class StatusItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget, so this comes before anything
        // that could make one.
        agentTestApplication();
        // The settings live in a file in the temporary folder, so the user's own are not touched.
        // The list of screens is empty, so nothing is shown in the tests that use this manager.
        manager = PlayerManager::make(PlaybackStore(platform::foundation::UserDefaults(
                                          "test.status", folder.path() / "test.status.plist")),
                                      false, [] { return std::vector<ScreenRef>{}; });
        StatusItem::Environment environment;
        environment.playerManager = manager;
        environment.isSharedPlayerManager = true;
        // The first reading after a reset gives "--" for the CPU and the later ones give 12.5%, so
        // a test can tell the reading at opening from the one the timer makes. Memory has a value
        // from the start.
        environment.readPerformance = [this] {
            ++readings;
            return StatusItem::Performance{readings == 1 ? "--" : "12.5%", std::string("150.3 MB")};
        };
        environment.resetPerformance = [this] { readings = 0; };
        environment.pauseReason = [this] {
            ++pauseReads; // once per build of the menu
            return pauseReason;
        };
        environment.loginItem = login;
        environment.openURL = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        environment.recordRecentWallpapers = [this](const std::vector<PlaylistItem>& items) {
            recorded.push_back(items);
        };
        environment.showAlert = [this](const std::string& message) { alerts.push_back(message); };
        environment.trackQuit = [this](const std::string& event, const std::string& source,
                                       const std::string& path) {
            tracked.push_back(event + " " + source + " " + path);
        };
        environment.isExtensionPathActive = [] { return false; };
        environment.terminate = [this] { ++terminations; };
        // The item gets a plain pointer, so the clock must live longer than the item does.
        environment.clock = &clock;
        status = StatusItem::make(environment);
        MainExecutor::shared().runUntilIdle();
    }
    // The item goes first, while the counters and lists its callbacks write to still exist. The
    // executor then runs what was queued, so no leftover work reaches a destroyed fixture.
    void TearDown() override {
        status.reset();
        MainExecutor::shared().runUntilIdle();
    }

    platform::foundation::TemporaryDirectory folder{"status-item"};
    ManualClock clock;
    std::shared_ptr<PlayerManager> manager;
    std::shared_ptr<FakeLoginItem> login = std::make_shared<FakeLoginItem>();
    std::optional<std::string> pauseReason;
    int pauseReads = 0;
    int readings = 0;
    std::vector<std::string> opened, alerts, tracked;
    std::vector<std::vector<PlaylistItem>> recorded;
    int terminations = 0;
    // Declared after the clock, the manager and the recorded lists, so it would be destroyed
    // before them even without TearDown.
    std::shared_ptr<StatusItem> status;

    // The row with that title (or beginning with it), and its menu item.
    std::size_t row(const std::string& prefix) const {
        // rfind with position 0 matches only at the beginning, which finds rows whose ending
        // changes, such as "CPU: ". A missing row is reported as a failure and gives 0 so that the
        // test can continue.
        for (std::size_t i = 0; i < status->rows().size(); ++i)
            if (status->rows()[i].title.rfind(prefix, 0) == 0)
                return i;
        ADD_FAILURE() << "no row " << prefix;
        return 0;
    }
};

TEST_F(StatusItemTest, LeftClickTogglesThePanelAndIgnoresAClickRightAfterClosing) {
    status->item().performClick(Click::left);
    ASSERT_TRUE(status->panel().panel()) << "the panel opens";
    EXPECT_TRUE(status->panel().panel()->isVisible());
    status->item().performClick(Click::left);
    EXPECT_FALSE(status->panel().panel()) << "a second click closes it";
    // This click comes 100 ms after closing and is ignored. The next one comes 300 ms after
    // closing but only 200 ms after the ignored click, and works, so an ignored click does not
    // start the 0.25 s again.
    clock.advance(std::chrono::milliseconds(100));
    status->item().performClick(Click::left);
    EXPECT_FALSE(status->panel().panel()) << "within 0.25 s of closing a click does nothing";
    clock.advance(std::chrono::milliseconds(200));
    status->item().performClick(Click::left);
    EXPECT_TRUE(status->panel().panel());

    // A control-click is a right click: the panel closes and the menu is built.
    status->item().performClick(Click::left, platform::ui::ModifierFlags::control);
    EXPECT_FALSE(status->panel().panel());
    EXPECT_EQ(status->rows().front().title, "Wallpaper");
    // The menu is closed at the end so that it does not stay open into the next test.
    status->menu()->cancelTracking();
}

TEST_F(StatusItemTest, ARightClickBuildsTheMenuOnce) {
    // The menu may have been built during set-up, so the test counts from here. One reading of the
    // reason stands for one build.
    const int before = pauseReads;
    status->item().performClick(Click::right);
    EXPECT_EQ(pauseReads - before, 1);
    EXPECT_EQ(status->rows().front().title, "Wallpaper");
    status->menu()->cancelTracking();
    status->item().performClick(Click::left, platform::ui::ModifierFlags::control);
    EXPECT_EQ(pauseReads - before, 2) << "a control-click is a right click";
    status->menu()->cancelTracking();
}

TEST_F(StatusItemTest, MenuFollowsPlaybackAndRunsItsCommands) {
    status->item().performClick(Click::right);
    EXPECT_EQ(status->rows()[1].title, "Start Wallpaper");
    // The positions are looked up once and used for the later readings as well, because the timer
    // changes the titles and leaves the rows where they are.
    const auto cpu = row("CPU: "), memory = row("Memory: ");
    EXPECT_EQ(status->menu()->items[cpu].title, "CPU: --") << "the first reading after opening";
    EXPECT_EQ(status->menu()->items[memory].title, "Memory: 150.3 MB");
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(status->menu()->items[cpu].title, "CPU: 12.5%") << "one second later";
    // Closing stops the timer, and the three seconds after it must add no reading.
    status->menuDidClose();
    EXPECT_FALSE(status->isPerformanceTimerRunning());
    int before = readings;
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(readings, before) << "no readings while the menu is closed";

    status->perform(StatusMenuAction::togglePlayback);
    // The command changes the manager's configuration, and the item learns of it through the main
    // executor. Without this the symbol could still be the old one.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(manager->configuration.get().playbackState, PlaybackState::playing);
    EXPECT_EQ(status->symbolName(), "drop.fill");
    pauseReason = "On battery";
    // The reason is read when the menu is built, so the change made above becomes visible with
    // this call.
    status->rebuildMenu();
    EXPECT_EQ(status->rows()[row("Desktop paused")].title, "Desktop paused: On battery");
    status->perform(StatusMenuAction::stopPlayback);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(manager->configuration.get().playbackState, PlaybackState::stopped);
    EXPECT_EQ(status->symbolName(), "drop");

    status->perform(StatusMenuAction::openMarivolt);
    EXPECT_EQ(opened, std::vector<std::string>{"marivolt://library"});
    bool browsed = false;
    // Once a browser callback is set it takes the place of the URL, so the list of opened URLs
    // stays at one.
    status->openBrowser = [&] { browsed = true; };
    status->perform(StatusMenuAction::openMarivolt);
    EXPECT_TRUE(browsed);
    EXPECT_EQ(opened.size(), 1u);
}

// The entries of the open tray menu as assistive technology reads them.
std::vector<std::string> openMenuNames() {
    // The names come from the popup Qt has on screen, not from the model. With no menu open the
    // list stays empty, and the lookups in it then give "(none)".
    std::vector<std::string> names;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAccessibleInterface* shown = menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    for (int i = 0; shown && i < shown->childCount(); ++i)
        if (auto* child = shown->child(i))
            names.push_back(child->text(QAccessible::Name).toStdString());
    return names;
}

std::string lineStartingWith(const std::vector<std::string>& names, const std::string& prefix) {
    for (const auto& name : names)
        if (name.rfind(prefix, 0) == 0)
            return name;
    // A readable text instead of an empty one makes a failed comparison clear.
    return "(none)";
}

TEST_F(StatusItemTest, TheOpenMenusPerformanceLinesChangeWhileItStaysOpen) {
    status->item().performClick(Click::right);
    // Qt shows and updates the popup through its event loop, so the events are processed before
    // each look at the entries.
    QApplication::processEvents();
    ASSERT_TRUE(status->menu()->isOpen());
    const auto first = openMenuNames();
    EXPECT_EQ(lineStartingWith(first, "CPU: "), "CPU: --");
    EXPECT_EQ(lineStartingWith(first, "Memory: "), "Memory: 150.3 MB");
    clock.advance(std::chrono::seconds(1));
    QApplication::processEvents();
    ASSERT_TRUE(status->menu()->isOpen());
    const auto second = openMenuNames();
    EXPECT_EQ(lineStartingWith(second, "CPU: "), "CPU: 12.5%") << "one second later, in the open menu";
    EXPECT_EQ(second.size(), first.size()) << "the same entries, updated in place";
    status->menu()->cancelTracking();
}

TEST_F(StatusItemTest, RunAtLoginAndQuit) {
    status->perform(StatusMenuAction::toggleRunAtLogin);
    EXPECT_TRUE(login->enabled);
    status->rebuildMenu();
    EXPECT_TRUE(status->rows()[row("Run at Login")].checked);
    // The same command switches back: it registers when the login item is off and unregisters when
    // it is on.
    status->perform(StatusMenuAction::toggleRunAtLogin);
    EXPECT_FALSE(login->enabled);

    login->fails = true;
    // The exception does not leave perform(); its message becomes the alert.
    status->perform(StatusMenuAction::toggleRunAtLogin);
    EXPECT_EQ(alerts, std::vector<std::string>{"The login item needs your approval."});
    status->rebuildMenu();
    EXPECT_FALSE(status->rows()[row("Run at Login")].checked) << "the check mark stays as it was";

    status->perform(StatusMenuAction::quit);
    // The event is recorded at once, while the end of the process waits for the clock.
    EXPECT_EQ(tracked, std::vector<std::string>{"helper_quit menu_bar_item classic"});
    // 999 ms and then 1 ms mark the exact edge: nothing before a full second, one termination at
    // it.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(terminations, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(terminations, 1) << "one second after the event";
}

} // namespace
} // namespace marivolt::wallpaper::testing

namespace marivolt::wallpaper::testing {
namespace {

// What plays is recorded again only when the wallpapers shown change, not when an item's other
// fields (its title) do.
TEST_F(StatusItemTest, ARetitledWallpaperIsNotRecordedAgain) {
    // The fixture's manager has no screens, so nothing would count as shown. This test needs one
    // of its own with a display.
    auto screen = std::make_shared<DisplayScreen>();
    screen->uuid = UUID::fromString("00000000-0000-0000-0000-0000000000E1").value();
    screen->localizedName = "Main";
    screen->width = 100;
    screen->height = 100;
    std::vector<ScreenRef> screens{screen};
    // The list is captured by value, so the manager does not depend on the local variable.
    auto shownManager = PlayerManager::make(
        PlaybackStore(platform::foundation::UserDefaults("test.status.shown", folder.path() / "shown.plist")),
        false, [screens] { return screens; });
    StatusItem::Environment environment;
    environment.playerManager = shownManager;
    environment.isSharedPlayerManager = true;
    environment.loginItem = login;
    environment.recordRecentWallpapers = [this](const std::vector<PlaylistItem>& items) {
        recorded.push_back(items);
    };
    environment.clock = &clock;
    auto shownStatus = StatusItem::make(environment);
    MainExecutor::shared().runUntilIdle();
    // Creating the item may already have recorded something; from here on only the commits below
    // count.
    recorded.clear();

    PlayerConfiguration configuration;
    configuration.playbackState = PlaybackState::playing;
    // No mode is set, so the configuration's default applies, which uses the mirrored queue.
    configuration.mirrored.items = {item("a")};
    shownManager->commit(configuration);
    MainExecutor::shared().runUntilIdle();
    ASSERT_EQ(recorded.size(), 1u);

    // The id stays "a", so the wallpaper is the same one and the count must remain at 1. Item "b"
    // below has a different id and raises it to 2.
    configuration.mirrored.items[0].title = "Renamed";
    shownManager->commit(configuration);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(recorded.size(), 1u);

    configuration.mirrored.items = {item("b")};
    shownManager->commit(configuration);
    MainExecutor::shared().runUntilIdle();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1][0].marivoltId, "b");
    // The item refers to the fixture's lists and clock, so it is released and the executor emptied
    // before the test ends.
    shownStatus.reset();
    MainExecutor::shared().runUntilIdle();
}

// Each opening of the panel asks the factory for a new model; the model's way to the main
// application is the item's, and ends with the item.
TEST_F(StatusItemTest, EveryOpeningMakesAPanelModelThatOpensTheApplicationThroughTheItem) {
    // Several callbacks are left unset, so this also shows that opening and closing the panel
    // works without them.
    StatusItem::Environment environment;
    environment.playerManager = manager;
    environment.isSharedPlayerManager = false;
    environment.loginItem = login;
    environment.openURL = [this](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    int made = 0;
    std::function<void()> openApp;
    // The action is kept in openApp so that the test can call it by itself, even after the item is
    // gone. The model returned is null, and the panel opens all the same.
    environment.makePanelModel = [&](const std::optional<UUID>&, std::function<void()> action) {
        ++made;
        openApp = std::move(action);
        return std::shared_ptr<MenuBarPanelModel>();
    };
    environment.clock = &clock;
    auto item = StatusItem::make(environment);
    item->item().performClick(Click::left);
    ASSERT_TRUE(item->panel().panel());
    item->item().performClick(Click::left);
    // One second is well past the 0.25 s in which a click after closing is ignored, so the next
    // click opens the panel again.
    clock.advance(std::chrono::seconds(1));
    item->item().performClick(Click::left);
    EXPECT_EQ(made, 2) << "a new model for every opening";
    ASSERT_TRUE(openApp);
    openApp();
    EXPECT_EQ(opened, std::vector<std::string>{"marivolt://library"});
    item->panel().close();
    // The test still holds the action after this. It must neither keep the item alive nor open
    // anything, so the count of opened URLs stays at one.
    item.reset();
    MainExecutor::shared().runUntilIdle();
    openApp();
    EXPECT_EQ(opened.size(), 1u) << "nothing once the item is gone";
}

} // namespace
} // namespace marivolt::wallpaper::testing
