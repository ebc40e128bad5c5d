#pragma once

#include "Marivolt/BrowseScreen/MarivoltCardSurface.hpp"
#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "MarivoltUI/Cards/CardHoverState.hpp"
#include "MarivoltUI/Cards/CardView.hpp"

#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Menu.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

class CatalogManager;
class MarivoltCardStatusStore;
class ProfileManager;

// The full wallpaper card: the generic card (CardView, 14-point corners, the standard parallax
// unless the performance mode holds "noCardParallax") over the loading surface, so it shows the
// thumbnail the store has or loads it, and a promoted copy shows the grid card's own image. While
// hovered it plays the muted preview of `previewRecordID` when there is one. Its body traces its
// changed inputs while view-change diagnostics are on.
//
// Also the wallpaper card's context menu, the one menu every catalog grid hands to the card
// promotion overlay: download the wallpaper or cancel its download, and add it to or remove it from
// the favourites.
struct MarivoltCardView : platform::declarative::View<MarivoltCardView> {
    using Builder = std::function<platform::declarative::AnyView()>;
    using Location = CardView::Location;

    std::string title;
    std::string thumbnailId;                    // the thumbnail store's id; empty for none
    std::optional<std::string> previewRecordID; // the record name of the hover preview
    std::string marivoltId;                     // the wallpaper's id, named in the change trace
    Builder badge;                              // empty: no badge
    bool disabled = false;
    std::optional<CardHoverState> hoverState;
    bool tracksHover = true;
    bool keepsHoverLayersMounted = false;
    bool isPromoted = false; // a copy in the promotion overlay
    SceneCapabilities capabilities;
    std::function<void(Location)> onHoverLocationChanged;

    // The generic card this card shows for the surface's image and loading flag.
    CardView makeCardView(const CardImage& thumbnail, bool isLoading) const;

    platform::declarative::AnyView body() const;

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
