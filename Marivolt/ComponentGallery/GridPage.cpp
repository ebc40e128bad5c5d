/*
 * Shows the catalog's wallpapers in a sortable grid inside a window of its own, opened from a
 * gallery page. GridPage opens the window through GridPageWindow::show(), both when it appears and
 * from its button. The window makes a model from the catalog and hosts GridPageContent, which
 * draws the model's wallpapers, hands its reload to the grid and ties the title bar's look to the
 * scroll position.
 */
#include "Marivolt/ComponentGallery/GridPage.hpp"

#include "MarivoltUI/Cards/CardItemView.hpp"
#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/ui/Toolbar.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using declarative::Color;
using Sort = SortOption<GridPageWallpaper>;

// Compares with std::string's operator<, which goes by character code, so "Zebra" sorts before
// "apple".
Sort GridPageContent::byTitle() {
    return {"Title",
            [](const GridPageWallpaper& a, const GridPageWallpaper& b) { return a.title < b.title; }};
}

// Orders by catalogOrder, highest first: wallpapers with orders 0, 1 and 2 come out as 2, 1, 0.
Sort GridPageContent::byCreationDate() {
    return {"Date Created", [](const GridPageWallpaper& a, const GridPageWallpaper& b) {
                return a.catalogOrder > b.catalogOrder;
            }};
}

// Ascending by hue; two wallpapers of equal hue compare as neither before the other, so this
// option alone does not settle their order.
Sort GridPageContent::byColour() {
    return {"Colour", [](const GridPageWallpaper& a, const GridPageWallpaper& b) { return a.hue < b.hue; }};
}

AnyView GridPageContent::body() const {
    // Held as a shared pointer because the reload closure below captures it and so keeps the model
    // alive for as long as the grid holds that closure.
    auto source = model.object();
    AnyView grid = UnifiedGridView<GridPageWallpaper>(
        source->wallpapers(), "Catalog", {byTitle(), byCreationDate(), byColour()}, selectedSort.binding(),
        [](const GridPageWallpaper& wallpaper) {
            return AnyView(
                CardItemView(wallpaper.thumbnail, wallpaper.title, 10, SceneCapabilities{}, [](bool hovered) {
                    // The ring exists only while the pointer is over the card; otherwise an empty
                    // view takes its place.
                    return hovered ? AnyView(declarative::RoundedRectangle(10).strokeBorder(
                                         Color::system(ui::SystemColor::controlAccent), 2))
                                   : AnyView(declarative::EmptyView());
                }));
        },
        [](const GridPageWallpaper& wallpaper) {
            pelwarn::AppLogger::info("The grid page's wallpaper " + wallpaper.id + " was clicked", "GridPage",
                                     "onItemTap", __LINE__);
        },
        [source]() { return source->reload(); }, source->isLoading(), "photo.on.rectangle", std::nullopt,
        std::nullopt, std::nullopt, {},
        [](int columns) {
            pelwarn::AppLogger::info("The grid page lays out " + std::to_string(columns) + " columns",
                                     "GridPage", "onColumnCount", __LINE__);
        },
        declarative::Binding<std::optional<std::string>>::constant(std::nullopt), 24);
    // The page's own watch of its scroll view: transparent while it rests at its top.
    return scrollDrivenTitlebar(titlebarScrollTop(std::move(grid), true), true, false)
        .background(AnyView(Color::system(ui::SystemColor::windowBackground)));
}

// The order of steps matters: the toolbar goes in before the title bar height is read, and the
// environment with that height is set before the hosting view becomes the window's content.
GridPageWindow::GridPageWindow(const std::shared_ptr<GalleryCatalog>& catalog)
    : model_(GridPageModel::make(catalog)) {
    window_ = ui::Window::make({0, 0, width, height},
                               ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::resizable |
                                   ui::StyleMask::miniaturizable | ui::StyleMask::fullSizeContentView);
    // The toolbar's bar height from the start, so the content's inset is known before the grid
    // publishes its menu.
    window_->setToolbar(std::make_shared<ui::Toolbar>("grid-page"));
    window_->setTitle("");
    window_->setMinSize({480, 360});
    hosting_ = std::make_shared<declarative::HostingView>(AnyView(GridPageContent(model_)));
    // With fullSizeContentView the content reaches up under the title bar, so the bar's height is
    // passed down as the top safe area inset, and views that honour it start below the bar.
    declarative::EnvironmentValues environment;
    environment.set<declarative::SafeAreaInsetsKey>(
        declarative::EdgeInsets{window_->ownTitlebarHeight(), 0, 0, 0});
    hosting_->setEnvironment(environment);
    hosting_->setFrame({0, 0, width, height});
    // Both flags make the content follow the window as it is resized, down to the minimum of 480
    // by 360.
    hosting_->setAutoresizingMask(ui::View::widthSizable | ui::View::heightSizable);
    window_->setContentView(hosting_);
    window_->center();
}

// At most one window is kept, in a static that outlives the page. While it is visible, another
// call only brings it forward and the catalog passed in is not used; once it is no longer visible,
// the next call replaces it with a new window and a new model.
void GridPageWindow::show(const std::shared_ptr<GalleryCatalog>& catalog) {
    static std::unique_ptr<GridPageWindow> shown;
    if (!shown || !shown->window_->isVisible())
        shown.reset(new GridPageWindow(catalog));
    shown->window_->makeKeyAndOrderFront();
    pelwarn::AppLogger::info("Showing the grid page's catalog window", "GridPage", "show", __LINE__);
}

AnyView GridPage::body() const {
    // A copy of the shared pointer, so the closure does not depend on this view value, which may
    // be gone when the button is pressed.
    auto source = catalog;
    auto open = [source] { GridPageWindow::show(source); };
    AnyView text = declarative::VStack(
        declarative::HorizontalAlignment::leading, 10,
        {AnyView(declarative::Text("Unified grid page",
                                   declarative::Font::system(20, declarative::FontWeight::semibold))),
         AnyView(
             declarative::Text(
                 "The catalog's wallpapers in the library's grid page, in a window with its own title bar: "
                 "the title area is transparent at the top and turns opaque, titled \"Catalog\", once the "
                 "grid "
                 "scrolls past the page title. The toolbar's menu sorts by title, date created or colour; "
                 "Ctrl+R reloads."))
             .foregroundColor(Color::secondaryLabel()),
         AnyView(declarative::Button(AnyView(declarative::Text("Show the catalog window")), open))});
    // The frame takes all the space offered and pins the text to the top left. The window opens as
    // soon as the page appears, so the button serves to bring it forward or open it again after it
    // was closed.
    return text.padding(24)
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .maxHeight = declarative::infinity,
                                          .alignment = declarative::Alignment::topLeading()})
        .onAppear(open);
}

} // namespace marivolt
