/*
 * Builds the application's menu bar as a tree of items and hands it to the application, together
 * with the roles of three submenus. An item either runs its action on a named object or sends a
 * selector along the responder chain; both ways, the selector and the target's name are kept with
 * it for menuCommand() to read back. makeMainMenu() fixes the order of the top-level menus and
 * installMainMenu() finds the roles by position, so the two must change together. The environment
 * can replace the bundle name and the scene runtime test.
 */
#include "Marivolt/Shell/Menus/MenuManager.hpp"

#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "Marivolt/Shell/Menus/HelpMenuActions.hpp"
#include "Marivolt/Shell/Menus/SceneMenuActions.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnProduct/About/AboutWindowController.hpp"
#include "PelwarnProduct/Updater/Updater.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Event.hpp"

namespace marivolt {

namespace ui = platform::ui;
using platform::ui::Menu;
using platform::ui::MenuItem;

// The represented object carries no type of its own, so the identifier is what makes the cast
// valid. The pointer is not owning: it is good only while an item, or a copy of it, still holds
// the command.
const MenuCommand* menuCommand(const MenuItem& item) {
    // Only this file puts a command there, always through item() below.
    return item.identifier == "marivolt.menuCommand"
               ? static_cast<const MenuCommand*>(item.representedObject.get())
               : nullptr;
}

namespace {

// These names are only recorded in the MenuCommand; what a choice really does is decided by the
// closure given to item().
constexpr const char* firstResponder = "firstResponder";
constexpr const char* theApplication = "application";

std::string localized(const std::string& english) {
    return pelwarn::Bundle::main().localizedString(english);
}

// One command item: its localised title, key and modifiers (0: the command key), the action's
// selector and target kept with it, and what choosing it does.
MenuItem item(const std::string& title, std::string key, std::uint64_t modifiers, MenuCommand command,
              std::function<void()> run) {
    MenuItem made = MenuItem::command(localized(title), std::move(run), std::move(key));
    made.keyEquivalentModifiers = modifiers;
    made.identifier = "marivolt.menuCommand";
    // Held by shared pointer, so copies of the item refer to the same command.
    made.representedObject = std::make_shared<MenuCommand>(std::move(command));
    return made;
}

// An item answered along the responder chain (Application::sendAction).
MenuItem chained(const std::string& title, std::string key, std::uint64_t modifiers,
                 const std::string& action) {
    // The selector is captured by value because the closure outlives this call.
    return item(title, std::move(key), modifiers, {action, firstResponder}, [action] {
        // Lets an item of a menu built without an application be chosen with no effect.
        if (ui::Application::exists())
            ui::Application::shared().sendAction(action);
    });
}

// The top-level item titled `title` holding `submenu` (titled alike).
void addTopLevel(Menu& menu, const std::string& title, std::shared_ptr<Menu> submenu) {
    // The title is used as given, so callers localise it first, whereas item() does that itself.
    // The top item's own action is empty; what it offers is the submenu.
    MenuItem top = MenuItem::command(title, {});
    top.submenu = std::move(submenu);
    menu.items.push_back(std::move(top));
}

bool showsSceneImport(const MenuManager::Environment& environment) {
    // Tested first, so the environment's function cannot bring the item back before system 26, and
    // no runtimes are looked up there.
    if (!platform::system::OperatingSystemVersion::current().isAtLeast({26, 0, 0}))
        return false;
    // A given function replaces the lookup altogether; otherwise one available runtime is enough.
    return environment.hasSceneRuntime ? environment.hasSceneRuntime()
                                       : !SceneSupport::availableRuntimes().empty();
}

} // namespace

std::string MenuManager::applicationName(const Environment& environment) {
    // A given function that returns no name leads straight to "App", without asking the bundle;
    // the items then read "About App", "Hide App" and "Quit App" before translation.
    const auto name =
        environment.bundleName ? environment.bundleName() : pelwarn::Bundle::main().bundleName();
    return name ? *name : "App";
}

void MenuManager::addApplicationMenu(Menu& menu, const Environment& environment) {
    const std::string name = applicationName(environment);
    auto submenu = std::make_shared<Menu>(name);
    auto& items = submenu->items;
    // The titles with the name are looked up as the English text with it.
    items.push_back(item("About " + name, {}, 0, {"showAbout", "AboutWindowController.shared"},
                         [] { pelwarn::AboutWindowController::shared().showAbout(); }));
    items.push_back(MenuItem::separator());
    items.push_back(item("Check for Updates...", {}, 0, {"checkForUpdates", "Updater.shared"},
                         [] { pelwarn::Updater::shared().checkForUpdates(); }));
    items.push_back(MenuItem::separator());
    // The desktop here offers no services: the submenu stays empty, kept in its role.
    MenuItem services = MenuItem::command(localized("Services"), {});
    services.submenu = std::make_shared<Menu>(localized("Services"));
    // This must stay at index 4, after About, a separator, the update check and another separator:
    // installMainMenu() reaches the submenu by that number.
    items.push_back(std::move(services));
    items.push_back(MenuItem::separator());
    // Hiding miniaturizes the application's windows; showing all brings them back.
    items.push_back(item("Hide " + name, "h", 0, {"hide:", theApplication}, [] {
        if (ui::Application::exists())
            ui::Application::shared().hide();
    }));
    // The window system hides no other application's windows: kept, with its key, disabled.
    MenuItem others = item("Hide Others", "h", ui::ModifierFlags::option | ui::ModifierFlags::command,
                           {"hideOtherApplications:", theApplication}, [] {});
    others.enabled = false;
    items.push_back(std::move(others));
    items.push_back(item("Show All", {}, 0, {"unhideAllApplications:", theApplication}, [] {
        if (ui::Application::exists())
            ui::Application::shared().unhide();
    }));
    items.push_back(MenuItem::separator());
    items.push_back(item("Quit " + name, "q", 0, {"terminate:", theApplication}, [] {
        if (ui::Application::exists())
            ui::Application::shared().terminate(0);
    }));
    addTopLevel(menu, name, std::move(submenu));
}

void MenuManager::addFileMenu(Menu& menu, const Environment& environment) {
    auto submenu = std::make_shared<Menu>(localized("File"));
    submenu->items.push_back(chained("Create New Marivolt", "n", 0, "createNewMarivolt:"));
    // Decided once, as the menu is built: a runtime that appears later shows up only in a menu
    // made anew.
    if (showsSceneImport(environment)) {
        submenu->items.push_back(item("Import Scene\u2026", {}, 0,
                                      {"importScene:", "SceneMenuActions.shared"},
                                      [] { SceneMenuActions::shared().importScene(); }));
    }
    addTopLevel(menu, localized("File"), std::move(submenu));
}

void MenuManager::addEditMenu(Menu& menu) {
    auto submenu = std::make_shared<Menu>(localized("Edit"));
    auto& items = submenu->items;
    items.push_back(chained("Undo", "z", 0, "undo:"));
    // The capital letter brings in the Shift key by the usual convention for menu keys, which
    // keeps Redo apart from Undo's "z" although both pass 0 as modifiers.
    items.push_back(chained("Redo", "Z", 0, "redo:"));
    items.push_back(MenuItem::separator());
    items.push_back(chained("Cut", "x", 0, "cut:"));
    items.push_back(chained("Copy", "c", 0, "copy:"));
    items.push_back(chained("Paste", "v", 0, "paste:"));
    items.push_back(chained("Select All", "a", 0, "selectAll:"));
    addTopLevel(menu, localized("Edit"), std::move(submenu));
}

// Even empty, this menu takes index 3 in the bar, which keeps Window at 4 and Help at 5.
void MenuManager::addViewMenu(Menu& menu) {
    // Empty: the desktop adds no standard view items here.
    addTopLevel(menu, localized("View"), std::make_shared<Menu>(localized("View")));
}

// The four commands all travel along the responder chain, so the menu holds no reference to a
// window.
void MenuManager::addWindowMenu(Menu& menu) {
    auto submenu = std::make_shared<Menu>(localized("Window"));
    auto& items = submenu->items;
    items.push_back(chained("Close", "w", 0, "performClose:"));
    items.push_back(chained("Minimize", "m", 0, "performMiniaturize:"));
    items.push_back(chained("Zoom", {}, 0, "performZoom:"));
    items.push_back(MenuItem::separator());
    // The command key has to be named here: it is implied only by 0, not added to other modifiers.
    items.push_back(chained("Enter Full Screen", "f", ui::ModifierFlags::control | ui::ModifierFlags::command,
                            "toggleFullScreen:"));
    addTopLevel(menu, localized("Window"), std::move(submenu));
}

void MenuManager::addHelpMenu(Menu& menu) {
    auto submenu = std::make_shared<Menu>(localized("Help"));
    auto& items = submenu->items;
    items.push_back(item("Visit Website", {}, 0, {"visitWebsite:", "HelpMenuActions.shared"},
                         [] { HelpMenuActions::shared().visitWebsite(); }));
    items.push_back(item("Report a Problem", {}, 0, {"reportProblem:", "HelpMenuActions.shared"},
                         [] { HelpMenuActions::shared().reportProblem(); }));
    items.push_back(MenuItem::separator());
    // The sending item is found again at each choice: the menu's items may have moved since.
    std::weak_ptr<Menu> weak = submenu;
    // Taken before the item is added, so it is the place the item will get: two commands and a
    // separator are in already, which makes it 3.
    const std::size_t index = items.size();
    // The closure keeps a weak reference because the submenu owns this item; a shared one would
    // form a cycle and the menu would never be freed.
    MenuItem logging = item("Extra Debug Logging", {}, 0,
                            {"toggleExtraDebugLogging:", "HelpMenuActions.shared"}, [weak, index] {
                                // If the menu is gone or has become too short, the choice does
                                // nothing. The item is passed by reference, so the new check mark
                                // lands on the one in the menu and not on a copy.
                                if (auto help = weak.lock(); help && index < help->items.size())
                                    HelpMenuActions::shared().toggleExtraDebugLogging(help->items[index]);
                            });
    // Read once, as the menu is built; afterwards only its own action changes it.
    logging.checked = MarivoltPerformanceIsolation::extraDebugLoggingDefaultsEnabled();
    // The mark is set before this line because the local item is moved from here.
    items.push_back(std::move(logging));
    addTopLevel(menu, localized("Help"), std::move(submenu));
}

// Registers nothing with the application, so a menu can be built and examined without being
// installed. The calls give the indices: application 0, File 1, Edit 2, View 3, Window 4, Help 5.
std::shared_ptr<Menu> MenuManager::makeMainMenu(const Environment& environment) {
    auto menu = std::make_shared<Menu>("MainMenu");
    addApplicationMenu(*menu, environment);
    addFileMenu(*menu, environment);
    addEditMenu(*menu);
    addViewMenu(*menu);
    addWindowMenu(*menu);
    addHelpMenu(*menu);
    return menu;
}

std::shared_ptr<Menu> MenuManager::installMainMenu(const Environment& environment) {
    auto menu = makeMainMenu(environment);
    auto& application = ui::Application::shared();
    // The roles: the application menu's "Services" submenu, the Window and the Help menus.
    application.setServicesMenu(menu->items[0].submenu->items[4].submenu);
    // Inserting a menu after View would make Window 5 and Help 6, and these two lines would then
    // hand over the wrong submenus with no error.
    application.setWindowsMenu(menu->items[4].submenu);
    application.setHelpMenu(menu->items[5].submenu);
    // The roles were given the very submenus this menu holds, so replacing one of them later means
    // setting its role again as well.
    application.setMainMenu(menu);
    return menu;
}

} // namespace marivolt
