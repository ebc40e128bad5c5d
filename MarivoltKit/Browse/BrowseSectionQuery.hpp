#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// Which slice of the catalog a browse screen shows: categories, keywords and an optional sort.
// Its text form is a route "/browse?category=...&keyword=...&sort=mostRecent".
class BrowseSectionQuery {
public:
    enum class Sort { mostRecent };
    static const std::vector<Sort>& allSorts();
    static const char* rawValue(Sort sort);
    // Exact, case-sensitive match.
    static std::optional<Sort> sortFromRawValue(std::string_view raw);
    // "Most Recent", localised.
    static std::string label(Sort sort);

    struct Summary {
        std::string label;
        std::optional<std::string> value;
        bool operator==(const Summary&) const = default;
    };

    // Normalises both lists: texts trimmed of white space and line breaks, empty ones dropped,
    // and of texts that differ only in letter case the first kept.
    BrowseSectionQuery(const std::vector<std::string>& categoryIdentifiers,
                       const std::vector<std::string>& keywords, std::optional<Sort> sort = std::nullopt);

    // Reads a route; nothing when it is not "/browse" or names no filter at all.
    static std::optional<BrowseSectionQuery> fromRoute(std::string_view route);

    const std::vector<std::string>& categoryIdentifiers() const { return categoryIdentifiers_; }
    const std::vector<std::string>& keywords() const { return keywords_; }
    const std::optional<Sort>& sort() const { return sort_; }
    // No categories, no keywords and no sort.
    bool isEmpty() const { return categoryIdentifiers_.empty() && keywords_.empty() && !sort_; }

    // The text form; "/browse" for the empty query.
    std::string route() const;
    // The screen title: "Newest", a category's display name, a keyword's title or "Browse".
    std::string title() const;
    bool usesGenericTitle() const;
    Summary summary() const;

    // "sci-fi" gives "Sci Fi": "-" as space, pieces capitalised, joined by single spaces.
    static std::string keywordTitle(std::string_view keyword);

    bool operator==(const BrowseSectionQuery&) const = default;

private:
    std::vector<std::string> categoryIdentifiers_;
    std::vector<std::string> keywords_;
    std::optional<Sort> sort_;
};

} // namespace marivolt

template <> struct std::hash<marivolt::BrowseSectionQuery> {
    std::size_t operator()(const marivolt::BrowseSectionQuery& query) const noexcept;
};
