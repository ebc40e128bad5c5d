#pragma once

// A test environment for the executables whose tests all run with one Application on Qt's
// offscreen platform: one 1440 x 900 screen without window-frame margins, and a runtime folder in
// a temporary folder of the process's own. The application is ended before the process's static
// objects go (Qt then gives back its fonts and caches). A test executable registers it once:
//
//     [[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(
//         new platform::ui::test::OffscreenUiEnvironment("MarivoltUITests", "marivolt-ui-tests"));

#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace platform::ui::test {

class OffscreenUiEnvironment final : public ::testing::Environment {
public:
    // `programName` is the application's argv[0]; the folder is `folderPrefix` and the process id.
    OffscreenUiEnvironment(std::string programName, std::string folderPrefix)
        : programName_(std::move(programName)), folderPrefix_(std::move(folderPrefix)) {}

    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / (folderPrefix_ + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const auto config = folder_ / "screens.json";
        std::ofstream(config) << R"({"windowFrameMargins": false, "screens": [
            {"name": "Display-A", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "dpr": 1}]})";
        const auto platform = "offscreen:configfile=" + config.string();
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        ::setenv("MARIVOLT_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
        // The application keeps argc and argv: they live as long as this environment.
        argv_[0] = programName_.data();
        Application::make(argc_, argv_);
    }
    void TearDown() override {
        Application::end(); // before the statics go: Qt gives back its fonts and caches
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string programName_;
    std::string folderPrefix_;
    std::filesystem::path folder_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
};

} // namespace platform::ui::test
