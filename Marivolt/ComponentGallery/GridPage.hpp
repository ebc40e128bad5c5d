#pragma once

// The gallery's "grid-page" page: the unified grid page over every wallpaper of the catalog, in a
// window of its own with its own title bar ("the catalog window"), as the main window's screens
// will show it. The gallery's pane explains it and opens the window when the page is shown; the
// window is made once and brought to the front each time.
//
// The catalog window's title area is transparent while the grid rests at its top and turns
// opaque, titled "Catalog", once it is scrolled; its toolbar holds the grid's sort menu.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Marivolt/ComponentGallery/GridPageModel.hpp"
#include "MarivoltUI/Grids/UnifiedGridView.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Window.hpp"

#include <memory>

namespace marivolt {

// What the catalog window shows: the grid with the scroll-driven title bar.
struct GridPageContent : platform::declarative::View<GridPageContent> {
    platform::declarative::ObservedObject<GridPageModel> model;
    platform::declarative::State<SortOption<GridPageWallpaper>> selectedSort{byTitle(), "selectedSort"};

    explicit GridPageContent(std::shared_ptr<GridPageModel> source) : model(std::move(source)) {}
    platform::declarative::AnyView body() const;

    static SortOption<GridPageWallpaper> byTitle();
    static SortOption<GridPageWallpaper> byCreationDate();
    static SortOption<GridPageWallpaper> byColour();
};

class GridPageWindow {
public:
    static constexpr double width = 960;
    static constexpr double height = 640;

    // The window (made on first use, or again once the user closed it), in front.
    static void show(const std::shared_ptr<GalleryCatalog>& catalog);

    platform::ui::Window& window() { return *window_; }

private:
    explicit GridPageWindow(const std::shared_ptr<GalleryCatalog>& catalog);
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::declarative::HostingView> hosting_;
    std::shared_ptr<GridPageModel> model_;
};

// The gallery pane of the page.
struct GridPage : platform::declarative::View<GridPage> {
    std::shared_ptr<GalleryCatalog> catalog;
    explicit GridPage(std::shared_ptr<GalleryCatalog> source) : catalog(std::move(source)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
