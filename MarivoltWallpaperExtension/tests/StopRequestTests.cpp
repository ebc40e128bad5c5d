// A stop asked for (SIGTERM) while the extension is still starting: kept for its stop handler, so
// the process ends in order rather than by the signal, which the wallpaper service reports as a
// crash of the extension. The unit cases run in a child process of their own (the signal's
// disposition is the process's); the last one stops the built extension as the wallpaper service
// starts it, while its libraries still load.

#include "MarivoltWallpaperExtension/StopRequest.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/host/ExtensionProcess.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>

namespace marivolt::extension {
namespace {

using namespace std::chrono_literals;

// Runs `body` in a forked child and gives its wait status.
template <typename Body> int inChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The start-up order of the extension's main: the early catch, a SIGTERM before any handler
// exists (the service stopping an extension it has just started), the stop handler installed,
// then the loop. The child's status tells what ended it: 0 when the handler ran exactly as often
// as asked, 2 when it ran another number of times.
int startUp(bool stopWhileStarting, int expectedCalls) {
    StopRequest::catchFromStart();
    if (stopWhileStarting) {
        ::raise(SIGTERM);
    }
    auto& main = platform::core::MainExecutor::shared();
    int calls = 0;
    auto source = StopRequest::listen(main, [&calls] { ++calls; });
    main.runUntil([&] { return calls >= expectedCalls; }, 2s);
    main.runUntil([&] { return calls > expectedCalls; }, 200ms);
    return calls == expectedCalls ? 0 : 2;
}

TEST(StopRequestTest, AStopWhileStartingReachesTheStopHandlerOnceAndNothingElseDoes) {
    struct Case {
        const char* name;
        bool stopWhileStarting;
        int calls;
    };
    const Case cases[] = {
        {"stopped while starting", true, 1},
        {"never stopped", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = inChild([&] { return startUp(c.stopWhileStarting, c.calls); });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(StopRequestTest, AStopAfterTheHandlerIsInPlaceStillReachesIt) {
    const int status = inChild([] {
        StopRequest::catchFromStart();
        auto& main = platform::core::MainExecutor::shared();
        int calls = 0;
        auto source = StopRequest::listen(main, [&calls] { ++calls; });
        ::raise(SIGTERM);
        main.runUntil([&] { return calls == 1; }, 2s);
        return StopRequest::noted() ? 3 : (calls == 1 ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StopRequestTest, TheBuiltExtensionStoppedAsItStartsEndsInOrder) {
    // What the application's restart of the wallpaper service does to an extension the service
    // started a moment before: SIGTERM within the first milliseconds after the exec, long before
    // main runs. It used to end by the signal, and the service wrote a crash report for it.
    const auto executable =
        std::filesystem::path(MARIVOLT_EXTENSION_BUNDLE) / "Contents/MacOS/MarivoltWallpaperExtension";
    const auto home =
        std::filesystem::path(::testing::TempDir()) / ("stop-request-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    const std::map<std::string, std::string> environment{
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_RUNTIME_DIR", home.string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"MARIVOLT_JOURNAL_SOCKET", (home / "no-journal").string()},
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::string error;
        auto process = platform::host::ExtensionProcess::start(executable, environment, error);
        ASSERT_TRUE(process) << error;
        // Stopped at once, with the grace the service gives; this test process is no wallpaper
        // service, so once started it refuses the connection and exits with status 1.
        const auto exit = process->stop(5s);
        ASSERT_TRUE(exit) << "still running after the grace";
        EXPECT_FALSE(exit->signalled) << "ended by signal " << exit->code;
        EXPECT_EQ(exit->code, 1);
    }
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace marivolt::extension
