#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Runs the lookup tool against the stand-in processes these tests start under names of their
// own (with a random part, so that nothing else on the machine carries them).
class PgrepToolTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    std::vector<foundation::Process> children;
    const std::string tag = std::to_string(std::random_device()() % 1000000);

    ~PgrepToolTest() override {
        for (auto& child : children) {
            child.kill();
            child.wait();
        }
    }

    // Starts a copy of the stand-in process named `name`; returns its pid once it runs as that.
    // `systemRoot`, when set, is the child's MARIVOLT_SYSTEM_ROOT (another simulated system's).
    pid_t start(const std::string& name, std::optional<fs::path> systemRoot = std::nullopt) {
        const fs::path executable = temporary.path() / std::to_string(children.size()) / name;
        fs::create_directories(executable.parent_path());
        fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/stand_in_process", executable);
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        if (systemRoot) {
            auto environment = foundation::Process::currentEnvironment();
            environment["MARIVOLT_SYSTEM_ROOT"] = systemRoot->string();
            configuration.environment = std::move(environment);
        }
        children.push_back(foundation::Process::start(configuration));
        const pid_t pid = children.back().pid();
        const fs::path exe = fs::path("/proc") / std::to_string(pid) / "exe";
        for (int i = 0; i < 1000; ++i) {
            std::error_code error;
            if (fs::read_symlink(exe, error) == executable) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pid;
    }

    foundation::Process::Result pgrep(std::vector<std::string> arguments) {
        return tool("pgrep", std::move(arguments));
    }

    foundation::Process::Result tool(const std::string& name, std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = fs::path(MARIVOLT_HOST_TOOLS_DIR) / name;
        configuration.arguments = std::move(arguments);
        return foundation::Process::run(configuration);
    }

    static std::set<pid_t> pids(const std::string& output) {
        std::set<pid_t> result;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            result.insert(static_cast<pid_t>(std::stol(line)));
        }
        return result;
    }
};

TEST_F(PgrepToolTest, FindsEveryProcessOfExactlyThatName) {
    const std::string name = "mvpg" + tag; // within the 15 characters of a command name
    const pid_t first = start(name);
    const pid_t second = start(name);
    start(name + "x");

    auto found = pgrep({"-x", name});
    EXPECT_EQ(found.termination.status, 0);
    EXPECT_EQ(pids(found.output), (std::set<pid_t>{first, second}));

    // Exact names only: neither a prefix nor a longer name matches.
    auto prefix = pgrep({"-x", name.substr(0, name.size() - 1)});
    EXPECT_EQ(prefix.termination.status, 1);
    EXPECT_EQ(prefix.output, "");
}

TEST_F(PgrepToolTest, MatchesNamesLongerThanACommandNameByTheExecutable) {
    const std::string name = "StandInProcessWithALongName" + tag;
    const pid_t process = start(name);

    auto found = pgrep({"-x", name});
    EXPECT_EQ(found.termination.status, 0);
    EXPECT_EQ(pids(found.output), std::set<pid_t>{process});

    // Same first 15 characters (the command name the kernel keeps), another executable.
    auto other = pgrep({"-x", "StandInProcessWithAnotherName"});
    EXPECT_EQ(other.termination.status, 1);
    EXPECT_EQ(other.output, "");
}

TEST_F(PgrepToolTest, BothToolsListOnlyTheProcessesOfTheirOwnSimulatedSystem) {
    // Processes of one executable name under this system's root (inherited, and named) and one
    // under another simulated system's (another test's, or another session's, running the same
    // programs): the lookup and the listing give this system's alone.
    const std::string name = "mvsys" + tag;
    const fs::path other = temporary.path() / "other-system";
    fs::create_directories(other);
    const pid_t ours = start(name);
    const pid_t theirs = start(name, other);
    const fs::path ownRoot = foundation::Paths::systemRoot();
    const pid_t alsoOurs = start(name, ownRoot);

    auto found = pgrep({"-x", name});
    EXPECT_EQ(found.termination.status, 0);
    EXPECT_EQ(pids(found.output), (std::set<pid_t>{ours, alsoOurs}));

    auto listing = tool("ps", {"-axo", "pid=,comm="});
    EXPECT_EQ(listing.termination.status, 0);
    std::set<pid_t> listed;
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        pid_t pid = 0;
        std::string executable;
        fields >> pid >> executable;
        if (fs::path(executable).filename() == name) {
            listed.insert(pid);
        }
    }
    EXPECT_EQ(listed, (std::set<pid_t>{ours, alsoOurs}));
    EXPECT_EQ(listed.count(theirs), 0u);
}

TEST_F(PgrepToolTest, RefusesOtherUsage) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"-x"}, {"-f", "name"}, {"name"}, {"-x", ""}, {"-x", "a", "b"}}) {
        auto result = pgrep(arguments);
        EXPECT_EQ(result.termination.status, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.output, "");
    }
}

} // namespace
