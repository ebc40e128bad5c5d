#pragma once

// One Application on Qt's offscreen platform for the agent's window and status-item tests, with
// two screens: 800 x 600 at the origin and 640 x 480 to its left (a negative origin).

#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace marivolt::wallpaper::testing {

inline platform::ui::Application& agentTestApplication() {
    if (platform::ui::Application::exists())
        return platform::ui::Application::shared();
    static const auto config =
        std::filesystem::temp_directory_path() / ("agent-ui-screens-" + std::to_string(::getpid()) + ".json");
    std::ofstream(config) << R"({"windowFrameMargins": false, "screens": [
        {"name": "Display-A", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1},
        {"name": "Display-B", "x": -640, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "dpr": 1}]})";
    auto platform = "offscreen:configfile=" + config.string();
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    static int argc = 1;
    static char name[] = "MarivoltWallpaperTests";
    static char* argv[] = {name, nullptr};
    auto& application = platform::ui::Application::make(argc, argv);
    platform::ui::test::endApplicationAfterTests();
    std::error_code ignored;
    std::filesystem::remove(config, ignored); // read once, at start-up
    return application;
}

} // namespace marivolt::wallpaper::testing
