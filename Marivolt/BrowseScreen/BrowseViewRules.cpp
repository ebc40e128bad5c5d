/*
 * Turns a route's optional arguments and the stored preferences into a screen's starting state,
 * and turns the current state into the title, summary and empty-state texts. browseViewSetup reads
 * the same six preference keys that storeBrowseFilters writes, so a change to one needs the
 * matching change in the other. browseNavigationTitle falls back on browseFilterSummary when there
 * is neither a search nor a section to name. Nothing is kept between calls.
 */
#include "Marivolt/BrowseScreen/BrowseViewRules.hpp"

#include "Marivolt/BrowseScreen/BrowserSearchableModifier.hpp"

#include "PelwarnFoundation/Formatters/SharedFormatters.hpp"
#include "Platform/declarative/Localization.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::LocalizedStringKey;

namespace {

std::string localized(const std::string& key) {
    return LocalizedStringKey(key).resolve();
}

// One dimension's part of the summary: the one value's name, or the count in words; none for an
// empty set.
template <class Set, class Name>
void addSummaryPart(std::vector<std::string>& parts, const Set& set, const char* countKey, Name name) {
    // A set of one shows the value itself; a set of three categories resolves "%lld Categories"
    // with 3. The size is cast to a 64-bit integer to fit the %lld in the key.
    if (set.size() == 1)
        parts.push_back(name(*set.begin()));
    else if (set.size() > 1)
        parts.push_back(LocalizedStringKey(countKey, {std::int64_t(set.size())}).resolve());
}

} // namespace

RawValueSet<MarivoltCategory> sectionQueryCategories(const BrowseSectionQuery& query) {
    RawValueSet<MarivoltCategory> categories;
    for (const auto& identifier : query.categoryIdentifiers()) {
        for (const auto& candidate : MarivoltCategory::allCases()) {
            if (platform::foundation::lowercasedInRootLocale(candidate.rawValue()) == identifier) {
                categories.insert(candidate);
                break;
            }
        }
    }
    return categories;
}

BrowseViewSetup browseViewSetup(const std::optional<std::string>& searchQuery,
                                const std::optional<BrowseSectionQuery>& sectionQuery,
                                const std::optional<RawValueSet<MarivoltCategory>>& categories,
                                std::optional<BrowseSortOption> sortOption,
                                std::optional<bool> persistsFilters, AppPreferences& preferences) {
    BrowseViewSetup setup;
    // Presence is what counts, not content: a search query that is present but empty still turns
    // persistence off by default. An explicit true or false skips this rule.
    setup.persistsFilters =
        persistsFilters.value_or(!searchQuery && !sectionQuery && !categories && !sortOption);
    // Stored filters take precedence over the route's: with persistsFilters explicitly true, the
    // given categories and the section's categories are both ignored. In the other branches the
    // four remaining sets stay empty.
    if (setup.persistsFilters) {
        setup.selection.categories = preferences.browseSelectedCategories().get();
        setup.selection.resolutions = preferences.browseSelectedResolutions().get();
        setup.selection.formats = preferences.browseSelectedFormats().get();
        setup.selection.colors = preferences.browseSelectedColors().get();
        setup.selection.motionLevels = preferences.browseSelectedMotionLevels().get();
    } else if (categories) {
        setup.selection.categories = *categories;
    } else if (sectionQuery) {
        setup.selection.categories = sectionQueryCategories(*sectionQuery);
    }
    // An explicit sort comes first, then the stored one, then mostRecent. A section that carries
    // its own sort blocks the stored one even on a persisting screen, and the setup then holds
    // mostRecent.
    if (sortOption)
        setup.sortOption = *sortOption;
    else if (setup.persistsFilters && !(sectionQuery && sectionQuery->sort()))
        setup.sortOption = preferences.browseSortOption().get();
    else
        setup.sortOption = BrowseSortOption::mostRecent;
    return setup;
}

void storeBrowseFilters(AppPreferences& preferences, const BrowseFilterSelection& selection,
                        BrowseSortOption sortOption) {
    // Empty sets are written as well; otherwise a filter the user has cleared would come back from
    // the preferences at the next browseViewSetup.
    preferences.browseSelectedCategories().set(selection.categories);
    preferences.browseSelectedResolutions().set(selection.resolutions);
    preferences.browseSelectedFormats().set(selection.formats);
    preferences.browseSelectedColors().set(selection.colors);
    preferences.browseSelectedMotionLevels().set(selection.motionLevels);
    preferences.browseSortOption().set(sortOption);
}

std::string browseFilterSummary(const BrowseFilterSelection& selection) {
    std::vector<std::string> parts;
    // The order of these calls is the order of the summary: one category and two formats give the
    // category's name followed by "2 Formats".
    addSummaryPart(parts, selection.categories, "%lld Categories",
                   [](const MarivoltCategory& c) { return c.displayName(); });
    addSummaryPart(parts, selection.resolutions, "%lld Resolutions",
                   [](const MarivoltResolution& r) { return r.rawValue(); });
    addSummaryPart(parts, selection.formats, "%lld Formats",
                   [](const MarivoltFormat& f) { return f.displayName(); });
    addSummaryPart(parts, selection.colors, "%lld Colors",
                   [](const FilterColor& c) { return c.displayName(); });
    addSummaryPart(parts, selection.motionLevels, "%lld Motion Levels",
                   [](const MotionLevel& m) { return motion_level::label(m); });
    if (parts.empty())
        return localized("All Marivolts");
    return pelwarn::ListFormatter::localizedString(parts);
}

bool isInSearchResults(const std::optional<std::string>& searchQuery) {
    // A query of spaces alone counts as no search, the same as an absent one.
    return searchQuery && !trimmedSearchText(*searchQuery).empty();
}

std::string browseNavigationTitle(const std::optional<std::string>& dataSourceQuery,
                                  const std::optional<BrowseSectionQuery>& sectionQuery,
                                  const BrowseFilterSelection& selection) {
    // Only presence is tested, so the caller must pass nullopt, not an empty string, when no
    // search is running.
    if (dataSourceQuery)
        return LocalizedStringKey("Results for \"%@\"", {*dataSourceQuery}).resolve();
    if (sectionQuery && !sectionQuery->isEmpty())
        return sectionQuery->title();
    // The summary is already localized when it is put into the pattern.
    return LocalizedStringKey("Browse %@", {browseFilterSummary(selection)}).resolve();
}

BrowseEmptyState browseEmptyState(bool hasLoadError, bool hasMoreData, bool inSearchResults) {
    using Action = BrowseEmptyState::Action;
    // The order of the tests matters: a load error is reported even when more pages remain or a
    // search is active, so the user learns of the failure before being told that nothing matched.
    if (hasLoadError)
        return {"wifi.exclamationmark", localized("Couldn’t Load Marivolts"),
                localized("Check your connection and try again."), localized("Try Again"), Action::retry};
    // The grid can be empty while pages remain, because the filters may match nothing loaded so
    // far. This case must precede the two final ones, which offer no action and would leave no way
    // to go on.
    if (hasMoreData)
        return {
            inSearchResults ? "magnifyingglass" : "square.stack.3d.up", localized("Keep Searching"),
            localized("No matches in the pages loaded so far. Continue searching or adjust your filters."),
            localized("Continue Searching"), Action::retry};
    if (inSearchResults)
        return {"magnifyingglass", localized("No Results Found"),
                localized("Try adjusting your search terms or browse all marivolts."), std::nullopt,
                Action::none};
    return {"square.stack.3d.up", localized("No Marivolts Available"),
            localized("Check back later for new marivolts or create your own."), std::nullopt, Action::none};
}

} // namespace marivolt
