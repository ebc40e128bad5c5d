#include "Marivolt/Shell/Launch/BrowseDestinations.hpp"

#include "Marivolt/BrowseScreen/BrowseView.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"

namespace marivolt {

void installBrowseDestinations(AppNavigationSlots& table) {
    // The route's configuration says what the screen is handed: the plain browse route keeps its
    // filters (the screen reads them from the preferences itself), a category route names its
    // categories, the others start from nothing but their search or section query.
    auto screen = [](const BrowserDestinationContent& content) -> platform::declarative::AnyView {
        if (!content.browse)
            return platform::declarative::AnyView(platform::declarative::EmptyView());
        const auto& configuration = *content.browse;
        std::optional<BrowseView::Categories> categories;
        if (content.route.is<BrowserRoute::BrowseCategory>())
            categories = configuration.categories;
        std::optional<BrowseSortOption> sort;
        if (!configuration.persistsFilters)
            sort = configuration.sortOption;
        return platform::declarative::AnyView(BrowseView(configuration.searchQuery,
                                                         configuration.sectionQuery, categories, sort,
                                                         configuration.persistsFilters));
    };
    for (const auto& route :
         {BrowserRoute::browse(), BrowserRoute::newest(), BrowserRoute::browseCategory(""),
          BrowserRoute::search(""), BrowserRoute::browseSectionQuery(BrowseSectionQuery({}, {}))}) {
        auto& entry = table.destinations[route.ordinal()];
        if (!entry)
            entry = screen;
    }
}

void installBrowseDestinations() {
    installBrowseDestinations(AppNavigationSlots::shared());
}

} // namespace marivolt
