// Every test of this executable runs with one Application on Qt's offscreen platform.

#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class FeedbackEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "MarivoltFeedbackTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    void TearDown() override { platform::ui::Application::end(); }
};

[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(new FeedbackEnvironment());

} // namespace
