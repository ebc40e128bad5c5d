// The end of a test's simulated system: its processes end with it (also one started detached in
// a session of its own, and one that ignores SIGTERM), and another system's processes are left.
#include "Platform/host/tests/SystemRootProcesses.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using platform::foundation::Process;
using namespace platform::host::testing;
using namespace std::chrono_literals;

Process startIn(const std::filesystem::path& root, const std::string& script) {
    Process::Configuration configuration;
    configuration.executable = "/bin/sh";
    configuration.arguments = {"-c", script};
    configuration.environment = Process::currentEnvironment();
    (*configuration.environment)["MARIVOLT_SYSTEM_ROOT"] = root.string();
    configuration.newSession = true;
    return Process::start(configuration);
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(SystemRootProcesses, TheGuardEndsEveryProcessOfItsRootAndNoOther) {
    platform::foundation::TemporaryDirectory ours("system-root-ours"), other("system-root-other");
    // The shell execs sleep with SIGTERM ignored, which the exec keeps: only SIGKILL ends it.
    auto stubborn = startIn(ours.path(), "trap '' TERM; exec sleep 60");
    auto plain = startIn(ours.path(), "exec sleep 60");
    auto neighbour = startIn(other.path(), "exec sleep 60");
    const pid_t detached = stubborn.pid();
    stubborn.detach(); // as a detached settings application: nobody of the test holds it
    // Listed once each has exec'd (its environment is the one it was started with from then on).
    for (int i = 0; i < 250 && processesOfSystemRoot(ours.path()).size() < 2; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(contains(processesOfSystemRoot(ours.path()), detached));
    EXPECT_TRUE(contains(processesOfSystemRoot(ours.path()), plain.pid()));
    EXPECT_FALSE(contains(processesOfSystemRoot(ours.path()), neighbour.pid()));

    { SystemRootProcessesGuard guard(ours.path()); }
    EXPECT_TRUE(processesOfSystemRoot(ours.path()).empty());
    EXPECT_TRUE(plain.waitFor(1s)) << "ended by SIGTERM";
    EXPECT_TRUE(neighbour.isRunning()) << "another system's process is left alone";
    EXPECT_EQ(endProcessesOfSystemRoot(other.path()), 1u);
    EXPECT_TRUE(neighbour.waitFor(1s));
}

} // namespace
