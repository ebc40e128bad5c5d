// The shared player manager over the window system's screens, as the application's start installs
// them: a library wallpaper played with no display named lands on a display's player.

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/PlayerManager/Screens/SystemScreens.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Paths;

// Two screens on Qt's offscreen platform: 800 x 600 at the origin and 640 x 480 to its left.
platform::ui::Application& twoScreenApplication() {
    if (platform::ui::Application::exists())
        return platform::ui::Application::shared();
    const auto config =
        fs::temp_directory_path() / ("system-screens-" + std::to_string(::getpid()) + ".json");
    std::ofstream(config) << R"({"windowFrameMargins": false, "screens": [
        {"name": "Display-A", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1},
        {"name": "Display-B", "x": -640, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "dpr": 1}]})";
    const auto platform = "offscreen:configfile=" + config.string();
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    static int argc = 1;
    static char name[] = "MarivoltSystemScreensTests";
    static char* argv[] = {name, nullptr};
    auto& application = platform::ui::Application::make(argc, argv);
    std::error_code ignored;
    fs::remove(config, ignored); // read once, at start-up
    return application;
}

PlaylistItem item(const std::string& id) {
    PlaylistItem value;
    value.marivoltId = id;
    value.title = "Title " + id;
    value.url = "file:///library/" + id + ".mov";
    return value;
}

TEST(SystemScreens, TheSharedManagerSeesTheScreensAndPlaysOnOneOfThem) {
    const auto root = fs::temp_directory_path() / ("system-screens-root-" + std::to_string(::getpid()));
    fs::remove_all(root);
    Paths::ScopedOverride folders(root);
    twoScreenApplication();

    const auto screens = windowSystemScreens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1]->x, -640);
    EXPECT_EQ(screens[1]->y, 120) << "a 480-high screen top-aligned with a 600-high one";
    EXPECT_EQ(windowSystemScreens()[0], screens[0]) << "the same object while nothing changes";

    installWindowSystemScreens();
    const auto manager = PlayerManager::shared();
    const auto ids = manager->connectedDisplayIDs();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], platform::ui::Screen::screens()[0]->uuid());
    ASSERT_FALSE(manager->current.get().playerItems().empty()) << "without screens no player exists";

    manager->play(item("chosen"), std::nullopt, std::nullopt);
    const auto playing = manager->currentlyPlaying.get();
    EXPECT_TRUE(playing.count("chosen")) << "the wallpaper reached a display's queue";
    EXPECT_EQ(manager->configuration.get().playbackState, PlaybackState::playing);
    platform::core::MainExecutor::shared().runUntilIdle();
}

} // namespace
} // namespace marivolt
