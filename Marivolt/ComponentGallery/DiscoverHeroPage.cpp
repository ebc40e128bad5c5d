/*
 * Turns the catalog's feed into hero items and stacks two views over them that share one media
 * store and one page position. The front view reports its position through a binding, and the next
 * pass of the body hands that value to the media layer behind.
 */
#include "Marivolt/ComponentGallery/DiscoverHeroPage.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroMediaLayer.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

// A limit of zero or less means no limit. With a limit of 3 and five items in the section, the
// loop stops before the fourth and returns three. A hero that names a section the feed does not
// hold gives an empty list.
std::vector<DiscoverHeroItem> discoverHeroPageItems(const CatalogManager* manager) {
    std::vector<DiscoverHeroItem> items;
    const auto feed = manager ? manager->discoverCatalogV3() : std::nullopt;
    if (!feed || !feed->manifest.hero)
        return items;
    auto section = feed->sections.find(feed->manifest.hero->section);
    if (section == feed->sections.end())
        return items;
    for (const auto& item : section->second.items) {
        if (feed->manifest.hero->limit > 0 && std::int64_t(items.size()) >= feed->manifest.hero->limit)
            break;
        items.emplace_back(MarivoltCatalogItem::fromCatalogV3Item(item), MarivoltRecord::fromCatalogV3Item(item));
    }
    return items;
}

namespace {

// Redraws the page when the feed is published anew.
struct FeedObserver : declarative::View<FeedObserver> {
    declarative::ObservedObject<CatalogManager> manager;
    std::shared_ptr<DiscoverHeroMediaStore> store;
    declarative::Binding<double> page;

    AnyView body() const {
        const auto items = discoverHeroPageItems(manager.object().get());
        const auto mediaStore = store;
        // Captured by value in the paging callback, which therefore does not depend on this view
        // value staying alive.
        const auto binding = page;
        AnyView media = AnyView(DiscoverHeroPagingMediaLayer(items, *page, mediaStore, std::nullopt));
        AnyView hero = AnyView(DiscoverHeroView(
            items, std::string("Featured"), std::nullopt, mediaStore, [](const MarivoltCatalogItem&) {},
            [](bool) {}, [binding](double x) { binding.set(x); }, true, [](const MarivoltCatalogItem&) {}));
        // Later children are drawn in front, so the media has to come first.
        return AnyView(declarative::ZStack({std::move(media), std::move(hero)})).frame(std::nullopt, 420).clipped();
    }
};

} // namespace

AnyView DiscoverHeroPage::body() const {
    // The observer needs an object to observe, so it is made only when there is a manager;
    // otherwise a line of text takes its place.
    AnyView content = manager ? AnyView(FeedObserver{{}, manager, store.object(), fractionalPage.binding()})
                              : AnyView(declarative::Text("No catalog manager yet."));
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 12,
                                       {gallery::heading("Discover hero"), std::move(content),
                                        AnyView(declarative::Spacer())}))
        .padding(20);
}

} // namespace marivolt
