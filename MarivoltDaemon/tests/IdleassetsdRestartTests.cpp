/*
 * Drives the daemon's kill and ping routes through the fixture's client and checks the replies,
 * the log lines and, for the kill, what became of real child processes. SetUp has the server
 * serving before a test body runs, so a body only prepares processes and sends. The kill test runs
 * two programs of one name from different paths, which shows that the name alone does not decide
 * what is ended.
 */
#include "DaemonTestSupport.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/host/AerialLayout.hpp"

#include <signal.h>

#include <fstream>
#include <thread>

using namespace marivolt;
using namespace marivolt::daemon::testing;
using platform::foundation::Process;
using platform::host::AerialLayout;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class IdleassetsdRestartTest : public DaemonFixture {
protected:
    void SetUp() override { serve(); }

    // A process of the simulated system: this test's root and folders.
    Process startProgram(const fs::path& program, std::vector<std::string> arguments = {}) {
        Process::Configuration configuration;
        configuration.executable = program;
        configuration.arguments = std::move(arguments);
        auto environment = Process::currentEnvironment();
        // On top of the inherited environment, the child gets the root and folders that this
        // process resolves, so that both work on the same simulated system.
        environment["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
        environment["XDG_DATA_HOME"] = platform::foundation::Paths::applicationSupport().string();
        environment["MARIVOLT_RUNTIME_DIR"] = platform::foundation::Paths::runtime().string();
        configuration.environment = std::move(environment);
        configuration.standardOutput = platform::foundation::ProcessStream::null();
        configuration.standardError = platform::foundation::ProcessStream::null();
        return Process::start(configuration);
    }

    // The process's short name once it runs its program (right after the start it may still be
    // the starter's).
    static std::string commandName(pid_t pid) {
        std::string name;
        // Up to 200 reads 5 ms apart, about a second in all. On a timeout the last name read is
        // returned, so the caller's assertion shows what was running instead.
        for (int i = 0; i < 200; ++i) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::getline(comm, name);
            if (name == "idleassetsd") {
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        return name;
    }
};

TEST_F(IdleassetsdRestartTest, OnlyTheSystemServiceIsEndedAndADecoyOfTheSameNameKeepsRunning) {
    // The stand-in service at its place under the system root, as the host's installation puts it.
    const fs::path service = AerialLayout::legacyServiceExecutable();
    fs::create_directories(service.parent_path());
    fs::copy_file(fs::path(MARIVOLT_HOST_TOOLS_DIR) / "idleassetsd", service);
    fs::create_directories(AerialLayout::legacyCustomerFolder());
    // The decoy: another program under the same name, elsewhere.
    const fs::path decoyProgram = temporary.path() / "elsewhere" / "idleassetsd";
    fs::create_directories(decoyProgram.parent_path());
    fs::copy_file("/bin/sleep", decoyProgram);

    auto standIn = startProgram(service);
    auto decoy = startProgram(decoyProgram, {"30"});
    // Both names are awaited before the request goes out. A kill sent earlier could meet a child
    // that is not yet running its own program.
    ASSERT_EQ(commandName(standIn.pid()), "idleassetsd");
    ASSERT_EQ(commandName(decoy.pid()), "idleassetsd");

    EXPECT_TRUE(send(Routes::killIdleassetsd()));
    auto ended = standIn.waitFor(5s);
    ASSERT_TRUE(ended) << "the service was not ended";
    EXPECT_EQ(ended->reason, platform::foundation::ProcessTermination::Reason::UncaughtSignal);
    EXPECT_EQ(ended->status, SIGTERM);
    // An empty result means that the decoy was still running after 200 ms.
    EXPECT_FALSE(decoy.waitFor(200ms)) << "the decoy was ended";
    EXPECT_EQ(logs.daemonLines(),
              (std::vector<std::string>{"Killing idleassetsd process", "Killed idleassetsd process",
                                        "Kill idleassetsd result: true"}));
    // The decoy would otherwise sleep on for its 30 s, and the wait collects it.
    decoy.kill();
    decoy.waitFor(5s);
}

TEST_F(IdleassetsdRestartTest, WithNoServiceRunningTheReplyIsTrue) {
    EXPECT_TRUE(send(Routes::killIdleassetsd()));
    EXPECT_TRUE(logs.hasDaemonLine("Killed idleassetsd process"));
    EXPECT_TRUE(logs.hasDaemonLine("Kill idleassetsd result: true"));
}

TEST_F(IdleassetsdRestartTest, PingAnswersWithTheMessage) {
    const auto& ping = Routes::ping();
    // hasDaemonLine compares prefixes, so for the empty message a line that starts with "Daemon
    // received ping: " is enough.
    for (const std::string message : {"", "hello"}) {
        EXPECT_EQ(await(client->send(ping, message)), "MarivoltDaemon received: " + message);
        EXPECT_TRUE(logs.hasDaemonLine("Daemon received ping: " + message));
    }
}

} // namespace
