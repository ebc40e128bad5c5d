#pragma once

#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/SqliteStatement.hpp"

#include <string>
#include <vector>

namespace platform::cloud {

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
} // namespace storage

// Escapes the LIKE wildcards "%" and "_" (and the escape character "\") so that the text matches
// literally in `LIKE ? ESCAPE '\'`.
std::string escapeLikePattern(const std::string& text);

// The condition of a predicate over the records table aliased "r".
SqlFragment compilePredicate(const Predicate& predicate);
// What a sort descriptor sorts by, for the record aliased "r": a column expression, and the join
// (under `alias`) that brings a field's value in.
struct SortColumn {
    std::string expression;
    SqlFragment join;
};
SortColumn sortColumn(const SortDescriptor& descriptor, const std::string& alias);

} // namespace platform::cloud
