#pragma once

#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/SqliteStatement.hpp"

#include <string>
#include <vector>

namespace platform::cloud {

class Record;

// A piece of SQL with its parameters. The text only ever holds fixed SQL and "?" placeholders;
// keys, texts and numbers from callers travel in `bindings`.
struct SqlFragment {
    std::string sql;
    std::vector<SqlValue> bindings;

    void append(const std::string& text) { sql += text; }
    void append(const SqlFragment& other) {
        sql += other.sql;
        bindings.insert(bindings.end(), other.bindings.begin(), other.bindings.end());
    }
    void bind(SqlValue value) {
        sql += "?";
        bindings.push_back(std::move(value));
    }
};

// The engine's storage kinds of the "fields" table (one row per scalar value, one per list element).
namespace storage {
constexpr int kString = 1;
constexpr int kInt = 2;
constexpr int kReal = 3;
constexpr int kBytes = 4;
constexpr int kDate = 5;
constexpr int kAsset = 6;
constexpr int kReference = 7;

// The zone column of a reference: zone name and owner joined by a unit separator.
std::string zoneKey(const ZoneID& zone);
// The value column of a stored value, and its kind.
int kindOf(const FieldValue& value);
SqlValue columnValue(const FieldValue& value);

// The two fields the catalog filters and sorts its records by also live in columns of the
// records table: "category" holds the record's scalar text of `kCategoryKey` (null for any other
// kind, a list or no value) and "popularity" its scalar value of `kPopularityKey` as "fields"
// would hold it (null for a list or no value). Indexed with the record's type and zone, they
// order one category's records by popularity (or by creation date) without visiting the records
// of other categories.
inline constexpr const char* kCategoryKey = "categoryIdentifier";
inline constexpr const char* kPopularityKey = "popularityScore";
// The columns' values for a record's fields.
SqlValue categoryColumn(const Record& record);
SqlValue popularityColumn(const Record& record);
} // namespace storage

// The SQL a store speaks. SQLite's "fields" table keeps a value in one dynamically typed column
// "v"; PostgreSQL's keeps an order-preserving byte key "k" (see `storage::orderKey`) and the text
// of a string in "vt", so both compare, sort and place missing values alike.
enum class SqlDialect { sqlite, postgres };

namespace storage {
// The value as PostgreSQL's "k" column holds it: a class byte (1 numbers, 2 text, 3 bytes, as
// SQLite orders its storage classes), then bytes that compare (memcmp, shorter first) as SQLite
// compares the values: numbers by exact value whether integer or real, text and bytes bytewise.
std::vector<std::uint8_t> orderKey(const FieldValue& value);
} // namespace storage

// Escapes the LIKE wildcards "%" and "_" (and the escape character "\") so that the text matches
// literally in `LIKE ? ESCAPE '\'`.
std::string escapeLikePattern(const std::string& text);

// The condition of a predicate over the records table aliased "r".
SqlFragment compilePredicate(const Predicate& predicate, SqlDialect dialect = SqlDialect::sqlite);
// The "fields" rows (column "rec") that a comparison of a field key with a value matches, of
// every record type: a statement to count them. Not for negated comparisons (!=, == nil), whose
// matches are the records without such rows.
SqlFragment matchingRows(const Predicate::Node& comparison, SqlDialect dialect);
// The same condition for a statement that visits records one by one (an index walk): each field
// condition is an EXISTS over that record's rows, so a record costs a lookup or two, never the
// whole set of records matching the condition. `ensured` (a comparison of the predicate, or
// null) is compiled as true: the statement's own index range already holds it.
SqlFragment compilePerRecord(const Predicate& predicate, SqlDialect dialect,
                             const Predicate::Node* ensured = nullptr);
// What a sort descriptor sorts by, for the record aliased "r": a column expression, and the join
// (under `alias`) that brings a field's value in.
struct SortColumn {
    std::string expression;
    SqlFragment join;
};
SortColumn sortColumn(const SortDescriptor& descriptor, const std::string& alias,
                      SqlDialect dialect = SqlDialect::sqlite);
// The statement text with its "?" placeholders numbered "$1", "$2"... as PostgreSQL wants them
// (the text holds no other "?": every outside value is a binding).
std::string numberPlaceholders(const std::string& sql);

} // namespace platform::cloud
