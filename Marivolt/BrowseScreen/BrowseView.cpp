/*
 * Builds the browse screen as layers: the card grid at the back, then a retry banner and a loading
 * indicator when they apply, with the toolbar and search field around them. The filters and sort
 * order live twice, as view state that the popover edits through bindings and as current values
 * inside the data source that loads the cards. A change therefore runs from the popover's callback
 * through filtersChanged or sortChanged, which store it if the screen persists filters and then
 * update and reload the source in a task on the main thread. Closures that outlive one evaluation
 * hold a copy of the view, and such copies share its state.
 */
#include "Marivolt/BrowseScreen/BrowseView.hpp"

#include "Marivolt/BrowseScreen/BrowseFilterToolbarButtonStyle.hpp"
#include "Marivolt/BrowseScreen/FilterPopoverView.hpp"
#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "Marivolt/BrowseScreen/MarivoltSourceCardView.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltUI/Grids/GridLoadingIndicator.hpp"
#include "MarivoltUI/Promotion/PromotablePaginatedCollectionGrid.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/declarative/ScrollViewBounds.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;
using declarative::FontWeight;
using declarative::LocalizedStringKey;
using platform::graphics::Point;
using platform::graphics::Rect;

namespace {

std::string recordNameOf(const MarivoltRecord& record) {
    return record.recordID().recordName;
}
// Gives an empty string for a record without a thumbnail, so the cards take a plain string either
// way.
std::string thumbnailIdOf(const MarivoltRecord& record) {
    const auto reference = record.thumbnail();
    return reference ? reference->recordID.recordName : std::string();
}

// Serves sets whose elements have a rawValue() member, and lists the values in the set's own
// iteration order.
template <class Set> std::vector<std::string> rawValuesOf(const Set& set) {
    std::vector<std::string> values;
    for (const auto& value : set)
        values.push_back(value.rawValue());
    return values;
}
// MotionLevel gets its raw value from a free function, so the template's member call does not fit
// it. Overload resolution prefers this plain function to the template for exactly this set type.
std::vector<std::string> rawValuesOf(const std::set<MotionLevel>& set) {
    std::vector<std::string> values;
    for (const auto& value : set)
        values.emplace_back(motion_level::rawValue(value));
    return values;
}

// MARIVOLT_IMPRESSIONS_READ_PER_CARD=1: every card of the grid reads for itself whether it shows
// (a geometry reader behind each card), as before the grid's chunks read it for their cards. Read
// at each evaluation of the grid, so a test can compare both ways in one process.
bool impressionsReadPerCard() {
    return platform::foundation::environmentSwitch("MARIVOLT_IMPRESSIONS_READ_PER_CARD");
}

// Runs `record` whenever the card, laid out, lies at least half inside the visible part of the
// scroll view around it.
AnyView trackingImpressions(AnyView card, std::function<void()> record) {
    // The node being evaluated is known only during this call, not later when the reader runs, so
    // its token is taken here. It is held weakly so that the closure does not keep it alive.
    // Outside any evaluation it stays empty and no impression is recorded.
    std::weak_ptr<declarative::NodeToken> node;
    if (auto* evaluating = declarative::detail::evaluatingNode())
        node = evaluating->token();
    AnyView reader =
        AnyView(declarative::GeometryReader([node, record](const declarative::GeometryProxy& proxy) {
            const auto size = proxy.size();
            // The card's rectangle in its own coordinates, with the origin at zero. The visible
            // bounds are intersected with it directly, so they have to be in the same coordinates.
            const Rect own(0, 0, size.width, size.height);
            // A card without area would pass the half-visible test below, as 0 >= 0, so it is
            // ruled out first. For a 200 by 100 card the area is 20000: 50 visible points of
            // height give 10000, doubled 20000, which counts; 49 points give 19600, which does
            // not.
            if (own.area() > 0) {
                // Both checks are needed: the token may have gone, or may still be there with its
                // node pointer cleared.
                if (auto token = node.lock(); token && token->node) {
                    if (auto visible = declarative::enclosingScrollBounds(*token->node, proxy);
                        visible && own.intersection(*visible).area() * 2 >= own.area())
                        record();
                }
            }
            // The reader is there to measure and draws nothing visible.
            return AnyView(Color::clear());
        }));
    // As the card's background the reader is laid out to the card's size, so the proxy measures
    // the card without changing its layout.
    return card.background(std::move(reader));
}

AnyView roundedMaterial(AnyView content, declarative::Material material) {
    return declarative::materialBackground(std::move(content), material,
                                           declarative::AnyShape(declarative::RoundedRectangle(
                                               12, declarative::RoundedCornerStyle::continuous)));
}

// Content at the bottom of the screen: a flexible space above it and 100 points below.
AnyView atBottom(AnyView content) {
    return AnyView(declarative::VStack({AnyView(declarative::Spacer()), std::move(content)}))
        .padding(declarative::edgeBottom, 100);
}

// The closure owns a share of the source, so a retry does not depend on the view that started it.
// A coroutine lambda reads its captures from the closure object, so spawnOnMain has to keep the
// closure for as long as the coroutine runs.
void runRetry(const std::shared_ptr<BrowseDataSource>& source) {
    platform::core::spawnOnMain([source]() -> platform::core::Task<void> { co_await source->retry(); });
}

} // namespace

// Works out the starting selections and sort order, then delegates. The arguments are copied, not
// moved, because browseViewSetup reads the same parameters in the same call and the order in which
// arguments are evaluated is not fixed.
BrowseView::BrowseView(std::optional<std::string> searchQuery_,
                       std::optional<BrowseSectionQuery> sectionQuery_, std::optional<Categories> categories,
                       std::optional<BrowseSortOption> sortOption_, std::optional<bool> persistsFilters_,
                       BrowseViewDependencies dependencies_)
    : BrowseView(searchQuery_, sectionQuery_, dependencies_,
                 browseViewSetup(searchQuery_, sectionQuery_, categories, sortOption_, persistsFilters_,
                                 preferencesOf(dependencies_))) {}

// The two closures read the members searchQuery, sectionQuery and dependencies, since the
// parameters have been moved from by then. Members are initialised in the order of their
// declaration, so these three must stay declared ahead of dataSource and searchModifier.
BrowseView::BrowseView(std::optional<std::string> searchQuery_,
                       std::optional<BrowseSectionQuery> sectionQuery_, BrowseViewDependencies dependencies_,
                       const BrowseViewSetup& setup)
    : searchQuery(std::move(searchQuery_)), sectionQuery(std::move(sectionQuery_)),
      persistsFilters(setup.persistsFilters), dependencies(std::move(dependencies_)),
      selectedCategories(setup.selection.categories, "selectedCategories"),
      selectedResolutions(setup.selection.resolutions, "selectedResolutions"),
      selectedFormats(setup.selection.formats, "selectedFormats"),
      selectedColors(setup.selection.colors, "selectedColors"),
      selectedMotionLevels(setup.selection.motionLevels, "selectedMotionLevels"),
      sortOption(setup.sortOption, "sortOption"),
      // Made once for the screen's place, from the selections it starts with.
      dataSource([query = searchQuery,
                  keywords = sectionQuery ? std::optional(sectionQuery->keywords()) : std::nullopt, setup,
                  deps = dependencies] {
          // The source starts from the same setup as the view's state, so both agree at first.
          // After that only filtersChanged and sortChanged carry a new choice from the state into
          // the source.
          auto source =
              BrowseDataSource::make(query, keywords, setup.selection.categories, setup.selection.resolutions,
                                     setup.selection.formats, setup.selection.colors,
                                     setup.selection.motionLevels, setup.sortOption, deps.source);
          // The hook gets the source before the view's state does, so it can observe or prepare it
          // ahead of its first use by the screen.
          if (deps.onSourceMade)
              deps.onSourceMade(source);
          return source;
      }),
      searchModifier([inResults = marivolt::isInSearchResults(searchQuery),
                      text = searchQuery.value_or(std::string()), deps = dependencies] {
          // No query becomes an empty search text. The flag given here is only the starting value,
          // as body() sets it again from the source's query at each evaluation.
          auto modifier = BrowserSearchableModifier::make(
              inResults, {}, text,
              deps.search ? *deps.search : BrowserSearchableModifier::Dependencies::standard());
          if (deps.onSearchModifierMade)
              deps.onSearchModifierMade(modifier);
          return modifier;
      }) {}

// Needs no view, which lets the public constructor call it before any member exists. Without
// preferences of its own the screen uses the shared ones.
AppPreferences& BrowseView::preferencesOf(const BrowseViewDependencies& dependencies) {
    return dependencies.preferences ? *dependencies.preferences : AppPreferences::shared();
}

AppPreferences& BrowseView::preferences() const {
    return preferencesOf(dependencies);
}

// An injected router wins; otherwise the app's router is looked up afresh at each call.
std::shared_ptr<Router> BrowseView::router() const {
    return dependencies.router ? dependencies.router : AppServices::shared()->router();
}

// A snapshot by value of the five filter states. The sort order is not part of it and has to be
// passed separately, as persistFilters does.
BrowseFilterSelection BrowseView::selection() const {
    return {selectedCategories.get(), selectedResolutions.get(), selectedFormats.get(), selectedColors.get(),
            selectedMotionLevels.get()};
}

// Goes by the source's query and not by the searchQuery the view was made with, because
// submitSearch hands new text to the source and leaves the member as it was.
bool BrowseView::isInSearchResults() const {
    return marivolt::isInSearchResults(dataSource->searchQuery());
}

std::string BrowseView::navigationTitleText() const {
    return browseNavigationTitle(dataSource->searchQuery(), sectionQuery, selection());
}

std::string BrowseView::filterSummary() const {
    return browseFilterSummary(selection());
}

// A linear scan for the first record of that name, giving its index from 0, or -1 when the list
// does not hold it. The local pointer keeps the list alive during the scan.
std::int64_t BrowseView::position(const std::string& recordName) const {
    const auto items = dataSource->sharedItems();
    for (std::size_t i = 0; i < items->size(); ++i)
        if (recordNameOf((*items)[i]) == recordName)
            return std::int64_t(i);
    return -1;
}

// Stores what the state holds at the moment of the call, so the popover's binding must already
// have the new value when a change callback leads here.
void BrowseView::persistFilters() const {
    if (persistsFilters)
        storeBrowseFilters(preferences(), selection(), sortOption.get());
}

// The common path for all five filters. The dimension and raw values describe the change for
// recordFilterChange, while `assign` puts the typed set into the matching field of the source: a
// format change comes as "format", its raw values and a closure that sets currentFormats. Storing
// happens at once, the rest in the task.
void BrowseView::filtersChanged(const std::string& dimension, std::vector<std::string> rawValues,
                                std::function<void(BrowseDataSource&)> assign) const {
    persistFilters();
    auto source = dataSource.object();
    platform::core::spawnOnMain([source, dimension, rawValues = std::move(rawValues),
                                 assign = std::move(assign)]() -> platform::core::Task<void> {
        // The new set must be in the source before reload(), or the reload would still run with
        // the old filter.
        assign(*source);
        source->recordFilterChange(dimension, rawValues);
        source->reload();
        co_return;
    });
}

// Follows the same steps as filtersChanged, with the single sort value wrapped in a list. The
// source gets `option`, while persistFilters reads the sortOption state, so both have to hold the
// same choice.
void BrowseView::sortChanged(BrowseSortOption option) const {
    persistFilters();
    auto source = dataSource.object();
    platform::core::spawnOnMain([source, option]() -> platform::core::Task<void> {
        source->currentSortOption = option;
        source->recordFilterChange("sort", {option.analyticsValue()});
        source->reload();
        co_return;
    });
}

// Touches nothing but the data source. This matters because body() calls it on a copy of the view
// whose search modifier is null, so it must not come to use searchModifier.
void BrowseView::submitSearch(const std::string& text) const {
    auto source = dataSource.object();
    platform::core::spawnOnMain([source, text]() -> platform::core::Task<void> {
        source->search(text);
        co_return;
    });
}

// The route carries the source's list of items together with the tapped record's name, so the
// detail screen receives the whole sequence and the place to start in it.
void BrowseView::openDetail(const MarivoltRecord& record) const {
    const auto route = BrowserRoute::marivoltDetailSequence(
        MarivoltDetailSequence(dataSource->items(), recordNameOf(record)));
    auto target = router();
    // This is a local copy of the path, so the router sees the new route only once the copy is
    // assigned back.
    auto path = target->browserRoute.get();
    path.push_back(route);
    target->browserRoute = path;
    if (target->recordsAnalytics())
        if (auto name = route.analyticsName())
            pelwarn::Analytics::trackPageView(*name);
}

// Gathers the closures the grid needs for its plain cards, promoted cards, taps, menus and
// impressions. Load errors with nothing to show appear here as the grid's empty state, not as the
// banner of body().
AnyView BrowseView::grid() const {
    const auto source = dataSource.object();
    const bool inResults = isInSearchResults();
    const auto empty = browseEmptyState(source->loadError() != nullptr, source->hasMoreData(), inResults);
    // Stays empty unless the empty state asks for a retry.
    std::function<void()> emptyAction;
    if (empty.action == BrowseEmptyState::Action::retry)
        emptyAction = [source] { runRetry(source); };

    // Held weakly so that the position lookup handed to the impression log does not keep the
    // source alive after the screen has gone.
    const std::weak_ptr<BrowseDataSource> weakSource = source;
    // A plain pointer that the card closures keep, so an injected log must outlive the grid.
    ImpressionLog* log = dependencies.impressions ? dependencies.impressions : &ImpressionLog::shared();
    const std::string shelf = inResults ? "search" : "browse";
    // The tap closure runs after this evaluation has ended, so it holds a copy of the view and not
    // `this`.
    auto self = *this;
    // The impression of a card in view, its position looked up only when the log takes it.
    auto logShown = [weakSource, log, shelf](const std::string& name) {
        // The log gets a closure and not a number, so the list is scanned only if the log asks,
        // and as it stands at that time. A position of -1 means that the source has gone or the
        // record is no longer in its list.
        log->record(name, shelf, [weakSource, name]() -> std::int64_t {
            auto held = weakSource.lock();
            if (!held)
                return -1;
            const auto items = held->sharedItems();
            for (std::size_t i = 0; i < items->size(); ++i)
                if (recordNameOf((*items)[i]) == name)
                    return std::int64_t(i);
            return -1;
        });
    };
    // The grid's chunks read which cards show, one reader a chunk; with the switch each card
    // reads it for itself, as before.
    const bool readPerCard = impressionsReadPerCard();
    auto sourceContent = [logShown, readPerCard](const MarivoltRecord& record) {
        AnyView card(MarivoltSourceCardView{
            {}, record.title().value_or(std::string()), thumbnailIdOf(record), record.sceneCapabilities()});
        // No identity of its own: the grid's cell around the card already carries the record's
        // name, and a second one would be one more node for every card built.
        if (!readPerCard)
            return card;
        return trackingImpressions(std::move(card), [logShown, name = recordNameOf(record)] { logShown(name); });
    };
    // The grid supplies the hover state and pointer location, so the card's own tracking is
    // switched off and its location callback does nothing. Unlike the plain card, this one carries
    // the record's name as its identity.
    auto promotedContent = [](const MarivoltRecord& record, const Rect&, const std::optional<Point>& location,
                              bool hovered) {
        MarivoltCardView card;
        card.title = record.title().value_or(std::string());
        card.thumbnailId = thumbnailIdOf(record);
        // Without a preview the card keeps its default previewRecordID.
        if (const auto preview = record.preview())
            card.previewRecordID = preview->recordID.recordName;
        card.marivoltId = recordNameOf(record);
        card.disabled = false;
        card.hoverState = CardHoverState{hovered, location};
        card.tracksHover = false;
        card.keepsHoverLayersMounted = true;
        card.isPromoted = true;
        card.capabilities = record.sceneCapabilities();
        card.onHoverLocationChanged = [](MarivoltCardView::Location) {};
        return AnyView(std::move(card)).id(recordNameOf(record));
    };
    auto onTap = [self](const MarivoltRecord& record) { self.openDetail(record); };
    // All a card depends on besides its record: the impression log, the source and the shelf.
    // With it, the cards already built are kept when a page is appended after them.
    const std::string cardsKey = shelf + "|" + std::to_string(reinterpret_cast<std::uintptr_t>(log)) + "|" +
                                 std::to_string(reinterpret_cast<std::uintptr_t>(source.get()));
    auto contextMenu = [](const MarivoltRecord& record) {
        return MarivoltCardView::makeContextMenu(recordNameOf(record));
    };
    // Promotion is on only while the pointer is off the banner. The shown callback is left empty
    // when cards read their own visibility, so one card is not reported by both routes. Whatever
    // else the card closures come to depend on belongs in cardsKey, or cards already built could
    // be kept with outdated content.
    return AnyView(PromotablePaginatedCollectionGrid<BrowseDataSource, std::string, MarivoltRecord>(
        source, minItemWidth, std::nullopt, spacing, pageSize, layout.binding(), false, empty.symbol,
        empty.title, empty.message, empty.actionTitle, emptyAction, std::nullopt, {}, 10, 64,
        !bannerHovered.get(), "BrowseGrid", false,
        [](const MarivoltRecord& record) { return recordNameOf(record); },
        [](const MarivoltRecord& record) { return record; }, onTap, contextMenu, sourceContent,
        promotedContent)
                       .withCardsKey(cardsKey)
                       .withCardShown(readPerCard ? std::function<void(const MarivoltRecord&)>()
                                                  : [logShown](const MarivoltRecord& record) {
                                                        logShown(recordNameOf(record));
                                                    }));
}

// The icon and the accessibility value tell the present layout, while the help text also names the
// one a click switches to.
AnyView BrowseView::layoutToggle() const {
    const bool masonry = layout.get() == CollectionGridLayout::masonry;
    auto binding = layout.binding();
    AnyView image = declarative::contentTransition(
        AnyView(declarative::Image::systemName(masonry ? "rectangle.3.group" : "rectangle.grid.2x2")),
        declarative::ContentTransition::symbolReplace());
    // The click reads the binding again and does not rely on `masonry`, which is only the layout
    // at the time of this evaluation.
    AnyView button = AnyView(declarative::Button(std::move(image), [binding] {
        declarative::withAnimation(declarative::Animation::easeInOut(0.3), [binding] {
            binding.set(binding.get() == CollectionGridLayout::masonry ? CollectionGridLayout::grid
                                                                       : CollectionGridLayout::masonry);
        });
    }));
    button = declarative::help(std::move(button),
                               LocalizedStringKey(masonry ? "Offset tiles — switch to straight tiles"
                                                          : "Straight tiles — switch to offset tiles"));
    button = declarative::accessibilityLabel(std::move(button), LocalizedStringKey("Toggle tile layout"));
    button = declarative::accessibilityValue(std::move(button),
                                             LocalizedStringKey(masonry ? "Offset tiles" : "Straight tiles"));
    return declarative::accessibilityIdentifier(std::move(button), "browse-layout-toggle");
}

// The label has the sort title on top and the filter summary with its colour dots below. The
// button and the popover share one binding, so a click opens or closes it.
AnyView BrowseView::filterButton() const {
    const auto colors = selectedColors.get();
    std::string summary = filterSummary();
    // The summary's own spaces at either end go; a comma follows it when colour dots follow.
    while (!summary.empty() && summary.back() == ' ')
        summary.pop_back();
    while (!summary.empty() && summary.front() == ' ')
        summary.erase(summary.begin());
    if (!colors.empty())
        summary += ", ";

    // The summary is finished text, so it is shown verbatim and not looked up as a localisation
    // key.
    std::vector<AnyView> summaryRow{AnyView(declarative::Text(LocalizedStringKey::verbatim(summary)))
                                        .font(Font::system(10))
                                        .foregroundColor(Color::secondaryLabel())
                                        .fixedSize()};
    if (!colors.empty()) {
        std::vector<AnyView> dots;
        // Each dot is identified by its colour's raw value, so when a colour is added or removed
        // only that dot makes the transition. The scale stops just above zero, which keeps the
        // transform invertible.
        for (const auto& color : colors) {
            const declarative::Circle circle;
            dots.push_back(circle.fill(Color(color.swatchColor()))
                               .overlay(circle.strokeBorder(Color::primary().opacity(0.2), 0.5))
                               .frame(8, 8)
                               .transition(declarative::AnyTransition::scale(0.00001).combined(
                                   declarative::AnyTransition::opacity()))
                               .id(color.rawValue()));
        }
        summaryRow.push_back(
            AnyView(declarative::HStack(declarative::VerticalAlignment::center, 2, std::move(dots))));
    }
    // The animation is tied to the listed selections, so other updates of the view do not animate
    // the summary row.
    const auto selectionNow = selection();
    AnyView summaryView =
        AnyView(declarative::HStack(declarative::VerticalAlignment::center, 2, std::move(summaryRow)))
            .animation(declarative::Animation::easeInOut(0.2),
                       std::make_tuple(selectionNow.categories, selectionNow.resolutions,
                                       selectionNow.formats, selectionNow.colors));
    AnyView column =
        AnyView(declarative::VStack(
                    declarative::HorizontalAlignment::leading, 0,
                    {AnyView(declarative::Text(LocalizedStringKey::verbatim(sortOption.get().title())))
                         .font(Font::system(11, FontWeight::medium)),
                     summaryView}))
            .padding(declarative::edgeTrailing, 4);
    AnyView label = AnyView(declarative::HStack(
                                declarative::VerticalAlignment::center, 6,
                                {AnyView(declarative::Image::systemName("line.3.horizontal.decrease.circle"))
                                     .font(Font::system(13)),
                                 column}))
                        .clipped();

    auto shown = showFilterPopover.binding();
    AnyView button =
        BrowseFilterToolbarButtonStyle{}.makeBody(std::move(label), [shown] { shown.set(!shown.get()); });
    button = declarative::accessibilityIdentifier(std::move(button), "browse-filter-button");

    // The popover's content and callbacks run later than this call, so they work on a copy of the
    // view. Each filter is wired twice: the binding updates the view's state, and the change
    // callback passes the same set on to the data source. With the binding alone the label would
    // change but the grid would not reload.
    auto self = *this;
    return declarative::popover(
        std::move(button), showFilterPopover.binding(), platform::ui::Popover::Edge::bottom, [self] {
            FilterPopoverView popover;
            popover.selectedCategories = self.selectedCategories.binding();
            popover.selectedResolutions = self.selectedResolutions.binding();
            popover.selectedFormats = self.selectedFormats.binding();
            popover.selectedColors = self.selectedColors.binding();
            popover.selectedMotionLevels = self.selectedMotionLevels.binding();
            popover.sortOption = self.sortOption.binding();
            // The inner closure captures the set by value because it runs in a later task, when
            // the reference passed to the callback may no longer be valid.
            popover.onCategoriesChange = [self](const Categories& set) {
                self.filtersChanged("category", rawValuesOf(set),
                                    [set](BrowseDataSource& s) { s.currentCategories = set; });
            };
            popover.onResolutionsChange = [self](const BrowseDataSource::Resolutions& set) {
                self.filtersChanged("resolution", rawValuesOf(set),
                                    [set](BrowseDataSource& s) { s.currentResolutions = set; });
            };
            popover.onFormatsChange = [self](const BrowseDataSource::Formats& set) {
                self.filtersChanged("format", rawValuesOf(set),
                                    [set](BrowseDataSource& s) { s.currentFormats = set; });
            };
            popover.onColorsChange = [self](const BrowseDataSource::Colors& set) {
                self.filtersChanged("color", rawValuesOf(set),
                                    [set](BrowseDataSource& s) { s.currentColors = set; });
            };
            popover.onMotionLevelsChange = [self](const BrowseDataSource::MotionLevels& set) {
                self.filtersChanged("motion", rawValuesOf(set),
                                    [set](BrowseDataSource& s) { s.currentMotionLevels = set; });
            };
            popover.onSortChange = [self](const BrowseSortOption& option) { self.sortChanged(option); };
            return AnyView(std::move(popover));
        });
}

// Each evaluation picks the layers from three facts: whether there are items, whether the last
// load left an error, and whether a load is running.
AnyView BrowseView::body() const {
    const auto source = dataSource.object();
    const bool noItems = source->itemCount() == 0;
    // The banner is for an error after some items have loaded. With no items the grid's empty
    // state reports the error.
    const bool showsBanner = source->loadError() && !noItems;
    // A banner taken away under the pointer may never report that the pointer left, and promotion
    // would then stay off. The flag is written only when it is set, so an ordinary evaluation
    // changes no state.
    if (!showsBanner && bannerHovered.get())
        bannerHovered.set(false);
    // The grid scrolls under the window's own title bar but starts below it, so the first row of
    // cards is not hidden behind the toolbar.
    std::vector<AnyView> layers{grid().environment<declarative::SafeAreaInsetsKey>(
        declarative::EdgeInsets{platform::ui::Window::unifiedTitlebarHeight, 0, 0, 0})};
    if (showsBanner) {
        AnyView row = AnyView(declarative::HStack(
            {AnyView(declarative::Text(LocalizedStringKey("Couldn’t load more marivolts."))),
             declarative::accessibilityIdentifier(
                 AnyView(
                     declarative::Button(LocalizedStringKey("Try Again"), [source] { runRetry(source); })),
                 "browse-load-more-retry")}));
        // The banner lies over the cards, whose promotion would otherwise take its clicks.
        auto hovered = bannerHovered.binding();
        AnyView banner = declarative::onHover(roundedMaterial(row.padding(), declarative::Material::regular),
                                              [hovered](bool inside) { hovered.set(inside); });
        layers.push_back(atBottom(std::move(banner)));
    }
    // The first load shows a large indicator centred over the whole screen. Later loads show a
    // small one at the bottom, so the cards already there stay in view.
    if (source->isLoading()) {
        if (noItems) {
            layers.push_back(declarative::accessibilityIdentifier(
                AnyView(GridLoadingIndicator{{}, 48})
                    .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                      .maxHeight = declarative::infinity}),
                "browse-loading-large"));
        } else {
            AnyView indicator = AnyView(declarative::HStack({AnyView(declarative::Spacer()),
                                                             AnyView(GridLoadingIndicator{{}, 32}),
                                                             AnyView(declarative::Spacer())}))
                                    .padding();
            indicator =
                declarative::shadow(roundedMaterial(std::move(indicator), declarative::Material::ultraThin),
                                    Color(platform::graphics::Color::sRGB(0, 0, 0, 0.1)), 8, 0, 4);
            // Hit testing is off, so clicks on the indicator reach whatever lies under it.
            layers.push_back(declarative::accessibilityIdentifier(
                atBottom(std::move(indicator)).allowsHitTesting(false), "browse-loading-more"));
        }
    }
    // The stack draws its layers in list order, so the grid has to come first and the overlays
    // after it.
    AnyView content = AnyView(declarative::ZStack(declarative::Alignment::center(), std::move(layers)));
    content = declarative::navigationTitle(std::move(content), navigationTitleText());

    // The toolbar: a gap on systems 26 and later, the layout toggle, another gap, the filter
    // button; the search field follows.
    const bool gaps = platform::system::OperatingSystemVersion::current().majorVersion >= 26;
    std::vector<declarative::ToolbarItem> items_;
    // An invisible spacer 8 points wide, used as a toolbar item of its own.
    auto gap = [] { return AnyView(Color::clear()).frame(8, 1); };
    if (gaps)
        items_.push_back({declarative::ToolbarItemPlacement::automatic, gap()});
    items_.push_back({declarative::ToolbarItemPlacement::primaryAction, layoutToggle()});
    if (gaps)
        items_.push_back({declarative::ToolbarItemPlacement::automatic, gap()});
    items_.push_back({declarative::ToolbarItemPlacement::automatic, filterButton()});

    // The modifier is kept across evaluations, so its flag and callback are refreshed each time. A
    // search can change the source's query long after the modifier was made.
    auto modifier = searchModifier.object();
    modifier->setIsInSearchResults(isInSearchResults());
    // The search modifier lives in this view's state, so the copy its search callback calls holds
    // a modifier state of its own in that place: holding the view's would make the modifier keep
    // itself, and with it the data source and the router, after the screen has gone.
    auto searching = *this;
    // The factory gives a null modifier, so nothing reached through this copy may use
    // searchModifier.
    searching.searchModifier = platform::declarative::StateObject<BrowserSearchableModifier>(
        [] { return std::shared_ptr<BrowserSearchableModifier>(); });
    // The copy still shares the view's data source, so the typed text reaches the source that
    // feeds this grid.
    modifier->setOnSearch([searching](const std::string& text) { searching.submitSearch(text); });
    return browserSearchable(std::move(content), modifier, std::move(items_));
}

} // namespace marivolt
