/*
 * Runs the wallpaper agent restart against a fake process table and a manual clock, so no real
 * process is signalled and no real time is spent waiting. The restart finds processes through fake
 * pgrep and ps output printed from the table, signals them through the table, and sleeps on the
 * clock, which the fixture moves forward step by step. A test fills the table, installs a signal
 * handler that decides who dies and who comes back, runs the restart, and then compares the
 * signals sent, the simulated time and the outcome. The last test replaces the tool output with
 * fixed text to check the parsing alone.
 */
#include "MarivoltKit/SystemWallpaper/WallpaperAgentProcess.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <map>

using marivolt::WallpaperAgentProcess;
using platform::ipc::FakeProcessTable;
using namespace std::chrono_literals;

namespace {

const std::string extensionPath =
    "/Applications/Marivolt.app/Contents/PlugIns/MarivoltWallpaperExtension.appex/"
    "Contents/MacOS/MarivoltWallpaperExtension";
const std::string agentExe =
    "/sim/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperAgent";
const std::string aerialsExe = "/sim/System/Library/ExtensionKit/Extensions/WallpaperAerialsExtension.appex/"
                               "Contents/MacOS/WallpaperAerialsExtension";

// A host whose processes live in a fake table; the lookup tools print what the table holds.
class RestartTest : public ::testing::Test {
protected:
    // Shared with the environment handed to the restart, so both sides see the same processes.
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    platform::core::ManualClock clock;
    std::map<std::string, int> lookups; // pgrep runs per name

    // Builds the environment anew on each call, but over the fixture's one table, clock and lookup
    // counter, so what a test changes there is seen by the code under test.
    WallpaperAgentProcess::Environment environment() {
        WallpaperAgentProcess::Environment environment;
        environment.processes = table;
        environment.clock = &clock;
        environment.pgrep = "/usr/bin/pgrep";
        environment.ps = "/bin/ps";
        environment.agentExecutable = agentExe;
        environment.aerialsExtensionExecutable = aerialsExe;
        // A coroutine lambda reads its captures through the lambda object, not from its own frame,
        // so the function stored here has to outlive the task it returns. The parameters are taken
        // by value for the same reason: the frame then owns them.
        environment.runTool =
            [this](std::filesystem::path tool,
                   std::vector<std::string> arguments) -> platform::core::Task<std::string> {
            std::string output;
            if (tool == "/usr/bin/pgrep" && arguments.size() == 2 && arguments[0] == "-x") {
                // Only pgrep runs are counted; the tests derive the number of polls from this.
                ++lookups[arguments[1]];
                for (const auto& process : table->list()) {
                    if (process.name == arguments[1]) {
                        output += std::to_string(process.pid) + "\n";
                    }
                }
            } else if (tool == "/bin/ps" && arguments == std::vector<std::string>{"-axo", "pid=,comm="}) {
                for (const auto& process : table->list()) {
                    output += "  " + std::to_string(process.pid) + " " + process.executable.string() + "\n";
                }
            }
            // An unknown tool or other arguments give empty text, which reads as no process found.
            co_return output;
        };
        return environment;
    }

    // Runs the restart on the main executor, moving the manual clock in poll-sized steps.
    WallpaperAgentProcess::Outcome run(std::optional<std::string> path,
                                       platform::core::Clock::Duration* elapsed) {
        auto& main = platform::core::MainExecutor::shared();
        const auto start = clock.now();
        auto handle =
            platform::core::spawn(main, WallpaperAgentProcess::restart(std::move(path), environment()));
        // Lets the task reach its first sleep at time zero; advancing earlier would add a step
        // that the restart never waited for.
        main.runUntilIdle();
        // The limit is 1000 x 0.1 = 100 simulated seconds, far above the longest run expected here
        // (14.5 s), so a restart that hangs ends as a failed expectation and not as an endless
        // loop. Elapsed times come out as multiples of 100 ms.
        for (int step = 0; step < 1000 && !handle.isDone(); ++step) {
            clock.advance(100ms);
            main.runUntilIdle();
        }
        EXPECT_TRUE(handle.isDone());
        *elapsed = clock.now() - start;
        return handle.result();
    }

    // Signals behave as on a machine: SIGTERM ends agent and aerials, SIGKILL ends anything; our
    // extension survives SIGTERM.
    void endOnSignal(std::function<void(pid_t, int)> also = nullptr) {
        table->setSignalHandler([this, also](pid_t pid, int number) {
            auto process = table->lookup(pid);
            // A SIGTERM to a pid that is no longer in the table removes nothing, as the lookup is
            // then empty.
            if (number == SIGKILL || (process && process->executable != extensionPath)) {
                table->remove(pid);
            }
            // Called after the removal, so the callback sees the table without the dead process
            // and can give its pid to another one.
            if (also) {
                also(pid, number);
            }
        });
    }
};

TEST_F(RestartTest, AgentThatComesBackEndsTheWaitThenSettles) {
    const pid_t agent = table->add("WallpaperAgent", agentExe, 501);
    const pid_t aerials = table->add("WallpaperAerialsExtension", aerialsExe, 501);
    const pid_t extension = table->add("MarivoltWallpaperExtension", extensionPath, 501);
    endOnSignal([&](pid_t pid, int number) {
        if (pid == agent && number == SIGTERM) {
            // The system starts a new agent a quarter of a second later.
            clock.callAfter(250ms, [this] { table->add("WallpaperAgent", agentExe, 501, 7777); });
        }
    });
    platform::core::Clock::Duration elapsed{};
    auto outcome = run(extensionPath, &elapsed);

    EXPECT_TRUE(outcome.agentWasRunning);
    EXPECT_TRUE(outcome.agentCameBack);
    using Sent = FakeProcessTable::SentSignal;
    // The order is part of the expectation: aerials and the extension are signalled before the
    // agent. Only the extension gets SIGKILL, since the handler lets it survive SIGTERM.
    EXPECT_EQ(table->sentSignals(),
              (std::vector<Sent>{
                  {aerials, SIGTERM}, {extension, SIGTERM}, {agent, SIGTERM}, {extension, SIGKILL}}));
    // Polls at 0, 0.1, 0.2 s find nothing; 0.3 s finds the new agent; then 1.5 s of settling.
    EXPECT_EQ(elapsed, 1800ms);
    EXPECT_TRUE(outcome.refused.empty());
}

TEST_F(RestartTest, AgentBackUnderAnOldIdentifierRunsAllPolls) {
    const pid_t agent = table->add("WallpaperAgent", agentExe, 501);
    endOnSignal([&](pid_t pid, int) {
        if (pid == agent) {
            // The new agent takes the pid of the old one. The restart tells them apart by pid, so
            // it goes on polling to the end and reports that the agent did not come back, although
            // one is running.
            clock.callAfter(50ms, [this, agent] { table->add("WallpaperAgent", agentExe, 501, agent); });
        }
    });
    platform::core::Clock::Duration elapsed{};
    lookups.clear();
    auto outcome = run(std::nullopt, &elapsed);
    EXPECT_FALSE(outcome.agentCameBack);
    // Before, its turn, one exit poll, the aerials re-check uses the other name, then 80 polls.
    EXPECT_EQ(lookups["WallpaperAgent"], 1 + 1 + 1 + 80);
    // 8 s of polling and 1.5 s of settling, 9.5 s in all: the settling time is spent even when no
    // new agent was found. The exit wait adds nothing, as the agent is gone at its first poll.
    EXPECT_EQ(elapsed, 80 * 100ms + 1500ms);
    // Without a path no extension process is touched; the agent was signalled through its pidfd.
    EXPECT_EQ(table->sentSignals(), (std::vector<FakeProcessTable::SentSignal>{{agent, SIGTERM}}));
}

TEST_F(RestartTest, AgentThatDoesNotExitIsWaitedForFiftyPolls) {
    table->add("WallpaperAgent", agentExe, 501);
    // Nothing ends on a signal here.
    platform::core::Clock::Duration elapsed{};
    auto outcome = run(std::nullopt, &elapsed);
    // Before, its turn, 50 polls for the exit and 80 for a new agent: 132 lookups. The old agent
    // is found each time, but its pid is a known one.
    EXPECT_EQ(lookups["WallpaperAgent"], 1 + 1 + 50 + 80);
    EXPECT_EQ(elapsed, 50 * 100ms + 80 * 100ms + 1500ms);
    EXPECT_FALSE(outcome.agentCameBack);
}

TEST_F(RestartTest, WithoutAnAgentOnlyAerialsAndOurSurvivorsAreEnded) {
    const pid_t aerials = table->add("WallpaperAerialsExtension", aerialsExe, 501);
    const pid_t extension = table->add("MarivoltWallpaperExtension", extensionPath, 501);
    endOnSignal();
    platform::core::Clock::Duration elapsed{};
    auto outcome = run(extensionPath, &elapsed);
    EXPECT_FALSE(outcome.agentWasRunning);
    // No SIGTERM to the extension (the agent's turn never came), SIGKILL as it still runs.
    EXPECT_EQ(table->sentSignals(),
              (std::vector<FakeProcessTable::SentSignal>{{aerials, SIGTERM}, {extension, SIGKILL}}));
    EXPECT_EQ(elapsed, 0ms); // no wait for the agent, no settling
}

TEST_F(RestartTest, ReusedOrImpersonatedIdentifiersAreNeverSignalled) {
    const pid_t agent = table->add("WallpaperAgent", agentExe, 501);
    const pid_t aerials = table->add("WallpaperAerialsExtension", aerialsExe, 501);
    const pid_t extension = table->add("MarivoltWallpaperExtension", extensionPath, 501);
    // A user process that calls itself WallpaperAgent is not the system's.
    const pid_t impostor = table->add("WallpaperAgent", "/home/user/bin/WallpaperAgent", 501);
    // The aerials process is signalled first, so the swap below happens after the extension's pid
    // was collected and before its own turn comes. The executable must therefore be checked again
    // at the moment of signalling.
    endOnSignal([&](pid_t pid, int number) {
        if (pid == aerials) {
            // Meanwhile our extension exits and its pid goes to an unrelated program.
            table->remove(extension);
            table->add("unrelated", "/usr/bin/unrelated", 501, extension);
        }
        if (pid == agent && number == SIGTERM) {
            table->add("WallpaperAgent", agentExe, 501, 9001);
        }
    });
    platform::core::Clock::Duration elapsed{};
    auto outcome = run(extensionPath, &elapsed);
    for (const auto& sent : table->sentSignals()) {
        EXPECT_NE(sent.pid, impostor);
        EXPECT_NE(sent.pid, extension);
    }
    using Pair = std::pair<pid_t, int>;
    // A refused signal is reported as a pair of pid and signal number. That this pid is listed
    // shows it was still a candidate and was turned down only at the last check.
    EXPECT_NE(std::find(outcome.refused.begin(), outcome.refused.end(), Pair{extension, SIGTERM}),
              outcome.refused.end());
    // The impostor matches by name, so pgrep lists it; its executable path is what rules it out.
    EXPECT_NE(std::find(outcome.refused.begin(), outcome.refused.end(), Pair{impostor, SIGTERM}),
              outcome.refused.end());
    EXPECT_TRUE(table->lookup(impostor).has_value());
    EXPECT_TRUE(outcome.agentCameBack);
}

TEST_F(RestartTest, LookupsReadTheToolsOutput) {
    const std::string listing =
        "  100 /System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperAgent\n"
        "101 WallpaperAgent\n"
        "102 /usr/bin/MyWallpaperAgent\n"
        "x103 WallpaperAgent\n"
        "104\n"
        "105   /Applications/My App.app/Contents/MacOS/My App  \n";
    // The qualifier is needed: inside its own initializer the plain name would mean the new local
    // variable and not the method.
    auto environment = this->environment();
    environment.runTool = [&](std::filesystem::path tool,
                              std::vector<std::string>) -> platform::core::Task<std::string> {
        co_return tool == "/bin/ps" ? listing : std::string(" 12\n\t+13 \n\n-14\nabc\n99999999999\n15x\n");
    };
    // Generic, so that it takes a task of any result type. One run until idle is enough because
    // the fake tool answers at once and nothing sleeps on the clock.
    auto wait = [](auto task) {
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
        platform::core::MainExecutor::shared().runUntilIdle();
        return handle.result();
    };
    // White space around a number and a leading sign are accepted; empty lines, words, a number
    // too large for a pid_t and digits followed by letters are dropped.
    EXPECT_EQ(wait(WallpaperAgentProcess::processIdentifiersNamed("WallpaperAgent", environment)),
              (std::set<pid_t>{12, 13, -14}));
    // Compares the last path component, so 100 matches by its full path and 101 by its bare name.
    // 102 only ends in the same letters, x103 has no valid pid and 104 has no command.
    EXPECT_EQ(wait(WallpaperAgentProcess::processIdentifiersExecutable("WallpaperAgent", environment)),
              (std::set<pid_t>{100, 101}));
    // Compares the whole command after trimming, so the spaces inside the path stay part of it.
    EXPECT_EQ(wait(WallpaperAgentProcess::processIdentifiersCommand(
                  "/Applications/My App.app/Contents/MacOS/My App", environment)),
              (std::set<pid_t>{105}));
    // 100 is left out here: its command is the full path and not the bare name.
    EXPECT_EQ(wait(WallpaperAgentProcess::processIdentifiersCommand("WallpaperAgent", environment)),
              (std::set<pid_t>{101}));
}

} // namespace
