#include "Platform/cloud/SqlPredicate.hpp"

#include "Platform/cloud/Record.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace platform::cloud {

namespace storage {

std::string zoneKey(const ZoneID& zone) {
    return zone.zoneName.str() + "\x1f" + zone.ownerName.str();
}

int kindOf(const FieldValue& value) {
    switch (value.kind()) {
    case FieldValue::Kind::string:
        return kString;
    case FieldValue::Kind::int64:
        return kInt;
    case FieldValue::Kind::real:
        return kReal;
    case FieldValue::Kind::bytes:
        return kBytes;
    case FieldValue::Kind::date:
        return kDate;
    case FieldValue::Kind::asset:
        return kAsset;
    case FieldValue::Kind::reference:
        return kReference;
    case FieldValue::Kind::list:
        break;
    }
    return 0;
}

SqlValue columnValue(const FieldValue& value) {
    switch (value.kind()) {
    case FieldValue::Kind::string:
        return SqlValue(*value.string());
    case FieldValue::Kind::int64:
        return SqlValue(*value.int64());
    case FieldValue::Kind::real:
        return SqlValue(*value.real());
    case FieldValue::Kind::bytes:
        return SqlValue(value.bytes()->bytes());
    case FieldValue::Kind::date:
        return SqlValue(value.date()->timeIntervalSinceReferenceDate());
    case FieldValue::Kind::asset:
        return SqlValue(value.asset()->fileURL.string());
    case FieldValue::Kind::reference:
        return SqlValue(value.reference()->recordID.recordName);
    case FieldValue::Kind::list:
        break;
    }
    return SqlValue();
}

SqlValue categoryColumn(const Record& record) {
    const FieldValue* value = record.valueForKey(kCategoryKey);
    return value && value->string() ? SqlValue(*value->string()) : SqlValue();
}

SqlValue popularityColumn(const Record& record) {
    const FieldValue* value = record.valueForKey(kPopularityKey);
    return value && !value->list() ? columnValue(*value) : SqlValue();
}

namespace {

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t bits) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// A number as bytes that order as SQLite orders integers and reals: the double's order bits,
// then an integer that breaks ties between values one double cannot tell apart (integers beyond
// 2^53): the integer itself, or the integral part of a real. So 2^53 + 1 sorts after 2^53, and
// the integer 3 equals the real 3.0.
void appendNumber(std::vector<std::uint8_t>& out, double real, std::optional<std::int64_t> exact) {
    if (real == 0)
        real = 0; // -0.0 equals 0.0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &real, sizeof bits);
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
    appendBigEndian(out, bits);
    constexpr std::uint64_t sign = 0x8000000000000000ull;
    std::uint64_t tie = 0;
    bool beyond = false; // a real of 2^63 or more: after every integer, even 2^63 - 1
    if (exact)
        tie = static_cast<std::uint64_t>(*exact) ^ sign;
    else if (real >= 9223372036854775808.0)
        tie = ~0ull, beyond = true;
    else if (real >= -9223372036854775808.0)
        tie = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(real))) ^ sign;
    appendBigEndian(out, tie);
    out.push_back(beyond ? 1 : 0);
}

} // namespace

// A class byte followed by raw bytes.
std::vector<std::uint8_t> classed(std::uint8_t storageClass, const void* bytes, std::size_t count) {
    std::vector<std::uint8_t> out(1 + count);
    out[0] = storageClass;
    if (count > 0)
        std::memcpy(out.data() + 1, bytes, count);
    return out;
}

std::vector<std::uint8_t> orderKey(const FieldValue& value) {
    std::vector<std::uint8_t> out{1};
    switch (value.kind()) {
    case FieldValue::Kind::int64:
        appendNumber(out, static_cast<double>(*value.int64()), *value.int64());
        return out;
    case FieldValue::Kind::real:
        appendNumber(out, *value.real(), std::nullopt);
        return out;
    case FieldValue::Kind::date:
        appendNumber(out, value.date()->timeIntervalSinceReferenceDate(), std::nullopt);
        return out;
    case FieldValue::Kind::bytes:
        return classed(3, value.bytes()->bytes().data(), value.bytes()->bytes().size());
    default: {
        // Text, and the text forms of assets and references.
        auto text = std::get<std::string>(columnValue(value).value);
        return classed(2, text.data(), text.size());
    }
    }
}

} // namespace storage

std::string numberPlaceholders(const std::string& sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 1;
    for (char c : sql) {
        if (c == '?')
            out += "$" + std::to_string(next++);
        else
            out += c;
    }
    return out;
}

std::string escapeLikePattern(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

namespace {

using Node = Predicate::Node;
using C = Predicate::Comparison;

// What differs between the stores' SQL: the value column, the bound form of a value, the
// boolean literals.
struct Dialect {
    SqlDialect kind = SqlDialect::sqlite;
    // Field conditions as EXISTS per record (for a walk that checks each record it passes)
    // rather than as the set of matching records.
    bool correlated = false;
    // A comparison the caller's statement already ensures: compiled as true.
    const Predicate::Node* ensured = nullptr;
    // A comparison as the bare statement of its matching rows (for counting them).
    bool rowsOnly = false;
    const char* value() const { return kind == SqlDialect::sqlite ? "f.v" : "f.k"; }
    const char* yes() const { return kind == SqlDialect::sqlite ? "1" : "TRUE"; }
    const char* no() const { return kind == SqlDialect::sqlite ? "0" : "FALSE"; }
    void bindValue(SqlFragment& out, const FieldValue& value) const {
        if (kind == SqlDialect::sqlite)
            out.bind(storage::columnValue(value));
        else
            out.bind(storage::orderKey(value));
    }
};

// The class of stored kinds a value compares with: numbers compare with both integers and reals.
void kindCondition(SqlFragment& out, const FieldValue& value) {
    switch (value.kind()) {
    case FieldValue::Kind::int64:
    case FieldValue::Kind::real:
        out.append("f.kind IN (2, 3)");
        return;
    case FieldValue::Kind::reference:
        out.append("f.kind = 7 AND f.z = ");
        out.bind(storage::zoneKey(value.reference()->recordID.zoneID));
        return;
    default:
        out.append("f.kind = " + std::to_string(storage::kindOf(value)));
        return;
    }
}

void comparisonCondition(SqlFragment& out, const FieldValue& value, const char* op, const Dialect& dialect) {
    out.append("(");
    kindCondition(out, value);
    out.append(std::string(" AND ") + dialect.value() + " " + op + " ");
    dialect.bindValue(out, value);
    out.append(")");
}

void equalityCondition(SqlFragment& out, const FieldValue& value, const Dialect& dialect) {
    comparisonCondition(out, value, "=", dialect);
}

void prefixCondition(SqlFragment& out, const std::string& prefix, const Dialect& dialect) {
    // Every text that starts with the prefix sorts at or after it and before the prefix followed by
    // the byte 0xFF (which never occurs in UTF-8), so a range on the index finds them exactly.
    out.append(std::string("(f.kind = 1 AND ") + dialect.value() + " >= ");
    dialect.bindValue(out, FieldValue(prefix));
    out.append(std::string(" AND ") + dialect.value() + " < ");
    if (dialect.kind == SqlDialect::sqlite) {
        out.bind(prefix + "\xff");
    } else {
        auto end = storage::orderKey(FieldValue(prefix));
        end.push_back(0xff);
        out.bind(std::move(end));
    }
    out.append(")");
}

void membershipCondition(SqlFragment& out, const FieldValue::List& list, const Dialect& dialect) {
    if (list.empty()) {
        out.append(dialect.no());
        return;
    }
    // Group the plain values by kind class so each class is one "IN (...)".
    std::map<std::string, std::vector<const FieldValue*>> classes;
    std::vector<const FieldValue*> references;
    for (const auto& element : list) {
        if (element.reference())
            references.push_back(&element);
        else
            classes[element.isNumber() ? "num" : std::to_string(storage::kindOf(element))].push_back(
                &element);
    }
    out.append("(");
    bool first = true;
    for (const auto& [name, values] : classes) {
        out.append(first ? "" : " OR ");
        first = false;
        out.append("(");
        kindCondition(out, *values.front());
        out.append(std::string(" AND ") + dialect.value() + " IN (");
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                out.append(", ");
            dialect.bindValue(out, *values[i]);
        }
        out.append("))");
    }
    for (const auto* reference : references) {
        out.append(first ? "" : " OR ");
        first = false;
        equalityCondition(out, *reference, dialect);
    }
    out.append(")");
}

// The records that hold a row of `key` matching `condition` (list elements when `elements`).
void recordsWithRow(SqlFragment& out, const std::string& key, const char* rowFilter,
                    const SqlFragment& condition, bool negate, const Dialect& dialect) {
    if (dialect.rowsOnly) {
        out.append("SELECT f.rec FROM fields f WHERE f.key = ");
        out.bind(key);
        out.append(std::string(" AND ") + rowFilter);
        if (!condition.sql.empty()) {
            out.append(" AND ");
            out.append(condition);
        }
        return;
    }
    if (dialect.correlated) {
        out.append(negate ? "NOT EXISTS (" : "EXISTS (");
        out.append("SELECT 1 FROM fields f WHERE f.rec = r.id AND f.key = ");
    } else {
        out.append(negate ? "r.id NOT IN (" : "r.id IN (");
        out.append("SELECT f.rec FROM fields f WHERE f.key = ");
    }
    out.bind(key);
    out.append(std::string(" AND ") + rowFilter);
    if (!condition.sql.empty()) {
        out.append(" AND ");
        out.append(condition);
    }
    // PostgreSQL would turn a correlated EXISTS into a join with every matching row, and could
    // then select and sort them all for a page; with an OFFSET it stays a lookup per record the
    // walk passes, as the walk means it.
    if (dialect.correlated && dialect.kind == SqlDialect::postgres)
        out.append(" OFFSET 0");
    out.append(")");
}

const char* orderingOperator(C comparison) {
    switch (comparison) {
    case C::less:
        return "<";
    case C::lessOrEqual:
        return "<=";
    case C::greater:
        return ">";
    case C::greaterOrEqual:
        return ">=";
    default:
        return "=";
    }
}

void compileSystemKey(SqlFragment& out, const Node& node, const Dialect& dialect) {
    const FieldValue& value = *node.value;
    if (node.key == "recordID") {
        auto one = [&](const FieldValue& v) {
            const auto& id = v.reference()->recordID;
            out.append("(r.name = ");
            out.bind(id.recordName);
            out.append(" AND r.zone = ");
            out.bind(storage::zoneKey(id.zoneID));
            out.append(")");
        };
        if (node.comparison == C::in) {
            out.append(std::string("(") + dialect.no());
            for (const auto& element : *value.list()) {
                out.append(" OR ");
                one(element);
            }
            out.append(")");
            return;
        }
        if (node.comparison == C::notEqual)
            out.append("NOT ");
        one(value);
        return;
    }
    std::string column = node.key == "creationDate" ? "r.created" : "r.modified";
    if (node.comparison == C::in) {
        out.append("(" + column + " IN (NULL");
        for (const auto& element : *value.list()) {
            out.append(", ");
            out.bind(element.date()->timeIntervalSinceReferenceDate());
        }
        out.append("))");
        return;
    }
    const char* op = node.comparison == C::notEqual ? "!=" : orderingOperator(node.comparison);
    out.append("(" + column + " " + op + " ");
    out.bind(value.date()->timeIntervalSinceReferenceDate());
    out.append(")");
}

void compileNode(SqlFragment& out, const Node& node, int depth, const Dialect& dialect);

void compileComparison(SqlFragment& out, const Node& node, const Dialect& dialect) {
    if (!node.value) {
        // key == nil: the record holds no value under the key.
        recordsWithRow(out, node.key, dialect.yes(), {}, node.comparison == C::equal, dialect);
        return;
    }
    if (node.key == "recordID" ||
        ((node.key == "creationDate" || node.key == "modificationDate") && !node.any)) {
        compileSystemKey(out, node, dialect);
        return;
    }
    const FieldValue& value = *node.value;
    const char* rows = node.any ? "f.idx >= 0" : "f.idx = -1";
    SqlFragment condition;
    bool negate = false;
    switch (node.comparison) {
    case C::equal:
        equalityCondition(condition, value, dialect);
        break;
    case C::notEqual:
        if (node.any) {
            condition.append("NOT ");
            equalityCondition(condition, value, dialect);
        } else {
            // A record without the value, or with another kind of value, differs from it too.
            equalityCondition(condition, value, dialect);
            negate = true;
        }
        break;
    case C::less:
    case C::lessOrEqual:
    case C::greater:
    case C::greaterOrEqual:
        comparisonCondition(condition, value, orderingOperator(node.comparison), dialect);
        break;
    case C::in:
        membershipCondition(condition, *value.list(), dialect);
        break;
    case C::beginsWith:
        prefixCondition(condition, *value.string(), dialect);
        break;
    case C::contains:
        // A text field contains the text as a substring; a list field holds it as an element.
        condition.append("((f.idx >= 0 AND ");
        equalityCondition(condition, value, dialect);
        condition.append(")");
        if (value.string()) {
            condition.append(dialect.kind == SqlDialect::sqlite
                                 ? " OR (f.idx = -1 AND f.kind = 1 AND f.v LIKE "
                                 : " OR (f.idx = -1 AND f.kind = 1 AND f.vt LIKE ");
            condition.bind("%" + escapeLikePattern(*value.string()) + "%");
            condition.append(" ESCAPE '\\')");
        }
        condition.append(")");
        rows = dialect.yes();
        break;
    }
    recordsWithRow(out, node.key, rows, condition, negate, dialect);
}

void compileNode(SqlFragment& out, const Node& node, int depth, const Dialect& dialect) {
    // Predicates are made no deeper than this; the recursion below relies on it.
    if (depth > Predicate::kMaximumDepth)
        throw PredicateSyntaxError("predicate nested more than " + std::to_string(Predicate::kMaximumDepth) +
                                   " levels deep");
    if (&node == dialect.ensured) {
        out.append(dialect.yes());
        return;
    }
    switch (node.kind) {
    case Predicate::Kind::alwaysTrue:
        out.append(dialect.yes());
        return;
    case Predicate::Kind::alwaysFalse:
        out.append(dialect.no());
        return;
    case Predicate::Kind::negation:
        out.append("NOT (");
        compileNode(out, *node.children.front(), depth + 1, dialect);
        out.append(")");
        return;
    case Predicate::Kind::conjunction:
    case Predicate::Kind::disjunction: {
        bool conjunction = node.kind == Predicate::Kind::conjunction;
        if (node.children.empty()) {
            out.append(conjunction ? dialect.yes() : dialect.no());
            return;
        }
        out.append("(");
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i)
                out.append(conjunction ? " AND " : " OR ");
            compileNode(out, *node.children[i], depth + 1, dialect);
        }
        out.append(")");
        return;
    }
    case Predicate::Kind::comparison:
        compileComparison(out, node, dialect);
        return;
    }
}

} // namespace

SqlFragment compilePredicate(const Predicate& predicate, SqlDialect dialect) {
    SqlFragment out;
    compileNode(out, predicate.root(), 1, Dialect{dialect});
    return out;
}

SqlFragment matchingRows(const Predicate::Node& comparison, SqlDialect dialect) {
    SqlFragment out;
    Dialect chosen{dialect};
    chosen.rowsOnly = true;
    compileComparison(out, comparison, chosen);
    return out;
}

SqlFragment compilePerRecord(const Predicate& predicate, SqlDialect dialect, const Predicate::Node* ensured) {
    SqlFragment out;
    Dialect chosen{dialect};
    chosen.correlated = true;
    chosen.ensured = ensured;
    compileNode(out, predicate.root(), 1, chosen);
    return out;
}

SortColumn sortColumn(const SortDescriptor& descriptor, const std::string& alias, SqlDialect dialect) {
    SortColumn column;
    if (descriptor.key == "creationDate") {
        column.expression = "r.created";
    } else if (descriptor.key == "modificationDate") {
        column.expression = "r.modified";
    } else if (descriptor.key == "recordName") {
        column.expression = "r.name";
    } else {
        column.join.append(" LEFT JOIN fields AS " + alias +
                           (dialect == SqlDialect::sqlite ? " INDEXED BY fields_by_record ON " : " ON ") +
                           alias + ".rec = r.id AND " + alias + ".key = ");
        column.join.bind(descriptor.key);
        column.join.append(" AND " + alias + ".idx = -1");
        column.expression = alias + (dialect == SqlDialect::sqlite ? ".v" : ".k");
    }
    return column;
}

} // namespace platform::cloud
