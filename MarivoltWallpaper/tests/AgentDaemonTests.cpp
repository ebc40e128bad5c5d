// The agent executable and the privileged daemon: the agent's daemon coordinator reaches the real
// daemon of its application, which the agent's job launcher starts on demand and leaves running
// when the agent ends.
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/ProcessTable.hpp"
#include "Platform/services/AppService.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using namespace std::chrono_literals;

const fs::path builtApplication = fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app";
const std::string daemonLabel = "com.pelwarn.MarivoltDaemon";

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class Predicate> bool eventually(Predicate predicate, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return predicate();
}

bool isAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(AgentDaemonTest, TheCoordinatorReachesTheDaemonStartedOnDemandAndTheDaemonOutlivesTheAgent) {
    platform::foundation::TemporaryDirectory temp{"agent-daemon"};
    for (auto folder : {"home", "data", "cache", "config", "run", "root"}) {
        fs::create_directories(temp.path() / folder);
    }
    fs::permissions(temp.path() / "run", fs::perms::owner_all);
    // An application carrying a copy of the built agent in its resources and of the built daemon
    // with its property list, the daemon registered and approved in the test's job registry.
    const fs::path app = temp.path() / "Marivolt.app";
    const fs::path agent = app / "Contents/Resources/MarivoltWallpaper.app";
    fs::create_directories(agent / "Contents/MacOS");
    fs::copy_file(builtApplication /
                      "Contents/Resources/MarivoltWallpaper.app/Contents/MacOS/MarivoltWallpaper",
                  agent / "Contents/MacOS/MarivoltWallpaper");
    fs::copy_file(builtApplication / "Contents/Resources/MarivoltWallpaper.app/Contents/Info.plist",
                  agent / "Contents/Info.plist");
    fs::create_directories(app / "Contents/MacOS");
    fs::create_directories(app / "Contents/Library/LaunchDaemons");
    fs::copy_file(builtApplication / "Contents/MacOS/MarivoltDaemon", app / "Contents/MacOS/MarivoltDaemon");
    fs::copy_file(builtApplication / "Contents/Library/LaunchDaemons" / (daemonLabel + ".plist"),
                  app / "Contents/Library/LaunchDaemons" / (daemonLabel + ".plist"));
    auto registry =
        std::make_shared<platform::services::JobRegistry>(temp.path() / "root/var/db/marivolt-launchd");
    platform::services::AppService::daemon(daemonLabel + ".plist", app, registry).registerService();
    registry->setApproved(daemonLabel, true);

    auto env = Process::currentEnvironment();
    env["HOME"] = (temp.path() / "home").string();
    env["XDG_DATA_HOME"] = (temp.path() / "data").string();
    env["XDG_CACHE_HOME"] = (temp.path() / "cache").string();
    env["XDG_CONFIG_HOME"] = (temp.path() / "config").string();
    env["MARIVOLT_RUNTIME_DIR"] = (temp.path() / "run").string();
    env["MARIVOLT_SYSTEM_ROOT"] = (temp.path() / "root").string();
    env["MARIVOLT_JOURNAL_SOCKET"] = (temp.path() / "no-journal").string(); // log lines go to stderr
    env["MARIVOLT_LOG_LEVEL"] = "info";
    env["MARIVOLT_URL_OPENER"] = "/bin/true";
    env["MARIVOLT_OS_VERSION"] = "15.0.0"; // a system that needs the daemon
    env["QT_QPA_PLATFORM"] = "offscreen";
    env.erase("MARIVOLT_JOB_LABEL");
    const fs::path log = temp.path() / "agent.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    Process::Configuration configuration;
    configuration.executable = agent / "Contents/MacOS/MarivoltWallpaper";
    configuration.environment = env;
    configuration.standardError = ProcessStream::descriptor(fd);
    configuration.standardOutput = ProcessStream::null();
    auto running = Process::start(configuration);
    ::close(fd);

    // The coordinator's manager pings the daemon: the launcher starts it, and it answers.
    EXPECT_TRUE(eventually(
        [&] { return readText(log).find("Updated Daemon status: connected") != std::string::npos; }, 20s))
        << readText(log);
    EXPECT_NE(readText(log).find("Daemon received ping: Ping from Marivolt app"), std::string::npos)
        << readText(log);
    const auto recorded = registry->runningProcess(daemonLabel);
    running.terminate();
    running.waitFor(10s);
    ASSERT_TRUE(recorded) << readText(log);

    // The agent is gone; the daemon it started still runs, in a session of its own.
    const fs::path daemonProgram = fs::canonical(app / "Contents/MacOS/MarivoltDaemon");
    EXPECT_TRUE(isAlive(recorded->pid));
    EXPECT_EQ(::getsid(recorded->pid), recorded->pid);
    EXPECT_TRUE(
        platform::ipc::ProcessTable::system()->signalIfExecutable(recorded->pid, daemonProgram, SIGTERM));
    EXPECT_TRUE(eventually([&] { return !isAlive(recorded->pid); }, 5s));
}

} // namespace
