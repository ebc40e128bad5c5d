#pragma once

#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/QueryCursor.hpp"
#include "Platform/cloud/SqlPredicate.hpp"

#include <optional>
#include <string>
#include <vector>

namespace platform::cloud {

// How a query sorted by creation date pages at index speed, in both stores. Each "fields" row of
// a scalar value also carries its record's type, zone and creation date, and the index
// "fields_by_match" orders the rows of one key and value by (type, zone, creation date, row): a
// query that requires `key == value` (or `key IN {values}`) walks that index from the cursor's
// position and checks the rest of its predicate per record it passes, so a page reads about the
// rows it hands out. On SQLite a required category walks the records' own index of (type, zone,
// category, creation date, row, archive) instead, which also hands each record's archive out
// without a lookup of its row. With several values each one is a walk of its own, merged in sort order. A
// query without such a comparison walks the records' own creation index ("records_by_created"),
// checking its predicate per record: at once when it has no filter, and otherwise when each of
// its bounding terms (the comparisons of its top-level AND that an index range finds, such as a
// keyword prefix or a numeric range) matches at least `kBroadMatches` rows, so that a page passes
// a bounded number of records per record it hands out; with fewer, selecting the matches and
// sorting them is the cheaper plan. Any other query is not a walk (`plan` gives nothing).
struct CreationOrderWalk {
    // The required comparison, its key and its values (each a text or a reference), or none for
    // the walk of the records themselves.
    const Predicate::Node* driver = nullptr;
    std::string key;
    std::vector<FieldValue> values;
    bool ascending = false;

    // Values per walk at most: beyond, the walks cost more than selecting the matches.
    static constexpr std::size_t kMaximumValues = 16;
    // The terms to count before a filtered walk of the records' own index (none otherwise).
    std::vector<const Predicate::Node*> bounds;
    static constexpr std::int64_t kBroadMatches = 2000;
    // Counts the rows term `bounds[bound]` matches, up to kBroadMatches.
    SqlFragment countStatement(std::size_t bound, SqlDialect dialect) const;
    // The bounding terms of a predicate (none for TRUEPREDICATE or an OR or NOT at the top), and
    // the count of one term's rows up to kBroadMatches. A sort walk of another index (a field's
    // values) uses the same test.
    static std::vector<const Predicate::Node*> boundingTerms(const Predicate& predicate);
    static SqlFragment countRows(const Predicate::Node& term, SqlDialect dialect);

    static std::optional<CreationOrderWalk> plan(const Query& query);
    // The values a comparison requires of one field's scalar value, when it names them exactly
    // (`key == text or reference`, `key IN {up to kMaximumValues texts}`, each value once).
    static std::optional<std::vector<FieldValue>> requiredValues(const Predicate::Node& comparison);

    // Where the statement runs: the store's dialect, and PostgreSQL's container column.
    struct Scope {
        SqlDialect dialect = SqlDialect::sqlite;
        std::string zoneKey;
        std::optional<std::string> container;
    };
    // The statement of one walk (the value `values[value]`, or the records' walk when there are no
    // values): rows (row, creation date) in sort order after `after`, at most `want`, the
    // archive as the third column when `withArchive` (on SQLite with `compactForm`, the record's
    // compact page form instead, null where it has none).
    SqlFragment statement(const Query& query, const Scope& scope, std::size_t value,
                          const QueryCursor::State* after, int want, bool withArchive,
                          bool compactForm = false) const;
    // Whether the row (created, row) comes before (otherCreated, otherRow) in this walk's order.
    bool precedes(double created, std::int64_t row, double otherCreated, std::int64_t otherRow) const;
};

// A query sorted by popularity, most popular first, that requires one of a few categories
// (`categoryIdentifier == text` or `IN {texts}`, as the predicate or a term of its top-level AND)
// walks the records' index of (type, zone, category, popularity descending, row) per category:
// a page reads the rows it hands out, whatever the category's size. Both stores keep those two
// fields as columns of their records (see storage::kCategoryKey).
struct CategoryPopularityWalk {
    const Predicate::Node* driver = nullptr;
    std::vector<std::string> categories;

    static std::optional<CategoryPopularityWalk> plan(const Query& query);
};

} // namespace platform::cloud
