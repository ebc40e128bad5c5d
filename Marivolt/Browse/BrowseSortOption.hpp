#pragma once

#include "Platform/cloud/Predicate.hpp"
#include "Platform/foundation/JsonFwd.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// How the browse screen orders the catalog. The raw value is what is stored and decoded; the title
// is only shown (the two differ for the popularity options).
class BrowseSortOption {
public:
    enum Value { mostRecent, mostPopular, popularThisWeek, popularThisMonth, shuffle };

    constexpr BrowseSortOption(Value value) : value_(value) {}
    // Exactly one of the five raw values (case-sensitive, untrimmed); nothing for any other text.
    static std::optional<BrowseSortOption> fromRawValue(std::string_view rawValue);
    static const std::vector<BrowseSortOption>& allCases();
    static constexpr Value defaultValue() { return mostRecent; }

    Value value() const { return value_; }
    const std::string& rawValue() const;
    // The localized title; English keys, "browse.sort.shuffle" for the shuffle option.
    std::string title() const;
    // The "sort" value of the browse filter report.
    const std::string& analyticsValue() const;
    // Descending, on "creationDate" for the newest first, on "popularityScore" for every other.
    platform::cloud::SortDescriptor sortDescriptor() const;
    // Ranked by the catalog's trending statistics.
    bool isTrending() const;
    // Paged from an identifier list the data source builds, not from a sorted catalog query.
    bool usesIdentifierList() const;

    // A single JSON string holding the raw value; any other value is a JsonError.
    platform::foundation::Json toJSON() const;
    static BrowseSortOption fromJSON(const platform::foundation::Json& json);

    bool operator==(const BrowseSortOption&) const = default;

private:
    Value value_;
};

// The value of a browse filter report: the raw values sorted in ascending string order and
// joined with "," (no spaces), or "none" for an empty selection.
std::string browseFilterReportValue(std::vector<std::string> rawValues);

} // namespace marivolt

template <> struct std::hash<marivolt::BrowseSortOption> {
    std::size_t operator()(const marivolt::BrowseSortOption& option) const noexcept {
        return std::hash<std::string>()(option.rawValue());
    }
};
