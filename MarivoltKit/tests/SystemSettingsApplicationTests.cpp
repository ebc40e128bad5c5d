// The simulated system's settings application as the system's code meets it: listed among the
// running applications while it runs, and its wallpaper choices read back through the kit's
// store reader (the host writes the index with its own writer).
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/tests/SystemRootProcesses.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

using namespace platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives each test a system root of its own in a temporary directory. The order of the members
// matters: the guard reads systemRoot() after the override is in place, and it is destroyed first,
// so the processes are ended before the paths are restored and the directory is deleted.
class SystemSettingsApplicationTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};
    // The settings application runs detached: it ends with the test, also when the test fails.
    platform::host::testing::SystemRootProcessesGuard systemProcesses{foundation::Paths::systemRoot()};

    // Runs the host command to its end and returns its exit status and output. The path override
    // exists only inside this process, so the child is told about the same root and home through
    // its environment.
    foundation::Process::Result host(std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = MARIVOLT_HOST_COMMAND;
        configuration.arguments = std::move(arguments);
        // Starts from the inherited environment and replaces only the entries below, so the child
        // keeps the rest of its usual settings.
        auto environment = foundation::Process::currentEnvironment();
        environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
        environment["HOME"] = foundation::Paths::home().string();
        environment["MARIVOLT_HOST_TOOLS_DIR"] = MARIVOLT_HOST_TOOLS_DIR;
        configuration.environment = environment;
        return foundation::Process::run(configuration);
    }

    // The settings applications of this test's system root (other tests may run one of their own).
    std::vector<std::shared_ptr<system::RunningApplication>> settingsApplications() {
        std::vector<std::shared_ptr<system::RunningApplication>> found;
        const fs::path ours = foundation::Paths::systemPath("/System/Applications/System Settings.app");
        for (auto& application : system::Workspace::shared().runningApplications()) {
            // The identifier alone would also match a copy started from another root, so the
            // bundle's path must match too. Both paths are made canonical because a symbolic link
            // in the temporary path could give one folder two spellings.
            if (application->bundleIdentifier() == "com.apple.systempreferences" &&
                application->bundleURL() &&
                fs::weakly_canonical(*application->bundleURL()) == fs::weakly_canonical(ours)) {
                found.push_back(application);
            }
        }
        return found;
    }
};

TEST_F(SystemSettingsApplicationTest, IsListedByIdentifierAndNameWhileItRuns) {
    ASSERT_TRUE(host({"install"}).termination.succeeded());
    // Installing must not start the application, and an empty list here means that a later entry
    // comes from the open command.
    EXPECT_TRUE(settingsApplications().empty());
    const auto opened = host({"settings", "open"});
    ASSERT_TRUE(opened.termination.succeeded()) << opened.error;
    // The command prints the process id; stoi stops at the first character that is not a digit, so
    // a line end after it does no harm.
    const pid_t pid = std::stoi(opened.output);
    std::vector<std::shared_ptr<system::RunningApplication>> listed;
    // The application may appear in the list a little after the command returns, so this looks up
    // to 100 times, 20 ms apart, for about 2 s at least, and stops as soon as it is found.
    for (int i = 0; i < 100 && listed.empty(); ++i) {
        listed = settingsApplications();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->processIdentifier(), pid);
    EXPECT_EQ(listed[0]->localizedName(), "System Settings");

    listed[0]->terminate();
    // terminate() is followed by a wait of up to 250 rounds of 20 ms, about 5 s, because the
    // process needs time to end.
    for (int i = 0; i < 250 && !listed[0]->isTerminated(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(listed[0]->isTerminated());
    EXPECT_TRUE(settingsApplications().empty());
}

TEST_F(SystemSettingsApplicationTest, ChoicesItWritesAreWhatTheKitReads) {
    const std::string first = "9F6C2C6E-1111-4C3A-9E0B-5B1D2A3C4D5E";
    const std::string second = "0A1B2C3D-2222-4E5F-8A9B-0C1D2E3F4A5B";
    ASSERT_TRUE(host({"settings", "choose", first, "aerial", "B2A1C3D4-0001-4000-8000-00000000A001"})
                    .termination.succeeded());
    ASSERT_TRUE(host({"settings", "choose", second, "default"}).termination.succeeded());

    marivolt::WallpaperManager manager;
    const auto locations = manager.choiceIdentifiersByLocation({first, second});
    ASSERT_TRUE(locations);
    // An aerial choice reads back as "aerial:" and its asset identifier, a default choice without
    // configuration as "default#". The location is "Displays/" followed by the display's
    // identifier.
    EXPECT_EQ(locations->at("Displays/" + first),
              std::set<std::string>{"aerial:B2A1C3D4-0001-4000-8000-00000000A001"});
    EXPECT_EQ(locations->at("Displays/" + second), std::set<std::string>{"default#"});
    EXPECT_TRUE(manager.isConfiguredForAerials({{first, "B2A1C3D4-0001-4000-8000-00000000A001"}}));

    // A later choice for one display replaces its entry only.
    ASSERT_TRUE(host({"settings", "choose", first, "aerial", "OTHER"}).termination.succeeded());
    const auto after = manager.choiceIdentifiersByLocation({first, second});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->at("Displays/" + first), std::set<std::string>{"aerial:OTHER"});
    EXPECT_EQ(after->at("Displays/" + second), std::set<std::string>{"default#"});

    // Bad input is refused and leaves the store as it was.
    const auto before = manager.choiceIdentifiersByLocation({first, second});
    // The status is compared with 1 and not merely tested for failure, so a crash would not pass
    // as a refusal.
    EXPECT_EQ(host({"settings", "choose", "not-a-uuid", "default"}).termination.status, 1);
    // "OTHER" was accepted above, so an asset identifier need not be a UUID, but one that looks
    // like a path is refused.
    EXPECT_EQ(host({"settings", "choose", first, "aerial", "../escape"}).termination.status, 1);
    EXPECT_EQ(manager.choiceIdentifiersByLocation({first, second}), before);
}

} // namespace
