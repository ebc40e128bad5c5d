// Every test of this executable runs with one Application on Qt's offscreen platform (one
// 1440 x 900 screen), its runtime folder in a temporary folder of its own.

#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

class UiEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("marivolt-collection-data-tests-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const auto config = folder_ / "screens.json";
        std::ofstream(config) << R"({"windowFrameMargins": false, "screens": [
            {"name": "Display-A", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "dpr": 1}]})";
        const auto platform = "offscreen:configfile=" + config.string();
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        ::setenv("MARIVOLT_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
        static int argc = 1;
        static char name[] = "MarivoltDiscoverCollectionDataTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    void TearDown() override {
        platform::ui::Application::end(); // before the statics go: Qt gives back its fonts and caches
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};

[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(new UiEnvironment());

} // namespace
