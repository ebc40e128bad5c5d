#include "Platform/cloud/CreationOrderWalk.hpp"

#include "Platform/cloud/Record.hpp"

#include <algorithm>

namespace platform::cloud {

namespace {

using Node = Predicate::Node;
using C = Predicate::Comparison;

// The values of a comparison that names one field's scalar text or reference values exactly.
std::optional<std::vector<FieldValue>> exactValues(const Node& node) {
    if (node.kind != Predicate::Kind::comparison || node.any || !node.value ||
        !Record::isValidFieldKey(node.key))
        return std::nullopt;
    if (node.comparison == C::equal && (node.value->string() || node.value->reference()))
        return std::vector<FieldValue>{*node.value};
    if (node.comparison != C::in || !node.value->list())
        return std::nullopt;
    std::vector<FieldValue> values;
    for (const auto& element : *node.value->list()) {
        if (!element.string())
            return std::nullopt; // numbers match integers and reals alike: no single index range
        // Each value once: two walks of one value would hand out each record twice.
        if (std::none_of(values.begin(), values.end(),
                         [&](const FieldValue& seen) { return *seen.string() == *element.string(); }))
            values.push_back(element);
    }
    if (values.empty() || values.size() > CreationOrderWalk::kMaximumValues)
        return std::nullopt;
    return values;
}

} // namespace

std::optional<std::vector<FieldValue>> CreationOrderWalk::requiredValues(const Predicate::Node& comparison) {
    return exactValues(comparison);
}

std::optional<CreationOrderWalk> CreationOrderWalk::plan(const Query& query) {
    if (query.sortDescriptors.size() != 1 || query.sortDescriptors.front().key != "creationDate")
        return std::nullopt;
    CreationOrderWalk walk;
    walk.ascending = query.sortDescriptors.front().ascending;
    const Node& root = query.predicate.root();
    if (root.kind == Predicate::Kind::alwaysTrue)
        return walk;
    // The comparison every match satisfies: the root, or a term of the root conjunction. The
    // fewest values make the fewest walks.
    std::vector<const Node*> candidates;
    if (root.kind == Predicate::Kind::conjunction)
        for (const auto& child : root.children)
            candidates.push_back(child.get());
    else
        candidates.push_back(&root);
    for (const Node* candidate : candidates) {
        auto values = exactValues(*candidate);
        if (values && (!walk.driver || values->size() < walk.values.size())) {
            walk.driver = candidate;
            walk.key = candidate->key;
            walk.values = std::move(*values);
        }
    }
    if (walk.driver)
        return walk;
    walk.bounds = boundingTerms(query.predicate);
    if (walk.bounds.empty())
        return std::nullopt;
    return walk;
}

std::vector<const Node*> CreationOrderWalk::boundingTerms(const Predicate& predicate) {
    const Node& root = predicate.root();
    std::vector<const Node*> candidates;
    if (root.kind == Predicate::Kind::conjunction)
        for (const auto& child : root.children)
            candidates.push_back(child.get());
    else
        candidates.push_back(&root);
    std::vector<const Node*> bounds;
    for (const Node* candidate : candidates) {
        const bool ranged = candidate->comparison != C::notEqual && candidate->comparison != C::contains;
        if (candidate->kind == Predicate::Kind::comparison && candidate->value && ranged &&
            Record::isValidFieldKey(candidate->key))
            bounds.push_back(candidate);
    }
    return bounds;
}

SqlFragment CreationOrderWalk::countRows(const Node& term, SqlDialect dialect) {
    SqlFragment sql;
    sql.append("SELECT COUNT(*) FROM (");
    sql.append(matchingRows(term, dialect));
    sql.append(" LIMIT ");
    sql.bind(kBroadMatches);
    sql.append(") AS c");
    return sql;
}

SqlFragment CreationOrderWalk::countStatement(std::size_t bound, SqlDialect dialect) const {
    return countRows(*bounds.at(bound), dialect);
}

SqlFragment CreationOrderWalk::statement(const Query& query, const Scope& scope, std::size_t value,
                                         const QueryCursor::State* after, int want, bool withArchive,
                                         bool compactForm) const {
    const bool sqlite = scope.dialect == SqlDialect::sqlite;
    // The third column: the record's archive, or on SQLite its compact page form (null where it
    // has none) from the index that carries that form.
    const bool compact = sqlite && compactForm;
    const std::string third = withArchive ? (compact ? ", r.compact" : ", r.archive") : "";
    SqlFragment sql;
    std::string created;
    std::string row;
    // On SQLite a walk of one category's records in creation order reads the records' own index
    // of (type, zone, category, creation date, row), which also carries each record's archive:
    // the page comes out of that one b-tree, without a lookup of each record's row. The column
    // holds the record's scalar text of the category, as the field rows that index matches do.
    const bool byCategory = sqlite && driver && key == storage::kCategoryKey && values.at(value).string();
    if (byCategory) {
        created = "r.created";
        row = "r.id";
        sql.append("SELECT r.id, r.created" + third + " FROM records r INDEXED BY " +
                   (compact && withArchive ? "records_compact_by_created" : "records_page_by_created") +
                   " WHERE r.type = ");
        sql.bind(query.recordType);
        sql.append(" AND r.zone = ");
        sql.bind(scope.zoneKey);
        sql.append(" AND r.category = ");
        sql.bind(*values.at(value).string());
    } else if (driver) {
        created = "d.rcreated";
        row = "d.rec";
        const FieldValue& wanted = values.at(value);
        sql.append("SELECT d.rec, d.rcreated" + third +
                   (sqlite ? " FROM fields d INDEXED BY fields_by_match CROSS JOIN records r ON r.id = d.rec"
                           : " FROM fields d JOIN records r ON r.id = d.rec") +
                   " WHERE d.key = ");
        sql.bind(key);
        sql.append(sqlite ? " AND d.v = " : " AND d.k = ");
        sql.bind(sqlite ? storage::columnValue(wanted) : SqlValue(storage::orderKey(wanted)));
        sql.append(" AND d.kind = " + std::to_string(storage::kindOf(wanted)) + " AND d.idx = -1");
        if (scope.container) {
            sql.append(" AND d.rcontainer = ");
            sql.bind(*scope.container);
        }
        sql.append(" AND d.rtype = ");
        sql.bind(query.recordType);
        sql.append(" AND d.rzone = ");
        sql.bind(scope.zoneKey);
        if (const auto* reference = wanted.reference()) {
            sql.append(" AND d.z = ");
            sql.bind(storage::zoneKey(reference->recordID.zoneID));
        }
    } else {
        created = "r.created";
        row = "r.id";
        sql.append("SELECT r.id, r.created" + third +
                   (sqlite ? " FROM records r INDEXED BY records_by_created" : " FROM records r") +
                   " WHERE ");
        if (scope.container) {
            sql.append("r.container = ");
            sql.bind(*scope.container);
            sql.append(" AND ");
        }
        sql.append("r.type = ");
        sql.bind(query.recordType);
        sql.append(" AND r.zone = ");
        sql.bind(scope.zoneKey);
    }
    if (after) {
        // After the last row handed out: a later (earlier) creation date, or the same one and a
        // later row. The first bound is the index range; the second skips the ties handed out.
        const SqlValue& last = after->lastSortValues.front();
        sql.append(" AND " + created + (ascending ? " >= " : " <= "));
        sql.bind(last);
        sql.append(" AND (" + created + (ascending ? " > " : " < "));
        sql.bind(last);
        sql.append(" OR " + row + " > ");
        sql.bind(after->lastRow);
        sql.append(")");
    }
    if (query.predicate.root().kind != Predicate::Kind::alwaysTrue) {
        sql.append(" AND ");
        sql.append(compilePerRecord(query.predicate, scope.dialect, driver));
    }
    sql.append(" ORDER BY " + created + (ascending ? " ASC, " : " DESC, ") + row + " ASC LIMIT ");
    sql.bind(static_cast<std::int64_t>(want));
    return sql;
}

bool CreationOrderWalk::precedes(double created, std::int64_t row, double otherCreated,
                                 std::int64_t otherRow) const {
    if (created != otherCreated)
        return ascending ? created < otherCreated : created > otherCreated;
    return row < otherRow;
}

std::optional<CategoryPopularityWalk> CategoryPopularityWalk::plan(const Query& query) {
    const auto& sorts = query.sortDescriptors;
    if (sorts.size() != 1 || sorts.front().key != storage::kPopularityKey || sorts.front().ascending)
        return std::nullopt;
    const Node& root = query.predicate.root();
    std::vector<const Node*> candidates;
    if (root.kind == Predicate::Kind::conjunction)
        for (const auto& child : root.children)
            candidates.push_back(child.get());
    else
        candidates.push_back(&root);
    std::optional<CategoryPopularityWalk> walk;
    for (const Node* candidate : candidates) {
        if (candidate->kind != Predicate::Kind::comparison || candidate->key != storage::kCategoryKey)
            continue;
        auto values = exactValues(*candidate);
        // The column holds texts only: a reference's record name is no category.
        if (!values || !std::all_of(values->begin(), values->end(),
                                    [](const FieldValue& value) { return value.string() != nullptr; }))
            continue;
        if (!walk || values->size() < walk->categories.size()) {
            walk = CategoryPopularityWalk{candidate, {}};
            for (const auto& value : *values)
                walk->categories.push_back(*value.string());
        }
    }
    return walk;
}

} // namespace platform::cloud
