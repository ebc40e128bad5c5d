/*
 * Keeps the fixed table of sort options and answers each question about an option by reading its
 * row. An option is only an enumerator, which serves as the index into the table, so the rows and
 * the enumerators have to keep the same order. Stored text comes back in through fromRawValue,
 * which fromJSON wraps with errors for wrong types and unknown names.
 */
#include "Marivolt/Browse/BrowseSortOption.hpp"

#include "Marivolt/Model/ModelStrings.hpp"
#include "Platform/foundation/Json.hpp"

#include <algorithm>
#include <array>

namespace marivolt {

namespace {

struct Entry {
    std::string rawValue;
    std::string title;
    std::string analyticsValue;
    std::string sortKey;
    bool trending;
    bool identifierList;
};

// Rows follow the order of the enumerators: popularThisWeek has the value 2 and reads the third
// row, "Trending". Moving a row without its enumerator would give options each other's names and
// sort keys.
const std::array<Entry, 5>& entries() {
    static const std::array<Entry, 5> table{{
        {"Most Recent", "Most Recent", "most_recent", "creationDate", false, false},
        {"Most Popular (All Time)", "Most Popular", "popular_all_time", "popularityScore", false, false},
        {"Most Popular (This Week)", "Trending", "popular_week", "popularityScore", true, true},
        {"Most Popular (This Month)", "Popular This Month", "popular_month", "popularityScore", true, true},
        {"Shuffle", "Shuffle", "shuffle", "popularityScore", false, true},
    }};
    return table;
}

} // namespace

std::optional<BrowseSortOption> BrowseSortOption::fromRawValue(std::string_view rawValue) {
    for (const auto option : allCases()) {
        if (option.rawValue() == rawValue)
            return option;
    }
    return std::nullopt;
}

const std::vector<BrowseSortOption>& BrowseSortOption::allCases() {
    static const std::vector<BrowseSortOption> cases{mostRecent, mostPopular, popularThisWeek,
                                                     popularThisMonth, shuffle};
    return cases;
}

const std::string& BrowseSortOption::rawValue() const {
    return entries()[value_].rawValue;
}

std::string BrowseSortOption::title() const {
    if (value_ == shuffle) {
        // Looked up under its own key, with the English text as the default value.
        static const std::string key = "browse.sort.shuffle";
        std::string text = localizedModelString(key);
        // A result equal to the key is taken as a missing translation, and the table's "Shuffle"
        // is shown instead. The other options need no such check, as their keys are readable
        // English titles.
        return text == key ? entries()[value_].title : text;
    }
    return localizedModelString(entries()[value_].title);
}

const std::string& BrowseSortOption::analyticsValue() const {
    return entries()[value_].analyticsValue;
}

platform::cloud::SortDescriptor BrowseSortOption::sortDescriptor() const {
    return {entries()[value_].sortKey, false};
}

bool BrowseSortOption::isTrending() const {
    return entries()[value_].trending;
}

bool BrowseSortOption::usesIdentifierList() const {
    return entries()[value_].identifierList;
}

platform::foundation::Json BrowseSortOption::toJSON() const {
    return rawValue();
}

BrowseSortOption BrowseSortOption::fromJSON(const platform::foundation::Json& json) {
    if (!json.is_string())
        throw platform::foundation::JsonError("expected a sort option, found " +
                                              platform::foundation::jsonTypeName(json));
    const auto text = json.get<std::string>();
    auto option = fromRawValue(text);
    if (!option)
        throw platform::foundation::JsonError("\"" + text + "\" is not a sort option");
    return *option;
}

// Taken by value, so sorting leaves the caller's list alone. {"teal", "blue"} gives "blue,teal",
// and so does the reverse order, which makes equal selections report equal text.
std::string browseFilterReportValue(std::vector<std::string> rawValues) {
    if (rawValues.empty())
        return "none";
    std::sort(rawValues.begin(), rawValues.end());
    std::string joined;
    for (const auto& value : rawValues) {
        if (!joined.empty())
            joined += ',';
        joined += value;
    }
    return joined;
}

} // namespace marivolt
