/*
 * Checks how AppLogger turns calls into log entries, and also the helpers that name source files,
 * describe errors, build predicates and split exported text. Fixture tests that log go through the
 * real logger into an in-memory sink, then read back the entry's message, type, category and
 * subsystem. Configuration, emoji registry, sink and threshold are shared by the whole process, so
 * the fixture sets them up and puts them back around each test. The plain tests do without the
 * fixture because they write no log entries.
 */
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <source_location>
#include <string_view>
#include <system_error>
#include <thread>

namespace pelwarn {
namespace {

using platform::foundation::LogEntry;
using platform::foundation::LogType;
using platform::foundation::MemoryLogSink;
using platform::foundation::SystemLog;

// Captures every entry in memory with every type enabled; restores the logger afterwards.
class AppLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset has to come first: configure leaves absent fields as they were, so a role set
        // by an earlier test would otherwise show up in this one's lines.
        AppLogger::resetForTesting();
        AppLogger::configure("com.example.tests");
        // Saved before it is lowered. At a higher threshold the debug and info entries would be
        // dropped before they reached the sink.
        previousThreshold_ = SystemLog::threshold();
        SystemLog::setThreshold(LogType::debug);
        previousSink_ = SystemLog::setSink(sink_);
    }
    void TearDown() override {
        SystemLog::setSink(previousSink_);
        SystemLog::setThreshold(previousThreshold_);
        AppLogger::resetForTesting();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With no entry
    // it returns a blank one, so the caller's comparisons fail normally instead of reading the
    // front of an empty vector.
    LogEntry onlyEntry() {
        auto entries = sink_->entries();
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? LogEntry{} : entries.front();
    }

    // Shared with SystemLog while a test runs; the fixture keeps its own pointer to read the
    // entries back.
    std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink_;
    LogType previousThreshold_ = LogType::info;
};

using Level = AppLogger::LogLevel;

// One row of the format table. A flow takes effect only together with a category override, since
// logAt passes it on only by that route.
struct LineCase {
    const char* name;
    Level level;
    std::optional<std::string> role;
    std::optional<std::string> category; // configured category
    std::optional<std::string> categoryOverride;
    std::optional<std::string> flow;
    // File identifier to emoji, the reverse of registerEmoji's argument order.
    std::map<std::string, std::string> registered;
    std::string expectedLine;
    // Coarser than the level: warning and error both become the error type, critical becomes fault
    // and notice becomes default_.
    LogType expectedType;
    // The override if there is one, else the configured category, else "main". An empty configured
    // category stays empty and does not fall back to "main".
    std::string expectedCategory;
};

// Without a category the call goes through the level's own method, and each of the six cases
// returns. With one it goes through write, the route that also takes a flow.
void logAt(Level level, const std::string& message, const std::optional<std::string>& category,
           const std::optional<std::string>& flow) {
    // The emoji registry is matched on this whole identifier, while the printed location shows
    // just the part after the slash, "Sample".
    const std::string file = "Demo/Sample";
    const std::string function = "start(force:)";
    if (!category) {
        switch (level) {
        case Level::debug:
            return AppLogger::debug(message, file, function, 111);
        case Level::info:
            return AppLogger::info(message, file, function, 111);
        case Level::notice:
            return AppLogger::notice(message, file, function, 111);
        case Level::warning:
            return AppLogger::warning(message, file, function, 111);
        case Level::error:
            return AppLogger::error(message, file, function, 111);
        case Level::critical:
            return AppLogger::critical(message, file, function, 111);
        }
    }
    // The view points into the caller's string, which outlives the call to write. An empty flow is
    // still passed on as present, so the logger itself has to leave out its tag.
    std::optional<std::string_view> flowView;
    if (flow) {
        flowView = *flow;
    }
    AppLogger::write(level, message, *category, flowView, CallSite{file, function, 111});
}

TEST_F(AppLoggerTest, LineFormat) {
    // Together the rows fix this order: role, category and flow tags, then the emoji, then the
    // location, then the message. Empty tags vanish. The location appears at debug, warning, error
    // and critical, and only if the emoji is not empty. So an empty emoji registered for the file
    // turns an error line into "[main] Retiring".
    const std::vector<LineCase> cases = {
        {"debug has the long location",
         Level::debug,
         {},
         {},
         {},
         {},
         {},
         "[main] \U0001F41E [Sample:111] start(force:) Retiring",
         LogType::debug,
         "main"},
        {"info has no emoji and no location",
         Level::info,
         {},
         {},
         {},
         {},
         {},
         "[main] Retiring",
         LogType::info,
         "main"},
        {"notice has the emoji alone",
         Level::notice,
         {},
         {},
         {},
         {},
         {},
         "[main] \U0001F4E2 Retiring",
         LogType::default_,
         "main"},
        {"warning",
         Level::warning,
         {},
         {},
         {},
         {},
         {},
         "[main] \u26A0\uFE0F [Sample:111] start(force:) Retiring",
         LogType::error,
         "main"},
        {"error",
         Level::error,
         {},
         {},
         {},
         {},
         {},
         "[main] \u274C [Sample:111] start(force:) Retiring",
         LogType::error,
         "main"},
        {"critical",
         Level::critical,
         {},
         {},
         {},
         {},
         {},
         "[main] \U0001F525 [Sample:111] start(force:) Retiring",
         LogType::fault,
         "main"},
        {"role and flow overload",
         Level::info,
         "agent",
         {},
         "sync",
         "launch",
         {},
         "[agent][sync][flow:launch] Retiring",
         LogType::info,
         "sync"},
        {"empty flow adds no tag",
         Level::notice,
         "agent",
         {},
         "sync",
         "",
         {},
         "[agent][sync] \U0001F4E2 Retiring",
         LogType::default_,
         "sync"},
        {"empty role adds no tag", Level::info, "", {}, {}, {}, {}, "[main] Retiring", LogType::info, "main"},
        {"registered emoji replaces the level's",
         Level::error,
         {},
         {},
         {},
         {},
         {{"Demo/Sample", "\U0001F6F0"}},
         "[main] \U0001F6F0 [Sample:111] start(force:) Retiring",
         LogType::error,
         "main"},
        {"registered emoji shows at info without location",
         Level::info,
         {},
         {},
         {},
         {},
         {{"Demo/Sample", "\U0001F6F0"}},
         "[main] \U0001F6F0 Retiring",
         LogType::info,
         "main"},
        {"empty registered emoji drops the location at debug",
         Level::debug,
         {},
         {},
         {},
         {},
         {{"Demo/Sample", ""}},
         "[main] Retiring",
         LogType::debug,
         "main"},
        {"empty registered emoji drops the location at error",
         Level::error,
         {},
         {},
         {},
         {},
         {{"Demo/Sample", ""}},
         "[main] Retiring",
         LogType::error,
         "main"},
        {"registry compares the whole identifier",
         Level::debug,
         {},
         {},
         {},
         {},
         {{"Sample", ""}},
         "[main] \U0001F41E [Sample:111] start(force:) Retiring",
         LogType::debug,
         "main"},
        {"empty category removes the tag",
         Level::debug,
         {},
         "",
         {},
         {},
         {},
         "\U0001F41E [Sample:111] start(force:) Retiring",
         LogType::debug,
         ""},
        {"empty category and info give the bare message",
         Level::info,
         {},
         "",
         {},
         {},
         {},
         "Retiring",
         LogType::info,
         ""},
        {"role with empty category",
         Level::info,
         "agent",
         "",
         {},
         {},
         {},
         "[agent] Retiring",
         LogType::info,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each row: neither a role nor a registered emoji would go away by itself, so
        // the "agent" rows would put their tag on the rows after them.
        AppLogger::resetForTesting();
        AppLogger::configure("com.example.tests", c.role, c.category);
        for (const auto& [file, emoji] : c.registered) {
            AppLogger::registerEmoji(emoji, file);
        }
        // Leaves just this row's entry for onlyEntry, which expects exactly one.
        sink_->clear();
        logAt(c.level, "Retiring", c.categoryOverride, c.flow);
        LogEntry entry = onlyEntry();
        EXPECT_EQ(entry.message, c.expectedLine);
        EXPECT_EQ(entry.type, c.expectedType);
        EXPECT_EQ(entry.category, c.expectedCategory);
        EXPECT_EQ(entry.subsystem, "com.example.tests");
    }
}

// For a relative path the identifier is the first real folder, after leading "." and ".." steps,
// plus the file name: "../../Marivolt/Model/Wallpaper.cpp" gives "Marivolt/Wallpaper.cpp". The
// absolute path gives its last folder instead, "12/vector", and a bare file name stays as it is.
TEST(SourceFileIdentifier, NamesTheModuleHoweverThePathIsWritten) {
    const std::pair<std::string, std::string> cases[] = {
        // Relative to the repository root, as the build's macro prefix map writes every path.
        {"PelwarnFoundation/Logging/AppLogger.cpp", "PelwarnFoundation/AppLogger.cpp"},
        {"Marivolt/main.cpp", "Marivolt/main.cpp"},
        // Relative to a build folder inside the repository, as a compiler cache may rewrite it.
        {"../Marivolt/PlayerManager/PlayerManager.cpp", "Marivolt/PlayerManager.cpp"},
        {"../../Marivolt/Model/Wallpaper.cpp", "Marivolt/Wallpaper.cpp"},
        {"./MarivoltKit/Feed/Feed.cpp", "MarivoltKit/Feed.cpp"},
        {"/usr/include/c++/12/vector", "12/vector"},
        {"main.cpp", "main.cpp"},
    };
    for (const auto& [path, identifier] : cases) {
        EXPECT_EQ(::pelwarn::sourceFileIdentifier(path), identifier) << path;
    }
}

// A unity batch includes its files by absolute path; the compiler cache shares objects between
// checkouts, so a path that named this checkout would be reused, wrong, by another one.
TEST(SourceFileIdentifier, SourcePathsDoNotNameTheCheckout) {
    const std::string_view root = MARIVOLT_SOURCE_DIR;
    // Both the macro and std::source_location are checked, since either one could bring in an
    // absolute path.
    const std::string_view paths[] = {__FILE__, std::source_location::current().file_name()};
    for (std::string_view path : paths) {
        EXPECT_FALSE(path.starts_with(root)) << path;
    }
}

TEST_F(AppLoggerTest, CallSiteDefaultsMatchTheFileIdentifierMacro) {
    // The emoji can appear in the line only if the call's default file identifier equals this
    // macro's value.
    AppLogger::registerEmoji("\U0001F6F0", PELWARN_FILE_ID);
    // The number is that of the next line, so the logging call must stay directly below; a line
    // put between them makes the expected prefix wrong. TestBody is the method that googletest
    // generates for the test.
    int line = __LINE__ + 1;
    AppLogger::warning("from here");
    LogEntry entry = onlyEntry();
    EXPECT_EQ(std::string(PELWARN_FILE_ID), "PelwarnFoundation/AppLoggerTests.cpp");
    std::string expectedPrefix =
        "[main] \U0001F6F0 [AppLoggerTests.cpp:" + std::to_string(line) + "] TestBody() ";
    EXPECT_EQ(entry.message, expectedPrefix + "from here");
}

// An absent argument means keep, so there is no way to ask for a role's removal. After role
// "agent" and category "sync" are set, changing only the category leaves "agent" and the subsystem
// from SetUp in place.
TEST_F(AppLoggerTest, ConfigureKeepsAbsentFieldsAndRoleCannotBeRemoved) {
    AppLogger::configure(std::nullopt, "agent", "sync");
    AppLogger::Configuration before = AppLogger::configuration();
    AppLogger::configure();
    EXPECT_EQ(AppLogger::configuration(), before);
    AppLogger::configure(std::nullopt, std::nullopt, "main");
    EXPECT_EQ(AppLogger::configuration().role, std::optional<std::string>("agent"));
    EXPECT_EQ(AppLogger::configuration().subsystem, "com.example.tests");
}

TEST_F(AppLoggerTest, DisabledTypesAreDropped) {
    // Debug and info rank below default_, the type that notice maps to, so two of the four calls
    // below get through.
    SystemLog::setThreshold(LogType::default_);
    AppLogger::debug("dropped", "Demo/Sample", "f()", 1);
    AppLogger::info("dropped", "Demo/Sample", "f()", 1);
    AppLogger::notice("kept", "Demo/Sample", "f()", 1);
    AppLogger::critical("kept", "Demo/Sample", "f()", 1);
    auto entries = sink_->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, LogType::default_);
    EXPECT_EQ(entries[1].type, LogType::fault);
}

TEST_F(AppLoggerTest, ConcurrentWritersAndConfiguration) {
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // Each writer has its own identifier, from Demo/T0 to Demo/T3. The configuring
                // thread registers an emoji for Demo/T0 only, so that writer's lookups run against
                // changes to its own entry.
                AppLogger::notice("line " + std::to_string(i), "Demo/T" + std::to_string(t), "run()", i);
            }
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < kLines; ++i) {
            // The role alternates between "app" and "agent", starting with "app"; subsystem and
            // category are kept.
            AppLogger::configure(std::nullopt, i % 2 ? "agent" : "app");
            AppLogger::registerEmoji("*", "Demo/T0");
        }
    });
    // All threads must be joined before the entries are read, or some lines could still be on
    // their way. Destroying a std::thread that is still joinable would also end the program.
    for (auto& thread : threads) {
        thread.join();
    }
    auto entries = sink_->entries();
    // 4 writers times 500 lines makes 2000 entries, so no line was lost or written twice without
    // another going missing.
    ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kLines));
    // Order and role depend on scheduling, so only the prefix is checked. The form without a role
    // belongs to lines written before the first configure call took effect.
    for (const auto& entry : entries) {
        // Each line saw one whole configuration: an optional role tag, then the category.
        bool wellFormed = entry.message.starts_with("[main] ") ||
                          entry.message.starts_with("[agent][main] ") ||
                          entry.message.starts_with("[app][main] ");
        EXPECT_TRUE(wellFormed) << entry.message;
    }
}

// The text has to equal the type's readable name, as at the start of the expected description.
// Renaming or moving the struct means changing both strings.
struct BareError : std::exception {
    const char* what() const noexcept override { return "pelwarn::(anonymous namespace)::BareError"; }
};

TEST_F(AppLoggerTest, ErrorDescriptions) {
    // The form is type name, message, dash, message. Here the parts on both sides of the dash are
    // the same text.
    EXPECT_EQ(AppLogger::describe(SimpleError("The file is gone.")),
              "pelwarn::SimpleError: The file is gone. \u2013 The file is gone.");
    EXPECT_EQ(AppLogger::describe(std::runtime_error("disk full")),
              "std::runtime_error: disk full \u2013 disk full");
    // An error that prints only its type name is described by domain and code.
    EXPECT_EQ(
        AppLogger::describe(BareError()),
        "pelwarn::(anonymous namespace)::BareError: Error Domain=pelwarn::(anonymous namespace)::BareError "
        "Code=0 \"(null)\"");
}

TEST_F(AppLoggerTest, LogFailuresLogsAndSwallows) {
    // Shows that the body really ran; a wrapper that never called it would also throw nothing.
    bool ran = false;
    EXPECT_NO_THROW(AppLogger::logFailures("Demo/Sample", "save()", 7, [&] {
        ran = true;
        throw SimpleError("Could not save.");
    }));
    EXPECT_TRUE(ran);
    LogEntry entry = onlyEntry();
    EXPECT_EQ(entry.type, LogType::error);
    EXPECT_EQ(entry.message,
              "[main] \u274C [Sample:7] save() pelwarn::SimpleError: Could not save. \u2013 Could not save.");

    // Removes the failure logged above, so that the empty sink afterwards proves a body that
    // succeeds logs nothing.
    sink_->clear();
    AppLogger::logFailures([] {});
    EXPECT_TRUE(sink_->entries().empty());
}

TEST(AppLoggerPredicate, Table) {
    using Source = AppLogger::LogSource;
    struct Case {
        std::vector<Source> sources;
        std::string expected;
    };
    // Absent and empty fields add no comparison, and if none is left the general "eventType ==
    // logEvent" is used. Backslashes and quotes are escaped: in the last row a backslash and a
    // quote become two backslashes, then a backslash and a quote. Escaping quotes first and
    // backslashes second would double the added backslash and leave the quote bare.
    const std::vector<Case> cases = {
        {{}, "eventType == logEvent"},
        {{Source{std::nullopt, std::nullopt}, Source{"", ""}}, "eventType == logEvent"},
        {{Source{"com.pelwarn.app", std::nullopt}}, "(subsystem == \"com.pelwarn.app\")"},
        {{Source{"com.pelwarn.app", "Marivolt"}},
         "(subsystem == \"com.pelwarn.app\") OR (process == \"Marivolt\")"},
        {{Source{std::nullopt, "Agent"}, Source{"a.b", ""}},
         "(process == \"Agent\") OR (subsystem == \"a.b\")"},
        {{Source{"say \"hi\"", "back\\slash"}},
         "(subsystem == \"say \\\"hi\\\"\") OR (process == \"back\\\\slash\")"},
        {{Source{"\\\"", std::nullopt}}, "(subsystem == \"\\\\\\\"\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppLogger::predicate(c.sources), c.expected);
    }
}

TEST(AppLoggerSplit, LineBreaksAndInvalidText) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(AppLogger::splitExportedText(""), Lines{});
    // Empty lines are dropped, but a line holding a single space is not empty and is kept.
    EXPECT_EQ(AppLogger::splitExportedText("\n\n \n"), Lines{" "});
    EXPECT_EQ(AppLogger::splitExportedText("\n\r\n\n"), Lines{});
    // Besides line feed, the breaks are CR LF, vertical tab, form feed, carriage return, U+0085,
    // U+2028 and U+2029. As empty lines are dropped, CR LF adds no blank line between "a" and "b".
    EXPECT_EQ(AppLogger::splitExportedText("a\r\nb\vc\fd\re\u0085f\u2028g\u2029h\n"),
              (Lines{"a", "b", "c", "d", "e", "f", "g", "h"}));
    EXPECT_EQ(AppLogger::splitExportedText("caf\u00e9\n"), Lines{"caf\u00e9"});
    // Invalid UTF-8 anywhere discards the whole text, so the good line "ok" is lost too.
    EXPECT_EQ(AppLogger::splitExportedText("ok\n\xff\xfe\n"), Lines{});
    // The text ends after two bytes of a three-byte character, which counts as invalid, so "cut "
    // is dropped as well.
    EXPECT_EQ(AppLogger::splitExportedText("cut \xe2\x80"), Lines{});
}

} // namespace
} // namespace pelwarn
