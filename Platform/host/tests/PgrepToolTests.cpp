#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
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
    pid_t start(const std::string& name) {
        const fs::path executable = temporary.path() / std::to_string(children.size()) / name;
        fs::create_directories(executable.parent_path());
        fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/stand_in_process", executable);
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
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
        foundation::Process::Configuration configuration;
        configuration.executable = MARIVOLT_HOST_TOOLS_DIR "/pgrep";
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

TEST_F(PgrepToolTest, RefusesOtherUsage) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"-x"}, {"-f", "name"}, {"name"}, {"-x", ""}, {"-x", "a", "b"}}) {
        auto result = pgrep(arguments);
        EXPECT_EQ(result.termination.status, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.output, "");
    }
}

} // namespace
