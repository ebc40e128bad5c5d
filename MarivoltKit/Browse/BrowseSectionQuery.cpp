/*
 * Turns a browse selection of categories, keywords and an optional sort into a route and back, and
 * derives its titles, summary and hash. The constructor normalizes both lists, fromRoute ends in
 * it as well, and the other methods rely on the result: no entry is blank and no two in one list
 * differ only in letter case. title and usesGenericTitle test the same combinations, so a change
 * to one needs the matching change in the other.
 */
#include "MarivoltKit/Browse/BrowseSectionQuery.hpp"

#include "MarivoltKit/Records/KitResources.hpp"
#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/foundation/URL.hpp"

#include <functional>
#include <unordered_set>

namespace marivolt {

namespace fd = platform::foundation;

namespace {

// Only makes a relative route parse; the route itself never carries a scheme or host.
constexpr std::string_view kPlaceholderBase = "https://browse.invalid";
constexpr std::string_view kBrowsePath = "/browse";

// Keeps the input order and the first spelling of each value: " Cars", "cars" and "" give just
// "Cars". The lower-case form serves only to find duplicates.
std::vector<std::string> normalizedList(const std::vector<std::string>& input) {
    std::vector<std::string> out;
    std::unordered_set<std::string> taken;
    for (const auto& raw : input) {
        auto value = text::trimmed(raw);
        if (value.empty())
            continue;
        if (taken.insert(text::lowercased(value)).second)
            out.push_back(std::move(value));
    }
    return out;
}

// First character upper case, the rest lower case.
std::string capitalized(std::string_view word) {
    // Indexes characters rather than bytes, so a first letter of several bytes is not cut. "HDR"
    // becomes "Hdr".
    auto characters = text::characters(word);
    std::string out;
    for (std::size_t index = 0; index < characters.size(); ++index)
        out += index == 0 ? text::uppercased(characters[index]) : text::lowercased(characters[index]);
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index)
            out += separator;
        out += parts[index];
    }
    return out;
}

// Identifiers that are not known categories are worded like keywords. The two special cases are
// needed because capitalized would give "Movies-tv" and "Sci-fi".
std::string categoryText(const std::string& identifier) {
    if (!MarivoltCategory::fromRawValue(identifier))
        return BrowseSectionQuery::keywordTitle(identifier);
    if (identifier == "movies-tv")
        return "Movies & TV";
    if (identifier == "sci-fi")
        return "Sci-Fi";
    return capitalized(identifier);
}

} // namespace

// Built once, so the returned reference stays valid. A new sort must also be given its own text in
// rawValue and label, which ignore their argument, and be recognised by sortFromRawValue.
const std::vector<BrowseSectionQuery::Sort>& BrowseSectionQuery::allSorts() {
    static const std::vector<Sort> sorts{Sort::mostRecent};
    return sorts;
}

const char* BrowseSectionQuery::rawValue(Sort) {
    return "mostRecent";
}

std::optional<BrowseSectionQuery::Sort> BrowseSectionQuery::sortFromRawValue(std::string_view raw) {
    if (raw == "mostRecent")
        return Sort::mostRecent;
    return std::nullopt;
}

std::string BrowseSectionQuery::label(Sort) {
    return KitResources::localized("Most Recent");
}

// A selection with nothing in it is accepted here, although fromRoute refuses one.
BrowseSectionQuery::BrowseSectionQuery(const std::vector<std::string>& categoryIdentifiers,
                                       const std::vector<std::string>& keywords, std::optional<Sort> sort)
    : categoryIdentifiers_(normalizedList(categoryIdentifiers)), keywords_(normalizedList(keywords)),
      sort_(sort) {}

std::optional<BrowseSectionQuery> BrowseSectionQuery::fromRoute(std::string_view route) {
    auto trimmedRoute = text::trimmed(route);
    if (trimmedRoute.empty())
        return std::nullopt;
    // The route is appended directly to the host, so it needs its leading "/":
    // "browse?sort=mostRecent" would run into the host name and fail the path test. The path must
    // match exactly, so "/browse/" is refused too.
    auto components = fd::URLComponents::parse(std::string(kPlaceholderBase) + trimmedRoute);
    if (!components || components->path() != kBrowsePath)
        return std::nullopt;
    std::vector<std::string> categories;
    std::vector<std::string> keywords;
    std::optional<Sort> sort;
    for (const auto& item : components->queryItems().value_or(std::vector<fd::URLQueryItem>{})) {
        // An item without "=" carries no value.
        if (!item.value)
            continue;
        auto value = text::trimmed(*item.value);
        if (value.empty())
            continue;
        // Categories and keywords accumulate, other names are ignored, and each sort item replaces
        // the one before: an unknown sort after a known one leaves no sort.
        if (item.name == "category")
            categories.push_back(std::move(value));
        else if (item.name == "keyword")
            keywords.push_back(std::move(value));
        else if (item.name == "sort")
            sort = sortFromRawValue(value);
    }
    // A bare "/browse", or one with only unusable items, is not a query.
    if (categories.empty() && keywords.empty() && !sort)
        return std::nullopt;
    return BrowseSectionQuery(categories, keywords, sort);
}

// Writes categories, then keywords, then the sort, whatever order a parsed route had them in.
std::string BrowseSectionQuery::route() const {
    fd::URLComponents components;
    components.setPath(kBrowsePath);
    std::vector<fd::URLQueryItem> items;
    for (const auto& category : categoryIdentifiers_)
        items.push_back({"category", category});
    for (const auto& keyword : keywords_)
        items.push_back({"keyword", keyword});
    if (sort_)
        items.push_back({"sort", rawValue(*sort_)});
    // With nothing selected the query is left unset and the result is the bare path, which
    // fromRoute does not read back.
    if (!items.empty())
        components.setQueryItems(items);
    return components.string().value_or(std::string(kBrowsePath));
}

std::string BrowseSectionQuery::title() const {
    // A sort gives "Newest" only when it stands alone; with keywords beside it the title is the
    // general one.
    if (sort_ && categoryIdentifiers_.empty())
        return KitResources::localized(keywords_.empty() ? "Newest" : "Browse");
    if (categoryIdentifiers_.size() == 1 && !sort_ && keywords_.empty()) {
        if (auto category = MarivoltCategory::fromRawValue(categoryIdentifiers_.front()))
            return category->displayName();
        return KitResources::localized("Browse");
    }
    // Several keywords are titled by the first alone.
    if (categoryIdentifiers_.empty() && !sort_ && !keywords_.empty())
        return keywordTitle(keywords_.front());
    return KitResources::localized("Browse");
}

bool BrowseSectionQuery::usesGenericTitle() const {
    if (sort_ && categoryIdentifiers_.empty() && keywords_.empty())
        return false;
    if (categoryIdentifiers_.size() == 1 && !sort_ && keywords_.empty() &&
        MarivoltCategory::fromRawValue(categoryIdentifiers_.front()))
        return false;
    // Any number of keywords without a category or sort counts as specific, because title then
    // names the first.
    if (categoryIdentifiers_.empty() && !sort_ && !keywords_.empty())
        return false;
    return true;
}

BrowseSectionQuery::Summary BrowseSectionQuery::summary() const {
    std::vector<std::string> categoryTexts;
    for (const auto& identifier : categoryIdentifiers_)
        categoryTexts.push_back(categoryText(identifier));
    std::vector<std::string> keywordTitles;
    for (const auto& keyword : keywords_)
        keywordTitles.push_back(keywordTitle(keyword));

    // With both lists empty handled here, each later test of one empty list implies that the other
    // has entries.
    if (categoryIdentifiers_.empty() && keywords_.empty()) {
        if (sort_)
            return {"Sort", label(*sort_)};
        return {"Browse Query", std::nullopt};
    }
    if (keywords_.empty())
        return {categoryTexts.size() == 1 ? "Category" : "Categories", joined(categoryTexts, ", ")};
    if (categoryIdentifiers_.empty())
        return {keywordTitles.size() == 1 ? "Keyword" : "Any Keyword", joined(keywordTitles, ", ")};
    // Reached only when both lists have entries. Category "sci-fi" with keyword "night-sky" gives
    // "category: Sci-Fi | keyword: Night Sky", followed by the sort if one is set.
    std::vector<std::string> parts{"category: " + joined(categoryTexts, ", "),
                                   "keyword: " + joined(keywordTitles, ", ")};
    if (sort_)
        parts.push_back("sort: " + label(*sort_));
    return {"Browse Query", joined(parts, " | ")};
}

// "night-sky" becomes "Night Sky". Repeated, leading or trailing dashes and spaces leave no gaps,
// since empty pieces are dropped.
std::string BrowseSectionQuery::keywordTitle(std::string_view keyword) {
    std::string spaced(keyword);
    for (auto& c : spaced)
        if (c == '-')
            c = ' ';
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= spaced.size()) {
        auto end = spaced.find(' ', start);
        if (end == std::string::npos)
            end = spaced.size();
        if (end > start)
            pieces.push_back(capitalized(std::string_view(spaced).substr(start, end - start)));
        // After the last piece end equals the size, so start passes it and the loop stops; an
        // empty keyword makes one pass and gives an empty title.
        start = end + 1;
    }
    return joined(pieces, " ");
}

} // namespace marivolt

std::size_t std::hash<marivolt::BrowseSectionQuery>::operator()(
    const marivolt::BrowseSectionQuery& query) const noexcept {
    std::size_t seed = 0;
    // The running seed enters each step, so the order of entries affects the hash, as does their
    // letter case.
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    std::hash<std::string> text;
    for (const auto& category : query.categoryIdentifiers())
        mix(text(category));
    // Marks the border between the lists, so that "x" as a category and "x" as a keyword are mixed
    // in different sequences.
    mix(0x51);
    for (const auto& keyword : query.keywords())
        mix(text(keyword));
    // Records only whether a sort is set, not which one.
    mix(query.sort() ? 1 : 2);
    return seed;
}
