#pragma once

// The browse screen's decisions that need no view: what a screen starts with (its selections,
// sort and whether it keeps them in the preferences), the filter summary and the title, and the
// empty state the grid shows for the data source's state.

#include "Marivolt/Browse/BrowseSortOption.hpp"
#include "Marivolt/Browse/FilterColor.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "MarivoltKit/Browse/BrowseSectionQuery.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

// The five filter sets of a browse screen.
struct BrowseFilterSelection {
    RawValueSet<MarivoltCategory> categories;
    RawValueSet<MarivoltResolution> resolutions;
    RawValueSet<MarivoltFormat> formats;
    RawValueSet<FilterColor> colors;
    std::set<MotionLevel> motionLevels;
    bool operator==(const BrowseFilterSelection&) const = default;
};

// What a browse screen starts with.
struct BrowseViewSetup {
    bool persistsFilters = false;
    BrowseFilterSelection selection;
    BrowseSortOption sortOption = BrowseSortOption::mostRecent;
    bool operator==(const BrowseViewSetup&) const = default;
};

// The categories a section query names: for each identifier in order, the first category whose
// raw value, lower-cased, equals it exactly; identifiers naming none are dropped.
RawValueSet<MarivoltCategory> sectionQueryCategories(const BrowseSectionQuery& query);

// The screen's start from what its route gives. Without an explicit `persistsFilters` the screen
// keeps its filters exactly when it was given no search, no section, no categories and no sort.
// Kept filters and sort are read from `preferences`; an explicit sort always wins.
BrowseViewSetup browseViewSetup(const std::optional<std::string>& searchQuery,
                                const std::optional<BrowseSectionQuery>& sectionQuery,
                                const std::optional<RawValueSet<MarivoltCategory>>& categories,
                                std::optional<BrowseSortOption> sortOption,
                                std::optional<bool> persistsFilters, AppPreferences& preferences);

// Writes all five selections and the sort to the browse preference keys.
void storeBrowseFilters(AppPreferences& preferences, const BrowseFilterSelection& selection,
                        BrowseSortOption sortOption);

// "All Marivolts", or per dimension (categories, resolutions, formats, colours, motion) the one
// value's name or "<n> Categories" and the like, joined as a list in the current locale.
std::string browseFilterSummary(const BrowseFilterSelection& selection);

// True when the query, trimmed of white space and line breaks, is not empty.
bool isInSearchResults(const std::optional<std::string>& searchQuery);

// "Results for \"<query>\"" while the data source searches; the section query's own title when it
// names anything; else "Browse <summary>".
std::string browseNavigationTitle(const std::optional<std::string>& dataSourceQuery,
                                  const std::optional<BrowseSectionQuery>& sectionQuery,
                                  const BrowseFilterSelection& selection);

// What the grid shows when it holds no records and no load runs.
struct BrowseEmptyState {
    enum class Action { none, retry };
    std::string symbol;
    std::string title;
    std::string message;
    std::optional<std::string> actionTitle;
    Action action = Action::none;
    bool operator==(const BrowseEmptyState&) const = default;
};
BrowseEmptyState browseEmptyState(bool hasLoadError, bool hasMoreData, bool inSearchResults);

} // namespace marivolt
