/*
 * Turns predicate text with % arguments into a tree of shared nodes, and a tree back into text.
 * Building a Parser splits the text into tokens; parse() then descends from OR through AND and NOT
 * to parentheses, constants and comparisons, drawing arguments in the order their specifiers
 * appear. A comparison is turned so that its key is on the left, then checked, before it joins the
 * tree. Mistakes in the text end in a PredicateSyntaxError. Nesting is limited twice, while
 * parsing and when nodes are combined, because predicates can also be joined in code without any
 * text.
 */
#include "Platform/cloud/Predicate.hpp"

#include "Platform/cloud/Record.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace platform::cloud {

namespace {

using Node = Predicate::Node;
using NodePtr = Predicate::NodePtr;

// Keywords have no type of their own: they arrive as identifiers and the parser tells them apart
// by position, while quoted text can never be taken for one.
enum class TokenType { identifier, text, number, specifier, symbol, end };

struct Token {
    TokenType type = TokenType::end;
    std::string text; // identifier, literal text, symbol or specifier letters
    // Byte position in the format text, kept for error messages.
    std::size_t offset = 0;
};

bool isSystemKey(std::string_view key) {
    return key == "recordID" || key == "creationDate" || key == "modificationDate";
}

[[noreturn]] void failTooDeep() {
    throw PredicateSyntaxError("predicate nested more than " + std::to_string(Predicate::kMaximumDepth) +
                               " levels deep");
}

// A combined node, with its depth; deeper than the limit is refused.
NodePtr combined(Predicate::Kind kind, std::vector<NodePtr> children) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->children = std::move(children);
    // Children already carry their depth, so looking one level down is enough: children of depths
    // 2 and 4 give a node of depth 5.
    for (const auto& child : node->children)
        node->depth = std::max(node->depth, child->depth + 1);
    if (node->depth > Predicate::kMaximumDepth)
        failTooDeep();
    return node;
}

// A recursive-descent parser for a single text. The token and argument positions only move forward
// and there is no backtracking, so one object serves one parse() call.
class Parser {
public:
    Parser(std::string_view format, std::vector<FieldValue> arguments)
        : format_(format), arguments_(std::move(arguments)) {
        tokenize();
    }

    NodePtr parse() {
        auto node = parseOr();
        // parseOr stops at the first token it cannot use, so a leftover is an error: "a == 1 b"
        // stops at b and reports offset 7.
        if (peek().type != TokenType::end)
            fail("unexpected \"" + peek().text + "\"", peek().offset);
        // No token is at fault for a surplus argument, so the end of the text is reported.
        if (nextArgument_ != arguments_.size())
            fail("more arguments than format specifiers", format_.size());
        return node;
    }

private:
    // Counts one level of the parser's recursion (a parenthesis, NOT or literal list) for as long
    // as it lives; past the limit the text is refused before the stack could run out.
    class Nesting {
    public:
        Nesting(Parser& parser, std::size_t offset) : parser_(parser) {
            // Counted before the recursion goes deeper. If this throws, the destructor does not
            // run and the count stays raised, which no longer matters as the exception ends the
            // parse.
            if (++parser_.nesting_ > Predicate::kMaximumDepth)
                parser_.fail("nested more than " + std::to_string(Predicate::kMaximumDepth) + " levels deep",
                             offset);
        }
        ~Nesting() { --parser_.nesting_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    // Being noreturn lets callers such as parseOperand end on a call to it without returning a
    // value.
    [[noreturn]] void fail(const std::string& message, std::size_t offset) const {
        throw PredicateSyntaxError("predicate \"" + std::string(format_) + "\": " + message + " at offset " +
                                   std::to_string(offset));
    }

    // Each round skips one space or adds one token, or throws. The branch order matters: a sign is
    // tried as the start of a number before it can reach the symbols, where it would be refused.
    void tokenize() {
        std::size_t i = 0;
        while (i < format_.size()) {
            char c = format_[i];
            // The character functions are undefined for negative values, hence the casts to
            // unsigned char here and below.
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            Token token;
            token.offset = i;
            // Dots belong to the identifier, so a dotted name is one token; whether it is a valid
            // key is decided later by checkKey.
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                std::size_t start = i;
                while (i < format_.size() && (std::isalnum(static_cast<unsigned char>(format_[i])) ||
                                              format_[i] == '_' || format_[i] == '.'))
                    ++i;
                token.type = TokenType::identifier;
                token.text = std::string(format_.substr(start, i - start));
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       ((c == '-' || c == '+') && i + 1 < format_.size() &&
                        std::isdigit(static_cast<unsigned char>(format_[i + 1])))) {
                // The first character is stepped over unseen, so looking back at i - 1 stays
                // inside the token. A sign is accepted only after e or E: "1e-5" is one number,
                // while "1-5" splits into "1" and "-5". The run is greedy, and "1.2.3" is left for
                // parseNumber to refuse.
                std::size_t start = i++;
                while (i < format_.size() && (std::isdigit(static_cast<unsigned char>(format_[i])) ||
                                              format_[i] == '.' || format_[i] == 'e' || format_[i] == 'E' ||
                                              ((format_[i] == '-' || format_[i] == '+') &&
                                               (format_[i - 1] == 'e' || format_[i - 1] == 'E'))))
                    ++i;
                token.type = TokenType::number;
                token.text = std::string(format_.substr(start, i - start));
            } else if (c == '"' || c == '\'') {
                char quote = c;
                ++i;
                std::string text;
                bool closed = false;
                while (i < format_.size()) {
                    char d = format_[i++];
                    // \n and \t become a line feed and a tab; any other escaped character stands
                    // for itself, so an escaped quote does not close the text. A backslash at the
                    // very end has nothing to escape, and the text then fails as unterminated.
                    if (d == '\\' && i < format_.size()) {
                        char e = format_[i++];
                        text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    } else if (d == quote) {
                        closed = true;
                        break;
                    } else {
                        text += d;
                    }
                }
                if (!closed)
                    fail("unterminated quoted text", token.offset);
                token.type = TokenType::text;
                token.text = std::move(text);
            } else if (c == '%') {
                ++i;
                std::size_t start = i;
                // Length letters are passed over but stay in the token's text, so "%ld" is kept as
                // "ld". Just the letter after them is checked against the supported ones.
                while (i < format_.size() && (format_[i] == 'l' || format_[i] == 'h' || format_[i] == 'q'))
                    ++i;
                if (i >= format_.size())
                    fail("incomplete format specifier", token.offset);
                char letter = format_[i++];
                static constexpr std::string_view letters = "@KdiuDUfgsx";
                if (letters.find(letter) == std::string_view::npos)
                    fail(std::string("unsupported format specifier %") + letter, token.offset);
                token.type = TokenType::specifier;
                token.text = std::string(format_.substr(start, i - start));
            } else {
                static constexpr std::string_view twoCharacter[] = {"==", "!=", "<>", "<=", "=<",
                                                                    ">=", "=>", "&&", "||"};
                token.type = TokenType::symbol;
                // Two-character symbols are tried first; otherwise "<=" would be read as "<"
                // followed by "=".
                for (auto symbol : twoCharacter) {
                    if (format_.substr(i, 2) == symbol) {
                        token.text = std::string(symbol);
                        break;
                    }
                }
                // Still empty means that no pair matched. A lone & or | is not in the list below
                // and is refused.
                if (token.text.empty()) {
                    static constexpr std::string_view single = "=<>!(){},";
                    if (single.find(c) == std::string_view::npos)
                        fail(std::string("unexpected character '") + c + "'", i);
                    token.text = std::string(1, c);
                }
                i += token.text.size();
            }
            tokens_.push_back(std::move(token));
        }
        // The closing end token lets the parser peek without a bounds check. parseOperand is the
        // one place that can take it, and it throws straight afterwards.
        Token end;
        end.offset = format_.size();
        tokens_.push_back(end);
    }

    const Token& peek() const { return tokens_[position_]; }
    Token take() { return tokens_[position_++]; }

    // `word` must be given in upper case; the token's letters are raised to match, so "and" and
    // "And" both count as AND. A field whose name is a keyword can still be named through %K,
    // which never passes through here as an identifier.
    static bool keywordIs(const Token& token, std::string_view word) {
        if (token.type != TokenType::identifier || token.text.size() != word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(token.text[i])) != word[i])
                return false;
        return true;
    }
    bool symbolIs(std::string_view symbol) const {
        return peek().type == TokenType::symbol && peek().text == symbol;
    }

    // Alternatives are gathered into one flat node: three parts joined by OR make one disjunction
    // with three children, not two nested ones, so long chains cost a single level of depth. Since
    // the parts come from parseAnd, AND binds tighter: "a == 1 OR b == 2 AND c == 3" groups the
    // last two.
    NodePtr parseOr() {
        auto left = parseAnd();
        std::vector<NodePtr> parts{left};
        while (keywordIs(peek(), "OR") || symbolIs("||")) {
            take();
            parts.push_back(parseAnd());
        }
        // A single part is returned as it is, so a lone comparison gets no wrapper and no extra
        // depth.
        return parts.size() == 1 ? left : combine(Predicate::Kind::disjunction, std::move(parts));
    }

    NodePtr parseAnd() {
        // Parts come from parseNot, so in "NOT a == 1 AND b == 2" the NOT covers the first
        // comparison alone.
        auto left = parseNot();
        std::vector<NodePtr> parts{left};
        while (keywordIs(peek(), "AND") || symbolIs("&&")) {
            take();
            parts.push_back(parseNot());
        }
        return parts.size() == 1 ? left : combine(Predicate::Kind::conjunction, std::move(parts));
    }

    static NodePtr combine(Predicate::Kind kind, std::vector<NodePtr> parts) {
        return combined(kind, std::move(parts));
    }

    NodePtr parseNot() {
        if (keywordIs(peek(), "NOT") || symbolIs("!")) {
            // Held while the operand is parsed, so a long run of NOTs is stopped on the way down,
            // before combined() would see any node.
            Nesting level(*this, peek().offset);
            take();
            return combine(Predicate::Kind::negation, {parseNot()});
        }
        return parsePrimary();
    }

    NodePtr parsePrimary() {
        if (symbolIs("(")) {
            // Parentheses count as nesting but leave no node: "((a == 1))" yields the same tree as
            // "a == 1". The depth check in combined() would therefore miss them.
            Nesting level(*this, peek().offset);
            take();
            auto inner = parseOr();
            if (!symbolIs(")"))
                fail("missing \")\"", peek().offset);
            take();
            return inner;
        }
        if (keywordIs(peek(), "TRUEPREDICATE") || keywordIs(peek(), "FALSEPREDICATE")) {
            auto node = std::make_shared<Node>();
            // The token is one of the two constants by now, so one test both consumes it and tells
            // which.
            node->kind = keywordIs(take(), "TRUEPREDICATE") ? Predicate::Kind::alwaysTrue
                                                            : Predicate::Kind::alwaysFalse;
            return node;
        }
        return parseComparison();
    }

    // One side of a comparison: a key or a value.
    struct Operand {
        std::optional<std::string> key;
        std::optional<FieldValue> value; // with isNil false
        // With nil, both key and value stay empty, so parseComparison sees a side without a key
        // and treats it as the value side.
        bool isNil = false;
        std::size_t offset = 0;
    };

    // Arguments are used up from left to right, a %K included: "%K == %@" with "age" and 5
    // compares the key age with 5.
    FieldValue nextArgument(std::size_t offset) {
        if (nextArgument_ >= arguments_.size())
            fail("not enough arguments for the format specifiers", offset);
        return arguments_[nextArgument_++];
    }

    Operand parseOperand() {
        Operand operand;
        operand.offset = peek().offset;
        Token token = take();
        switch (token.type) {
        case TokenType::identifier:
            if (keywordIs(token, "NIL") || keywordIs(token, "NULL")) {
                operand.isNil = true;
            } else if (keywordIs(token, "TRUE") || keywordIs(token, "YES")) {
                operand.value = FieldValue(true);
            } else if (keywordIs(token, "FALSE") || keywordIs(token, "NO")) {
                operand.value = FieldValue(false);
            } else {
                // Any other word is a key for now; its spelling is checked once both sides are
                // known.
                operand.key = token.text;
            }
            return operand;
        case TokenType::text:
            operand.value = FieldValue(token.text);
            return operand;
        case TokenType::number:
            operand.value = parseNumber(token);
            return operand;
        case TokenType::specifier:
            // K names a key from its argument, whereas other specifiers take the argument as a
            // value of whatever type it already has.
            if (token.text == "K") {
                auto argument = nextArgument(token.offset);
                if (!argument.string())
                    fail("%K needs a text argument", token.offset);
                operand.key = *argument.string();
            } else {
                operand.value = nextArgument(token.offset);
            }
            return operand;
        case TokenType::symbol:
            if (token.text == "{") {
                // Lists recurse through parseOperand, so an inner list is parsed in full before it
                // is refused as an element; the nesting count bounds that recursion.
                Nesting level(*this, token.offset);
                FieldValue::List list;
                while (!symbolIs("}")) {
                    auto element = parseOperand();
                    // Keys and nil carry no value and are refused here, as is a list passed in
                    // through a specifier.
                    if (!element.value || element.value->list())
                        fail("a literal list holds values only", element.offset);
                    list.push_back(*element.value);
                    // After a comma the loop tests for the closing brace again, so "{1, 2,}" is
                    // accepted and holds two values; "{}" gives an empty list.
                    if (symbolIs(","))
                        take();
                    else if (!symbolIs("}"))
                        fail("expected \",\" or \"}\"", peek().offset);
                }
                take();
                operand.value = FieldValue(std::move(list));
                return operand;
            }
            break;
        case TokenType::end:
            break;
        }
        fail("expected a key or a value", token.offset);
    }

    // The spelling picks the type: "5" becomes an integer, "5.0" and "5e0" a real number.
    FieldValue parseNumber(const Token& token) {
        const std::string& text = token.text;
        bool real = text.find_first_of(".eE") != std::string::npos;
        char* end = nullptr;
        // strtod and strtoll set errno on a range error but never clear it, so an older ERANGE
        // would make a good number look bad.
        errno = 0;
        if (real) {
            double number = std::strtod(text.c_str(), &end);
            // Text left over means the greedy token was not one number: for "1.2.3" the conversion
            // stops at the second dot.
            if (*end != '\0' || errno == ERANGE)
                fail("bad number " + text, token.offset);
            return FieldValue(number);
        }
        // An integer too large for long long is refused rather than turned into a rounded real
        // number.
        long long number = std::strtoll(text.c_str(), &end, 10);
        if (*end != '\0' || errno == ERANGE)
            fail("bad number " + text, token.offset);
        return FieldValue(number);
    }

    // Consumes the token only when it is an operator; otherwise the position stays put and the
    // caller reports the error.
    std::optional<Predicate::Comparison> parseOperator() {
        using C = Predicate::Comparison;
        const Token& token = peek();
        std::optional<C> result;
        if (token.type == TokenType::symbol) {
            const std::string& s = token.text;
            if (s == "==" || s == "=")
                result = C::equal;
            else if (s == "!=" || s == "<>")
                result = C::notEqual;
            else if (s == "<")
                result = C::less;
            else if (s == "<=" || s == "=<")
                result = C::lessOrEqual;
            else if (s == ">")
                result = C::greater;
            else if (s == ">=" || s == "=>")
                result = C::greaterOrEqual;
        } else if (keywordIs(token, "IN")) {
            result = C::in;
        } else if (keywordIs(token, "BEGINSWITH")) {
            result = C::beginsWith;
        } else if (keywordIs(token, "CONTAINS")) {
            result = C::contains;
        }
        if (result) {
            take();
            if (symbolIs("["))
                fail("operator options are not supported", peek().offset);
        }
        return result;
    }

    // The system keys pass without asking Record's key rule, also when they are parsed as plain
    // field keys.
    void checkKey(const std::string& key, std::size_t offset) {
        if (isSystemKey(key))
            return;
        if (!Record::isValidFieldKey(key))
            fail("\"" + key + "\" is not a field key", offset);
    }

    // Reads an optional ANY or SOME, then operand, operator, operand. The key may stand on either
    // side, but the node built has it on the left, so users of the tree need to handle one form.
    NodePtr parseComparison() {
        bool any = false;
        if (keywordIs(peek(), "ANY") || keywordIs(peek(), "SOME")) {
            take();
            any = true;
        }
        Operand left = parseOperand();
        // Noted before the operator is consumed, so that complaints about it or about the pairing
        // point at the operator.
        std::size_t operatorOffset = peek().offset;
        auto comparison = parseOperator();
        if (!comparison)
            fail("expected a comparison operator", operatorOffset);
        Operand right = parseOperand();

        auto node = std::make_shared<Node>();
        node->kind = Predicate::Kind::comparison;
        node->any = any;
        node->comparison = *comparison;

        if (left.key && !right.key) {
            node->key = *left.key;
            // For nil the node's value stays empty, which validate and describe read as nil.
            if (!right.isNil)
                node->value = right.value;
        } else if (!left.key && right.key && !any) {
            // "value IN key" asks whether the list (or text) under key holds the value.
            node->key = *right.key;
            using C = Predicate::Comparison;
            switch (*comparison) {
            case C::in:
                node->comparison = C::contains;
                break;
            // Equality reads the same both ways, so the operator is kept.
            case C::equal:
            case C::notEqual:
                break;
            // The four orderings are mirrored, not negated: "18 <= age" becomes age >= 18, which
            // still holds for 18 itself.
            case C::less:
                node->comparison = C::greater;
                break;
            case C::lessOrEqual:
                node->comparison = C::greaterOrEqual;
                break;
            case C::greater:
                node->comparison = C::less;
                break;
            case C::greaterOrEqual:
                node->comparison = C::lessOrEqual;
                break;
            // BEGINSWITH and CONTAINS have no mirrored operator, and swapping their sides would
            // change the question.
            default:
                fail("this operator needs the key on its left", operatorOffset);
            }
            if (!left.isNil)
                node->value = left.value;
        } else {
            // Reached with two keys, with two values or nils, or with ANY in front of a comparison
            // whose key is on the right.
            fail("a comparison needs one key and one value", left.offset);
        }
        checkKey(node->key, left.offset);
        validate(*node, operatorOffset);
        return node;
    }

    // Checks the finished node, after any swap of sides, so "value IN key" is judged as CONTAINS.
    // Nil is settled first because the remaining checks use the value.
    void validate(const Node& node, std::size_t offset) {
        using C = Predicate::Comparison;
        const auto& value = node.value;
        if (!value) {
            if (node.comparison != C::equal && node.comparison != C::notEqual)
                fail("nil can only be compared with == or !=", offset);
            if (node.any)
                fail("ANY cannot be compared with nil", offset);
            return;
        }
        if (value->asset())
            fail("assets cannot be compared", offset);
        bool isList = value->list() != nullptr;
        if (node.comparison == C::in) {
            if (!isList)
                fail("IN needs a list", offset);
            // A literal list has had this check already, but a list passed as an argument has not.
            for (const auto& element : *value->list())
                if (element.asset() || element.list())
                    fail("IN needs a list of plain values", offset);
        } else if (isList) {
            // This also catches "{1, 2} IN tags", which arrives as CONTAINS with a list for its
            // value.
            fail("a list can only be the right side of IN", offset);
        }
        if (node.comparison == C::beginsWith && !value->string())
            fail("BEGINSWITH needs text", offset);
        if (node.any && node.comparison == C::contains)
            fail("ANY cannot be combined with CONTAINS", offset);
        bool ordered = node.comparison == C::less || node.comparison == C::lessOrEqual ||
                       node.comparison == C::greater || node.comparison == C::greaterOrEqual;
        if (ordered && !(value->isNumber() || value->date() || value->string()))
            fail("only numbers, dates and text can be ordered", offset);
        if (systemKeys_ && node.key == "recordID") {
            auto isIdentifier = [](const FieldValue& v) { return v.reference() != nullptr; };
            // Under IN each element must be a reference, and an empty list passes since all_of is
            // true for no elements. Otherwise the value itself must be one, compared by == or !=.
            bool fine = node.comparison == C::in
                            ? std::all_of(value->list()->begin(), value->list()->end(), isIdentifier)
                            : (isIdentifier(*value) &&
                               (node.comparison == C::equal || node.comparison == C::notEqual));
            if (!fine || node.any)
                fail("recordID compares only with record identifiers by ==, != or IN", offset);
        }
        // Dates accept ==, !=, the orderings and IN; for IN every element has to be a date, and an
        // empty list passes here too.
        if (systemKeys_ && (node.key == "creationDate" || node.key == "modificationDate") && !node.any) {
            bool fine = node.comparison == C::in
                            ? std::all_of(value->list()->begin(), value->list()->end(),
                                          [](const FieldValue& v) { return v.date() != nullptr; })
                            : value->date() != nullptr;
            if (!fine || node.comparison == C::beginsWith || node.comparison == C::contains)
                fail(node.key + " compares only with dates", offset);
        }
    }

public:
    // Only validate reads this, so it can be set after the constructor has made the tokens, but it
    // has to be set before parse().
    bool systemKeys_ = true; // false: "recordID" and the dates are plain field keys

private:
    // A view, not a copy: the caller's text has to outlive the parser, also for error messages,
    // which quote it.
    std::string_view format_;
    std::vector<FieldValue> arguments_;
    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    std::size_t nextArgument_ = 0;
    int nesting_ = 0;
};

// Writes the tree as text by walking it, counting the root as depth 1, so a tree of exactly the
// maximum depth is still written.
void describe(const Node& node, std::string& out, int depth = 1) {
    if (depth > Predicate::kMaximumDepth)
        failTooDeep();
    switch (node.kind) {
    case Predicate::Kind::alwaysTrue:
        out += "TRUEPREDICATE";
        return;
    case Predicate::Kind::alwaysFalse:
        out += "FALSEPREDICATE";
        return;
    case Predicate::Kind::negation:
        out += "NOT ";
        describe(*node.children.front(), out, depth + 1);
        return;
    case Predicate::Kind::conjunction:
    case Predicate::Kind::disjunction: {
        const char* joiner = node.kind == Predicate::Kind::conjunction ? " AND " : " OR ";
        // AND and OR groups are always bracketed, so the grouping survives in the text: "a == 1
        // AND (b == 2 OR c == 3)" is written as "(a == 1 AND (b == 2 OR c == 3))". A negated group
        // brings its own brackets, so NOT adds none.
        out += "(";
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i)
                out += joiner;
            describe(*node.children[i], out, depth + 1);
        }
        out += ")";
        return;
    }
    case Predicate::Kind::comparison:
        if (node.any)
            out += "ANY ";
        out += node.key;
        out += " ";
        out += Predicate::comparisonName(node.comparison);
        out += " ";
        out += node.value ? node.value->description() : "nil";
        return;
    }
}

} // namespace

// A default predicate still owns a node, so predicateFormat() can follow root_ without a null
// check.
Predicate::Predicate() : root_(std::make_shared<Node>()) {}

// The parser and its view of `format` are gone on return; the tree keeps its own copies of keys
// and values.
Predicate Predicate::fromFormat(std::string_view format, std::vector<FieldValue> arguments) {
    Parser parser(format, std::move(arguments));
    return Predicate(parser.parse());
}

// Here "recordID" and the two dates may be compared with any value that an ordinary field could
// be.
Predicate Predicate::fromFormatWithPlainKeys(std::string_view format, std::vector<FieldValue> arguments) {
    Parser parser(format, std::move(arguments));
    parser.systemKeys_ = false;
    return Predicate(parser.parse());
}

// The new node shares the given predicates' nodes instead of copying them. A single predicate is
// wrapped too and gains a level, unlike in parsed text. Throws when the result would be nested too
// deeply.
Predicate Predicate::conjunction(const std::vector<Predicate>& predicates) {
    std::vector<NodePtr> children;
    for (const auto& predicate : predicates)
        children.push_back(predicate.root_);
    return Predicate(combined(Kind::conjunction, std::move(children)));
}

Predicate Predicate::disjunction(const std::vector<Predicate>& predicates) {
    std::vector<NodePtr> children;
    for (const auto& predicate : predicates)
        children.push_back(predicate.root_);
    return Predicate(combined(Kind::disjunction, std::move(children)));
}

Predicate Predicate::negation(const Predicate& predicate) {
    return Predicate(combined(Kind::negation, {predicate.root_}));
}

std::string Predicate::predicateFormat() const {
    std::string out;
    describe(*root_, out);
    return out;
}

const char* Predicate::comparisonName(Comparison comparison) {
    switch (comparison) {
    case Comparison::equal:
        return "==";
    case Comparison::notEqual:
        return "!=";
    case Comparison::less:
        return "<";
    case Comparison::lessOrEqual:
        return "<=";
    case Comparison::greater:
        return ">";
    case Comparison::greaterOrEqual:
        return ">=";
    case Comparison::in:
        return "IN";
    case Comparison::beginsWith:
        return "BEGINSWITH";
    case Comparison::contains:
        return "CONTAINS";
    }
    // Not reached for the listed comparisons; it keeps the function defined for a value outside
    // the enumeration.
    return "?";
}

} // namespace platform::cloud
