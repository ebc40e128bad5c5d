/*
 * Fills the navigation table's entries for the two collection routes with closures that read the
 * route's payload and build the matching page from it. A route without the expected payload gives
 * an empty view. The overload without arguments does the same filling on the shared table.
 */
#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionDestinations.hpp"

#include "Marivolt/DiscoverCollections/Pages/DiscoverAllCollectionsView.hpp"
#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionDetailView.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

void installDiscoverCollectionDestinations(AppNavigationSlots& table) {
    // The navigation gives each screen the route's value as its identity, so another collection is
    // a new page with a data source of its own.
    auto collectionPage = [](const BrowserDestinationContent& content) -> declarative::AnyView {
        const auto* collection = content.route.get<DiscoverCollection>();
        if (!collection)
            return declarative::AnyView(declarative::EmptyView());
        return declarative::AnyView(DiscoverCollectionDetailView(*collection));
    };
    auto allCollectionsPage = [](const BrowserDestinationContent& content) -> declarative::AnyView {
        const auto* route = content.route.get<DiscoverAllCollectionsRoute>();
        if (!route)
            return declarative::AnyView(declarative::EmptyView());
        return declarative::AnyView(DiscoverAllCollectionsView(*route));
    };
    // The default-made collection is there just to ask the route for its ordinal, the index into
    // the table; the page takes its collection from the route being shown.
    auto& collectionEntry = table.destinations[BrowserRoute::discoverCollection(DiscoverCollection{}).ordinal()];
    // A repeated call changes nothing, since the entry is already set by then.
    if (!collectionEntry)
        collectionEntry = collectionPage;
    auto& allEntry = table.destinations[BrowserRoute::discoverCollections(DiscoverAllCollectionsRoute{}).ordinal()];
    if (!allEntry)
        allEntry = allCollectionsPage;
}

void installDiscoverCollectionDestinations() {
    installDiscoverCollectionDestinations(AppNavigationSlots::shared());
}

} // namespace marivolt
