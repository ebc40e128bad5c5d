/*
 * Checks the manager's view of the system: where the store is, what its errors say, how it
 * restarts the wallpaper agent, and what a reset leaves behind. Restarting is tested twice, first
 * against a fake process table that records signals and holds near matches, then against a real
 * process under a host that launches it again. The manager just sends the signal and logs a
 * status; bringing the agent back is the host's job, so the second test has to wait for it.
 */
#include "SystemWallpaperStoreTestSupport.hpp"

#include "Platform/host/WallpaperAgentHost.hpp"

#include <fstream>
#include <signal.h>
#include <thread>

using namespace store_support;
using marivolt::WallpaperError;
using marivolt::WallpaperManager;
using platform::ipc::FakeProcessTable;

namespace {

class WallpaperStoreManagerTest : public StoreTest {};

TEST_F(WallpaperStoreManagerTest, StoreLocation) {
    // In the other system's home under the simulated system root.
    EXPECT_EQ(manager_->storePath(), store_.string());
    EXPECT_EQ(manager_->storeURL().path(), store_.string());
    // Appending an empty component gives both paths a trailing separator, so a directory URL with
    // or without a final slash compares equal.
    EXPECT_EQ(std::filesystem::path(manager_->storeDirectoryURL().path()) / "", store_.parent_path() / "");
    // A path given to the constructor replaces the default location and need not exist.
    WallpaperManager overridden("/elsewhere/Index.plist");
    EXPECT_EQ(overridden.storePath(), "/elsewhere/Index.plist");
}

TEST(WallpaperStoreManagerErrors, Descriptions) {
    EXPECT_EQ(WallpaperError(WallpaperError::Code::storeNotFound).localizedDescription(),
              "Wallpaper store not found");
    EXPECT_EQ(WallpaperError(WallpaperError::Code::invalidConfiguration).localizedDescription(),
              "Invalid wallpaper configuration");
    EXPECT_EQ(WallpaperError(WallpaperError::Code::decodingFailed).localizedDescription(),
              "Failed to decode wallpaper data");
    EXPECT_EQ(WallpaperError(WallpaperError::Code::decodingFailed),
              WallpaperError(WallpaperError::Code::decodingFailed));
}

// The restart signals, through the process table's checked pidfds, only this user's processes
// that run the system agent's own executable.
TEST_F(WallpaperStoreManagerTest, RestartSignalsOnlyTheSystemAgent) {
    // The file has to exist, because a restart first checks that the agent is installed and
    // otherwise sends nothing.
    const auto agent = temporary_.path() / "WallpaperAgent";
    std::ofstream(agent) << "agent";
    // Shared with the manager through its environment, so processes added or removed later are
    // seen by the next restart.
    auto table = std::make_shared<FakeProcessTable>();
    // The one process that should be signalled. Of the three after it, the first differs in its
    // executable path, the second in its user, and the third in both name and path, so a check
    // that leaves out path or user would signal too many.
    const pid_t real = table->add("WallpaperAgent", agent, ::getuid());
    table->add("WallpaperAgent", "/home/someone/WallpaperAgent", ::getuid());
    table->add("WallpaperAgent", agent, ::getuid() + 1);
    table->add("Finder", "/System/Finder", ::getuid());
    WallpaperManager::Environment environment;
    environment.processes = table;
    environment.agentExecutable = agent;
    WallpaperManager manager(store_.string(), environment);

    LogCapture log;
    manager.restartWallpaperAgent();
    // Exactly one SIGTERM. The list would also show signals sent to the near matches.
    EXPECT_EQ(table->sentSignals(), (std::vector<FakeProcessTable::SentSignal>{{real, SIGTERM}}));
    EXPECT_EQ(log.ending("Successfully killed WallpaperAgent (status: 0)").size(), 1u);

    // Nothing running: the tool's status for no match, still a normal return.
    table->remove(real);
    // With the real agent removed, the three near matches remain, so this also shows that they are
    // not taken as a substitute.
    manager.restartWallpaperAgent();
    EXPECT_EQ(log.ending("Successfully killed WallpaperAgent (status: 1)").size(), 1u);

    // No agent installed: a warning, nothing signalled.
    std::filesystem::remove(agent);
    // A fully matching process is back in the table while its file is gone. The missing file must
    // decide: the count below stays at 1, the signal from the first restart.
    table->add("WallpaperAgent", agent, ::getuid());
    manager.restartWallpaperAgent();
    EXPECT_EQ(table->sentSignals().size(), 1u);
    EXPECT_TRUE(log.has("Failed to kill WallpaperAgent: the system wallpaper agent is not installed at " +
                        agent.string()));
    // Restarting works on processes alone and must not create a store as a side effect.
    EXPECT_FALSE(std::filesystem::exists(store_));
}

// Against the simulated system's agent, a real process that its host starts again after it ends.
TEST_F(WallpaperStoreManagerTest, RestartEndsTheStandInAgent) {
    const auto agent = platform::host::WallpaperAgentHost::agentExecutable();
    // copy_file does not create missing parent directories.
    std::filesystem::create_directories(agent.parent_path());
    std::filesystem::copy_file(MARIVOLT_TEST_HELPER_DIR "/stand_in_process", agent);
    platform::host::WallpaperAgentHost host(std::chrono::milliseconds(50));
    host.start();
    // Kept to tell the relaunched process from the first one.
    const pid_t before = *host.currentPid();
    // Wait until the process runs the agent's file (exec has happened).
    auto processes = platform::ipc::ProcessTable::system();
    // Waits at most 500 times 5 ms, about 2.5 seconds. Before exec the child still has the test
    // program's executable, so a restart that selects by executable would pass it over and log
    // status 1.
    for (int i = 0; i < 500; ++i) {
        auto info = processes->lookup(before);
        if (info && info->executable == agent) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    LogCapture log;
    // A manager without an environment of its own, so it has to find the real process table and
    // the agent's path under the simulated root by itself.
    WallpaperManager().restartWallpaperAgent();
    EXPECT_EQ(log.ending("Successfully killed WallpaperAgent (status: 0)").size(), 1u);
    // Waits at most 5 seconds for the second launch. The first launch came from start, so a count
    // of 2 means exactly one relaunch.
    for (int i = 0; i < 500 && host.launchCount() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(host.launchCount(), 2);
    // Stops the test here if no process is running, since the next line dereferences the optional.
    ASSERT_TRUE(host.currentPid().has_value());
    EXPECT_NE(*host.currentPid(), before);
    host.stop();
}

TEST_F(WallpaperStoreManagerTest, ResetDropsEverySelection) {
    // Puts a selection of a different kind at each level: an extension for all spaces, an aerial
    // on a display and a photo provider in a space. Each must be gone after the reset.
    writeStore({{"AllSpacesAndDisplays", foreignD("com.pelwarn.Marivolt.WallpaperExtension")},
                {"Displays", Dictionary{{"D1", individualD("A")}}},
                {"Spaces", Dictionary{{"S", Dictionary{{"Default", foreignD("com.example.photos")}}}}}});
    LogCapture log;
    run(manager_->resetToDefaults());
    auto snapshot = manager_->configurationSnapshot();
    EXPECT_FALSE(snapshot.unreadable);
    EXPECT_TRUE(snapshot.isEmptyDefaultShape());
    EXPECT_TRUE(snapshot.allAerialIDs().empty());
    EXPECT_TRUE(snapshot.nonMarivoltProviders.empty());
    // Taken after the reset, because the expected log quotes the size of the new file.
    const auto size = std::filesystem::file_size(store_);
    std::vector<std::string> expected = {"Resetting wallpaper settings to defaults",
                                         "Writing default plist to temp file", "Replacing plist file",
                                         "Verified plist file size: " + std::to_string(size) + " bytes",
                                         "Successfully reset wallpaper settings to defaults"};
    auto entries = log.entries();
    // Guards the indexing below and fixes the number of log lines: the five steps of the reset and
    // nothing more, not even from the snapshot taken in between.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(entries[i].message.ends_with(expected[i])) << entries[i].message;
    }
}

} // namespace
