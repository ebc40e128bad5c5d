/*
 * Exercises installation of the host tools beneath a temporary system root, both in process and
 * through the built command. The fixture redirects path lookups to that root before a test body
 * runs, and its run helper passes the same root to child processes. The tests cover a fresh
 * install, a repeated one, refusal of incomplete tools or an unsuitable root, and finally a
 * running agent found by the installed lookup tool.
 */
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/HostInstallation.hpp"
#include "Platform/host/WallpaperAgentHost.hpp"
#include "Platform/host/tests/SystemRootProcesses.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

using namespace platform;
using host::HostInstallation;
namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HostInstallationTest : public ::testing::Test {
protected:
    // Declaration order matters: the override needs the directory's path, and the guard must ask
    // for the system root after the override is in force. Destruction runs in reverse, so the
    // directory goes last.
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};
    host::testing::SystemRootProcessesGuard systemProcesses{foundation::Paths::systemRoot()};
    // Made canonical because the tests compare link targets with paths built from it, and a
    // different spelling of the same folder would not be equal. It throws if the folder does not
    // exist.
    const fs::path tools = fs::canonical(MARIVOLT_HOST_TOOLS_DIR);

    static fs::path installed(const HostInstallation::Program& program) {
        return foundation::Paths::systemPath(program.otherSystemPath);
    }

    foundation::Process::Result run(const fs::path& executable, std::vector<std::string> arguments,
                                    std::map<std::string, std::string> extra = {}) {
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        auto environment = foundation::Process::currentEnvironment();
        // The override lives in this process's memory, so a child has to be told the root through
        // its environment.
        environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
        // Applied last, so a caller's entry replaces an inherited one or even the root set above.
        for (auto& [key, value] : extra) {
            environment[key] = value;
        }
        configuration.environment = environment;
        return foundation::Process::run(configuration);
    }
};

TEST_F(HostInstallationTest, LinksTheToolsAndCopiesTheAgent) {
    const auto changed = HostInstallation::install(tools);
    for (const auto& program : HostInstallation::programs()) {
        SCOPED_TRACE(program.name);
        const fs::path path = installed(program);
        EXPECT_NE(std::find(changed.begin(), changed.end(), path), changed.end());
        if (program.copied) {
            // Reading contents follows links, so equal bytes alone could not tell a copy from a
            // link; this check does.
            EXPECT_FALSE(fs::is_symlink(path));
            EXPECT_EQ(contents(path), contents(tools / program.name));
            EXPECT_EQ(::access(path.c_str(), X_OK), 0);
        } else {
            ASSERT_TRUE(fs::is_symlink(path));
            EXPECT_EQ(fs::read_symlink(path), tools / program.name);
        }
    }
    // Relies on the agent being the last entry in the program list; appending another program
    // after it breaks this expectation.
    EXPECT_EQ(installed(HostInstallation::programs().back()), host::WallpaperAgentHost::agentExecutable());
    EXPECT_TRUE(fs::is_directory(services::JobRegistry::defaultFolder() / "jobs"));
    EXPECT_TRUE(fs::is_directory(foundation::Paths::systemPath("/Applications")));
    // The service-control tool at its other-system path is ours (the machine has none).
    EXPECT_EQ(run(foundation::Paths::systemPath("/bin/launchctl"), {}).termination.status, 64);
}

TEST_F(HostInstallationTest, InstallingAgainReplacesOnlyWhatDiffers) {
    HostInstallation::install(tools);
    EXPECT_TRUE(HostInstallation::install(tools).empty());

    const fs::path pgrep = foundation::Paths::systemPath("/usr/bin/pgrep");
    // Removed first because create_symlink fails when the path already exists.
    fs::remove(pgrep);
    fs::create_symlink("/usr/bin/pgrep", pgrep); // the machine's own tool
    const fs::path agent = host::WallpaperAgentHost::agentExecutable();
    // The stream is a temporary, closed at the end of the statement, so the extra bytes are in the
    // file before the next install compares it.
    std::ofstream(agent, std::ios::app) << "stale";

    const auto changed = HostInstallation::install(tools);
    // Comparing sets ignores the order of the report, yet still fails if an untouched program is
    // listed.
    EXPECT_EQ(std::set<fs::path>(changed.begin(), changed.end()), (std::set<fs::path>{pgrep, agent}));
    EXPECT_EQ(fs::read_symlink(pgrep), tools / "pgrep");
    EXPECT_EQ(contents(agent), contents(tools / "WallpaperAgent"));
}

TEST_F(HostInstallationTest, ChangesNothingWhenAProgramIsMissing) {
    const fs::path partial = temporary.path() / "partial";
    fs::create_directories(partial);
    fs::create_symlink(tools / "ps", partial / "ps");
    try {
        HostInstallation::install(partial);
        FAIL() << "installed from a folder without most programs";
    } catch (const host::HostInstallationError& error) {
        // The folder holds only ps, so the message must name the other eight programs, in this
        // order and in one run.
        EXPECT_NE(
            std::string(error.what())
                .find("pluginkit, pgrep, launchctl, ditto, open, WallpaperExtensionKit, WallpaperService, "
                      "WallpaperAgent"),
            std::string::npos)
            << error.what();
    }
    // ps was available to install, so its absence shows that a failed install leaves not even the
    // usable part behind.
    EXPECT_FALSE(fs::exists(foundation::Paths::systemPath("/bin/ps")));
}

TEST_F(HostInstallationTest, RefusesTheMachinesOwnRoot) {
    const fs::path link = temporary.path() / "root";
    fs::create_directory_symlink("/", link);
    // Three forms are refused: the root itself, a link that resolves to it, and a path that is not
    // absolute.
    for (const fs::path& root : {fs::path("/"), link, fs::path("relative/root")}) {
        EXPECT_THROW(HostInstallation::checkSystemRoot(root), host::HostInstallationError) << root;
    }
    EXPECT_NO_THROW(HostInstallation::checkSystemRoot(foundation::Paths::systemRoot()));
}

// The command installs from the folder its setting names; the wallpaper agent host then runs the
// installed agent, which the installed lookup tool finds by name.
TEST_F(HostInstallationTest, CommandInstallsWhatTheAgentHostAndLookupsUse) {
    const fs::path command = MARIVOLT_BINARY_DIR "/bin/marivolt-host";
    auto result = run(command, {"install"}, {{"MARIVOLT_HOST_TOOLS_DIR", tools.string()}});
    ASSERT_EQ(result.termination.status, 0) << result.error;
    EXPECT_NE(result.output.find("installed " + host::WallpaperAgentHost::agentExecutable().string() + "\n"),
              std::string::npos);
    EXPECT_EQ(run(command, {"install"}).output, ""); // nothing left to do
    EXPECT_EQ(run(command, {"uninstall"}).termination.status, 64);

    host::WallpaperAgentHost agentHost(std::chrono::milliseconds(10));
    agentHost.start();
    // Dereferenced without a check, so start must already have produced a process.
    const pid_t pid = *agentHost.currentPid();
    const fs::path exe = fs::path("/proc") / std::to_string(pid) / "exe";
    std::error_code error;
    // A new process can still show its parent's executable until it has loaded its own, so this
    // polls for up to 1000 rounds of 2 ms, about two seconds. Passing the error code makes a
    // failed read return an empty path, which counts as not yet, instead of throwing.
    for (int i = 0; i < 1000 && fs::read_symlink(exe, error) != host::WallpaperAgentHost::agentExecutable();
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto found = run(foundation::Paths::systemPath("/usr/bin/pgrep"), {"-x", "WallpaperAgent"});
    EXPECT_EQ(found.termination.status, 0);
    // The newlines on both sides force a whole-line match: for pid 12, output "412\n" contains
    // "12\n" but not "\n12\n". Other matching processes may be listed too.
    EXPECT_NE(("\n" + found.output).find("\n" + std::to_string(pid) + "\n"), std::string::npos)
        << found.output;
    // Ends the agent while the temporary root holding its executable still exists.
    agentHost.stop();
}

} // namespace
