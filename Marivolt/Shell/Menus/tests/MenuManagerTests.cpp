// The main menu as built: every menu's titles, keys, actions and targets as a table; the name the
// application menu uses; the File menu by system version and scene runtime; the extra debug
// logging switch chosen twice; and the key equivalents typed into a real offscreen window.
#include "MenusFixture.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/MenuBar.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <fstream>

namespace marivolt::testing {
namespace {

namespace fs = std::filesystem;
namespace foundation = platform::foundation;
namespace ui = platform::ui;
using platform::system::OperatingSystemVersion;

// Both hooks are filled, so menus built with this environment read neither the real bundle nor the
// real scene runtimes. Passing std::nullopt as the name plays a bundle without one.
MenuManager::Environment named(std::optional<std::string> name, bool runtime = true) {
    MenuManager::Environment environment;
    environment.bundleName = [name] { return name; };
    environment.hasSceneRuntime = [runtime] { return runtime; };
    return environment;
}

TEST(MainMenu, EveryMenuReadsAsItsTable) {
    // The File menu depends on the system version. At 26.0.0, together with the runtime that
    // named() reports by default, the import item is part of the table.
    OperatingSystemVersion::ScopedOverride system{{26, 0, 0}};
    auto menu = MenuManager::makeMainMenu(named("Marivolt"));
    EXPECT_EQ(menu->title, "MainMenu");
    // A command row reads menu, title, key, action and target, with an empty third column where
    // there is no key and a trailing "disabled" where the item cannot be chosen. A "-" row is a
    // separator. Row order is item order, so moving an item fails the comparison as well as
    // renaming it.
    const Rows expected = {
        "Marivolt | About Marivolt |  | showAbout | AboutWindowController.shared",
        "Marivolt | -",
        "Marivolt | Check for Updates... |  | checkForUpdates | Updater.shared",
        "Marivolt | -",
        "Marivolt | Services > Services (0 items)",
        "Marivolt | -",
        "Marivolt | Hide Marivolt | Ctrl+H | hide: | application",
        "Marivolt | Hide Others | Ctrl+Alt+H | hideOtherApplications: | application | disabled",
        "Marivolt | Show All |  | unhideAllApplications: | application",
        "Marivolt | -",
        "Marivolt | Quit Marivolt | Ctrl+Q | terminate: | application",
        "File | Create New Marivolt | Ctrl+N | createNewMarivolt: | firstResponder",
        "File | Import Scene\u2026 |  | importScene: | SceneMenuActions.shared",
        "Edit | Undo | Ctrl+Z | undo: | firstResponder",
        "Edit | Redo | Ctrl+Shift+Z | redo: | firstResponder",
        "Edit | -",
        "Edit | Cut | Ctrl+X | cut: | firstResponder",
        "Edit | Copy | Ctrl+C | copy: | firstResponder",
        "Edit | Paste | Ctrl+V | paste: | firstResponder",
        "Edit | Select All | Ctrl+A | selectAll: | firstResponder",
        "Window | Close | Ctrl+W | performClose: | firstResponder",
        "Window | Minimize | Ctrl+M | performMiniaturize: | firstResponder",
        "Window | Zoom |  | performZoom: | firstResponder",
        "Window | -",
        "Window | Enter Full Screen | Meta+Ctrl+F | toggleFullScreen: | firstResponder",
        "Help | Visit Website |  | visitWebsite: | HelpMenuActions.shared",
        "Help | Report a Problem |  | reportProblem: | HelpMenuActions.shared",
        "Help | -",
        "Help | Extra Debug Logging |  | toggleExtraDebugLogging: | HelpMenuActions.shared",
    };
    EXPECT_EQ(menuRows(*menu), expected);
    // The six menus in their order; View is empty.
    Rows titles;
    // View contributes no row to the table above, so its presence and position are checked here.
    // The number counts separators too: the application menu's 11 are seven commands, the Services
    // holder and three separators.
    for (const auto& top : menu->items)
        titles.push_back(top.title + "/" + top.submenu->title + "/" +
                         std::to_string(top.submenu->items.size()));
    EXPECT_EQ(titles, (Rows{"Marivolt/Marivolt/11", "File/File/2", "Edit/Edit/7", "View/View/0",
                            "Window/Window/5", "Help/Help/4"}));
}

// The main bundle: an Info.plist with the given entries.
class BundleScope {
public:
    // The property list is written before the path is handed to Bundle, so a lookup made after
    // this constructor finds a complete bundle. The stream is a temporary and is closed at the end
    // of its statement.
    explicit BundleScope(foundation::PropertyList::Dictionary info) {
        fs::create_directories(folder_.path() / "Marivolt.app" / "Contents" / "MacOS");
        auto bytes = foundation::writePropertyList(foundation::PropertyList(std::move(info)),
                                                   foundation::PropertyListFormat::XML);
        std::ofstream(folder_.path() / "Marivolt.app" / "Contents" / "Info.plist", std::ios::binary)
            << bytes.toString();
        pelwarn::Bundle::setMainBundlePathForTesting(folder_.path() / "Marivolt.app");
    }
    // The override is withdrawn in the destructor's body, which runs before folder_ is destroyed,
    // so the main bundle does not point at a folder that has been removed.
    ~BundleScope() { pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt); }

private:
    foundation::TemporaryDirectory folder_{"menus-bundle"};
};

// The name is used in five places: the top-level title, the submenu's title and the About, Hide
// and Quit items. A missing name and a name of the wrong type both fall back to "App".
TEST(MainMenu, TheApplicationMenuIsNamedByTheBundleElseApp) {
    struct Case {
        const char* name;
        foundation::PropertyList::Dictionary info;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a bundle name",
         {{"CFBundleName", "Marivolt"}, {"CFBundleIdentifier", "com.pelwarn.Marivolt"}},
         "Marivolt"},
        {"none", {{"CFBundleIdentifier", "com.pelwarn.Marivolt"}}, "App"},
        {"a name that is no string", {{"CFBundleName", std::int64_t(7)}}, "App"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scope lives for one pass of the loop, so each case gets its own Info.plist and the
        // real bundle is back before the next one is written.
        BundleScope bundle(c.info);
        ui::Menu menu("MainMenu");
        // No environment is passed, so the name comes from the process's main bundle, which is the
        // one just installed.
        MenuManager::addApplicationMenu(menu);
        ASSERT_EQ(menu.items.size(), 1u);
        EXPECT_EQ(menu.items[0].title, c.expected);
        const auto& items = menu.items[0].submenu->items;
        EXPECT_EQ(menu.items[0].submenu->title, c.expected);
        // The indices count separators: About is 0, Hide is 6 and Quit is 10.
        EXPECT_EQ(items[0].title, "About " + c.expected);
        EXPECT_EQ(items[6].title, "Hide " + c.expected);
        EXPECT_EQ(items[10].title, "Quit " + c.expected);
    }
}

// Both conditions have to hold. 26.1 shows that the version is a lower bound and not an exact
// match, 15.4 with a runtime shows that the version alone can hide the item, and 26.0 without a
// runtime shows the same for the runtime.
TEST(MainMenu, SceneImportIsListedFromSystem26WithARuntime) {
    struct Case {
        OperatingSystemVersion system;
        bool runtime;
        Rows expected;
    };
    const std::vector<Case> cases = {
        {{26, 0, 0}, true, {"Create New Marivolt", "Import Scene\u2026"}},
        {{26, 1, 0}, true, {"Create New Marivolt", "Import Scene\u2026"}},
        {{15, 4, 0}, true, {"Create New Marivolt"}},
        {{26, 0, 0}, false, {"Create New Marivolt"}},
        {{15, 0, 0}, false, {"Create New Marivolt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system.toString() + (c.runtime ? " with a runtime" : " without a runtime"));
        // The override ends with this pass, so the versions in the table do not stack up.
        OperatingSystemVersion::ScopedOverride system{c.system};
        ui::Menu menu;
        MenuManager::addFileMenu(menu, named("Marivolt", c.runtime));
        Rows titles;
        for (const auto& item : menu.items[0].submenu->items)
            titles.push_back(item.title);
        EXPECT_EQ(titles, c.expected);
    }
}

// The switch is a stored setting with four visible effects: the item's check mark, an alert, a log
// line and the defaults file. Choosing the item twice covers both directions.
TEST(MainMenu, ExtraDebugLoggingChosenTwiceTellsOnThenOffAndLeavesItOff) {
    PresenterScope scope;
    auto log = std::make_shared<foundation::MemoryLogSink>();
    // The previous sink is kept so it can be put back once both choices have been made, while the
    // captured entries stay readable through log.
    auto previousSink = foundation::SystemLog::setSink(log);
    // The setting is stored outside the test, so it is forced off before the menu is built. The
    // initial check mark is read from it at that moment.
    MarivoltPerformanceIsolation::setExtraDebugLoggingDefaultsEnabled(false);
    ui::Menu menu;
    MenuManager::addHelpMenu(menu);
    auto help = menu.items[0].submenu;
    // The title is checked before index 3 is used, so a reordered menu stops the test here instead
    // of triggering another item.
    ASSERT_EQ(help->items[3].title, "Extra Debug Logging");
    EXPECT_FALSE(help->items[3].checked) << "off as the menu is built";

    ASSERT_TRUE(help->performActionForItem(3));
    EXPECT_TRUE(help->items[3].checked);
    // The check mark and the stored setting are compared separately, since a menu that merely
    // ticked its own item would pass the line above.
    EXPECT_TRUE(MarivoltPerformanceIsolation::extraDebugLoggingDefaultsEnabled());
    ASSERT_TRUE(help->performActionForItem(3));
    EXPECT_FALSE(help->items[3].checked);
    foundation::SystemLog::setSink(previousSink);

    const auto& alerts = scope.presenter->alerts;
    // The size is asserted before indexing, so a missing alert ends the test instead of reading
    // past the end.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].messageText, "Extra Debug Logging Enabled");
    EXPECT_EQ(alerts[0].informativeText,
              "Restart Marivolt, reproduce the issue, then use Help > Report a Problem "
              "so the diagnostic logs are attached.");
    EXPECT_EQ(alerts[1].messageText, "Extra Debug Logging Disabled");
    EXPECT_EQ(alerts[1].informativeText, "Restart Marivolt to stop the extra diagnostic logging.");
    for (const auto& alert : alerts) {
        EXPECT_EQ(alert.style, ui::Alert::Style::informational);
        EXPECT_EQ(alert.buttons, Rows{"OK"});
    }
    Rows lines;
    // Other messages may reach the same sink, so lines are filtered by their text and cut at its
    // start, which drops any prefix. The order shows "enabled" before "disabled".
    for (const auto& entry : log->entries())
        if (entry.message.find("Extra debug logging") != std::string::npos)
            lines.push_back(entry.message.substr(entry.message.find("Extra debug logging")));
    EXPECT_EQ(lines, (Rows{"Extra debug logging enabled. Restart Marivolt to apply.",
                           "Extra debug logging disabled. Restart Marivolt to apply."}));

    // The defaults file, read by another reader: the switches are off.
    foundation::UserDefaults reread("menus.reread", foundation::UserDefaults::standard().file());
    // Switching off removes this key, while the card promotion key stays in the file with the
    // value false. The object checks tell the two apart, which a comparison with false alone would
    // not show.
    EXPECT_FALSE(reread.object("MarivoltDiscoverPerfMode"));
    EXPECT_EQ(reread.boolean("MarivoltCardPromotionDiagnostics"), false);
    EXPECT_TRUE(reread.object("MarivoltCardPromotionDiagnostics"));
    EXPECT_EQ(reread.boolean("MarivoltViewChangesDiagnostics"), false);

    // A menu built while it is on starts checked.
    MarivoltPerformanceIsolation::setExtraDebugLoggingDefaultsEnabled(true);
    // A second menu is needed here because the first was built while the setting was off. This one
    // has to take its mark from the setting without being chosen.
    ui::Menu again;
    MenuManager::addHelpMenu(again);
    EXPECT_TRUE(again.items[0].submenu->items[3].checked);
    // The setting is left off for tests that run later in the same process.
    MarivoltPerformanceIsolation::setExtraDebugLoggingDefaultsEnabled(false);
}

// A key pressed on the window's surface as the window system delivers it.
void press(ui::Window& window, int key, Qt::KeyboardModifiers modifiers) {
    // sendEvent delivers synchronously and takes no ownership, so the events can live on the
    // stack. The release follows the press, as with a real key, and processEvents then runs what
    // the two have queued before the caller checks the result.
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(window.surface(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(window.surface(), &up);
    QApplication::processEvents();
}

// The test needs the real application object and a window with its own menu bar, because it
// follows a key from the window's surface through the installed menu to an action handler or a
// window method.
TEST(MainMenu, KeyEquivalentsTypedIntoAWindowReachTheirItems) {
    auto& application = ui::Application::shared();
    auto menu = MenuManager::installMainMenu(named("Marivolt"));
    // The roles are compared with the submenus by position: Window is the fifth menu, Help the
    // sixth, and Services the fifth item of the application menu, counting its two separators.
    EXPECT_EQ(application.windowsMenu(), menu->items[4].submenu);
    EXPECT_EQ(application.helpMenu(), menu->items[5].submenu);
    EXPECT_EQ(application.servicesMenu(), menu->items[0].submenu->items[4].submenu);
    // The handlers write into this local by reference, so they have to be removed before the test
    // returns.
    Rows sent;
    for (const char* action : {"createNewMarivolt:", "undo:", "redo:"})
        application.setActionHandler(action, [&sent, action] { sent.push_back(action); });

    namespace Style = ui::StyleMask;
    auto window = ui::Window::make(platform::graphics::Rect{0, 0, 900, 600},
                                   Style::titled | Style::closable | Style::miniaturizable |
                                       Style::resizable | Style::fullSizeContentView);
    // The menu bar is turned on before the first key is pressed, and the assertion below confirms
    // that the window has one.
    window->setShowsMainMenu(true);
    window->makeKeyAndOrderFront();
    QApplication::processEvents();
    ASSERT_NE(window->menuBarView(), nullptr);

    press(*window, Qt::Key_N, Qt::ControlModifier);
    press(*window, Qt::Key_Z, Qt::ControlModifier);
    press(*window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // The order matters as well as the content: Ctrl+Z and Ctrl+Shift+Z share a key and differ by
    // one modifier, so a match that ignored Shift would record "undo:" twice.
    EXPECT_EQ(sent, (Rows{"createNewMarivolt:", "undo:", "redo:"}));

    // Control-Command-F is Ctrl+Super: full screen and back. Super alone or Ctrl alone is not it.
    press(*window, Qt::Key_F, Qt::MetaModifier);
    press(*window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(window->isFullScreen());
    press(*window, Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_TRUE(window->isFullScreen());
    // The same keys toggle, so the second press has to leave full screen. This also returns the
    // window to its normal state before the hiding checks.
    press(*window, Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_FALSE(window->isFullScreen());

    // Option-Command-H is the disabled "Hide Others": nothing hides. Command-H hides.
    press(*window, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(application.isHidden());
    EXPECT_FALSE(window->isMiniaturized());
    // Hiding the application shows in two places, its own flag and the window's miniaturized
    // state, and Show All has to undo both.
    press(*window, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(application.isHidden());
    EXPECT_TRUE(window->isMiniaturized());
    // This is the whole application submenu and not one item. Index 8 is Show All, after Hide at 6
    // and Hide Others at 7, and it is chosen directly because it has no key.
    auto& showAll = menu->items[0].submenu;
    ASSERT_TRUE(showAll->performActionForItem(8)) << "Show All";
    EXPECT_FALSE(application.isHidden());
    EXPECT_FALSE(window->isMiniaturized());
    // The count is still the three from the first presses, so the full screen and hide keys did
    // not also trigger one of the registered actions.
    EXPECT_EQ(sent.size(), 3u) << "nothing else reached the handlers";

    window->close();
    // An empty function replaces each handler, which drops the references to sent while it still
    // exists.
    for (const char* action : {"createNewMarivolt:", "undo:", "redo:"})
        application.setActionHandler(action, {});
    // The application object is shared by the process, so the menu installed here is taken out
    // again for later tests.
    application.setMainMenu(nullptr);
}

} // namespace
} // namespace marivolt::testing
