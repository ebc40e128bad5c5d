/*
 * Tests the reporter, the crash handlers and the exception hooks. The reporter runs inside the
 * test process with handlers switched off, and its files are read back through reports(). The
 * crash handlers need a process that really dies, so runCrasher() starts a helper program and
 * returns the text report it left. The hooks keep their handlers for the life of the process, so
 * their test registers them once and clears its record before use.
 */
#include "Platform/analytics/CrashReporter.hpp"
#include "Platform/analytics/ExceptionHooks.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

namespace platform::analytics {
namespace {

using foundation::Json;

// Handlers stay off because they are installed for the whole process and would take over the
// signals of the test program itself.
void startIn(LocalCrashReporter& reporter, const std::filesystem::path& folder, double sampleRate = 1.0) {
    reporter.start([&](CrashReporterOptions& options) {
        options.dsn = "local";
        options.reportsFolder = folder;
        options.sampleRate = sampleRate;
        options.installCrashHandlers = false;
    });
}

TEST(LocalCrashReporter, ReportsCarryScopeAndMessagesOnlyTheirOwnScope) {
    foundation::TemporaryDirectory folder;
    LocalCrashReporter reporter;
    // The reporter has not started, so this capture is refused, not held back for later; the count
    // of three below proves it.
    reporter.captureEvent({CrashLevel::error, "before start", std::nullopt});
    startIn(reporter, folder.path());
    reporter.setUser(CrashUser{"u1", "", "ann"});
    reporter.addBreadcrumb({CrashLevel::info, "nav", "opened library"});
    reporter.configureScope([](Scope& scope) { scope.setTag("process", "app"); });
    reporter.captureEvent({CrashLevel::error, "disk full", Json{{"path", "/x"}}});
    // The empty scope replaces the user, breadcrumb and tag set above, so this report's scope
    // comes out as an empty object.
    reporter.captureMessage("plain", Scope{});
    reporter.captureException({"std::runtime_error", "bad", {4096}}, [](Scope& scope) {
        scope.level = CrashLevel::error;
        scope.setTag("exception.handling", "survived");
    });
    auto reports = reporter.reports();
    // Four captures were made and the first was refused. The indexes below rely on reports()
    // returning them in the order of capture, even if all fell in one millisecond.
    ASSERT_EQ(reports.size(), 3u); // nothing before start
    EXPECT_EQ(reports[0]["message"], "disk full");
    EXPECT_EQ(reports[0]["extra"]["path"], "/x");
    EXPECT_EQ(reports[0]["scope"]["tags"]["process"], "app");
    EXPECT_EQ(reports[0]["scope"]["user"]["username"], "ann");
    EXPECT_EQ(reports[1]["scope"], Json::object());
    EXPECT_EQ(reports[2]["exception"]["addresses"][0], 4096);
    EXPECT_EQ(reports[2]["scope"]["tags"]["exception.handling"], "survived");
    EXPECT_FALSE(reporter.currentScope().tags.contains("exception.handling")); // only that report's scope
}

// An event read back from another process's crash: its own time, release, tags, fingerprint,
// exception with mechanism and stack, thread and images, captured with a new, empty scope.
TEST(LocalCrashReporter, EventsCarryTheirExceptionsThreadsImagesAndTheScopeGiven) {
    foundation::TemporaryDirectory folder;
    LocalCrashReporter reporter;
    startIn(reporter, folder.path());
    reporter.configureScope([](Scope& scope) { scope.setTag("process", "agent"); });
    // Outermost frame first and crashing frame last. The first has no function name, to show that
    // the key is then left out.
    StackTrace trace;
    trace.frames = {{"0x1010", "0x1000", "libc.so.6", std::nullopt, false},
                    {"0x2020", "0x2000", "Extension", "crashOnPurpose", true}};
    CrashEvent event;
    event.level = CrashLevel::fatal;
    // A fixed time, so the check below can tell the event's own time from the time of writing.
    event.timestamp = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600123));
    event.releaseName = "ext@1.4+140";
    event.distribution = "140";
    event.tags = {{"extension_kind", "crash"}};
    event.fingerprint = {"wallpaper-extension", "killed", "X_0"};
    event.exceptions = {{"SIGSEGV, SIGNAL 0xb", "EXC_BAD_ACCESS", ExceptionMechanism{"ips", false}, trace}};
    event.threads = {{7, true, true, trace}};
    // The second image has neither size nor file, and its JSON must lack those keys instead of
    // holding nulls.
    event.debugImages = {{"abc", "macho", "0x2000", 4096, "Extension"},
                         {"def", "macho", "0x1000", std::nullopt, std::nullopt}};
    // The same event is captured twice, once with an empty scope and once with the current one, so
    // the two reports differ in what the scope brings.
    reporter.captureEvent(event, Scope{});
    reporter.captureEvent(event);
    const auto reports = reporter.reports();
    ASSERT_EQ(reports.size(), 2u);
    const auto& r = reports[0];
    EXPECT_EQ(r["level"], "fatal");
    EXPECT_EQ(r["timestamp"], 1767225600123);
    EXPECT_EQ(r["release"], "ext@1.4+140");
    EXPECT_EQ(r["dist"], "140");
    EXPECT_EQ(r["tags"]["extension_kind"], "crash");
    EXPECT_EQ(r["fingerprint"], Json({"wallpaper-extension", "killed", "X_0"}));
    const auto& exception = r["exception"]["values"][0];
    EXPECT_EQ(exception["value"], "SIGSEGV, SIGNAL 0xb");
    EXPECT_EQ(exception["type"], "EXC_BAD_ACCESS");
    EXPECT_EQ(exception["mechanism"], Json({{"type", "ips"}, {"handled", false}}));
    EXPECT_EQ(exception["stacktrace"]["frames"][1], Json({{"in_app", true},
                                                          {"instruction_addr", "0x2020"},
                                                          {"image_addr", "0x2000"},
                                                          {"package", "Extension"},
                                                          {"function", "crashOnPurpose"}}));
    EXPECT_FALSE(exception["stacktrace"]["frames"][0].contains("function"));
    EXPECT_EQ(r["threads"]["values"][0]["id"], 7);
    EXPECT_TRUE(r["threads"]["values"][0]["crashed"].get<bool>());
    // Exception and thread were given the same trace, so both must serialise it alike.
    EXPECT_EQ(r["threads"]["values"][0]["stacktrace"], exception["stacktrace"]);
    EXPECT_EQ(r["debug_meta"]["images"][0], Json({{"debug_id", "abc"},
                                                  {"type", "macho"},
                                                  {"image_addr", "0x2000"},
                                                  {"image_size", 4096},
                                                  {"code_file", "Extension"}}));
    EXPECT_FALSE(r["debug_meta"]["images"][1].contains("image_size"));
    EXPECT_EQ(r["scope"], Json::object()) << "captured with a new, empty scope";
    EXPECT_EQ(reports[1]["scope"]["tags"]["process"], "agent") << "and with the current one";
}

TEST(LocalCrashReporter, SampleRateKeepsThatShare) {
    foundation::TemporaryDirectory folder;
    LocalCrashReporter reporter;
    startIn(reporter, folder.path(), 0.25);
    // At a rate of 0.25 a draw is kept when it lies below the rate: 0.1 keeps m0, 0.3 drops m1,
    // 0.24 keeps m2 and 0.9 drops m3.
    double draws[] = {0.1, 0.3, 0.24, 0.9};
    int next = 0;
    reporter.setRandomSource([&] { return draws[next++ % 4]; });
    for (int i = 0; i < 4; ++i) {
        reporter.captureMessage(std::string("m").append(std::to_string(i)), Scope{});
    }
    auto reports = reporter.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]["message"], "m0");
    EXPECT_EQ(reports[1]["message"], "m2");
}

// Runs the helper in a process of its own, as the crash ends whoever causes it, and waits for it,
// so the report is complete before it is read. The wait status goes to the caller, who checks
// which signal ended the helper. Returns the first file whose name begins with "crash-", or an
// empty string if there is none.
std::string runCrasher(const std::filesystem::path& folder, const char* mode, int& status) {
    std::string helper = MARIVOLT_TEST_HELPER_DIR "/crasher";
    std::string folderText = folder.string();
    // posix_spawn takes an array of non-const pointers that ends in a null one, hence the local
    // strings and the cast.
    char* argv[] = {helper.data(), folderText.data(), const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("crash-")) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
    }
    return {};
}

TEST(CrashHandlers, UncaughtExceptionAndFatalSignalWriteAReportWithScopeAndBacktrace) {
    struct Case {
        const char* mode;
        const char* cause;
        int signal;
    };
    for (const Case& c :
         {Case{"terminate", "cause: std::terminate: std::runtime_error: escaped the loop", SIGABRT},
          Case{"segv", "cause: SIGSEGV", SIGSEGV}}) {
        foundation::TemporaryDirectory folder;
        int status = 0;
        auto report = runCrasher(folder.path(), c.mode, status);
        // The helper must die by the signal and not exit normally: writing a report may not hide
        // the crash from the parent process. An uncaught exception ends in abort, hence SIGABRT
        // for the first case.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.mode;
        // The cause must open the report, before the thread, scope and backtrace.
        EXPECT_TRUE(report.starts_with(c.cause)) << report;
        // Compact JSON without spaces, as the scope is published as a single-line dump.
        EXPECT_NE(report.find("\"exception.handling\":\"crashOnException\""), std::string::npos) << report;
        EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
        EXPECT_NE(report.find("crasher"), std::string::npos) << report; // frames of the crashing program
        int reports = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            reports += entry.path().filename().string().starts_with("crash-") ? 1 : 0;
        }
        EXPECT_EQ(reports, 1) << c.mode; // terminate's abort writes no second report
    }
}

// The images section lists every loaded image, the crashing program first among them by its
// own path, and the program's return addresses fall inside its image, so that a reader can
// turn each into an image and an offset.
TEST(CrashHandlers, FatalSignalReportListsTheLoadedImagesHoldingTheReturnAddresses) {
    foundation::TemporaryDirectory folder;
    int status = 0;
    const auto report = runCrasher(folder.path(), "segv", status);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_NE(report.find("\nthread: "), std::string::npos) << report;
    const auto images = report.find("\nimages:\n");
    ASSERT_NE(images, std::string::npos) << report;

    // The groups are the load address, the size, the build identifier or "-" when there is none,
    // and the path. The last group may contain spaces but can't begin with one.
    const std::regex imageLine(
        "^0x([0-9a-f]+) 0x([0-9a-f]+) ([0-9a-f]+|-) (\\S.*)$"); // paths, or the vDSO's name
    // Made canonical so that a symbolic link or a relative part in the build folder doesn't spoil
    // the comparison with the path in the report.
    const std::string helper = std::filesystem::canonical(MARIVOLT_TEST_HELPER_DIR "/crasher").string();
    // Skips the nine characters of the heading, its two line breaks included.
    std::istringstream lines(report.substr(images + 9));
    std::uint64_t base = 0, size = 0;
    std::string buildID;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // Each line down to the end must match, so the images have to be the last section of the
        // report.
        ASSERT_TRUE(std::regex_match(line, match, imageLine)) << line;
        ++count;
        if (match[4] == helper) {
            base = std::stoull(match[1], nullptr, 16);
            size = std::stoull(match[2], nullptr, 16);
            buildID = match[3];
        }
    }
    EXPECT_GE(count, 3) << report; // the program, the C library, the loader at least
    // Size stays 0 if no line named the helper, so this also checks that its image was found.
    ASSERT_GT(size, 0u) << report;
    // A SHA-1 is 20 bytes, written as 40 hexadecimal digits.
    EXPECT_EQ(buildID.size(), 40u) << buildID; // the linker's SHA-1 build identifier

    const std::regex frameLine("\\[0x([0-9a-f]+)\\]");
    int inProgram = 0;
    // Only the part before the images is searched, where the return addresses stand in square
    // brackets.
    const auto backtrace = report.substr(0, images);
    for (auto it = std::sregex_iterator(backtrace.begin(), backtrace.end(), frameLine);
         it != std::sregex_iterator(); ++it) {
        const auto address = std::stoull((*it)[1], nullptr, 16);
        // The first comparison keeps the unsigned subtraction from wrapping around. With base
        // 0x1000 and size 0x200, 0x11ff is inside and 0x1200 is not.
        inProgram += address >= base && address - base < size ? 1 : 0;
    }
    EXPECT_GE(inProgram, 1) << report;
}

// The hooks' handlers live for the whole process, so the test's record does too.
std::vector<std::string>& seenByHooks() {
    static std::vector<std::string> seen;
    return seen;
}

TEST(ExceptionHooks, DescribesTheExceptionAndRunsHandlersInOrder) {
    // Handlers can't be removed again. Without the flag, repeating the test in one process would
    // register them twice and double the entries.
    static std::once_flag once;
    std::call_once(once, [] {
        ExceptionHooks::addReportHandler([](const EscapedException& e) {
            seenByHooks().push_back("1:" + e.name + ":" + e.reason.value_or("-"));
        });
        ExceptionHooks::addReportHandler(
            [](const EscapedException& e) { seenByHooks().push_back("2:" + e.name); });
    });
    // Drops what earlier exceptions in this process may have left.
    seenByHooks().clear();
    // Both throws are swallowed by runReporting(), so the test goes on. Each runs the two handlers
    // in the order they were added, giving four entries. The int has no what(), so its reason is
    // absent and shows as "-".
    ExceptionHooks::runReporting([] { throw std::out_of_range("index 9"); });
    ExceptionHooks::runReporting([] { throw 42; });
    EXPECT_EQ(seenByHooks(), (std::vector<std::string>{"1:std::out_of_range:index 9", "2:std::out_of_range",
                                                       "1:int:-", "2:int"}));
    // This exception was never thrown by the test, yet it still gets a stack, because the
    // addresses come from the call that describes it.
    auto described = describeException(std::make_exception_ptr(std::logic_error("x")));
    EXPECT_FALSE(described.returnAddresses.empty());
}

} // namespace
} // namespace platform::analytics
