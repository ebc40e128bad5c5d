/*
 * Turns one route into the screen drawn for it. The route is first reduced to content, either a
 * browse configuration or the records of a detail pager, and the slot table makes a view from
 * that; the editor route uses EditorView when its slot is empty. The body then adds the route's
 * identity, if it has one, and wraps the result in the scroll-driven title bar. Whether that bar
 * is active depends on isVisible, which the appearance callbacks keep up to date, and on isTop.
 */
#include "Marivolt/Shell/Content/BrowserDestinationView.hpp"

#include "Marivolt/Shell/Content/EditorView.hpp"
#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {

std::string recordNameOf(const MarivoltRecord& record) {
    return record.recordID().recordName;
}

// A browse screen that starts from nothing saved: every filter empty, the newest first.
BrowseDestinationConfiguration freshBrowse() {
    BrowseDestinationConfiguration configuration;
    configuration.persistsFilters = false;
    configuration.sortOption = BrowseSortOption::mostRecent;
    return configuration;
}

} // namespace

std::optional<BrowseDestinationConfiguration> browseDestinationConfiguration(const BrowserRoute& route,
                                                                             AppPreferences& preferences) {
    // The only branch that reads the preferences or sets persistsFilters. The values are those
    // stored at the time of this call.
    if (route.is<BrowserRoute::Browse>()) {
        BrowseDestinationConfiguration configuration;
        configuration.persistsFilters = true;
        configuration.categories = preferences.browseSelectedCategories().get();
        configuration.resolutions = preferences.browseSelectedResolutions().get();
        configuration.formats = preferences.browseSelectedFormats().get();
        configuration.colors = preferences.browseSelectedColors().get();
        configuration.motionLevels = preferences.browseSelectedMotionLevels().get();
        configuration.sortOption = preferences.browseSortOption().get();
        return configuration;
    }
    if (route.is<BrowserRoute::Newest>())
        return freshBrowse();
    if (const auto* category = route.get<BrowserRoute::BrowseCategory>()) {
        auto configuration = freshBrowse();
        // An identifier that matches no known category inserts nothing, which leaves the same
        // configuration as the Newest route.
        for (const auto& candidate : MarivoltCategory::allCases())
            if (candidate.rawValue() == category->identifier)
                configuration.categories.insert(candidate);
        return configuration;
    }
    if (const auto* search = route.get<BrowserRoute::Search>()) {
        auto configuration = freshBrowse();
        configuration.searchQuery = search->text;
        return configuration;
    }
    if (const auto* query = route.get<BrowseSectionQuery>()) {
        // Given a section query and nothing else, the screen keeps no saved filters; its sort is
        // its own default.
        auto configuration = freshBrowse();
        configuration.sectionQuery = *query;
        return configuration;
    }
    return std::nullopt;
}

BrowserDestinationContent browserDestinationContent(const BrowserRoute& route, AppPreferences& preferences) {
    BrowserDestinationContent content{route, browseDestinationConfiguration(route, preferences), {}, {}};
    // A single record becomes a pager of one that opens on itself, so both detail routes reach the
    // screen in the same form. For other routes the records and the first name stay empty.
    if (const auto* detail = route.get<BrowserRoute::MarivoltDetail>()) {
        content.detailRecords = {detail->record};
        content.detailFirstRecordName = recordNameOf(detail->record);
    } else if (const auto* sequence = route.get<MarivoltDetailSequence>()) {
        content.detailRecords = sequence->marivolts();
        content.detailFirstRecordName = sequence->selectedMarivoltID();
    }
    return content;
}

// A changed identity makes the framework treat the screen as a new one and drop its state, so the
// text has to differ whenever two routes need separate screens.
std::optional<std::string> browserDestinationIdentity(const BrowserRoute& route) {
    if (const auto* detail = route.get<BrowserRoute::MarivoltDetail>())
        return "marivolt:" + recordNameOf(detail->record);
    if (const auto* sequence = route.get<MarivoltDetailSequence>()) {
        std::string names;
        for (const auto& record : sequence->marivolts())
            names += (names.empty() ? "" : ",") + recordNameOf(record);
        // Records A and B with B selected give "marivoltSequence:B:A,B". The selected id is
        // included so that opening the same records at A counts as a different screen.
        return "marivoltSequence:" + sequence->selectedMarivoltID() + ":" + names;
    }
    // The collection screens are identified by their whole payload: its route text and its hash
    // (over every field) tell two payloads apart.
    if (route.is<DiscoverCollection>() || route.is<DiscoverAllCollectionsRoute>())
        return route.id() + "#" + std::to_string(route.hash());
    return std::nullopt;
}

AnyView BrowserDestinationView::body() const {
    // The environment value is null unless a view above sets it, hence the fallback to the shared
    // preferences.
    AppPreferences& prefs = preferences.get() ? *preferences.get() : AppPreferences::shared();
    const auto& table = AppNavigationSlots::shared();
    // The editor's screen is the shell's own, unless another fills its entry.
    AnyView screen = route.is<BrowserRoute::Editor>() && !table.destinations[route.ordinal()]
                         ? AnyView(EditorView(editor.get()))
                         : table.destination(browserDestinationContent(route, prefs));
    // Applied before the title bar wrapper, so the identity covers the route's screen and not the
    // bar around it.
    if (auto identity = browserDestinationIdentity(route))
        screen = screen.id(*identity);

    // Both are needed: a screen covered by a pushed one can still be in the tree, but it must not
    // drive the title bar.
    const bool onDisplay = isVisible.get() && isTop.get();
    screen = scrollDrivenTitlebar(std::move(screen), onDisplay, route.is<BrowserRoute::Discover>());

    // Shown: visible; removed from display or covered by a pushed screen: not.
    auto visible = isVisible;
    const bool top = isTop.get();
    // Appearing stores `top` rather than true, so a screen that appears while covered stays
    // inactive. The onChange then follows later pushes and pops, which may come without a new
    // appearance.
    return screen.onAppear([visible, top]() mutable { visible.set(top); })
        .onDisappear([visible]() mutable { visible.set(false); })
        .onChange(top, std::function<void(const bool&, const bool&)>(
                           [visible](const bool&, const bool& nowTop) mutable { visible.set(nowTop); }));
}

} // namespace marivolt
