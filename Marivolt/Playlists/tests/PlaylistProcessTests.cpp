// Playlists written by another process (the agent) reach the manager through the suite's file
// watch, on the main executor, and are not written back.
#include "PlaylistFixtures.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UserDefaultsSuiteFile.hpp"

#include <thread>

namespace marivolt::testing {
namespace {

using platform::foundation::UUID;

// Playlists from the helper process must arrive through the watch, be delivered on this thread,
// and leave the suite file at the generation the helper gave it.
TEST_F(PlaylistTest, AnotherProcesssPlaylistsArePublishedOnTheMainExecutorAndNotWrittenBack) {
    auto p = playlistOf("P", {"a"});
    seedPlaylists({p});
    PlayerConfiguration configuration;
    configuration.mirrored = queueOf({"a"});
    configuration.mirrored.sourcePlaylistId = p.id;
    seed(configuration);
    makePlaylists();
    // Start-up work is finished first, so a write of its own cannot be mistaken for a write-back
    // later.
    drainMain();

    const auto mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> deliveredOn;
    auto subscription = playlists->allPlaylists.publisher().sink(
        [&](const std::vector<Playlist>&) { deliveredOn.push_back(std::this_thread::get_id()); });
    // Drops the thread noted if subscribing delivered the current value; what remains comes from
    // the change itself.
    deliveredOn.clear();

    const UUID added;
    platform::foundation::Process::Configuration run;
    run.executable = MARIVOLT_TEST_HELPER_DIR "/playlists_writer";
    run.arguments = {(folder.path() / "test.players.plist").string(), added.uuidString(), "From the agent",
                     "x", "y"};
    auto result = platform::foundation::Process::run(run);
    ASSERT_EQ(result.termination.status, 0) << result.error;
    platform::foundation::UserDefaultsSuiteFile file(folder.path() / "test.players.plist");
    // Read after the helper has ended, so it already includes the helper's write. A different
    // value at the end would mean that something here wrote the file again.
    const auto generation = file.generation();

    auto has = [&] {
        const auto list = playlists->playlists.get();
        return list.size() == 2 && list[1].id == added;
    };
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil(has, std::chrono::seconds(5)));
    // Gives a queued write-back the chance to happen before the generation is compared.
    drainMain();
    const auto all = playlists->allPlaylists.get();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, PlaylistManager::favoritesPlaylistID());
    EXPECT_EQ(all[2].name, "From the agent");
    EXPECT_EQ(idsOf(all[2].items), (std::vector<std::string>{"x", "y"}));
    // The loop below passes without checking anything when the list is empty, hence this check
    // first.
    ASSERT_FALSE(deliveredOn.empty());
    for (const auto& thread : deliveredOn)
        EXPECT_EQ(thread, mainThread);
    EXPECT_EQ(file.generation(), generation);
}

} // namespace
} // namespace marivolt::testing
