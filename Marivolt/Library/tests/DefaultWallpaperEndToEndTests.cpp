// The built default wallpaper, seeded into a library and played through it, on the real agent:
// the configuration that play writes goes to the agent's application-group suite, the agent runs
// on an X server of the test's own, and screenshots of that server show the wallpaper moving.
#include "AgentOnXvfb.hpp"
#include "LibraryFixtures.hpp"

#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <chrono>
#include <thread>

namespace marivolt::testing {
namespace {

using namespace std::chrono_literals;
using platform::foundation::UserDefaults;

class DefaultWallpaperEndToEndTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        if (auto missing = AgentOnXvfb::missingTool(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(fs::exists(AgentOnXvfb::builtAgent())) << "the agent is built with the tests";
        agent_.emplace(temporary_ / "child");
        ASSERT_TRUE(agent_->serverReady()) << "Xvfb did not start";
    }
    void TearDown() override { agent_.reset(); }

    std::optional<AgentOnXvfb> agent_;
};

TEST_F(DefaultWallpaperEndToEndTest, TheSeededDefaultWallpaperPlaysOnTheRealAgent) {
    // The seeder reads the built resources; play writes the configuration into the agent's suite.
    fs::create_directories(temporary_ / "Marivolt.app" / "Contents" / "Resources");
    fs::create_directory_symlink(AgentOnXvfb::builtApp() / "Contents" / "Resources" / "petals",
                                 temporary_ / "Marivolt.app" / "Contents" / "Resources" / "petals");
    UserDefaults standard{"end-to-end", temporary_ / "standard.plist"};
    AppPreferences preferences{standard};
    BundledDefaultMarivoltSeeder(*library_, &preferences).seed();
    auto wallpaper = library_->fetchMarivolt(Library::defaultMarivoltIdentifier);
    ASSERT_TRUE(wallpaper);

    const auto before = agent_->screenshot();
    ASSERT_FALSE(before.empty());
    {
        PlaybackStore store{UserDefaults("end-to-end.group", agent_->suiteFile())};
        auto manager = PlayerManager::make(store, false, [screens = agent_->screens()] { return screens; });
        library_->play(*wallpaper, std::nullopt, std::nullopt, std::nullopt, manager, false);
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    ASSERT_TRUE(fs::exists(agent_->suiteFile()));
    agent_->startAgent();

    // The slow drift of colour: two screenshots three seconds apart, both showing the wallpaper
    // (not the empty black root window), differ.
    double moved = 0, level = 0;
    const auto deadline = std::chrono::steady_clock::now() + 25s;
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(agent_->agentRunning()) << agent_->log();
        const auto first = agent_->screenshot();
        std::this_thread::sleep_for(3s);
        const auto second = agent_->screenshot();
        moved = first.differenceFrom(second);
        level = std::min(first.meanGrey(), second.meanGrey());
        if (moved > 0.5 && level > 10 && before.differenceFrom(first) > 10)
            break;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_GT(moved, 0.5) << "the wallpaper does not move on screen\n" << agent_->log();
    EXPECT_GT(level, 10) << "the screen stays dark\n" << agent_->log();
}

} // namespace
} // namespace marivolt::testing
