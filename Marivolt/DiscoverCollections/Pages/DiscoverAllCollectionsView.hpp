#pragma once

// The page of all collections, the "Show All" destination of a collections shelf: every curated
// list of the public database as a poster in an adaptive grid, the shelf's collections first, with
// loading, empty and error states ("Try Again"). A click on a poster opens the collection's page.
// While on screen the page keeps its collections' artwork sources registered as open under an
// owner of its own. Main thread only.

#include "Marivolt/DiscoverCollections/DiscoverCachedCollectionPoster.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "MarivoltKit/Catalog/CuratedListService.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/Navigation.hpp"
#include "Platform/foundation/UUID.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace marivolt {

class Router;

// The collections of a route's source: the curated-list summaries of `service` (a new
// CuratedListService on the default query when null), those named in `leading` first, each made
// a prepared-artwork collection. The service's errors pass through unchanged.
platform::core::Task<std::vector<DiscoverCollection>>
loadCollections(DiscoverAllCollectionsRoute::Source source, std::shared_ptr<CuratedListService> service = nullptr);

// Opens a collection's page on the router (the services container's when null); the router
// records the page view "discover_collection" when it records analytics.
void openDiscoverCollection(const DiscoverCollection& collection, const std::shared_ptr<Router>& router);

// What the page reaches; null or empty members take the application's own.
struct DiscoverAllCollectionsServices {
    // Makes the service of one load (a new one each load); empty: the default query.
    std::function<std::shared_ptr<CuratedListService>()> makeService;
    std::shared_ptr<DiscoverCollectionArtworkSources> sources;
    std::shared_ptr<Router> router;
    DiscoverCachedCollectionPoster::Sources posters;

    DiscoverCollectionArtworkSources& resolvedSources() const;
};

struct DiscoverAllCollectionsGrid : platform::declarative::View<DiscoverAllCollectionsGrid> {
    static constexpr double kMinimumColumnWidth = 220;
    static constexpr double kMaximumColumnWidth = 300;
    static constexpr double kCornerRadius = 18;
    static constexpr const char* kDiagnosticsName = "DiscoverAllCollections";

    std::vector<DiscoverCollection> collections;
    double spacing = 20;
    std::shared_ptr<Router> router;
    DiscoverCachedCollectionPoster::Sources posters;

    platform::declarative::AnyView cell(const DiscoverCollection& collection) const;
    // The promoted copy of a poster; `parallaxOff` is "noCardParallax".
    platform::declarative::AnyView promoted(const DiscoverCollection& collection, const platform::graphics::Rect& frame,
                                            const std::optional<platform::graphics::Point>& location,
                                            bool transformIsActive, bool parallaxOff) const;
    platform::declarative::AnyView body() const;
};

struct DiscoverAllCollectionsView : platform::declarative::View<DiscoverAllCollectionsView> {
    // What a render shows.
    enum class Content { loading, grid, failed, empty };

    DiscoverAllCollectionsRoute route;
    DiscoverAllCollectionsServices services;
    platform::declarative::State<std::vector<DiscoverCollection>> collections{{}, "collections"};
    platform::declarative::State<std::exception_ptr> loadError{nullptr, "loadError"};
    platform::declarative::State<bool> isLoading{true, "isLoading"};
    platform::declarative::State<int> retryGeneration{0, "retryGeneration"};
    platform::declarative::State<platform::foundation::UUID> artworkSourceOwner{platform::foundation::UUID(),
                                                                               "artworkSourceOwner"};
    // A page covered by a pushed screen stays built but is off screen: it gives up its open
    // artwork sources and, shown again, loads again (as on a new appearance).
    platform::declarative::Environment<platform::declarative::NavigationDestinationIsTopKey> isTop;

    explicit DiscoverAllCollectionsView(DiscoverAllCollectionsRoute route, DiscoverAllCollectionsServices services = {})
        : route(std::move(route)), services(std::move(services)) {}

    static Content content(bool isLoading, bool hasCollections, bool hasError);
    // Loads the route's collections into the page's state; never throws (a failure ends in
    // `loadError`, a cancelled load changes only `isLoading`).
    platform::core::Task<void> load() const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
