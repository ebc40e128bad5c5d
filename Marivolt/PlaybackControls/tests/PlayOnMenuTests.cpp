// The "Play On" items and the play menu over the real player manager: the play targets, the items
// read back from the built Platform/ui menu and `hasChoices` for each arrangement of displays and
// surfaces; what the rows run; the menu's primary action with one target and its items with two;
// and an equal configuration leaving the menu unevaluated.
#include "PlaybackFixtures.hpp"

#include "Marivolt/PlaybackControls/PlayMenu.hpp"
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"

#include <QMenu>

namespace marivolt::testing {
namespace {

using namespace platform::declarative;

PlayerConfiguration individual(const std::vector<std::pair<int, int>>& queues) {
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    for (auto [display, items] : queues)
        c.individual[displayID(display)] = queueOf(items, "d" + std::to_string(display) + "-");
    return c;
}

PlayerConfiguration mirrored(int items) {
    PlayerConfiguration c;
    c.mode = DisplayMode::mirrored;
    c.mirrored = queueOf(items);
    return c;
}

// One row of the table: the screens and the path are set first, then the manager starts with the
// configuration, and the targets, the menu's lines and hasChoices are compared. In the lines,
// brackets mark a section header, ">" a submenu, two spaces an item inside it, "---" a separator,
// and the text after "#" the row's identity.
struct Case {
    const char* name;
    std::function<void(PlaybackTest&)> screens;
    std::function<PlayerConfiguration()> configuration;
    ActiveWallpaperPath path;
    bool extensionInBundle;
    std::vector<SurfaceID> targets;
    // The expected lines; "@surface" stands for that surface's title and identity.
    std::vector<std::string> lines;
    bool hasChoices;
};

class PlayOnMenuTest : public PlaybackTest {
protected:
    // "@desktop/<UUID>" and the like become the surface's title and identity.
    std::vector<std::string> expand(const std::vector<std::string>& lines) const {
        // A line such as "@desktop/<UUID>" turns into that surface's title followed by "
        // #desktop/<UUID>"; the others pass through unchanged. The titles come from the manager,
        // so this has to run after the case has started it.
        std::vector<std::string> out;
        for (const auto& line : lines) {
            // The empty check comes first so that line[0] is read only when there is a character.
            if (line.empty() || line[0] != '@') {
                out.push_back(line);
                continue;
            }
            // The result is used without a check, so the text after each "@" in the table has to
            // be a valid surface string.
            const auto surface = *SurfaceID::fromStringValue(line.substr(1));
            out.push_back(manager->surfaceName(surface).title + " #" + surface.stringValue());
        }
        return out;
    }
};

TEST_F(PlayOnMenuTest, TargetsItemsAndChoicesForEachArrangement) {
    const auto d1 = displayID(1), d2 = displayID(2);
    const std::string id1 = d1.uuidString(), id2 = d2.uuidString();
    const std::string desk1 = "@desktop/" + id1, desk2 = "@desktop/" + id2, lock1 = "@lockScreen/" + id1;
    auto one = [](PlaybackTest& t) { t.connect(1); };
    auto two = [](PlaybackTest& t) { t.connect(2); };
    // Used by two cases that differ in whether the extension is in the bundle: with it the Lock
    // Screen is a target of its own, without it only the desktop is left.
    auto ownLockScreen = [] {
        auto c = individual({{1, 3}});
        c.surfaces.lockScreens[displayID(1)] = queueOf(2, "lock-");
        return c;
    };
    const auto classic = ActiveWallpaperPath::classic, extension = ActiveWallpaperPath::extension;

    const std::vector<Case> cases = {
        {"one display, classic path",
         one,
         [] {
             return individual({{1, 3}});
         },
         classic,
         true,
         {SurfaceID::desktop(d1)},
         {},
         false},
        {"one display, lock screens allowed",
         one,
         [] {
             // A single target needs no "Play On" section, and a single display needs no submenu,
             // so one plain row remains. That row alone is enough for hasChoices.
             return individual({{1, 3}});
         },
         extension,
         true,
         {SurfaceID::desktop(d1)},
         {"Use on Lock Screen #" + id1},
         true},
        {"a Lock Screen with its own queue",
         one,
         ownLockScreen,
         extension,
         true,
         {SurfaceID::desktop(d1), SurfaceID::lockScreen(d1)},
         {"[Play On]", desk1, lock1},
         true},
        {"two individual displays",
         two,
         [] {
             // Two targets bring the section header, and two displays turn the Lock Screen row
             // into a submenu that begins with "All Displays".
             return individual({{1, 3}, {2, 2}});
         },
         extension,
         true,
         {SurfaceID::desktop(d1), SurfaceID::desktop(d2)},
         {"[Play On]", desk1, desk2, "> Use on Lock Screen", "  All Displays", "  ---", "  Screen 1 #" + id1,
          "  Screen 2 #" + id2},
         true},
        {"two mirrored displays",
         two,
         [] { return mirrored(3); },
         extension,
         true,
         {SurfaceID::desktops()},
         {"> Use on Lock Screen", "  All Displays", "  ---", "  Screen 1 #" + id1, "  Screen 2 #" + id2},
         true},
        {"two mirrored displays, classic path",
         two,
         [] { return mirrored(3); },
         classic,
         true,
         {SurfaceID::desktops()},
         {},
         false},
        {"all displays sharing the Lock Screens' queue",
         two,
         [] {
             auto c = mirrored(3);
             c.surfaces.mirroredLockScreens = queueOf(2, "lock-");
             return c;
         },
         // The summary splits the shared queue onto the first display's own Lock Screen, so
         // only the second display is a candidate; no "All Displays" row.
         extension,
         true,
         {SurfaceID::desktops(), SurfaceID::lockScreens()},
         {"[Play On]", "@desktops", "@lockScreens", "> Use on Lock Screen", "  Screen 2 #" + id2},
         true},
        {"an excluded display",
         two,
         [] {
             // The excluded display still has a queue, yet it is neither a target nor a Lock
             // Screen row, so the result matches that of one display.
             auto c = individual({{1, 3}, {2, 2}});
             c.surfaces.excludedDisplays.insert(displayID(2));
             return c;
         },
         extension,
         true,
         {SurfaceID::desktop(d1)},
         {"Use on Lock Screen #" + id1},
         true},
        {"two screens of one name",
         [](PlaybackTest& t) {
             // With equal names the positions tell the screens apart: the one at 0 becomes
             // "(left)" and the one at 100 "(right)".
             t.screens = {makeScreen(1, "Studio", 0), makeScreen(2, "Studio", 100)};
         },
         [] {
             return individual({{1, 3}, {2, 2}});
         },
         extension,
         true,
         {SurfaceID::desktop(d1), SurfaceID::desktop(d2)},
         {"[Play On]", desk1, desk2, "> Use on Lock Screen", "  All Displays", "  ---",
          "  Studio (left) #" + id1, "  Studio (right) #" + id2},
         true},
        {"the extension's path without the extension",
         one,
         ownLockScreen,
         extension,
         false,
         {SurfaceID::desktop(d1)},
         {},
         false},
        {"no display",
         [](PlaybackTest& t) { t.screens.clear(); },
         [] {
             // The configuration still has a queue for display 1, but a queue without a connected
             // screen makes no target.
             return individual({{1, 3}});
         },
         extension,
         true,
         {},
         {},
         false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Screens and path are in place before start(), so the manager begins with the arrangement
        // that the case describes.
        c.screens(*this);
        setPath(c.path, c.extensionInBundle);
        start(c.configuration());
        EXPECT_EQ(PlayOnMenuItems::playTargets(*manager, c.path), c.targets);
        // The closures do nothing because the rows are only described here; the next test runs
        // them.
        PlayOnMenuItems items{[](const SurfaceID&) {}, [](const std::optional<UUID>&) {}};
        EXPECT_EQ(describe(items.elements()), expand(c.lines));
        EXPECT_EQ(PlayOnMenuItems::hasChoices(), c.hasChoices);
    }
}

TEST_F(PlayOnMenuTest, RowsRunTheCallersClosuresWithTheirSurfaceOrDisplay) {
    connect(2);
    setPath(ActiveWallpaperPath::extension);
    start(individual({{1, 3}, {2, 2}}));
    std::vector<std::string> ran;
    // Both closures write to one list, so the final comparison also checks the order in which the
    // rows ran. An empty display stands for all of them and is recorded as "all".
    PlayOnMenuItems items{[&](const SurfaceID& s) { ran.push_back("play " + s.stringValue()); },
                          [&](const std::optional<UUID>& d) {
                              ran.push_back("lock " + (d ? d->uuidString() : std::string("all")));
                          }};
    const auto before = manager->configuration.get();
    auto menu = makeMenu(items.elements());
    // [Play On], desktop 1, desktop 2, the submenu.
    ASSERT_EQ(menu->items.size(), 4u);
    // The header counts as item 0, so index 2 is the second desktop.
    EXPECT_TRUE(menu->performActionForItem(2));
    // Separators count too: 0 is "All Displays", 1 the separator, 2 the first screen and 3 the
    // second.
    auto& lock = *menu->items[3].submenu;
    EXPECT_TRUE(lock.performActionForItem(0)); // All Displays
    EXPECT_TRUE(lock.performActionForItem(3)); // Screen 2
    EXPECT_EQ(ran, (std::vector<std::string>{"play desktop/" + displayID(2).uuidString(), "lock all",
                                             "lock " + displayID(2).uuidString()}));
    EXPECT_EQ(manager->configuration.get(), before) << "the items never change the configuration themselves";
}

class PlayMenuTest : public PlayOnMenuTest {
protected:
    // Counts runs of the primary action, which tells a click that plays from one that opens the
    // items.
    int plays = 0;
    AnyView menu() {
        return PlayMenu(
            [this] { ++plays; },
            [] {
                return PlayOnMenuItems{[](const SurfaceID&) {}, [](const std::optional<UUID>&) {}}.elements();
            },
            [] { return AnyView(Text("Play")).frame(60, 20); });
    }
    // Sends the press and the release at the same point, both before settling, so the window gets
    // a whole click.
    void click(platform::ui::Window& window, platform::graphics::Point at) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::leftMouseDown;
        e.locationInWindow = at;
        e.clickCount = 1;
        window.sendEvent(e);
        e.type = platform::ui::Event::Type::leftMouseUp;
        window.sendEvent(e);
        settle();
    }
    // Lets Qt handle pending events first, so that a popup on its way is up. Gives null when no
    // popup is active or the active one isn't a QMenu.
    static QMenu* openMenu() {
        QApplication::processEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
};

TEST_F(PlayMenuTest, OneTargetPlaysOnAClickTwoOpenTheItems) {
    connect(1);
    setPath(ActiveWallpaperPath::extension);
    start(individual({{1, 3}}));
    auto hosting = show(menu(), {200, 40});
    auto& window = *windows.back();
    // The click is sent in window coordinates, so the frame of the hosting view's first subview is
    // converted before its middle is taken.
    const auto face = hosting->convertRectToWindow(hosting->subviews().at(0)->frame());
    click(window, {face.midX(), face.midY()});
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(openMenu(), nullptr) << "a click on the face plays rather than opening the items";

    // A second display's queue makes two targets: the state follows the manager and the same
    // click now opens the items.
    connect(2);
    manager->commit(individual({{1, 3}, {2, 2}}));
    manager->current = manager->current.get();
    settle();
    hosting->updateNow();
    // Measured again because the menu's layout can change once it has two targets.
    const auto whole = hosting->convertRectToWindow(hosting->subviews().at(0)->frame());
    click(window, {whole.midX(), whole.midY()});
    auto* opened = openMenu();
    ASSERT_NE(opened, nullptr);
    // Still 1 from the first click: with two targets, the same click opens the items and doesn't
    // play as well.
    EXPECT_EQ(plays, 1);
    QStringList titles;
    for (auto* a : opened->actions())
        titles << a->text();
    EXPECT_TRUE(titles.contains("Play On")) << titles.join(", ").toStdString();
    // Closes the popup so that it doesn't stay active after the test.
    opened->hide();
}

TEST_F(PlayMenuTest, AnEqualConfigurationLeavesTheMenuUnevaluated) {
    connect(2);
    setPath(ActiveWallpaperPath::classic);
    start(individual({{1, 3}, {2, 2}}));
    auto hosting = show(menu(), {200, 40});
    // Taken after the first layout, so only evaluations caused by the writes below can raise it.
    const auto before = hosting->graph().statistics().bodyEvaluations;
    manager->configuration = manager->configuration.get();
    manager->current = manager->current.get();
    settle();
    hosting->updateNow();
    EXPECT_EQ(hosting->graph().statistics().bodyEvaluations, before);

    // The counterpart to the check above: a real change must raise the count, which shows that the
    // menu is still listening and that the equality didn't hold merely because nothing is ever
    // counted.
    manager->setPlaybackState(PlaybackState::playing);
    settle();
    hosting->updateNow();
    EXPECT_GT(hosting->graph().statistics().bodyEvaluations, before) << "a differing one is shown";
}

} // namespace
} // namespace marivolt::testing
