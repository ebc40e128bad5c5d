#pragma once

// The wallpaper detail screen: one or more catalog wallpapers as a horizontal pager in a tall
// hero (the atmospheric hero scroll view), the page's preview media behind it, its blurred
// thumbnail as the window's atmosphere, an overlay with texts, author and actions over each page,
// and the wallpapers related to the page on screen below. Paging moves the current wallpaper: the
// title, the related section and the "marivolt_viewed" report follow it (each wallpaper reported at
// most once per screen). Without any wallpaper it shows "Marivolt Not Available".
//
// The screen owns its hero media store for its whole life (one per route value) and resets it when
// it leaves the display (covered by a pushed screen, or gone), which stops the preview.
// Main thread only.

#include "Marivolt/DiscoverHero/DiscoverHeroItem.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroMediaStore.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/WallpaperDetail/Screen/MarivoltDetailHeroOverlayView.hpp"
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollConfiguration.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/Navigation.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

// The pager in the hero slot: the hero carousel over the pages, driving the media store.
struct MarivoltDetailHeroView : platform::declarative::View<MarivoltDetailHeroView> {
    using RecordMap = std::map<std::string, MarivoltRecord>;

    std::vector<DiscoverHeroItem> items;
    std::optional<std::string> initialItemID;
    platform::declarative::ObservedObject<DiscoverHeroMediaStore> mediaStore;
    std::shared_ptr<const RecordMap> recordsByID;
    std::function<void(const DiscoverHeroItem&)> onCurrentItemChange;
    std::function<void(bool)> onScrollEngagementChange;
    std::function<void(double)> onScrollProgress;
    MarivoltDetailHeroOverlayView::Services overlayServices;

    MarivoltDetailHeroView(std::vector<DiscoverHeroItem> items, std::optional<std::string> initialItemID,
                           std::shared_ptr<DiscoverHeroMediaStore> mediaStore,
                           std::shared_ptr<const RecordMap> recordsByID,
                           std::function<void(const DiscoverHeroItem&)> onCurrentItemChange,
                           std::function<void(bool)> onScrollEngagementChange,
                           std::function<void(double)> onScrollProgress,
                           MarivoltDetailHeroOverlayView::Services overlayServices);

    // The page the carousel starts on: the store's desired page wins over the initial one.
    std::optional<std::string> startingItemID() const;
    // A page became current: the store's media follow it, it becomes the desired page, its preview
    // plays (none stops the preview), then the owner is told.
    static void pageBecameCurrent(DiscoverHeroMediaStore& store, const std::vector<DiscoverHeroItem>& items,
                                  const DiscoverHeroItem& item,
                                  const std::function<void(const DiscoverHeroItem&)>& onCurrentItemChange);
    // The page nearest to a fractional position, clamped to the pages (halves go up).
    static long nearestPage(double position, std::size_t count);
    // The carousel moved: the media around the nearest page are preloaded, then the owner is told.
    static void pagerMoved(DiscoverHeroMediaStore& store, const std::vector<DiscoverHeroItem>& items, double position,
                           const std::function<void(double)>& onScrollProgress);

    platform::declarative::AnyView body() const;
};

struct MarivoltDetailView : platform::declarative::View<MarivoltDetailView> {
    using RecordMap = MarivoltDetailHeroView::RecordMap;

    // What the screen reads and calls; `shared()` takes the application's.
    struct Services {
        std::function<void(MarivoltEvent, const MarivoltEventProperties&)> trackEvent;
        std::function<std::shared_ptr<DiscoverHeroMediaStore>()> makeMediaStore;
        // The related wallpapers below the hero, for the current record and the other pages.
        std::function<platform::declarative::AnyView(const MarivoltRecord&, std::vector<MarivoltCatalogItem>)> related;
        MarivoltDetailHeroOverlayView::Services overlay;
        static Services shared();
    };

    std::vector<DiscoverHeroItem> items;
    std::shared_ptr<const RecordMap> recordsByID;
    std::optional<std::string> initialMarivoltID;
    Services services;
    platform::declarative::StateObject<DiscoverHeroMediaStore> mediaStore;
    platform::declarative::State<std::optional<std::string>> currentMarivoltID;
    platform::declarative::State<std::set<std::string>> trackedMarivoltIDs{{}, "trackedMarivoltIDs"};
    platform::declarative::Environment<platform::declarative::NavigationDestinationIsTopKey> isTop;

    MarivoltDetailView(const std::vector<MarivoltRecord>& marivolts, const std::optional<std::string>& selectedMarivoltID,
                       Services services = Services::shared());

    // The page catalog entry of a record (its archived record included).
    static MarivoltCatalogItem catalogItem(const MarivoltRecord& record);
    static AtmosphericHeroScrollConfiguration configuration();

    std::optional<DiscoverHeroItem> currentItem() const;
    std::optional<MarivoltRecord> currentRecord() const;
    std::vector<MarivoltCatalogItem> otherCatalogItems() const;
    std::string title() const;
    // Reports the current wallpaper as viewed, once per screen.
    void recordCurrentView() const;

    platform::declarative::AnyView body() const;
};

// Puts the detail screen on its two routes, the download button in the Discover hero and the
// library inspector (each only where nothing else was put).
void installWallpaperDetailScreens();

} // namespace marivolt
