#pragma once

#include "Platform/ui/Menu.hpp"

#include <functional>
#include <memory>
#include <string>

namespace marivolt {

class CatalogManager;
class MarivoltCardStatusStore;
class ProfileManager;

// The wallpaper card's context menu, the one menu every catalog grid hands to the card promotion
// overlay: download the wallpaper or cancel its download, and add it to or remove it from the
// favourites. (The card views themselves belong to the grids.)
class MarivoltCardView {
public:
    // What a menu reads and calls.
    struct MenuServices {
        std::shared_ptr<MarivoltCardStatusStore> statusStore;
        std::shared_ptr<CatalogManager> catalogManager;
        std::shared_ptr<ProfileManager> profileManager;
    };

    // A new menu for the wallpaper id (a record name or a local identifier), over the shared
    // status store, the services container's catalog and profile managers. Main thread.
    static std::shared_ptr<platform::ui::Menu> makeContextMenu(const std::string& marivoltId);
    // The same over the given services.
    static std::shared_ptr<platform::ui::Menu> makeContextMenu(const std::string& marivoltId,
                                                               const MenuServices& services);
};

// Appends an item titled `title` that runs `action` when chosen; the item keeps the object that
// holds the closure.
void addPromotionMenuItem(std::string title, std::function<void()> action, platform::ui::Menu& menu);

} // namespace marivolt
