// Every test of this executable runs with one Application on Qt's offscreen platform, set up
// with two screens: 800 x 600 at the origin and 640 x 480 to its right.

#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace platform::ui::test {

namespace {

// Writes the screen description into a folder named after the process id, then starts the
// Application on it and installs one shared fake appearance source. The paths and the source sit
// in function-local statics, which SetUp fills and the accessors at the end hand to the tests, so
// they hold nothing useful before SetUp has run.
std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}

std::filesystem::path& config() {
    static std::filesystem::path path;
    return path;
}

std::shared_ptr<system::FakeAppearanceSource>& fakeAppearance() {
    static std::shared_ptr<system::FakeAppearanceSource> source;
    return source;
}

class UiEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        auto base =
            std::filesystem::temp_directory_path() / ("platform-ui-tests-" + std::to_string(::getpid()));
        std::filesystem::create_directories(base);
        folder() = base;
        config() = base / "screens.json";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Qt opens it.
        std::ofstream(config()) << R"({"windowFrameMargins": false, "screens": [
            {"name": "Display-A", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1},
            {"name": "Display-B", "x": 800, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "dpr": 1}]})";
        // Must be in the environment before the Application is made, since Qt picks its platform
        // plugin then; the final 1 replaces any value already set.
        auto platform = "offscreen:configfile=" + config().string();
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        // Qt keeps referring to argc and argv for as long as the application object lives, hence
        // statics.
        static int argc = 1;
        static char name[] = "PlatformUiTests";
        static char* argv[] = {name, nullptr};
        Application::make(argc, argv);
        fakeAppearance() = std::make_shared<system::FakeAppearanceSource>();
        system::AppearanceSource::setShared(fakeAppearance());
    }
    void TearDown() override {
        Application::end(); // before the statics go: Qt gives back its fonts and caches
        // With an error code, remove_all does not throw on a filesystem error, so a leftover
        // folder fails no run.
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    }
};

// The initializer runs before main, and GoogleTest takes ownership of the environment and deletes
// it.
[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(new UiEnvironment());

} // namespace

const std::filesystem::path& runFolder() {
    return folder();
}

const std::filesystem::path& screensConfig() {
    return config();
}

system::FakeAppearanceSource& appearance() {
    return *fakeAppearance();
}

} // namespace platform::ui::test
