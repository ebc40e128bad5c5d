#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// The system log tool's "show" command, read back from the journal:
//
//     show [--style syslog] [--debug] [--info] [--predicate P] [--last N(s|m|h|d)]
//
// becomes one journalctl invocation whose field matches select the entries the predicate names.
// The predicate understands comparisons of subsystem, process and category with a quoted string
// (backslash escapes) by == or BEGINSWITH, "eventType == logEvent" (every entry), parentheses and
// OR. A BEGINSWITH clause selects every value of the field, among those the journal holds, that
// begins with the text.
struct LogShowCommand {
    std::string style = "default";
    bool includeDebug = false;
    bool includeInfo = false;
    std::string predicate;
    std::optional<std::string> last; // "24h"

    // Throws LogToolError for anything else.
    static LogShowCommand parse(const std::vector<std::string>& arguments);
};

class LogToolError : public std::runtime_error {
public:
    explicit LogToolError(const std::string& message) : std::runtime_error(message) {}
};

// One alternative of a predicate: a journal field and its exact value.
struct JournalMatch {
    std::string field;
    std::string value;
    bool prefix = false; // BEGINSWITH: the field's values that begin with `value`
    bool operator==(const JournalMatch&) const = default;
};

// The values a journal field takes in the journal (journalctl --field).
using JournalFieldValues = std::function<std::vector<std::string>(const std::string& field)>;

// The alternatives a predicate selects; empty when it selects every entry. Throws LogToolError
// for a predicate it cannot translate.
std::vector<JournalMatch> journalMatches(std::string_view predicate);

// The journalctl arguments (without the program name) for a command; prefix clauses are turned
// into the matching values `fieldValues` gives. Nothing when the predicate can select no entry
// (no value begins with any of its prefixes). Throws LogToolError for a prefix clause without
// `fieldValues`.
std::optional<std::vector<std::string>> journalctlArguments(const LogShowCommand& command,
                                                            const JournalFieldValues& fieldValues = {});

// The journalctl the tool runs: $MARIVOLT_JOURNALCTL, else /usr/bin/journalctl.
std::string journalctlPath();

} // namespace platform::foundation
