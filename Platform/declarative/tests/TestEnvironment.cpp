// Every test of this executable runs with one Application on Qt's offscreen platform.

#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class DeclarativeEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "PlatformDeclarativeTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    void TearDown() override {
        platform::ui::Application::end(); // before the statics go: Qt gives back its fonts and caches
    }
};

[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(new DeclarativeEnvironment());

} // namespace
