#include "MarivoltKit/SystemWallpaper/WallpaperAgentProcess.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/SystemProcesses.hpp"
#include "Platform/host/WallpaperAgentHost.hpp"

#include <gtest/gtest.h>

#include <signal.h>

using namespace platform;
using marivolt::WallpaperAgentProcess;
namespace fs = std::filesystem;

namespace {

// The restart against real stand-in processes: the simulated system's agent (restarted by its
// host when it ends) and an extension process of ours, found with the simulated system's name
// lookup and process listing, signalled through checked pidfds.
TEST(WallpaperAgentHostRestartTest, RestartsTheStandInAgentAndEndsOurExtension) {
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths(temporary.path());
    const fs::path agent = host::WallpaperAgentHost::agentExecutable();
    fs::create_directories(agent.parent_path());
    fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/stand_in_process", agent);
    const fs::path extension =
        temporary.path() / "Marivolt.app/Contents/PlugIns/Ext.appex/Contents/MacOS/MarivoltExt";
    fs::create_directories(extension.parent_path());
    fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/stand_in_process", extension);

    host::WallpaperAgentHost host(std::chrono::milliseconds(100));
    host.start();
    const pid_t before = *host.currentPid();
    // Started in this simulated system, as the wallpaper service starts its extensions.
    foundation::Process::Configuration configuration;
    configuration.executable = extension;
    configuration.environment = host::systemProgramEnvironment();
    auto ours = foundation::Process::start(configuration);

    auto environment = WallpaperAgentProcess::Environment::system();
    environment.pgrep = MARIVOLT_BINARY_DIR "/host-tools/pgrep";
    environment.ps = MARIVOLT_BINARY_DIR "/host-tools/ps";
    // Wait until the listing shows both processes (exec has happened).
    for (int i = 0; i < 500; ++i) {
        auto listing =
            core::spawn(core::ThreadPool::shared(),
                        WallpaperAgentProcess::processIdentifiersCommand(extension.string(), environment));
        listing.wait(std::chrono::seconds(5));
        if (listing.result().count(ours.pid()) != 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    auto restart = core::spawn(core::ThreadPool::shared(),
                               WallpaperAgentProcess::restart(extension.string(), environment));
    ASSERT_TRUE(restart.wait(std::chrono::seconds(20)));
    auto outcome = restart.result();
    EXPECT_TRUE(outcome.agentWasRunning);
    EXPECT_TRUE(outcome.agentCameBack);
    ASSERT_TRUE(host.currentPid().has_value());
    EXPECT_NE(*host.currentPid(), before);
    EXPECT_EQ(host.launchCount(), 2);
    // Our extension was asked to end (SIGTERM), which this stand-in does at once.
    auto ended = ours.waitFor(std::chrono::seconds(5));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->reason, foundation::ProcessTermination::Reason::UncaughtSignal);
    host.stop();
}

} // namespace
