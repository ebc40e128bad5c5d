/*
 * Turns a predicate tree into an SQL condition and, by a second walk over the same tree, decides
 * it on values in memory. Both walks look keys up in the entity's finalized attribute index and
 * pass arguments through the same kind check. In memory, values are first reduced to a form that
 * compares by rank and then by content, which also serves sorting. The last two functions carry
 * attribute values to and from the forms the columns hold. No state is kept between calls.
 */
#include "Platform/store/PredicateSql.hpp"

#include "Platform/store/Error.hpp"

#include <cstring>

namespace platform::store {

namespace {

using Node = Predicate::Node;
using C = Predicate::Comparison;
using cloud::FieldValue;

[[noreturn]] void unsupported(const std::string& message) {
    throw Error::cocoa(errors::persistentStoreOperation, "Unsupported predicate: " + message);
}

// Sets `index` to the attribute's position in `entity.attributes`, the number evaluateNode hands
// to valueOf. The reference points into the entity. Since an unknown key throws here, a key
// reaches the SQL text only as a name of the model.
const AttributeDescription& attributeFor(const EntityDescription& entity, const std::string& key,
                                         int& index) {
    index = entity.indexOfAttribute(key);
    if (index < 0)
        unsupported("keypath " + key + " not found in entity " + entity.name);
    return entity.attributes[static_cast<std::size_t>(index)];
}

// The argument as the column's value, or an error when its kind does not fit the attribute.
SqlValue bindable(const AttributeDescription& attribute, const FieldValue& value) {
    // A case that finds no fitting kind breaks out to the error below. Numbers keep their own
    // kind, so comparing an integer attribute with 2.5 binds 2.5 and nothing is rounded.
    switch (attribute.type) {
    case AttributeType::string:
        if (auto* text = value.string())
            return *text;
        break;
    case AttributeType::integer64:
    case AttributeType::boolean:
    case AttributeType::doubleType:
        if (auto* number = value.int64())
            return *number;
        if (auto* real = value.real())
            return *real;
        break;
    // A date is bound as seconds since the reference date, the form sqlValueOf stores, and a plain
    // real is taken as such seconds already. An integer is not tried here.
    case AttributeType::date:
        if (auto* date = value.date())
            return date->timeIntervalSinceReferenceDate();
        if (auto* real = value.real())
            return *real;
        break;
    case AttributeType::binaryData:
        if (auto* bytes = value.bytes())
            return bytes->bytes();
        break;
    }
    unsupported("a " + std::string(FieldValue::kindName(value.kind())) + " value cannot be compared with " +
                attribute.name);
}

// Appends text and bindings in one left-to-right walk, because the n-th "?" takes the n-th
// binding. Groups are wrapped in parentheses so that an OR inside an AND keeps its meaning.
void compileNode(const Node& node, const EntityDescription& entity, SqlFragment& out) {
    switch (node.kind) {
    case Predicate::Kind::alwaysTrue:
        out.append("1");
        return;
    case Predicate::Kind::alwaysFalse:
        out.append("0");
        return;
    case Predicate::Kind::negation:
        out.append("NOT (");
        compileNode(*node.children.at(0), entity, out);
        out.append(")");
        return;
    case Predicate::Kind::conjunction:
    case Predicate::Kind::disjunction: {
        // An empty group would leave "()", which is not valid SQL. An empty AND holds and an empty
        // OR does not, as the loops in evaluateNode also decide.
        if (node.children.empty()) {
            out.append(node.kind == Predicate::Kind::conjunction ? "1" : "0");
            return;
        }
        out.append("(");
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i)
                out.append(node.kind == Predicate::Kind::conjunction ? " AND " : " OR ");
            compileNode(*node.children[i], entity, out);
        }
        out.append(")");
        return;
    }
    case Predicate::Kind::comparison:
        break;
    }
    if (node.any)
        unsupported("ANY needs a to-many key; " + node.key + " is an attribute");
    int index = 0;
    const auto& attribute = attributeFor(entity, node.key, index);
    const std::string column = "t." + quoteIdentifier(attribute.name);
    // A missing value stands for nil. It needs IS NULL, since "= NULL" yields NULL in SQL and
    // would select no row.
    if (!node.value) {
        if (node.comparison == C::equal)
            out.append(column + " IS NULL");
        else if (node.comparison == C::notEqual)
            out.append(column + " IS NOT NULL");
        else
            unsupported("nil can only be compared with == or !=");
        return;
    }
    const FieldValue& value = *node.value;
    auto simple = [&](const char* op) {
        out.append("(" + column + " " + op + " ");
        out.bind(bindable(attribute, value));
        out.append(")");
    };
    switch (node.comparison) {
    case C::equal:
        simple("=");
        return;
    case C::notEqual:
        // IS NOT also holds for rows whose column is NULL; with "<>" the result would be NULL and
        // those rows would drop out. evaluateNode treats an absent value the same way.
        simple("IS NOT");
        return;
    case C::less:
        simple("<");
        return;
    case C::lessOrEqual:
        simple("<=");
        return;
    case C::greater:
        simple(">");
        return;
    case C::greaterOrEqual:
        simple(">=");
        return;
    case C::in: {
        const auto* list = value.list();
        if (!list)
            unsupported("IN needs a list");
        if (list->empty()) {
            out.append("0");
            return;
        }
        out.append("(" + column + " IN (");
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (i)
                out.append(", ");
            out.bind(bindable(attribute, (*list)[i]));
        }
        out.append("))");
        return;
    }
    case C::beginsWith:
    case C::contains: {
        if (attribute.type != AttributeType::string || !value.string())
            unsupported(std::string(Predicate::comparisonName(node.comparison)) +
                        " needs a text attribute and text");
        // Escaping comes before the wildcards are added, or they would be escaped too. Containing
        // "50%" becomes the pattern %50\%%, and beginning with "a_b" becomes a\_b%.
        std::string pattern = escapeLike(*value.string());
        pattern = node.comparison == C::beginsWith ? pattern + "%" : "%" + pattern + "%";
        out.append("(" + column + " LIKE ");
        out.bind(pattern);
        out.append(" ESCAPE '\\')");
        return;
    }
    }
}

// A value in a form that compares across integer and real: absent, number, text or bytes.
struct Comparable {
    int rank = 0; // 0 absent, 1 number, 2 text, 3 bytes
    double number = 0;
    std::string text;
};

// Integers, booleans and dates all become doubles, so 3 equals 3.0, true equals 1 and a date
// compares by its seconds. An absent value matches no branch and keeps rank 0.
Comparable comparable(const AttributeValue& value) {
    Comparable c;
    if (auto* text = std::get_if<std::string>(&value)) {
        c.rank = 2;
        c.text = *text;
    } else if (auto* number = std::get_if<std::int64_t>(&value)) {
        c.rank = 1;
        c.number = static_cast<double>(*number);
    } else if (auto* real = std::get_if<double>(&value)) {
        c.rank = 1;
        c.number = *real;
    } else if (auto* flag = std::get_if<bool>(&value)) {
        c.rank = 1;
        c.number = *flag ? 1 : 0;
    } else if (auto* date = std::get_if<foundation::Date>(&value)) {
        c.rank = 1;
        c.number = date->timeIntervalSinceReferenceDate();
    } else if (auto* data = std::get_if<foundation::Data>(&value)) {
        c.rank = 3;
        c.text.assign(reinterpret_cast<const char*>(data->bytes().data()), data->size());
    }
    return c;
}

// The same reduction for an argument that bindable has converted. Booleans and dates need no
// branch because they arrive as numbers.
Comparable comparable(const SqlValue& value) {
    Comparable c;
    if (auto* text = std::get_if<std::string>(&value)) {
        c.rank = 2;
        c.text = *text;
    } else if (auto* number = std::get_if<std::int64_t>(&value)) {
        c.rank = 1;
        c.number = static_cast<double>(*number);
    } else if (auto* real = std::get_if<double>(&value)) {
        c.rank = 1;
        c.number = *real;
    } else if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
        c.rank = 3;
        c.text.assign(bytes->begin(), bytes->end());
    }
    return c;
}

int compare(const Comparable& a, const Comparable& b) {
    // Differing ranks decide alone, in SQLite's order of storage classes: any number sorts before
    // any text, so 9 comes before "10".
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.rank == 1)
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    // std::string compares chars as unsigned bytes, and a text sorts before a longer one that
    // starts with it, as in SQLite's default collation. Two absent values reach this line with
    // empty texts and count as equal.
    int r = a.text.compare(b.text);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Groups stop at the first child that settles them, so later children are neither evaluated nor
// checked for unknown keys or unfit values.
bool evaluateNode(const Node& node, const EntityDescription& entity,
                  const std::function<AttributeValue(int)>& valueOf) {
    switch (node.kind) {
    case Predicate::Kind::alwaysTrue:
        return true;
    case Predicate::Kind::alwaysFalse:
        return false;
    case Predicate::Kind::negation:
        return !evaluateNode(*node.children.at(0), entity, valueOf);
    case Predicate::Kind::conjunction:
        for (const auto& child : node.children)
            if (!evaluateNode(*child, entity, valueOf))
                return false;
        return true;
    case Predicate::Kind::disjunction:
        for (const auto& child : node.children)
            if (evaluateNode(*child, entity, valueOf))
                return true;
        return false;
    case Predicate::Kind::comparison:
        break;
    }
    if (node.any)
        unsupported("ANY needs a to-many key; " + node.key + " is an attribute");
    int index = 0;
    const auto& attribute = attributeFor(entity, node.key, index);
    Comparable left = comparable(valueOf(index));
    if (!node.value) {
        if (node.comparison == C::equal)
            return left.rank == 0;
        if (node.comparison == C::notEqual)
            return left.rank != 0;
        unsupported("nil can only be compared with == or !=");
    }
    const FieldValue& value = *node.value;
    if (node.comparison == C::in) {
        const auto* list = value.list();
        if (!list)
            unsupported("IN needs a list");
        if (left.rank == 0)
            return false;
        for (const auto& element : *list)
            if (compare(left, comparable(bindable(attribute, element))) == 0)
                return true;
        return false;
    }
    if (node.comparison == C::beginsWith || node.comparison == C::contains) {
        if (attribute.type != AttributeType::string || !value.string())
            unsupported(std::string(Predicate::comparisonName(node.comparison)) +
                        " needs a text attribute and text");
        if (left.rank != 2)
            return false;
        // compare() clamps to the length of the text, so a text shorter than the needle is no
        // match: "ab" against "abc" gives a non-zero result. An empty needle matches every present
        // text, as the pattern % does.
        const std::string& needle = *value.string();
        return node.comparison == C::beginsWith ? left.text.compare(0, needle.size(), needle) == 0
                                                : left.text.find(needle) != std::string::npos;
    }
    Comparable right = comparable(bindable(attribute, value));
    // Inequality is settled before the check for absence below, because an absent value differs
    // from every value while the operators that follow all fail on it.
    if (node.comparison == C::notEqual)
        return left.rank == 0 || compare(left, right) != 0;
    if (left.rank == 0)
        return false;
    int r = compare(left, right);
    switch (node.comparison) {
    case C::equal:
        return r == 0;
    case C::less:
        return r < 0;
    case C::lessOrEqual:
        return r <= 0;
    case C::greater:
        return r > 0;
    case C::greaterOrEqual:
        return r >= 0;
    default:
        return false;
    }
}

} // namespace

// The backslash must be escaped along with the wildcards, or one in the text would act on the
// character after it: 5%\n becomes 5\%\\n.
std::string escapeLike(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

SqlFragment compileStorePredicate(const Predicate& predicate, const EntityDescription& entity) {
    SqlFragment out;
    compileNode(predicate.root(), entity, out);
    return out;
}

bool evaluateStorePredicate(const Predicate& predicate, const EntityDescription& entity,
                            const std::function<AttributeValue(int attributeIndex)>& valueOf) {
    return evaluateNode(predicate.root(), entity, valueOf);
}

int compareAttributeValues(const AttributeValue& a, const AttributeValue& b) {
    return compare(comparable(a), comparable(b));
}

// Booleans become 0 or 1, dates become seconds since the reference date and an absent value
// becomes NULL. attributeValueOf needs the attribute's type to undo this.
SqlValue sqlValueOf(const AttributeValue& value) {
    if (auto* text = std::get_if<std::string>(&value))
        return *text;
    if (auto* number = std::get_if<std::int64_t>(&value))
        return *number;
    if (auto* real = std::get_if<double>(&value))
        return *real;
    if (auto* flag = std::get_if<bool>(&value))
        return std::int64_t{*flag ? 1 : 0};
    if (auto* date = std::get_if<foundation::Date>(&value))
        return date->timeIntervalSinceReferenceDate();
    if (auto* data = std::get_if<foundation::Data>(&value))
        return data->bytes();
    return std::monostate{};
}

AttributeValue attributeValueOf(SqlValue value, AttributeType type) {
    // Accepts either numeric form, whatever the attribute's type; NULL, text and bytes give 0.
    auto number = [&]() -> double {
        if (auto* i = std::get_if<std::int64_t>(&value))
            return static_cast<double>(*i);
        if (auto* d = std::get_if<double>(&value))
            return *d;
        return 0;
    };
    switch (type) {
    case AttributeType::string:
        if (auto* text = std::get_if<std::string>(&value))
            return std::move(*text);
        return std::monostate{};
    case AttributeType::integer64:
        if (auto* i = std::get_if<std::int64_t>(&value))
            return *i;
        // Scalars have no absent form: NULL reads as 0, and a real loses its fraction, 3.7 giving
        // 3.
        return static_cast<std::int64_t>(number());
    case AttributeType::doubleType:
        return number();
    case AttributeType::boolean:
        return number() != 0;
    case AttributeType::date:
        // Must come before number(), which would turn NULL into the reference date itself.
        if (std::holds_alternative<std::monostate>(value))
            return std::monostate{};
        return foundation::Date(number());
    case AttributeType::binaryData:
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value))
            return foundation::Data(std::move(*bytes));
        return std::monostate{};
    }
    return std::monostate{};
}

} // namespace platform::store
