#pragma once

// The collection page, the main window's screen for the route `discoverCollection`: the
// atmospheric hero of the collection over a grid of its member wallpapers. The page owns the
// member data source (made once for the page's life) and loads it when first shown and at every
// "Try Again"; keeps the collection's artwork source registered as open while it is on screen;
// shows the loading, empty and error states, a note of how many members the blocked tags hide,
// and opens a member in the wallpaper detail pager over the loaded members. Main thread only.

#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionDataSource.hpp"
#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionAtmosphericPage.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/Navigation.hpp"
#include "Platform/foundation/UUID.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

class Router;

using DiscoverOpenSequence = std::function<void(const MarivoltDetailSequence&)>;

// What a collection page reaches; null members take the application's own (the shared cover
// cache and artwork-source registry, the services container's router).
struct DiscoverCollectionPageServices {
    DiscoverCollectionArtworkServices artwork;
    std::shared_ptr<Router> router;
    bool operator==(const DiscoverCollectionPageServices&) const = default;

    DiscoverCollectionArtworkSources& sources() const;
    std::shared_ptr<Router> resolvedRouter() const;
};

struct DiscoverCollectionDetailGrid : platform::declarative::View<DiscoverCollectionDetailGrid> {
    static constexpr double kMinItemWidth = 310;
    static constexpr double kMaxItemWidth = 500;
    static constexpr double kSpacing = 20;
    static constexpr std::int64_t kChunkSize = 60;
    static constexpr const char* kDiagnosticsName = "DiscoverCollectionGrid";

    platform::declarative::ObservedObject<DiscoverCollectionDataSource> dataSource;
    double width = 0;
    std::function<void()> retry;
    DiscoverOpenSequence onOpen;
    std::shared_ptr<Router> router; // null: the services container's

    // The member grid's width: the content width less its two 16-point margins, never negative.
    static double gridWidth(double width) { return std::max(width - 32, 0.0); }
    // "%lld hidden by your blocked tags." with the count.
    static std::string hiddenNote(std::size_t hidden);
    // The empty state's symbol, title, message and whether it offers "Try Again".
    struct EmptyState {
        std::string icon;
        std::string title;
        std::string message;
        bool offersRetry = false;
        bool operator==(const EmptyState&) const = default;
    };
    static EmptyState emptyState(const std::exception_ptr& loadError, std::size_t hiddenItemCount);
    // Whether the progress indicator shows: while a load runs, and before the first load of a
    // source that has not failed (so a page never flashes "This collection is empty." before its
    // first load has started).
    static bool showsProgress(bool isLoading, bool hasLoaded, bool hasError) {
        return isLoading || (!hasLoaded && !hasError);
    }
    // The text an error shows: its localised description.
    static std::string describe(const std::exception_ptr& error);
    // Opens `record` among `items`: through `onOpen` when given, else pushed onto the router.
    static void open(const std::vector<MarivoltRecord>& items, const MarivoltRecord& record,
                     const DiscoverOpenSequence& onOpen, const std::shared_ptr<Router>& router);
    // The card at rest and the promoted card of a member; `previewsOff` is "noCardPreview".
    static platform::declarative::AnyView restingCard(const MarivoltRecord& record);
    static MarivoltCardView promotedCard(const MarivoltRecord& record, bool transformIsActive,
                                                       const std::optional<platform::graphics::Point>& location,
                                                       bool previewsOff);

    platform::declarative::AnyView body() const;
};

struct DiscoverCollectionDetailView : platform::declarative::View<DiscoverCollectionDetailView> {
    using MakeDataSource = std::function<std::shared_ptr<DiscoverCollectionDataSource>()>;

    DiscoverCollection collection;
    DiscoverOpenSequence onOpen;
    platform::declarative::StateObject<DiscoverCollectionDataSource> dataSource;
    platform::declarative::State<int> retryGeneration{0, "retryGeneration"};
    platform::declarative::State<platform::foundation::UUID> artworkSourceOwner{platform::foundation::UUID(),
                                                                               "artworkSourceOwner"};
    DiscoverCollectionPageServices services;
    // A page covered by a pushed screen stays built but is off screen: it gives up its open
    // artwork source and, shown again, runs its load task again (as on a new appearance).
    platform::declarative::Environment<platform::declarative::NavigationDestinationIsTopKey> isTop;

    // `makeDataSource` empty: `DiscoverCollectionDataSource::make(collection)`, the default member
    // loader and blocked-tag predicate. It runs once, when the page first enters the hierarchy.
    explicit DiscoverCollectionDetailView(DiscoverCollection collection, DiscoverOpenSequence onOpen = {},
                                          MakeDataSource makeDataSource = {},
                                          DiscoverCollectionPageServices services = {});

    // Whether the page's load task loads: always after a retry, else only a source not loaded yet.
    static bool shouldLoad(int retryGeneration, bool hasLoaded) { return retryGeneration >= 1 || !hasLoaded; }

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
