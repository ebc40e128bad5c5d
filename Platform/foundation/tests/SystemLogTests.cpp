/*
 * Checks log entries on their way out and the translation of log queries into journalctl
 * arguments. For the way out, a sample entry is sent to a datagram socket that stands in for the
 * journal and parsed back into fields, or formatted as a line of text, and a logger writes to a
 * sink in memory. For queries, a predicate becomes a list of field matches, and a parsed show
 * command becomes the argument list, with prefixes resolved through a lookup function. The sink
 * and the threshold are shared by the whole process, so the test that changes them puts the old
 * ones back.
 */
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/SystemLogTool.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::foundation {
namespace {

// Parses the journal's native datagram format back into fields.
std::map<std::string, std::string> parseDatagram(const std::string& datagram) {
    std::map<std::string, std::string> fields;
    size_t i = 0;
    while (i < datagram.size()) {
        // Whichever of the two characters comes first tells the form of the field: NAME=value and
        // a newline, or NAME and a newline followed by an 8-byte size, the value and a newline.
        size_t end = datagram.find_first_of("=\n", i);
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos) {
            break;
        }
        std::string name = datagram.substr(i, end - i);
        if (datagram[end] == '=') {
            size_t lineEnd = datagram.find('\n', end);
            // Only the first '=' separates, so a value may contain more of them.
            fields[name] = datagram.substr(end + 1, lineEnd - end - 1);
            i = lineEnd + 1;
        } else {
            uint64_t size = 0;
            for (int k = 0; k < 8; ++k) {
                // The size is little-endian: byte k counts 256 to the power k. The 16 characters
                // of "two\nlines = here" give a first byte of 16 and seven zeros. The cast to
                // unsigned char keeps bytes from 0x80 up from turning negative and setting all
                // higher bits.
                size |= uint64_t(static_cast<unsigned char>(datagram[end + 1 + k])) << (8 * k);
            }
            // The newline after the name is at end and the size fills end + 1 to end + 8, so the
            // value starts at end + 9. Being counted, it may hold newlines itself.
            fields[name] = datagram.substr(end + 9, size);
            EXPECT_EQ(datagram[end + 9 + size], '\n');
            i = end + 9 + size + 1;
        }
    }
    return fields;
}

LogEntry sampleEntry(std::string message) {
    LogEntry entry;
    entry.subsystem = "com.example.app";
    entry.category = "sync";
    entry.type = LogType::error;
    entry.process = "Marivolt";
    entry.pid = 4242;
    // A quarter of a second is exact in binary, so the formatted time ends in .250 with no
    // rounding to allow for.
    entry.time = Date::fromUnixTime(1766337000.25);
    entry.message = std::move(message);
    return entry;
}

TEST(JournalLogSink, SendsStructuredFieldsToTheSocket) {
    TemporaryDirectory directory;
    std::string path = (directory / "journal.socket").string();
    int server = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // The server socket is bound before this call because connect gives a null sink when nobody is
    // at the path.
    auto sink = JournalLogSink::connect(path);
    ASSERT_NE(sink, nullptr);
    // The second message holds a newline, which the NAME=value form cannot carry, so the pair
    // takes the parser through both forms.
    for (std::string message : {std::string("[main] one line"), std::string("two\nlines = here")}) {
        sink->write(sampleEntry(message));
        char buffer[4096];
        // Datagram sockets keep message boundaries: one recv returns one whole entry, never parts
        // of two.
        ssize_t size = ::recv(server, buffer, sizeof buffer, 0);
        ASSERT_GT(size, 0);
        auto fields = parseDatagram(std::string(buffer, static_cast<size_t>(size)));
        EXPECT_EQ(fields["MESSAGE"], message);
        // 3 is the syslog severity for errors.
        EXPECT_EQ(fields["PRIORITY"], "3");
        EXPECT_EQ(fields["SYSLOG_IDENTIFIER"], "Marivolt");
        EXPECT_EQ(fields["SYSLOG_PID"], "4242");
        EXPECT_EQ(fields["LOG_SUBSYSTEM"], "com.example.app");
        EXPECT_EQ(fields["LOG_CATEGORY"], "sync");
        EXPECT_EQ(fields["LOG_TYPE"], "error");
    }
    ::close(server);

    // Nothing listening: no journal, so the default choice is standard error.
    EXPECT_EQ(JournalLogSink::connect((directory / "absent.socket").string()), nullptr);
}

TEST(StreamLogSink, FormatsOneLinePerEntry) {
    EXPECT_EQ(StreamLogSink::format(sampleEntry("[sync] done")),
              "2025-12-21T17:10:00.250Z Marivolt[4242] <error> com.example.app:sync: [sync] done\n");
}

TEST(SystemLog, ThresholdAndSink) {
    auto memory = std::make_shared<MemoryLogSink>();
    // setSink hands back the sink it replaces, which is kept for the restore at the end.
    auto previous = SystemLog::setSink(memory);
    LogType previousThreshold = SystemLog::threshold();
    SystemLog::setThreshold(LogType::error);

    SystemLog log("com.example.app", "main");
    EXPECT_FALSE(log.isEnabled(LogType::default_));
    EXPECT_TRUE(log.isEnabled(LogType::error));
    EXPECT_TRUE(log.isEnabled(LogType::fault));
    // info lies below the error threshold, so this entry must not reach the sink; the single entry
    // found below is the fault.
    log.log(LogType::info, "dropped");
    log.log(LogType::fault, "kept");
    auto entries = memory->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "kept");
    EXPECT_EQ(entries[0].type, LogType::fault);
    EXPECT_EQ(entries[0].subsystem, "com.example.app");
    EXPECT_EQ(entries[0].category, "main");
    EXPECT_EQ(entries[0].pid, static_cast<int>(::getpid()));
    EXPECT_EQ(entries[0].process, SystemLog::processName());
    EXPECT_LT(std::abs(entries[0].time.timeIntervalSince(Date::now())), 60.0);

    SystemLog::setThreshold(previousThreshold);
    SystemLog::setSink(previous);
}

TEST(SystemLogTool, PredicateToJournalMatches) {
    using Matches = std::vector<JournalMatch>;
    struct Case {
        std::string predicate;
        Matches expected;
    };
    // An empty expected list means no filter, so every entry is selected. Several matches are
    // alternatives, as the clauses are joined by OR or ||. A third member of true marks a prefix
    // from BEGINSWITH rather than an exact value.
    const std::vector<Case> cases = {
        {"eventType == logEvent", {}},
        {"", {}},
        {"(subsystem == \"com.a\")", {{"LOG_SUBSYSTEM", "com.a"}}},
        {"(subsystem == \"com.a\") OR (process == \"Marivolt\")",
         {{"LOG_SUBSYSTEM", "com.a"}, {"SYSLOG_IDENTIFIER", "Marivolt"}}},
        {"subsystem == \"q\\\"uote\" || category==\"back\\\\slash\"",
         {{"LOG_SUBSYSTEM", "q\"uote"}, {"LOG_CATEGORY", "back\\slash"}}},
        {"subsystem BEGINSWITH \"com.a\" OR process BEGINSWITH \"D\"",
         {{"LOG_SUBSYSTEM", "com.a", true}, {"SYSLOG_IDENTIFIER", "D", true}}},
        // One clause that selects every entry makes the others moot.
        {"(process == \"X\") OR (eventType == logEvent)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.predicate);
        EXPECT_EQ(journalMatches(c.predicate), c.expected);
    }
    // Refused rather than ignored: an unsupported operator, field or event type, an unclosed
    // parenthesis or quote, AND, and an operator with a letter run onto it. Dropping such a clause
    // would silently select other entries than were asked for.
    for (std::string bad : {"subsystem CONTAINS \"x\"", "(subsystem == \"x\"", "subsystem == \"open",
                            "pid == \"1\"", "subsystem == \"a\" AND process == \"b\"", "eventType == other",
                            "eventType BEGINSWITH logEvent", "subsystem BEGINSWITHx \"a\""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(journalMatches(bad), LogToolError);
    }
}

TEST(SystemLogTool, ShowCommandToJournalctlArguments) {
    auto arguments = [](std::vector<std::string> show) {
        // The result is optional and is dereferenced unchecked, which holds for the commands
        // passed here because none of them has a prefix to look up.
        return *journalctlArguments(LogShowCommand::parse(show));
    };
    using Args = std::vector<std::string>;
    // --debug asks for the lowest level, so no --priority limit appears even with --info beside
    // it. --info alone gives the limit info, and neither option gives notice.
    EXPECT_EQ(
        arguments({"show", "--style", "syslog", "--debug", "--info", "--predicate", "process == \"A\"",
                   "--last", "24h"}),
        (Args{"--no-pager", "--quiet", "--output=short-iso-precise", "--since=-24h", "SYSLOG_IDENTIFIER=A"}));
    EXPECT_EQ(arguments({"show", "--info"}),
              (Args{"--no-pager", "--quiet", "--output=short-precise", "--priority=info"}));
    EXPECT_EQ(arguments({"show"}),
              (Args{"--no-pager", "--quiet", "--output=short-precise", "--priority=notice"}));

    // Prefixes become the values the journal holds that begin with them, each once.
    const JournalFieldValues values = [](const std::string& field) {
        return field == "LOG_SUBSYSTEM"
                   ? Args{"com.pelwarn.Marivolt", "com.pelwarn.Marivolt.Wallpaper", "com.other"}
                   : Args{"MarivoltDaemon", "Marivolt", "sshd"};
    };
    const auto main = LogShowCommand::parse({"show", "--predicate",
                                             "(subsystem BEGINSWITH \"com.pelwarn.Marivolt\" OR subsystem "
                                             "BEGINSWITH \"com.pelwarn.Marivolt.Wallpaper\" OR "
                                             "process BEGINSWITH \"MarivoltDaemon\")",
                                             "--last", "2h"});
    // The first prefix finds two subsystems, the second finds the longer one again, which is not
    // repeated, and the third passes over the shorter process name. journalctl requires matches on
    // different fields to hold together unless "+" stands between them, so the "+" keeps the
    // meaning of OR.
    EXPECT_EQ(journalctlArguments(main, values),
              (Args{"--no-pager", "--quiet", "--output=short-precise", "--priority=notice", "--since=-2h",
                    "LOG_SUBSYSTEM=com.pelwarn.Marivolt", "+", "LOG_SUBSYSTEM=com.pelwarn.Marivolt.Wallpaper",
                    "+", "SYSLOG_IDENTIFIER=MarivoltDaemon"}));
    // No value begins with the prefix: nothing is selected (not everything).
    EXPECT_EQ(journalctlArguments(LogShowCommand::parse({"show", "--predicate", "process BEGINSWITH \"zz\""}),
                                  values),
              std::nullopt);
    // Without a lookup function a prefix cannot be resolved, and that is an error, unlike a prefix
    // that matches no value.
    EXPECT_THROW(
        journalctlArguments(LogShowCommand::parse({"show", "--predicate", "process BEGINSWITH \"M\""})),
        LogToolError);

    // A period needs a unit and no sign, so both "24" and "-1h" are refused; the minus in
    // --since=-24h is added during translation.
    for (Args bad : {Args{}, Args{"stream"}, Args{"show", "--last", "24"}, Args{"show", "--last", "-1h"},
                     Args{"show", "--predicate"}, Args{"show", "--color"}}) {
        EXPECT_THROW(LogShowCommand::parse(bad), LogToolError);
    }
}

} // namespace
} // namespace platform::foundation
