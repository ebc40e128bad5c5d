/*
 * Builds a collection's page: the atmospheric page takes a content closure and calls it with a
 * width, and the grid made there shows a progress indicator, an empty state or the cards. The page
 * holds the data source and hands it to the grid as an observed object, from whose loading, error
 * and item values the grid picks what to show. A retry raises a counter that is part of the task's
 * key, so the task runs again and can load. While it is the top screen, the page also registers
 * its collection with the artwork sources under its owner token.
 */
#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionDetailView.hpp"

#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/BrowseScreen/MarivoltSourceCardView.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltUI/Cards/EmptyStateView.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Grids/GridLoadingIndicator.hpp"
#include "MarivoltUI/Promotion/PromotableCollectionGridContent.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/declarative/Accessibility.hpp"

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::LocalizedStringKey;
using declarative::Text;

namespace {

std::string localized(const std::string& key) {
    return LocalizedStringKey(key).resolve();
}

std::string referenceName(const std::optional<platform::cloud::Reference>& reference) {
    return reference ? reference->recordID.recordName : std::string();
}

// Full width, at least 180 points tall, centred: the progress indicator and the empty state.
AnyView stateFrame(AnyView view) {
    return view.frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity, .minHeight = 180});
}

} // namespace

// ---- Services

DiscoverCollectionArtworkSources& DiscoverCollectionPageServices::sources() const {
    // The result is borrowed: with a source object of its own, the reference is good as long as
    // something still owns that object.
    return artwork.sources ? *artwork.sources : DiscoverCollectionArtworkSources::shared();
}

std::shared_ptr<Router> DiscoverCollectionPageServices::resolvedRouter() const {
    return router ? router : AppServices::shared()->router();
}

// ---- Grid

std::string DiscoverCollectionDetailGrid::hiddenNote(std::size_t hidden) {
    // The count is cast to match %lld. The English text is also the lookup key, so rewording it
    // changes which translation is found.
    return LocalizedStringKey("%lld hidden by your blocked tags.", {std::int64_t(hidden)}).resolve();
}

std::string DiscoverCollectionDetailGrid::describe(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        // Rethrowing is how the stored exception's type becomes visible. The handlers are tried in
        // order, so a LocalizedError gives its localized description even where it is a
        // std::exception as well.
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return localized("An unknown error occurred.");
    }
}

// A load error takes precedence over hidden items and is the one case that offers a retry. Without
// an error, a count of 3 gives the blocked-tags message and 0 the message that the collection is
// empty.
DiscoverCollectionDetailGrid::EmptyState DiscoverCollectionDetailGrid::emptyState(const std::exception_ptr& loadError,
                                                                                  std::size_t hiddenItemCount) {
    if (loadError)
        return {"wifi.exclamationmark", localized("Couldn’t Load Collection"), describe(loadError), true};
    return {"square.stack", localized("No Wallpapers Available"),
            hiddenItemCount >= 1 ? localized("Wallpapers in this collection are hidden by your blocked tags.")
                                 : localized("This collection is empty."),
            false};
}

// The sequence carries the whole list and the name of the chosen record. With an onOpen callback
// nothing is pushed here; otherwise the given router is used, then the shared one, and with
// neither the call has no effect.
void DiscoverCollectionDetailGrid::open(const std::vector<MarivoltRecord>& items, const MarivoltRecord& record,
                                        const DiscoverOpenSequence& onOpen, const std::shared_ptr<Router>& router) {
    MarivoltDetailSequence sequence(items, record.recordID().recordName);
    if (onOpen) {
        onOpen(sequence);
        return;
    }
    // The router records the page view when it records analytics and the route has a name (the
    // detail pager has none).
    auto target = router ? router : AppServices::shared()->router();
    if (target)
        target->push(BrowserRoute::marivoltDetailSequence(std::move(sequence)));
}

AnyView DiscoverCollectionDetailGrid::restingCard(const MarivoltRecord& record) {
    MarivoltSourceCardView card;
    card.title = record.title().value_or("");
    card.thumbnailId = referenceName(record.thumbnail());
    return AnyView(card);
}

// Unlike the resting card, this one gets its hover state from the arguments, so its own tracking
// is turned off and the location callback does nothing. The title and thumbnail are derived as in
// restingCard(), which keeps the two cards showing the same record alike.
MarivoltCardView DiscoverCollectionDetailGrid::promotedCard(const MarivoltRecord& record, bool transformIsActive,
                                                   const std::optional<platform::graphics::Point>& location,
                                                   bool previewsOff) {
    MarivoltCardView card;
    card.title = record.title().value_or("");
    card.thumbnailId = referenceName(record.thumbnail());
    // With previews off, or for a record without a preview, previewRecordID keeps its default.
    if (!previewsOff && record.preview())
        card.previewRecordID = record.preview()->recordID.recordName;
    card.marivoltId = record.recordID().recordName;
    card.disabled = false;
    card.hoverState = CardHoverState{transformIsActive, location};
    card.tracksHover = false;
    card.keepsHoverLayersMounted = true;
    card.isPromoted = true;
    card.onHoverLocationChanged = [](MarivoltCardView::Location) {};
    return card;
}

AnyView DiscoverCollectionDetailGrid::body() const {
    std::vector<AnyView> rows;
    const std::size_t hidden = dataSource->hiddenItemCount();
    // The note stands above whatever follows, so it can appear together with the progress
    // indicator or the empty state too.
    if (hidden >= 1)
        rows.push_back(AnyView(Text(hiddenNote(hidden)))
                           .font(declarative::Font::callout())
                           .foregroundColor(Color::hierarchical(1))
                           .padding(declarative::EdgeInsets{0, 30, 20, 30}));

    const auto items = dataSource->items();
    // Tested before the empty check, so that a list still empty during loading is not reported as
    // an empty collection.
    if (showsProgress(dataSource->isLoading(), dataSource->hasLoaded(), dataSource->loadError() != nullptr)) {
        AnyView progress(declarative::VStack(
            declarative::HorizontalAlignment::center, 8,
            {AnyView(GridLoadingIndicator{{}, 32}),
             AnyView(Text(LocalizedStringKey("Loading collection…"))).foregroundColor(Color::hierarchical(1))}));
        // The children are ignored and the label set on the whole, so assistive technology meets
        // one element instead of an indicator and a text.
        progress = declarative::accessibilityLabel(declarative::accessibilityElement(progress, declarative::AccessibilityChildBehavior::ignore),
                                                   LocalizedStringKey("Loading collection…"));
        rows.push_back(stateFrame(std::move(progress)));
    } else if (items.empty()) {
        const auto state = emptyState(dataSource->loadError(), hidden);
        rows.push_back(stateFrame(AnyView(state.offersRetry ? EmptyStateView(state.icon, state.title, state.message,
                                                                             localized("Try Again"), retry)
                                                            : EmptyStateView(state.icon, state.title, state.message))));
    } else {
        // Held weakly so that the tap closure does not keep the data source alive; a tap after the
        // source is gone does nothing.
        std::weak_ptr<DiscoverCollectionDataSource> source = dataSource.object();
        const auto opener = onOpen;
        const auto target = router;
        const bool previewsOff = MarivoltPerformanceIsolation::isMode("noCardPreview");
        using Grid = PromotableCollectionGridContent<MarivoltRecord, std::string, MarivoltRecord>;
        rows.push_back(
            AnyView(Grid(
                        items, gridWidth(width), kMinItemWidth, kMaxItemWidth, kSpacing, kChunkSize,
                        CollectionGridLayout::grid, true, std::string(kDiagnosticsName), false,
                        [](const MarivoltRecord& record) { return record.recordID().recordName; },
                        [](const MarivoltRecord& record) { return record; },
                        [source, opener, target](const MarivoltRecord& record) {
                            // The items are read at the time of the tap, so the sequence follows
                            // the source's present list and not the copy given to the grid.
                            auto strong = source.lock();
                            if (strong)
                                open(strong->items(), record, opener, target);
                        },
                        [](const MarivoltRecord& record) {
                            return MarivoltCardView::makeContextMenu(record.recordID().recordName);
                        },
                        [](const MarivoltRecord& record) { return restingCard(record); },
                        [previewsOff](const MarivoltRecord& record, const platform::graphics::Rect&,
                                      const std::optional<platform::graphics::Point>& location, bool transformIsActive) {
                            return AnyView(promotedCard(record, transformIsActive, location, previewsOff));
                        }))
                .padding(declarative::edgesHorizontal, 16));
    }
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0, std::move(rows)))
        .padding(declarative::edgeBottom, 94);
}

// ---- Page

DiscoverCollectionDetailView::DiscoverCollectionDetailView(DiscoverCollection collectionValue, DiscoverOpenSequence open,
                                                           MakeDataSource makeDataSource,
                                                           DiscoverCollectionPageServices pageServices)
    : collection(std::move(collectionValue)), onOpen(std::move(open)),
      dataSource([made = std::move(makeDataSource), shown = collection] {
          // `shown` copies the member, because collectionValue has been moved from. This needs
          // `collection` to be declared before `dataSource` in the class, as members are
          // initialised in declaration order.
          return made ? made() : DiscoverCollectionDataSource::make(shown);
      }),
      services(std::move(pageServices)) {}

AnyView DiscoverCollectionDetailView::body() const {
    auto source = dataSource.object();
    // The retry closure keeps this copy of the state and raises the counter through it, long after
    // this call has returned.
    auto generation = retryGeneration;
    const auto opener = onOpen;
    const auto router = services.router;
    auto content = [source, generation, opener, router](double width) {
        return AnyView(DiscoverCollectionDetailGrid{
            {},
            declarative::ObservedObject<DiscoverCollectionDataSource>(source),
            width,
            [generation] { generation.set(*generation + 1); },
            opener,
            router});
    };
    const auto owner = *artworkSourceOwner;
    const auto pageServices = services;
    const auto shown = collection;
    const bool onScreen = isTop.get();
    // A change in either half restarts the task: {0, false} becomes {0, true} when the page comes
    // to the top, and a retry then makes it {1, true}.
    const std::pair<int, bool> key{*retryGeneration, onScreen};
    std::weak_ptr<DiscoverCollectionDataSource> weakSource = source;
    // Both closures use the same owner token, so the removal names the registration this page
    // made.
    auto open = [pageServices, shown, owner] { pageServices.sources().setOpenCollections({shown}, owner); };
    auto close = [pageServices, owner] { pageServices.sources().removeOpenCollections(owner); };
    return AnyView(DiscoverCollectionAtmosphericPage::make(collection, content, services.artwork))
        .onAppear([open, onScreen] {
            // A page that appears beneath another screen registers nothing yet; the change handler
            // below does it once the page is on top.
            if (onScreen)
                open();
        })
        .onDisappear(close)
        .onChange<bool>(onScreen,
                        [open, close](const bool&, const bool& now) {
                            // Covers a page that gains or loses the top place without appearing or
                            // disappearing. Closing here and again on disappearance repeats the
                            // removal for the same owner.
                            if (now)
                                open();
                            else
                                close();
                        })
        .task(key, [weakSource, key]() -> core::Task<void> {
            // The closure holds the source weakly, but once locked it stays alive until the load
            // has finished.
            auto strong = weakSource.lock();
            // A page that is not on top starts no load. Coming to the top changes the key, which
            // brings the task back here with key.second true.
            if (strong && key.second && shouldLoad(key.first, strong->hasLoaded()))
                co_await strong->load();
        });
}

} // namespace marivolt
