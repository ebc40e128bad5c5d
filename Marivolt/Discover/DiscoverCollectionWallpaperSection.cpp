/*
 * Builds the view of one collection placement from the fields given at construction. body() tests
 * items: with some it shows the shelf from sectionView(), with none it stacks a header over a
 * note. Both branches take their heading from presentation() and end in openCollection(), so title
 * and destination stay the same whether or not wallpapers are left to show.
 */
#include "Marivolt/Discover/DiscoverCollectionWallpaperSection.hpp"

#include "Marivolt/DiscoverHero/DiscoverModernSectionHeader.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

DiscoverModernShelfPresentation DiscoverCollectionWallpaperSection::presentation() const {
    DiscoverModernShelfPresentation p;
    p.kind = DiscoverModernSectionKind::editorial;
    p.title = collection.title;
    p.subtitle = collection.collectionDescription;
    if (!placement.title().empty() && placement.title() != collection.title)
        p.eyebrow = placement.title();
    p.isCollection = true;
    p.availableWidth = width;
    return p;
}

void DiscoverCollectionWallpaperSection::openCollection() const {
    // The fallback is looked up when the action runs, not when the view is built, so a router that
    // the container gains later is still found. With neither router the call does nothing.
    auto target = router ? router : AppServices::shared()->router();
    if (target)
        target->push(BrowserRoute::discoverCollection(collection));
}

DiscoverSectionView DiscoverCollectionWallpaperSection::sectionView() const {
    auto view = DiscoverSectionView::make(
        placement.id(), std::string(), items, [](const MarivoltCatalogItem& item) { return item.marivoltId; },
        [](const MarivoltCatalogItem& item) { return item.title; },
        [](const MarivoltCatalogItem& item) { return discoverWallpaperCard(item); });
    view.presentation = presentation();
    view.isLargeStyle = false;
    view.hasTintedBackground = false;
    view.showsShowAll = true;
    view.navigationCommand = navigationCommand;
    view.onScrolledItemChange = [](const std::optional<std::string>&) {};
    // The handler gets a copy of the whole struct, because it can run after this object is gone.
    // The copy shares ownership of router and so keeps it alive as long as the handler exists.
    const DiscoverCollectionWallpaperSection self = *this;
    view.onShowAll = [self] { self.openCollection(); };
    view.horizontalContentPadding = 30;
    return view;
}

AnyView DiscoverCollectionWallpaperSection::body() const {
    std::vector<AnyView> rows;
    if (!items.empty()) {
        rows.push_back(AnyView(sectionView()));
    } else {
        const DiscoverCollectionWallpaperSection self = *this;
        rows.push_back(AnyView(DiscoverModernSectionHeader(presentation(), true, [self] { self.openCollection(); }))
                           .padding(declarative::EdgeInsets{24, 30, 0, 30}));
        rows.push_back(AnyView(declarative::Text(declarative::LocalizedStringKey("Wallpapers are hidden by your blocked tags.")))
                           .foregroundColor(declarative::Color::secondaryLabel())
                           .padding(30));
    }
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 10, std::move(rows)));
}

} // namespace marivolt
