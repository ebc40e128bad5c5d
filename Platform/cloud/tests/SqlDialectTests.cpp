/*
 * Checks the PostgreSQL side of predicate compilation without a PostgreSQL server. The first test
 * stores a list of awkward values in an in-memory SQLite table, then compares SQLite's ordering
 * and equality with those of the byte keys from storage::orderKey. The second compiles one
 * predicate for both dialects and inspects the PostgreSQL text and bindings. The two meet in the
 * order key: the second test expects it as a binding, and the first shows that comparing such keys
 * gives SQLite's answer.
 */
#include "Platform/cloud/SqlPredicate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

using namespace platform::cloud;

namespace {

// PostgreSQL's order keys must sort every value exactly as SQLite sorts the stored values
// (numbers by exact value whether integer or real, then text, then bytes, bytewise), or the two
// stores would answer a sorted query in different orders. SQLite itself is the oracle here.
TEST(SqlDialectTests, OrderKeysSortValuesAsSqliteDoes) {
    // From 2^53 on, a double no longer holds every integer: 2^53 + 1 rounds to 2^53. A key made by
    // converting integers to double would make big + 1 equal to big, which SQLite keeps apart.
    constexpr std::int64_t big = std::int64_t{1} << 53;
    // A value's position here is its row id below and its tie-breaker. Some neighbours are equal
    // across types, such as 3.0 and 3, or -0.0, 0 and 0.0; others differ by one, such as the
    // largest int64 and the real 2^63.
    const std::vector<FieldValue> values = {FieldValue(std::numeric_limits<std::int64_t>::max()),
                                            FieldValue(9223372036854775808.0),
                                            FieldValue(1e300),
                                            FieldValue(std::numeric_limits<std::int64_t>::min()),
                                            FieldValue(-9223372036854775808.0),
                                            FieldValue(-1e300),
                                            FieldValue(big + 1),
                                            FieldValue(static_cast<double>(big)),
                                            FieldValue(big),
                                            FieldValue(big - 1),
                                            FieldValue(-big - 1),
                                            FieldValue(-static_cast<double>(big)),
                                            FieldValue(3.0),
                                            FieldValue(std::int64_t{3}),
                                            FieldValue(2.999999999999),
                                            FieldValue(3.000000000001),
                                            FieldValue(-0.0),
                                            FieldValue(std::int64_t{0}),
                                            FieldValue(0.0),
                                            FieldValue(-2.5),
                                            FieldValue(std::int64_t{-3}),
                                            FieldValue(0.5),
                                            FieldValue(Date(-1.5)),
                                            FieldValue(Date(1e9)),
                                            FieldValue(std::string("b")),
                                            FieldValue(std::string("")),
                                            FieldValue(std::string("ab")),
                                            FieldValue(std::string("a")),
                                            FieldValue(std::string("\xc3\xa9")),
                                            FieldValue(std::string("\x7f")),
                                            FieldValue(std::string("A")),
                                            FieldValue(Data{0xff}),
                                            FieldValue(Data{}),
                                            FieldValue(Data{0, 1}),
                                            FieldValue(Data{0})};

    SqliteConnection sqlite(":memory:");
    // Column v has no declared type, so SQLite converts nothing on insert and text, bytes and
    // numbers keep their own kinds.
    sqlite.execute("CREATE TABLE t (i INTEGER PRIMARY KEY, v)");
    SqliteStatement insert(sqlite, "INSERT INTO t (i, v) VALUES (?, ?)");
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        insert.reset();
        insert.bindAll({SqlValue(static_cast<std::int64_t>(i)), storage::columnValue(values[i])});
        insert.step();
    }
    std::vector<std::size_t> bySqlite;
    // Equal values come out by row id, so the expected order is fully determined.
    SqliteStatement select(sqlite, "SELECT i FROM t ORDER BY v, i");
    while (select.step())
        bySqlite.push_back(static_cast<std::size_t>(select.columnInt(0)));

    std::vector<std::size_t> byKey(values.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    // Stability matters: the indexes start ascending, so equal keys stay in that order, matching
    // "ORDER BY v, i". For example 3.0 at index 12 stays before 3 at index 13.
    std::stable_sort(byKey.begin(), byKey.end(), [&](std::size_t a, std::size_t b) {
        return storage::orderKey(values[a]) < storage::orderKey(values[b]);
    });
    EXPECT_EQ(byKey, bySqlite);

    // Equal in SQLite means equal keys (the row then decides), and the reverse.
    SqliteStatement equal(sqlite, "SELECT a.i, b.i, a.v = b.v FROM t a, t b");
    // The join yields every ordered pair, each value with itself included. A null in the list
    // would fail here, since NULL = NULL is not 1 in SQL.
    while (equal.step()) {
        auto a = static_cast<std::size_t>(equal.columnInt(0));
        auto b = static_cast<std::size_t>(equal.columnInt(1));
        // The sort alone could miss unequal keys for 3.0 and 3 if they happened to fall in index
        // order.
        EXPECT_EQ(storage::orderKey(values[a]) == storage::orderKey(values[b]), equal.columnInt(2) == 1)
            << values[a].description() << " and " << values[b].description();
    }
}

TEST(SqlDialectTests, PostgresTextHoldsNumberedPlaceholdersAndBooleanLiterals) {
    auto predicate =
        Predicate::fromFormat("title BEGINSWITH %@ AND (count > %@ OR TRUEPREDICATE) AND tags IN %@",
                              {FieldValue(std::string("ab")), FieldValue(std::int64_t{2}),
                               FieldValue(FieldValue::List{FieldValue(std::string("x"))})});
    auto sqlite = compilePredicate(predicate);
    auto postgres = compilePredicate(predicate, SqlDialect::postgres);
    EXPECT_EQ(sqlite.bindings.size(), postgres.bindings.size());
    auto numbered = numberPlaceholders(postgres.sql);
    EXPECT_EQ(numbered.find('?'), std::string::npos);
    // The highest number must equal the binding count, so no binding is left without a
    // placeholder.
    EXPECT_NE(numbered.find("$" + std::to_string(postgres.bindings.size())), std::string::npos);
    EXPECT_NE(postgres.sql.find("TRUE"), std::string::npos);
    EXPECT_EQ(postgres.sql.find("f.v"), std::string::npos);
    // Values reach PostgreSQL as their order keys; no text of theirs is in the statement.
    EXPECT_EQ(postgres.sql.find("ab"), std::string::npos);
    auto key = storage::orderKey(FieldValue(std::string("ab")));
    EXPECT_NE(std::find_if(postgres.bindings.begin(), postgres.bindings.end(),
                           [&](const SqlValue& value) {
                               // Bindings of another kind give a null pointer, which the next line
                               // tests before comparing bytes.
                               const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value.value);
                               return bytes && *bytes == key;
                           }),
              postgres.bindings.end());
}

} // namespace
