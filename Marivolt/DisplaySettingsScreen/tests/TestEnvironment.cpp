// Every test of this executable runs with one Application, on Qt's offscreen platform unless the
// caller chose another (the Xvfb step runs the screen tests on xcb).

#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class DisplaySettingsEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "MarivoltDisplaySettingsScreenTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    void TearDown() override { platform::ui::Application::end(); }
};

[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(new DisplaySettingsEnvironment());

} // namespace
