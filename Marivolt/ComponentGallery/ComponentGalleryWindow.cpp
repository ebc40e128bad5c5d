/*
 * Runs a window with a list of pages on the left and the chosen page on the right, both driven by
 * one static table. Opening from outside and clicking a row both end in show(), which looks the
 * name up, replaces the page if it differs from the current one, and rebuilds the list. The
 * current page's name is the state the two panes share. The panes are created in build(), which
 * has to run before show(); make() sees to that.
 */
#include "Marivolt/ComponentGallery/ComponentGalleryWindow.hpp"

#include "Marivolt/ComponentGallery/ComponentGallery.hpp"

#include "Marivolt/ComponentGallery/AtmospherePage.hpp"
#include "Marivolt/ComponentGallery/BrowsePage.hpp"
#include "Marivolt/ComponentGallery/CapabilitiesPage.hpp"
#include "Marivolt/ComponentGallery/DisplaySettingsPage.hpp"
#include "Marivolt/ComponentGallery/CardViewsPage.hpp"
#include "Marivolt/ComponentGallery/StatusPage.hpp"
#include "Marivolt/ComponentGallery/PlaybackControlsPage.hpp"
#include "Marivolt/ComponentGallery/CardsPage.hpp"
#include "Marivolt/ComponentGallery/CollectionsPage.hpp"
#include "Marivolt/ComponentGallery/DetailExtrasPage.hpp"
#include "Marivolt/ComponentGallery/HoverPage.hpp"
#include "Marivolt/ComponentGallery/PromotionPage.hpp"
#include "Marivolt/ComponentGallery/TrackingPage.hpp"
#include "Marivolt/ComponentGallery/PreviewsPage.hpp"
#include "Marivolt/ComponentGallery/GridsPage.hpp"
#include "Marivolt/ComponentGallery/GridPage.hpp"
#include "Marivolt/ComponentGallery/HeroPage.hpp"
#include "Marivolt/ComponentGallery/CarouselButtonsPage.hpp"
#include "Marivolt/ComponentGallery/PromotableGridsPage.hpp"
#include "Marivolt/ComponentGallery/DiscoverHeroPage.hpp"
#include "Marivolt/ComponentGallery/DiscoverModernPage.hpp"
#include "Marivolt/ComponentGallery/DiscoverShelvesPage.hpp"
#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/ComponentGallery/AboutPage.hpp"
#include "Marivolt/ComponentGallery/LibraryInspectorPage.hpp"
#include "MarivoltUI/Showcase/NewDiscoverDesignView.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using declarative::Color;

// The table is built on the first call and lives until the program ends, so references handed out
// by page() stay valid. Its order is the order of the list, and its first entry is also the
// fallback page. Names have to be unique, since a lookup stops at the first match. A new entry
// here is enough to make a page both listed and reachable by name.
const std::vector<ComponentGalleryWindow::Page>& ComponentGalleryWindow::pages() {
    // Each entry holds a function and not a view, so a page is only built when it is shown, with
    // the catalog of the window showing it.
    static const std::vector<Page> all{
        {"capabilities", "Capabilities",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(CapabilitiesPage(catalog)); }},
        {"atmosphere", "Atmosphere",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(AtmospherePage(catalog)); }},
        {"status", "Status",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(StatusPage(catalog)); }},
        {"playback", "Playback controls",
         [](const std::shared_ptr<GalleryCatalog>&) { return AnyView(PlaybackControlsPage()); }},
        {"cards", "Cards",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(CardsPage(catalog)); }},
        {"hover", "Hover",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(HoverPage(catalog)); }},
        {"tracking", "Tracking",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(TrackingPage(catalog)); }},
        {"promotion", "Promotion",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(PromotionPage(catalog)); }},
        {"previews", "Previews",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return PreviewsPage::make(catalog); }},
        {"card-views", "Card views",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(CardViewsPage(catalog)); }},
        {"grids", "Grids", [](const std::shared_ptr<GalleryCatalog>&) { return AnyView(GridsPage()); }},
        {"grid-page", "Grid page",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(GridPage(catalog)); }},
        {"collections", "Collections",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(CollectionsPage(catalog)); }},
        {"hero", "Hero", [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(HeroPage(catalog)); }},
        {"detail-extras", "Detail extras",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(DetailExtrasPage(catalog)); }},
        {"browse", "Browse", [](const std::shared_ptr<GalleryCatalog>&) { return makeBrowsePage(); }},
        {"carousel-buttons", "Carousel buttons",
         [](const std::shared_ptr<GalleryCatalog>&) { return AnyView(CarouselButtonsPage()); }},
        {"promotable-grids", "Promotable grids",
         [](const std::shared_ptr<GalleryCatalog>& catalog) {
             return AnyView(PromotableGridsPage(catalog));
         }},
        // The Discover design showcase over its own sample content, from the pane's top-left
        // corner: a pane lower than the page's minimum height cuts off its bottom, not its title.
        {"showcase", "Discover showcase",
         [](const std::shared_ptr<GalleryCatalog>&) {
             return AnyView(declarative::GeometryReader(
                 [](const declarative::GeometryProxy&) { return AnyView(NewDiscoverDesignView()); }));
         }},
        {"discover-hero", "Discover hero",
         [](const std::shared_ptr<GalleryCatalog>&) { return AnyView(DiscoverHeroPage(CatalogManager::current())); }},
        {"about", "About window", [](const std::shared_ptr<GalleryCatalog>&) { return AnyView(AboutPage()); }},
        {"displays", "Display settings",
         [](const std::shared_ptr<GalleryCatalog>&) { return AnyView(DisplaySettingsPage()); }},
        {"discover-modern", "Discover modern frame",
         [](const std::shared_ptr<GalleryCatalog>& catalog) {
             // The current manager is asked for when the page is made, so the static table doesn't
             // hold on to one.
             return AnyView(DiscoverModernPage(catalog, CatalogManager::current()));
         }},
        {"discover-shelves", "Discover shelves",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(DiscoverShelvesPage(catalog)); }},
        {"library-inspector", "Library inspector",
         [](const std::shared_ptr<GalleryCatalog>& catalog) { return AnyView(LibraryInspectorPage(catalog)); }},
    };
    return all;
}

// The match is exact, including case. An unknown or empty name gives the first entry, so a link
// without a page opens "capabilities".
const ComponentGalleryWindow::Page& ComponentGalleryWindow::page(const std::string& name) {
    for (const auto& candidate : pages()) {
        if (candidate.name == name)
            return candidate;
    }
    return pages().front();
}

std::shared_ptr<ComponentGalleryWindow>
ComponentGalleryWindow::make(std::shared_ptr<GalleryCatalog> catalog) {
    // The window object has to be owned by a shared_ptr before it is shown, because list() calls
    // shared_from_this(), which fails without such an owner.
    auto gallery = std::shared_ptr<ComponentGalleryWindow>(new ComponentGalleryWindow(std::move(catalog)));
    gallery->build();
    return gallery;
}

ComponentGalleryWindow::ComponentGalleryWindow(std::shared_ptr<GalleryCatalog> catalog)
    : catalog_(std::move(catalog)) {}

// Dropping the last reference takes an open window off the screen, so whoever opens the gallery
// has to keep the pointer. The null check covers an object whose build() never ran.
ComponentGalleryWindow::~ComponentGalleryWindow() {
    if (window_ && window_->isVisible())
        window_->close();
}

// Creates the window and its two panes but doesn't put it on screen; that happens in show().
void ComponentGalleryWindow::build() {
    window_ =
        ui::Window::make({0, 0, 1120, 720}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                ui::StyleMask::resizable | ui::StyleMask::miniaturizable);
    window_->setTitle("Components");
    window_->setMinSize({640, 420});
    split_ = std::make_shared<DividerlessSplitView>();
    split_->setAutoresizingMask(ui::View::widthSizable | ui::View::heightSizable);
    listView_ = std::make_shared<declarative::HostingView>();
    pageView_ = std::make_shared<declarative::HostingView>();
    // The views and their split items are added in step, so index 0 is the list and index 1 the
    // page in both. The width limits below rely on this order.
    for (const auto& pane : {listView_, pageView_}) {
        split_->addSubview(pane);
        auto item = ui::SplitViewItem::make(nullptr);
        split_->items.push_back(item);
    }
    // With equal minimum and maximum the list can't be resized, so the page pane takes up each
    // change of the window's width.
    split_->items[0]->minimumThickness = listWidth;
    split_->items[0]->maximumThickness = listWidth;
    window_->setContentView(split_);
    window_->center();
}

// Builds all rows anew from the table. The highlighted row is worked out here from the current
// name, so the list has to be rebuilt whenever that name changes.
AnyView ComponentGalleryWindow::list() const {
    std::vector<AnyView> rows;
    // The row closures end up in the list pane, which this object owns. A strong reference in them
    // would form a cycle, and the destructor would never run. The cast is needed because this
    // method is const while show() isn't.
    std::weak_ptr<ComponentGalleryWindow> weak =
        std::const_pointer_cast<ComponentGalleryWindow>(shared_from_this());
    for (const auto& entry : pages()) {
        const bool chosen = entry.name == current_;
        // The frame stretches to the full width before the background is applied, so the highlight
        // spans the whole row and not just its text.
        AnyView label =
            AnyView(declarative::Text(entry.title, declarative::Font::system(13, chosen ? 600 : 400)))
                .padding(declarative::EdgeInsets{5, 10, 5, 10})
                .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                  .alignment = declarative::Alignment::leading()})
                .background(
                    chosen ? AnyView(Color::system(ui::SystemColor::selectedContentBackground)
                                         .opacity(0.25)
                                         .clipShape(declarative::AnyShape(declarative::RoundedRectangle(6))))
                           : AnyView(Color::clear()));
        const std::string name = entry.name;
        // A click takes the same path as a request from outside. If the gallery object is already
        // gone, the click does nothing.
        rows.push_back(declarative::buttonStyle(AnyView(declarative::Button(label,
                                                                            [weak, name] {
                                                                                if (auto self = weak.lock())
                                                                                    self->show(name);
                                                                            })),
                                                declarative::PlainButtonStyle{}));
    }
    AnyView column =
        AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 2, std::move(rows)))
            .padding(declarative::EdgeInsets{16, 10, 16, 10})
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                              .maxHeight = declarative::infinity,
                                              .alignment = declarative::Alignment::topLeading()});
    return column.background(AnyView(Color::system(ui::SystemColor::controlBackground)));
}

void ComponentGalleryWindow::show(const std::string& pageName) {
    // From here on the resolved entry counts and not the requested name: asking for an unknown
    // name while "capabilities" is showing changes no page.
    const auto& chosen = page(pageName);
    // Asking for the page already on show doesn't build it again, so what it has loaded is kept.
    if (chosen.name != current_) {
        // Has to be set before list() is called below, which reads it to mark the chosen row.
        current_ = chosen.name;
        // On the window's background colour of the appearance in force (light or dark).
        pageView_->setRootView(
            chosen.make(catalog_).background(AnyView(Color::system(ui::SystemColor::windowBackground))));
        pelwarn::AppLogger::info("Showing the component gallery's page " + current_, "ComponentGalleryWindow",
                                 "show(page:)", __LINE__);
    }
    listView_->setRootView(list());
    // Done even when the page stays the same, so a repeated request still brings the window to the
    // front.
    window_->makeKeyAndOrderFront();
}

// Tells whether the window is on screen, not whether the object exists: after the user closes the
// window, this object can live on and report false.
bool ComponentGalleryWindow::isOpen() const {
    return window_ && window_->isVisible();
}

// An open gallery is reused with the catalog it already has, and the manager passed in is then
// ignored. A null or closed one is replaced by a new window over a new catalog. The caller has to
// store the returned pointer in place of its old one, because a window nobody owns is closed again
// by the destructor.
std::shared_ptr<ComponentGalleryWindow> showComponentGallery(std::shared_ptr<ComponentGalleryWindow> gallery,
                                                             std::shared_ptr<CatalogManager> manager,
                                                             const std::string& page) {
    if (!gallery || !gallery->isOpen())
        gallery =
            ComponentGalleryWindow::make(GalleryCatalog::make(GalleryCatalog::source(std::move(manager))));
    gallery->show(page);
    return gallery;
}

} // namespace marivolt
