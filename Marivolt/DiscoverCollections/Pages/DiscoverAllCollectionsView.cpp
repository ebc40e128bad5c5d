/*
 * Loads the route's curated collections and shows them as a grid of posters, with loading, failed
 * and empty states in its place while there are none. The page's body ties the load to a key of
 * retry count and on-screen state, so "Try Again" and a return to the page both run it again. The
 * load writes into the page's shared states, which the next render reads, and registers the
 * collections' artwork sources under the page's owner. That registration is dropped when the page
 * is covered or disappears, and made again from the loaded collections when it returns.
 */
#include "Marivolt/DiscoverCollections/Pages/DiscoverAllCollectionsView.hpp"

#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltUI/Cards/CardBorderHighlight.hpp"
#include "MarivoltUI/Cards/CardHoverEffects.hpp"
#include "MarivoltUI/Cards/CardParallax.hpp"
#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Cards/EmptyStateView.hpp"
#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"
#include "Platform/ui/Window.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Grids/GridLoadingIndicator.hpp"
#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "MarivoltUI/Promotion/CardPromotionUnifiedHost.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/WindowChrome.hpp"
#include "Platform/ui/Accessibility.hpp"

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::LocalizedStringKey;
using declarative::Text;
using pelwarn::AppLogger;

namespace {

std::string localized(const std::string& key) {
    return LocalizedStringKey(key).resolve();
}

// Rethrows the stored exception to recover its type, so `error` must not be null. The
// LocalizedError handler stands first so that its localised text is preferred to what().
std::string textOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The loading, failed and empty states take all the space offered to the page instead of shrinking
// to their own size.
AnyView filling(AnyView view) {
    return view.frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity, .maxHeight = declarative::infinity});
}

using States = std::tuple<declarative::State<std::vector<DiscoverCollection>>, declarative::State<std::exception_ptr>,
                          declarative::State<bool>>;

// The load of one page, with everything it touches taken by value (the view value moves between
// renders; its states share their storage with these copies).
core::Task<void> loadInto(DiscoverAllCollectionsRoute::Source source, DiscoverAllCollectionsServices services,
                          platform::foundation::UUID owner, States states) {
    auto [collections, loadError, isLoading] = states;
    isLoading.set(true);
    std::vector<DiscoverCollection> loaded;
    std::exception_ptr failure;
    try {
        // An empty factory gives a null service, which loadCollections replaces with a default
        // one.
        auto service = services.makeService ? services.makeService() : nullptr;
        loaded = co_await loadCollections(source, service);
    } catch (...) {
        // The error is only stored here, because co_await is not allowed inside a handler and the
        // cancellation check below needs it.
        failure = std::current_exception();
    }
    // Cancellation is tested before the error, so a load that ended in an exception because it was
    // cancelled is not shown as a failure.
    if (co_await core::taskIsCancelled()) {
        isLoading.set(false);
        co_return;
    }
    if (failure) {
        AppLogger::warning("Discover Show All collections failed to load: " + textOf(failure), PELWARN_FILE_ID,
                           "load()", __LINE__);
        // The collections already shown stay as they are, so a failed reload leaves the grid on
        // screen.
        loadError.set(failure);
        isLoading.set(false);
        co_return;
    }
    // Registration has to come before the next line, which moves `loaded` away.
    services.resolvedSources().setOpenCollections(loaded, owner);
    collections.set(std::move(loaded));
    // An error from an earlier load stays stored until a load succeeds.
    loadError.set(nullptr);
    isLoading.set(false);
}

} // namespace

// Both parameters are taken by value so that they live in the coroutine's frame while the fetch is
// suspended.
core::Task<std::vector<DiscoverCollection>> loadCollections(DiscoverAllCollectionsRoute::Source source,
                                                           std::shared_ptr<CuratedListService> service) {
    if (!service)
        service = std::make_shared<CuratedListService>();
    const auto summaries = co_await service->fetchCollectionSummaries(source.leading);
    std::vector<DiscoverCollection> out;
    out.reserve(summaries.size());
    for (const auto& summary : summaries)
        out.push_back(DiscoverCollection::fromSummary(summary));
    co_return out;
}

void openDiscoverCollection(const DiscoverCollection& collection, const std::shared_ptr<Router>& router) {
    // With no router from either place the click does nothing.
    auto target = router ? router : AppServices::shared()->router();
    if (target)
        target->push(BrowserRoute::discoverCollection(collection)); // records "discover_collection"
}

// The reference may point into `sources`, so it is good only while a copy of these services or
// another owner keeps that object alive.
DiscoverCollectionArtworkSources& DiscoverAllCollectionsServices::resolvedSources() const {
    return sources ? *sources : DiscoverCollectionArtworkSources::shared();
}

// ---- Grid

AnyView DiscoverAllCollectionsGrid::cell(const DiscoverCollection& collection) const {
    const auto target = router;
    // The grid's own copy passes false for both flags; the promoted copy passes the live transform
    // state and true.
    AnyView poster(DiscoverCachedCollectionPoster(collection, false, false, posters));
    // The ratio is width to height: a column 220 wide gives a poster 330 high, one 300 wide a
    // poster 450 high.
    poster = poster.aspectRatio(2.0 / 3.0, declarative::ContentMode::fit)
                 .clipShape(declarative::AnyShape(declarative::RoundedRectangle(kCornerRadius,
                                                                                declarative::RoundedCornerStyle::continuous)));
    poster = cardBorderHighlight(std::move(poster), kCornerRadius, declarative::RoundedCornerStyle::continuous, false);
    // The poster's inner views are hidden from accessibility, so the label, the button trait and
    // the press action must be put back on the single element that remains.
    poster = declarative::accessibilityElement(std::move(poster), declarative::AccessibilityChildBehavior::ignore);
    // The title is data, so it is used verbatim and not looked up as a localisation key.
    poster = declarative::accessibilityLabel(std::move(poster), LocalizedStringKey::verbatim(collection.title));
    poster = declarative::accessibilityAddTraits(std::move(poster), platform::ui::accessibility::button);
    // Mouse clicks are handled by the promotion host around the grid, not by the cell, so
    // assistive technology needs this action to open the collection.
    poster = declarative::accessibilityAction(std::move(poster), LocalizedStringKey("Press"),
                                              [collection, target] { openDiscoverCollection(collection, target); });
    return cardPromotionPayloadSource<DiscoverCollection>(std::move(poster), CardPromotionID(collection.id), collection)
        .id(collection.id);
}

AnyView DiscoverAllCollectionsGrid::promoted(const DiscoverCollection& collection, const platform::graphics::Rect& frame,
                                             const std::optional<platform::graphics::Point>& location,
                                             bool transformIsActive, bool parallaxOff) const {
    AnyView poster(DiscoverCachedCollectionPoster(collection, transformIsActive, true, posters));
    // Left empty, the hover effects are applied without a parallax.
    std::optional<CardParallax> parallax;
    if (!parallaxOff)
        parallax = CardParallax::standard();
    return cardHoverEffects(std::move(poster), CardHoverState{transformIsActive, location}, frame.size, kCornerRadius,
                            declarative::RoundedCornerStyle::continuous, parallax);
}

AnyView DiscoverAllCollectionsGrid::body() const {
    std::vector<AnyView> cells;
    cells.reserve(collections.size());
    for (const auto& collection : collections)
        cells.push_back(cell(collection));
    // As many columns as fit at the minimum width: with 940 of inner width and spacing 20, four
    // fit, since 4 × 220 + 3 × 20 = 940.
    declarative::GridItem column{declarative::GridItemSize::adaptive(kMinimumColumnWidth, kMaximumColumnWidth), spacing,
                                 declarative::Alignment::top()};
    AnyView grid(declarative::LazyVGrid({column}, declarative::HorizontalAlignment::leading, spacing, std::move(cells)));
    // The closures below capture copies, because they can outlive this view value.
    const auto self = *this;
    const auto target = router;
    const bool parallaxOff = MarivoltPerformanceIsolation::isMode("noCardParallax");
    grid = cardPromotionHost<std::string, DiscoverCollection>(
        std::move(grid), true, std::string(kDiagnosticsName), false, {},
        [target](const DiscoverCollection& collection) { openDiscoverCollection(collection, target); }, {}, {},
        [self, parallaxOff](const DiscoverCollection& collection, const platform::graphics::Rect& frame,
                            const std::optional<platform::graphics::Point>& location, bool transformIsActive) {
            return self.promoted(collection, frame, location, transformIsActive, parallaxOff);
        });
    // The window's content runs under its title bar: the grid starts below it, and the bar turns
    // transparent while the grid rests at its top.
    grid = grid.padding(declarative::EdgeInsets{platform::ui::Window::unifiedTitlebarHeight + 20, 30, 94, 30});
    AnyView scroll = titlebarScrollTop(AnyView(declarative::ScrollView(declarative::Axes::vertical, true, std::move(grid))), true);
    return cardScrollHoverPause(std::move(scroll));
}

// ---- Page

DiscoverAllCollectionsView::Content DiscoverAllCollectionsView::content(bool loading, bool hasCollections, bool hasError) {
    // Loaded collections win over both other flags, so a reload never blanks the grid. After a
    // failed first load, "Try Again" gives loading with the old error still set, and the spinner
    // shows because loading is tested before the error.
    if (loading && !hasCollections)
        return Content::loading;
    if (hasCollections)
        return Content::grid;
    return hasError ? Content::failed : Content::empty;
}

core::Task<void> DiscoverAllCollectionsView::load() const {
    return loadInto(route.source, services, *artworkSourceOwner, States{collections, loadError, isLoading});
}

AnyView DiscoverAllCollectionsView::body() const {
    AnyView shown;
    // This copy shares its storage with the page's state, so the button's write reaches the page
    // and changes the task key below.
    auto generation = retryGeneration;
    switch (content(*isLoading, !collections->empty(), *loadError != nullptr)) {
    case Content::loading: {
        AnyView progress(declarative::VStack(
            declarative::HorizontalAlignment::center, 8,
            {AnyView(GridLoadingIndicator{{}, 32}),
             AnyView(Text(LocalizedStringKey("Loading collections…"))).foregroundColor(Color::hierarchical(1))}));
        progress = declarative::accessibilityLabel(
            declarative::accessibilityElement(progress, declarative::AccessibilityChildBehavior::ignore),
            LocalizedStringKey("Loading collections…"));
        shown = filling(std::move(progress));
        break;
    }
    case Content::grid:
        shown = AnyView(DiscoverAllCollectionsGrid{{}, *collections, 20, services.router, services.posters});
        break;
    case Content::failed:
        shown = filling(AnyView(EmptyStateView("wifi.exclamationmark", localized("Couldn’t Load Collections"),
                                               localized("Check your connection and try again."), localized("Try Again"),
                                               [generation] { generation.set(*generation + 1); })));
        break;
    case Content::empty:
        shown = filling(AnyView(EmptyStateView("rectangle.stack", localized("No Collections Available"),
                                               localized("Check back later for new collections."))));
        break;
    }
    const auto self = *this;
    const auto owner = *artworkSourceOwner;
    const auto pageServices = services;
    auto shownCollections = collections;
    const bool onScreen = isTop.get();
    // A change of either half starts the task again: "Try Again" turns {0, true} into {1, true}, a
    // pushed screen turns that into {1, false}, and going back restores {1, true} and loads anew.
    const std::pair<int, bool> key{*retryGeneration, onScreen};
    // Back on screen with collections loaded: their sources are registered again.
    auto reopen = [shownCollections, pageServices, owner] {
        // Before the first load ends there is nothing to register; the load does it itself when it
        // succeeds.
        if (!shownCollections->empty())
            pageServices.resolvedSources().setOpenCollections(*shownCollections, owner);
    };
    auto close = [pageServices, owner] { pageServices.resolvedSources().removeOpenCollections(owner); };
    AnyView page = declarative::navigationTitle(AnyView(declarative::Group({std::move(shown)})), route.title);
    return page
        .task(key,
              [self, key]() -> core::Task<void> {
                  // Off screen the task ends at once. The inner lambda captures nothing, so its
                  // coroutine does not depend on the temporary closure.
                  if (!key.second)
                      return []() -> core::Task<void> { co_return; }();
                  return self.load();
              })
        .onAppear([reopen, onScreen] {
            // A page can appear while it is already covered, and must not register then.
            if (onScreen)
                reopen();
        })
        .onDisappear(close)
        .onChange<bool>(onScreen, [reopen, close](const bool&, const bool& now) {
            // A covered page stays built, so this change, and not a disappearance, tells it to
            // release or register its sources.
            if (now)
                reopen();
            else
                close();
        });
}

} // namespace marivolt
