#include "Platform/cloud/SqlPredicate.hpp"

#include <map>

namespace platform::cloud {

namespace storage {

std::string zoneKey(const ZoneID& zone) {
    return zone.zoneName + "\x1f" + zone.ownerName;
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

} // namespace storage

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

void comparisonCondition(SqlFragment& out, const FieldValue& value, const char* op) {
    out.append("(");
    kindCondition(out, value);
    out.append(std::string(" AND f.v ") + op + " ");
    out.bind(storage::columnValue(value));
    out.append(")");
}

void equalityCondition(SqlFragment& out, const FieldValue& value) {
    comparisonCondition(out, value, "=");
}

void prefixCondition(SqlFragment& out, const std::string& prefix) {
    // Every text that starts with the prefix sorts at or after it and before the prefix followed by
    // the byte 0xFF (which never occurs in UTF-8), so a range on the index finds them exactly.
    out.append("(f.kind = 1 AND f.v >= ");
    out.bind(prefix);
    out.append(" AND f.v < ");
    out.bind(prefix + "\xff");
    out.append(")");
}

void membershipCondition(SqlFragment& out, const FieldValue::List& list) {
    if (list.empty()) {
        out.append("0");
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
        out.append(" AND f.v IN (");
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                out.append(", ");
            out.bind(storage::columnValue(*values[i]));
        }
        out.append("))");
    }
    for (const auto* reference : references) {
        out.append(first ? "" : " OR ");
        first = false;
        equalityCondition(out, *reference);
    }
    out.append(")");
}

// The records that hold a row of `key` matching `condition` (list elements when `elements`).
void recordsWithRow(SqlFragment& out, const std::string& key, const char* rowFilter,
                    const SqlFragment& condition, bool negate) {
    out.append(negate ? "r.id NOT IN (" : "r.id IN (");
    out.append("SELECT f.rec FROM fields f WHERE f.key = ");
    out.bind(key);
    out.append(std::string(" AND ") + rowFilter);
    if (!condition.sql.empty()) {
        out.append(" AND ");
        out.append(condition);
    }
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

void compileSystemKey(SqlFragment& out, const Node& node) {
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
            out.append("(0");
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

void compileNode(SqlFragment& out, const Node& node, int depth);

void compileComparison(SqlFragment& out, const Node& node) {
    if (!node.value) {
        // key == nil: the record holds no value under the key.
        recordsWithRow(out, node.key, "1", {}, node.comparison == C::equal);
        return;
    }
    if (node.key == "recordID" ||
        ((node.key == "creationDate" || node.key == "modificationDate") && !node.any)) {
        compileSystemKey(out, node);
        return;
    }
    const FieldValue& value = *node.value;
    const char* rows = node.any ? "f.idx >= 0" : "f.idx = -1";
    SqlFragment condition;
    bool negate = false;
    switch (node.comparison) {
    case C::equal:
        equalityCondition(condition, value);
        break;
    case C::notEqual:
        if (node.any) {
            condition.append("NOT ");
            equalityCondition(condition, value);
        } else {
            // A record without the value, or with another kind of value, differs from it too.
            equalityCondition(condition, value);
            negate = true;
        }
        break;
    case C::less:
    case C::lessOrEqual:
    case C::greater:
    case C::greaterOrEqual:
        comparisonCondition(condition, value, orderingOperator(node.comparison));
        break;
    case C::in:
        membershipCondition(condition, *value.list());
        break;
    case C::beginsWith:
        prefixCondition(condition, *value.string());
        break;
    case C::contains:
        // A text field contains the text as a substring; a list field holds it as an element.
        condition.append("((f.idx >= 0 AND ");
        equalityCondition(condition, value);
        condition.append(")");
        if (value.string()) {
            condition.append(" OR (f.idx = -1 AND f.kind = 1 AND f.v LIKE ");
            condition.bind("%" + escapeLikePattern(*value.string()) + "%");
            condition.append(" ESCAPE '\\')");
        }
        condition.append(")");
        rows = "1";
        break;
    }
    recordsWithRow(out, node.key, rows, condition, negate);
}

void compileNode(SqlFragment& out, const Node& node, int depth) {
    // Predicates are made no deeper than this; the recursion below relies on it.
    if (depth > Predicate::kMaximumDepth)
        throw PredicateSyntaxError("predicate nested more than " + std::to_string(Predicate::kMaximumDepth) +
                                   " levels deep");
    switch (node.kind) {
    case Predicate::Kind::alwaysTrue:
        out.append("1");
        return;
    case Predicate::Kind::alwaysFalse:
        out.append("0");
        return;
    case Predicate::Kind::negation:
        out.append("NOT (");
        compileNode(out, *node.children.front(), depth + 1);
        out.append(")");
        return;
    case Predicate::Kind::conjunction:
    case Predicate::Kind::disjunction: {
        bool conjunction = node.kind == Predicate::Kind::conjunction;
        if (node.children.empty()) {
            out.append(conjunction ? "1" : "0");
            return;
        }
        out.append("(");
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i)
                out.append(conjunction ? " AND " : " OR ");
            compileNode(out, *node.children[i], depth + 1);
        }
        out.append(")");
        return;
    }
    case Predicate::Kind::comparison:
        compileComparison(out, node);
        return;
    }
}

} // namespace

SqlFragment compilePredicate(const Predicate& predicate) {
    SqlFragment out;
    compileNode(out, predicate.root(), 1);
    return out;
}

SortColumn sortColumn(const SortDescriptor& descriptor, const std::string& alias) {
    SortColumn column;
    if (descriptor.key == "creationDate") {
        column.expression = "r.created";
    } else if (descriptor.key == "modificationDate") {
        column.expression = "r.modified";
    } else if (descriptor.key == "recordName") {
        column.expression = "r.name";
    } else {
        column.join.append(" LEFT JOIN fields AS " + alias + " INDEXED BY fields_by_record ON " + alias +
                           ".rec = r.id AND " + alias + ".key = ");
        column.join.bind(descriptor.key);
        column.join.append(" AND " + alias + ".idx = -1");
        column.expression = alias + ".v";
    }
    return column;
}

} // namespace platform::cloud
