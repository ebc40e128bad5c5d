#pragma once

#include "Platform/cloud/FieldValue.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cloud {

// A predicate written in format syntax was malformed, or used an operator, key or argument the
// service does not support. Thrown when the predicate is made, like a programming error.
class PredicateSyntaxError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A query predicate: made from a format text with arguments ("ANY tokens BEGINSWITH %@") or the
// always-true predicate, and held as an expression tree. Arguments stay values: the engine binds
// them as SQL parameters, so no argument text ever becomes part of a statement.
//
// Supported: comparisons (==, =, !=, <>, <, <=, >, >=) of a key with a value or nil; IN with a list;
// BEGINSWITH with text; CONTAINS (substring of a text field, or an element of a list field); ANY
// (SOME) before a list key; AND (&&), OR (||), NOT (!), parentheses, TRUEPREDICATE and
// FALSEPREDICATE. Values are %@ (and %d, %i, %ld, %lld, %f, %s: each takes the next argument), %K
// (the next argument names the key), quoted text, numbers, nil/NULL, TRUE/FALSE/YES/NO and
// {literal, lists}. The keys "recordID", "creationDate" and "modificationDate" name the record's
// own identifier and dates.
class Predicate {
public:
    enum class Kind { alwaysTrue, alwaysFalse, conjunction, disjunction, negation, comparison };
    enum class Comparison {
        equal,
        notEqual,
        less,
        lessOrEqual,
        greater,
        greaterOrEqual,
        in,
        beginsWith,
        contains
    };

    struct Node {
        Kind kind = Kind::alwaysTrue;
        std::vector<std::shared_ptr<const Node>> children; // conjunction, disjunction, negation
        // comparison:
        std::string key;
        bool any = false;
        Comparison comparison = Comparison::equal;
        std::optional<FieldValue> value; // absent: nil
        // The levels of the tree from this node down (1 for a leaf), set when the node is made.
        int depth = 1;
    };
    using NodePtr = std::shared_ptr<const Node>;

    // The deepest tree a predicate may be (a comparison alone is one level, each NOT, AND or OR
    // above it one more): parsing, combining, describing and compiling recurse once per level, so
    // hostile text could otherwise overflow the stack. Deeper predicates throw PredicateSyntaxError.
    static constexpr int kMaximumDepth = 32;

    // The always-true predicate.
    Predicate();
    static Predicate truePredicate() { return Predicate(); }
    // Parses a format text; throws PredicateSyntaxError (also for parentheses, NOT or literal
    // lists nested more than kMaximumDepth levels).
    static Predicate fromFormat(std::string_view format, std::vector<FieldValue> arguments = {});
    // The same syntax with every key a plain field key: "recordID", "creationDate" and
    // "modificationDate" keep no rules of their own (for the object store, whose entities have
    // attributes of those names).
    static Predicate fromFormatWithPlainKeys(std::string_view format, std::vector<FieldValue> arguments = {});
    static Predicate conjunction(const std::vector<Predicate>& predicates);
    static Predicate disjunction(const std::vector<Predicate>& predicates);
    static Predicate negation(const Predicate& predicate);

    const Node& root() const { return *root_; }
    // The predicate in format syntax with its arguments written in place (for messages).
    std::string predicateFormat() const;

    static const char* comparisonName(Comparison comparison);

private:
    explicit Predicate(NodePtr root) : root_(std::move(root)) {}
    NodePtr root_;
};

// One sort key of a query: a field key or "creationDate"/"modificationDate", and the direction.
struct SortDescriptor {
    std::string key;
    bool ascending = true;

    bool operator==(const SortDescriptor&) const = default;
};

// A query of one record type.
struct Query {
    std::string recordType;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;

    Query() = default;
    Query(std::string type, Predicate filter, std::vector<SortDescriptor> sorts = {})
        : recordType(std::move(type)), predicate(std::move(filter)), sortDescriptors(std::move(sorts)) {}
};

} // namespace platform::cloud
