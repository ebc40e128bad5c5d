/*
 * Turns the words of a "show" command into an argument list for journalctl in two steps.
 * LogShowCommand::parse checks the options but keeps the predicate as plain text, so a malformed
 * predicate is reported only when journalctlArguments passes it to journalMatches. There a
 * PredicateReader flattens the predicate into a list of alternatives, which works because OR is
 * the only connective it knows. An empty list means "every entry" throughout, while a missing
 * argument list means "no entry", and callers have to keep the two apart.
 */
#include "Platform/foundation/SystemLogTool.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace platform::foundation {

namespace {

// A small recursive-descent reader of the predicate language.
class PredicateReader {
public:
    explicit PredicateReader(std::string_view text) : text_(text) {}

    // Meant to be called once per reader, since position and matches pile up in the members. Text
    // left after the disjunction is an error: `subsystem == "a" AND ...` stops at offset 17,
    // because AND is no operator here.
    std::vector<JournalMatch> read() {
        readDisjunction();
        skipBlanks();
        if (position_ != text_.size()) {
            fail("unexpected text at offset " + std::to_string(position_));
        }
        // One alternative that selects every entry makes the whole OR do so, hence `subsystem ==
        // "a" OR eventType == logEvent` drops the match already collected for "a".
        if (matchesAll_) {
            return {};
        }
        return matches_;
    }

private:
    void readDisjunction() {
        readTerm();
        for (;;) {
            skipBlanks();
            if (consumeWord("OR") || consume("||")) {
                readTerm();
            } else {
                return;
            }
        }
    }

    // Reads a parenthesised disjunction or one comparison. Parentheses leave no trace in the
    // result: with OR alone, grouping cannot change what is selected, so nested terms append to
    // the same list.
    void readTerm() {
        skipBlanks();
        if (consume("(")) {
            readDisjunction();
            skipBlanks();
            if (!consume(")")) {
                fail("missing \")\"");
            }
            return;
        }
        std::string name = readIdentifier();
        skipBlanks();
        bool prefix = false;
        if (consumeWord("BEGINSWITH")) {
            prefix = true;
        } else if (!consume("==")) {
            fail("only == and BEGINSWITH comparisons are supported");
        }
        skipBlanks();
        // Handled before readString because logEvent is a bare word, not a quoted string.
        if (name == "eventType") {
            if (prefix || readIdentifier() != "logEvent") {
                fail("eventType can only be compared with logEvent");
            }
            matchesAll_ = true;
            return;
        }
        std::string value = readString();
        if (name == "subsystem") {
            matches_.push_back({"LOG_SUBSYSTEM", value, prefix});
        } else if (name == "process") {
            matches_.push_back({"SYSLOG_IDENTIFIER", value, prefix});
        } else if (name == "category") {
            matches_.push_back({"LOG_CATEGORY", value, prefix});
        } else {
            fail("unknown key \"" + name + "\"");
        }
    }

    std::string readIdentifier() {
        skipBlanks();
        size_t start = position_;
        while (position_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[position_])) || text_[position_] == '_')) {
            ++position_;
        }
        if (start == position_) {
            fail("expected a key at offset " + std::to_string(start));
        }
        return std::string(text_.substr(start, position_ - start));
    }

    // A backslash makes the next character literal, whichever it is: `\"` gives a quote and `\n`
    // gives the letter n. A backslash as the last character leaves the string unterminated.
    std::string readString() {
        if (!consume("\"")) {
            fail("expected a quoted string at offset " + std::to_string(position_));
        }
        std::string value;
        while (position_ < text_.size()) {
            char c = text_[position_++];
            if (c == '"') {
                return value;
            }
            if (c == '\\') {
                if (position_ == text_.size()) {
                    break;
                }
                c = text_[position_++];
            }
            value += c;
        }
        fail("unterminated string");
    }

    void skipBlanks() {
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) {
            ++position_;
        }
    }

    // Matches exactly at the current position, so callers skip blanks first. On a mismatch nothing
    // moves, which lets them try one token after another.
    bool consume(std::string_view token) {
        if (text_.substr(position_).starts_with(token)) {
            position_ += token.size();
            return true;
        }
        return false;
    }

    // Like consume, but the word must end there: "OR" is not taken from "ORDER", while
    // `BEGINSWITH"x"` is accepted because a quote cannot continue a word.
    bool consumeWord(std::string_view word) {
        if (!text_.substr(position_).starts_with(word)) {
            return false;
        }
        size_t end = position_ + word.size();
        if (end < text_.size() &&
            (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) {
            return false;
        }
        position_ = end;
        return true;
    }

    // Being noreturn, it lets readString end without a return value and callers go on without
    // checking for failure.
    [[noreturn]] void fail(const std::string& why) { throw LogToolError("invalid predicate: " + why); }

    // Only a view: the predicate's text must outlive the reader.
    std::string_view text_;
    size_t position_ = 0;
    bool matchesAll_ = false;
    std::vector<JournalMatch> matches_;
};

// Accepts digits followed by one unit, such as "24h"; "h", "1.5h" and "-3h" are refused.
// journalctlArguments relies on this when it puts its own minus sign in front.
bool isValidLast(std::string_view last) {
    if (last.size() < 2) {
        return false;
    }
    char unit = last.back();
    if (unit != 's' && unit != 'm' && unit != 'h' && unit != 'd') {
        return false;
    }
    for (char c : last.substr(0, last.size() - 1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

} // namespace

LogShowCommand LogShowCommand::parse(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0] != "show") {
        throw LogToolError(
            "usage: show [--style syslog] [--debug] [--info] [--predicate P] [--last N(s|m|h|d)]");
    }
    LogShowCommand command;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Advances the loop's own index, so the value is not read again as an option. When an
        // option is repeated, the last value wins.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) {
                throw LogToolError(argument + " needs a value");
            }
            return arguments[++i];
        };
        if (argument == "--style") {
            command.style = value();
        } else if (argument == "--debug") {
            command.includeDebug = true;
        } else if (argument == "--info") {
            command.includeInfo = true;
        } else if (argument == "--predicate") {
            command.predicate = value();
        } else if (argument == "--last") {
            const std::string& last = value();
            if (!isValidLast(last)) {
                throw LogToolError("invalid --last value \"" + last + "\"");
            }
            command.last = last;
        } else {
            throw LogToolError("unknown option \"" + argument + "\"");
        }
    }
    return command;
}

std::vector<JournalMatch> journalMatches(std::string_view predicate) {
    bool blank = true;
    for (char c : predicate) {
        blank = blank && std::isspace(static_cast<unsigned char>(c));
    }
    // The reader would reject a blank predicate for lacking a key, so the default empty predicate
    // is answered here as "every entry".
    if (blank) {
        return {};
    }
    return PredicateReader(predicate).read();
}

std::optional<std::vector<std::string>> journalctlArguments(const LogShowCommand& command,
                                                            const JournalFieldValues& fieldValues) {
    std::vector<std::string> arguments{"--no-pager", "--quiet"};
    arguments.push_back(command.style == "syslog" ? "--output=short-iso-precise" : "--output=short-precise");
    // journalctl shows the given priority and the more urgent ones. Debug is the lowest, so
    // including it needs no limit at all, and includeInfo then makes no difference.
    if (!command.includeDebug) {
        arguments.push_back(command.includeInfo ? "--priority=info" : "--priority=notice");
    }
    if (command.last) {
        arguments.push_back("--since=-" + *command.last);
    }
    const auto matches = journalMatches(command.predicate);
    // The journal matches whole values only: a prefix becomes every value of the field that the
    // journal holds and that begins with it.
    std::vector<std::string> exact;
    // Keeps each field's values, so two prefixes on one field call fieldValues once; a predicate
    // without prefixes never calls it.
    std::map<std::string, std::vector<std::string>> valuesByField;
    for (const auto& match : matches) {
        if (!match.prefix) {
            exact.push_back(match.field + "=" + match.value);
            continue;
        }
        auto found = valuesByField.find(match.field);
        if (found == valuesByField.end()) {
            if (!fieldValues) {
                throw LogToolError("invalid predicate: BEGINSWITH needs the journal's field values");
            }
            found = valuesByField.emplace(match.field, fieldValues(match.field)).first;
        }
        for (const auto& value : found->second) {
            if (value.starts_with(match.value)) {
                exact.push_back(match.field + "=" + value);
            }
        }
    }
    // In the predicate's order, each once.
    std::vector<std::string> unique;
    // Duplicates arise when an exact value also fits a prefix: "a.b" beside prefix "a", with "a.b"
    // and "a.c" in the journal, yields "a.b" twice.
    for (auto& match : exact) {
        if (std::find(unique.begin(), unique.end(), match) == unique.end()) {
            unique.push_back(std::move(match));
        }
    }
    exact = std::move(unique);
    // Without this, prefixes that fit nothing would leave no match arguments, and journalctl would
    // show every entry instead of none.
    if (!matches.empty() && exact.empty()) {
        return std::nullopt;
    }
    for (size_t i = 0; i < exact.size(); ++i) {
        if (i > 0) {
            // "+" is journalctl's OR. Matches on different fields placed side by side would
            // otherwise have to hold together.
            arguments.push_back("+");
        }
        arguments.push_back(exact[i]);
    }
    return arguments;
}

std::string journalctlPath() {
    // A variable set to the empty string counts as unset.
    if (const char* env = std::getenv("MARIVOLT_JOURNALCTL"); env && *env) {
        return env;
    }
    return "/usr/bin/journalctl";
}

} // namespace platform::foundation
