/*
 * Runs the log export with real child processes, putting helper programs in place of the log and
 * tail tools. The fixture swaps the tool paths and sets environment variables that the children
 * inherit: one picks what the fake log tool prints, another names the file for the fake tail's
 * arguments. Tests then call the blocking or the asynchronous export and compare the returned
 * lines, and several read the recorded arguments to see whether tail ran. Paths and environment
 * belong to the whole process, so teardown restores the paths and clears the variables.
 */
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/wait.h>

namespace pelwarn {
namespace {

using Lines = std::vector<std::string>;

const std::string kHelpers = MARIVOLT_TEST_HELPER_DIR;

class AppLoggerExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before the swap below, or teardown would put the fake paths back.
        previous_ = AppLogger::exportTools();
        AppLogger::setExportTools({kHelpers + "/fake_log_tool", kHelpers + "/fake_tail"});
        ::setenv("FAKE_TAIL_RECORD", (directory_ / "tail-args").c_str(), 1);
        ::setenv("FAKE_LOG_MODE", "args", 1);
    }
    // The closing waitpid returns -1 only when the process has no child left; 0 would mean one
    // still running, and a positive number one that had ended but was not yet collected.
    void TearDown() override {
        AppLogger::setExportTools(previous_);
        ::unsetenv("FAKE_TAIL_RECORD");
        ::unsetenv("FAKE_LOG_MODE");
        ::unsetenv("MARIVOLT_JOURNALCTL");
        // Every child was reaped.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    }

    // Gives an empty string when tail never ran: the file does not exist, so nothing is read into
    // the stream.
    std::string tailArguments() {
        std::ifstream file(directory_ / "tail-args");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Googletest builds a new fixture for each test, so no arguments recorded by an earlier test
    // can be found here.
    platform::foundation::TemporaryDirectory directory_;
    AppLogger::ExportTools previous_;
};

// In "args" mode the fake tool echoes its arguments before three entries, so the result shows the
// whole command line. The predicate arrives as one argument despite its spaces and quotes, and 24
// becomes "24h".
TEST_F(AppLoggerExportTest, WithoutLimitRunsOnlyTheLogTool) {
    Lines lines = AppLogger::exportLogsBlocking("(subsystem == \"a\")", 24, std::nullopt);
    Lines expected = {"arg:show",
                      "arg:--style",
                      "arg:syslog",
                      "arg:--debug",
                      "arg:--info",
                      "arg:--predicate",
                      "arg:(subsystem == \"a\")",
                      "arg:--last",
                      "arg:24h",
                      "entry one",
                      "entry two",
                      "entry three"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(tailArguments(), "");
}

// Of the echoed arguments and three entries, a limit of 2 leaves the last two entries.
TEST_F(AppLoggerExportTest, LimitPipesThroughTail) {
    Lines lines = AppLogger::exportLogsBlocking(std::vector<AppLogger::LogSource>{{"com.x", "X"}}, 2, 2);
    EXPECT_EQ(lines, (Lines{"entry two", "entry three"}));
    EXPECT_EQ(tailArguments(), "-n\n2\n");
}

// Zero is a real limit: tail is still started, with "-n 0". Only an absent limit skips it.
TEST_F(AppLoggerExportTest, LimitZeroGivesNothing) {
    EXPECT_EQ(AppLogger::exportLogsBlocking("eventType == logEvent", 24, 0), Lines{});
    EXPECT_EQ(tailArguments(), "-n\n0\n");
}

TEST_F(AppLoggerExportTest, BlankOrUndecodableOutputGivesNoLines) {
    // Both modes run with and without a limit, because the output takes a different route when
    // tail is involved.
    for (const char* mode : {"blank", "binary"}) {
        SCOPED_TRACE(mode);
        ::setenv("FAKE_LOG_MODE", mode, 1);
        EXPECT_EQ(AppLogger::exportLogsBlocking("p", 1, std::nullopt), Lines{});
        EXPECT_EQ(AppLogger::exportLogsBlocking("p", 1, 10), Lines{});
    }
}

TEST_F(AppLoggerExportTest, ToolErrorMessagesComeBackAsLines) {
    ::setenv("FAKE_LOG_MODE", "stderr", 1);
    EXPECT_EQ(AppLogger::exportLogsBlocking("bad ((", 1, std::nullopt),
              Lines{"log: Couldn't parse predicate"});
    EXPECT_EQ(AppLogger::exportLogsBlocking("bad ((", 1, 5), Lines{"log: Couldn't parse predicate"});
}

TEST_F(AppLoggerExportTest, ToolsThatFailToStartThrow) {
    AppLogger::setExportTools({(directory_ / "missing-log").string(), kHelpers + "/fake_tail"});
    EXPECT_THROW(AppLogger::exportLogsBlocking("p", 1, std::nullopt), platform::foundation::ProcessError);
    EXPECT_THROW(AppLogger::exportLogsBlocking("p", 1, 3), platform::foundation::ProcessError);
    // The log tool is started first, so the tail is never tried.
    EXPECT_EQ(tailArguments(), "");

    // Here the log tool has already started when tail fails. The error must name the tail, and the
    // check in teardown shows that the log child was still collected.
    AppLogger::setExportTools({kHelpers + "/fake_log_tool", (directory_ / "missing-tail").string()});
    try {
        AppLogger::exportLogsBlocking("p", 1, 3);
        ADD_FAILURE() << "expected a start error";
    } catch (const platform::foundation::ProcessError& error) {
        EXPECT_EQ(error.error(), ENOENT);
        EXPECT_NE(std::string(error.what()).find("missing-tail"), std::string::npos);
    }
}

TEST_F(AppLoggerExportTest, AsyncExportRunsOffTheMainThreadAndResumesOnIt) {
    using namespace std::chrono_literals;
    auto handle = platform::core::spawnOnMain([]() -> platform::core::Task<std::pair<Lines, bool>> {
        std::vector<AppLogger::LogSource> sources(1);
        sources[0].subsystem = "a";
        // The thread is checked after this await, so the flag tells where the coroutine resumed.
        Lines lines = co_await AppLogger::exportLogs(std::move(sources), 3, 1);
        co_return std::make_pair(lines, platform::core::MainExecutor::isMainThread());
    });
    // Asserted, not just expected, so that a task still unfinished after ten seconds is never
    // asked for its result.
    ASSERT_TRUE(handle.wait(10s));
    auto [lines, onMain] = handle.result();
    EXPECT_EQ(lines, Lines{"entry three"});
    EXPECT_TRUE(onMain);

    AppLogger::setExportTools({kHelpers + "/absent", kHelpers + "/fake_tail"});
    // The start error has to surface at the await inside the coroutine; the result is true only if
    // it was caught there as a ProcessError.
    auto failing = platform::core::spawnOnMain([]() -> platform::core::Task<bool> {
        try {
            std::string predicate = "p";
            co_await AppLogger::exportLogs(std::move(predicate), 1, std::nullopt);
        } catch (const platform::foundation::ProcessError&) {
            co_return true;
        }
        co_return false;
    });
    ASSERT_TRUE(failing.wait(10s));
    EXPECT_TRUE(failing.result());
}

// The shipped log tool translates the predicate into journal field matches.
TEST_F(AppLoggerExportTest, SystemLogToolTranslatesThePredicateForTheJournal) {
    AppLogger::setExportTools({PELWARN_LOG_TOOL_PATH, kHelpers + "/fake_tail"});
    ::setenv("MARIVOLT_JOURNALCTL", (kHelpers + "/fake_journalctl").c_str(), 1);
    // Three comparisons become three matches separated by "+", which journalctl reads as OR;
    // without it, matches on different fields would all have to hold. The quotes escaped inside
    // the predicate arrive plain again in the last match.
    Lines lines = AppLogger::exportLogsBlocking(
        std::vector<AppLogger::LogSource>{{"com.pelwarn.app", "Marivolt"}, {"say \"hi\"", std::nullopt}}, 6,
        std::nullopt);
    Lines expected = {"journalctl:--no-pager",
                      "journalctl:--quiet",
                      "journalctl:--output=short-iso-precise",
                      "journalctl:--since=-6h",
                      "journalctl:LOG_SUBSYSTEM=com.pelwarn.app",
                      "journalctl:+",
                      "journalctl:SYSLOG_IDENTIFIER=Marivolt",
                      "journalctl:+",
                      "journalctl:LOG_SUBSYSTEM=say \"hi\""};
    EXPECT_EQ(lines, expected);

    // A predicate the tool cannot read comes back as its error line.
    lines = AppLogger::exportLogsBlocking("subsystem CONTAINS \"x\"", 1, std::nullopt);
    // Stops the test before the index below could read from an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "log: invalid predicate: only == and BEGINSWITH comparisons are supported");
}

} // namespace
} // namespace pelwarn
