#pragma once

// The application's menu bar, built once in code while the application finishes launching: the
// application, File, Edit, View, Window and Help menus with their items, keys and actions.

#include "Platform/ui/Menu.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// What a menu item sends and to whom, kept with the item (MenuItem::representedObject) so the
// built menu says it: the action's selector ("createNewMarivolt:") and its target: an object
// ("AboutWindowController.shared"), "application", or "firstResponder" for the responder chain.
struct MenuCommand {
    std::string action;
    std::string target;
};
// The command kept with `item`, or null (separators, submenu holders, items of other menus).
const MenuCommand* menuCommand(const platform::ui::MenuItem& item);

// A class without state; each function adds one top-level item with its submenu to `menu`.
class MenuManager {
public:
    // What the menus read as they are built; each empty field is the process's own.
    struct Environment {
        // The main bundle's "CFBundleName" when it is a string.
        std::function<std::optional<std::string>()> bundleName;
        // Whether some scene runtime is available (SceneSupport::availableRuntimes()).
        std::function<bool()> hasSceneRuntime;
    };

    // The application's name: the bundle name when there is one, else "App".
    static std::string applicationName(const Environment& environment = {});

    static void addApplicationMenu(platform::ui::Menu& menu, const Environment& environment = {});
    static void addFileMenu(platform::ui::Menu& menu, const Environment& environment = {});
    static void addEditMenu(platform::ui::Menu& menu);
    static void addViewMenu(platform::ui::Menu& menu);
    static void addWindowMenu(platform::ui::Menu& menu);
    static void addHelpMenu(platform::ui::Menu& menu);

    // "MainMenu" with the six menus in their order.
    static std::shared_ptr<platform::ui::Menu> makeMainMenu(const Environment& environment = {});
    // Builds the main menu and installs it as the application's, with its services, windows and
    // help menus in their roles. Main thread, with the application made.
    static std::shared_ptr<platform::ui::Menu> installMainMenu(const Environment& environment = {});
};

} // namespace marivolt
