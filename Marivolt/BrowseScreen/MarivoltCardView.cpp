/*
 * Builds the context menu of a wallpaper card from a snapshot of the download and favourite state.
 * The short makeContextMenu collects the shared services and passes them to the other overload,
 * which reads the state once and adds items through addPromotionMenuItem. Titles and choice of
 * items are fixed at that moment, so a menu kept after a download starts or a favourite changes
 * shows the older state. The closures carry the wallpaper id by value and reach the managers when
 * an item is chosen.
 */
#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"

#include "Marivolt/BrowseScreen/MarivoltCardStatusStore.hpp"
#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

namespace marivolt {

namespace {

// The target of a menu item: runs its closure when the item is chosen. The item's represented
// object keeps it alive; its action reaches it weakly, as a menu item's target.
class MarivoltPromotionMenuAction {
public:
    explicit MarivoltPromotionMenuAction(std::function<void()> action) : action(std::move(action)) {}
    void runMenuAction() { action(); }
    std::function<void()> action;
};

std::string localized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english);
}

} // namespace

void addPromotionMenuItem(std::string title, std::function<void()> action, platform::ui::Menu& menu) {
    auto target = std::make_shared<MarivoltPromotionMenuAction>(std::move(action));
    std::weak_ptr<MarivoltPromotionMenuAction> weak = target;
    // Once the represented object has been released, the lock fails and choosing the item does
    // nothing.
    auto item = platform::ui::MenuItem::command(std::move(title), [weak] {
        if (auto held = weak.lock())
            held->runMenuAction();
    });
    // This is the lasting strong reference to the target. Without it the target would be destroyed
    // when this function returns, and the item would do nothing.
    item.representedObject = target;
    menu.items.push_back(std::move(item));
}

std::shared_ptr<platform::ui::Menu> MarivoltCardView::makeContextMenu(const std::string& marivoltId) {
    const auto& services = AppServices::shared();
    MenuServices given;
    given.statusStore = MarivoltCardStatusStore::shared();
    // The container's catalog manager wins; the current one is a fallback for when the container
    // has none.
    given.catalogManager =
        services->catalogManager() ? services->catalogManager() : CatalogManager::current();
    given.profileManager = services->profileManager();
    return makeContextMenu(marivoltId, given);
}

std::shared_ptr<platform::ui::Menu> MarivoltCardView::makeContextMenu(const std::string& marivoltId,
                                                                      const MenuServices& services) {
    // The status store must be set, since it is dereferenced without a check. The two managers may
    // be null: their items still appear but do nothing when chosen.
    auto& status = *services.statusStore;
    // The first menu ever built already knows the library.
    if (!status.hasLoadedDownloadedIDs())
        status.refreshDownloadedIDs();
    auto menu = std::make_shared<platform::ui::Menu>();
    const bool downloaded = status.downloadedIDs().count(marivoltId) > 0;
    const bool downloading = status.downloadingIDs().count(marivoltId) > 0;
    // Without a profile manager the wallpaper counts as not favourite, so the item reads
    // "Favorite".
    const bool favorite = services.profileManager && services.profileManager->isFavorite(marivoltId);

    std::weak_ptr<CatalogManager> catalogManager = services.catalogManager;
    // Downloading is tested first, so an id found in both sets offers the cancel item. An id that
    // is downloaded and not downloading gets neither item, and its menu holds just the favourite
    // one.
    if (downloading) {
        addPromotionMenuItem(
            localized("Cancel Download"),
            [catalogManager, marivoltId] {
                if (auto manager = catalogManager.lock())
                    manager->downloadManager()->cancel(marivoltId);
            },
            *menu);
    } else if (!downloaded) {
        addPromotionMenuItem(
            localized("Download"),
            [catalogManager, marivoltId] {
                // The weak pointer is locked when the posted work runs, so a catalog manager that
                // has gone by then means no download is started.
                platform::core::MainExecutor::shared().post([catalogManager, marivoltId] {
                    // The catalog manager reports the download's own failures.
                    if (auto manager = catalogManager.lock())
                        manager->startDownload(marivoltId);
                });
            },
            *menu);
    }
    // Held strongly, unlike the catalog manager: the menu item keeps the profile manager alive as
    // long as the item's closure exists.
    std::shared_ptr<ProfileManager> profileManager = services.profileManager;
    addPromotionMenuItem(
        localized(favorite ? "Unfavorite" : "Favorite"),
        [profileManager, marivoltId] {
            if (!profileManager)
                return;
            platform::core::spawnOnMain([profileManager, marivoltId]() -> platform::core::Task<void> {
                try {
                    co_await profileManager->toggleFavorite(marivoltId);
                } catch (const std::exception&) {
                    // A failed favourite change is dropped here; the profile manager keeps and
                    // shows its own state.
                }
            });
        },
        *menu);
    return menu;
}

} // namespace marivolt
