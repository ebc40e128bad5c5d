// Desktop-level windows on a real X server without a window manager (a private Xvfb), as a
// window-list observer in another process sees them: a lowering reaches the server at once, and
// lowering a shown window again changes none of its properties (every change wakes every client
// that follows the window list).
#include "Platform/ui/tests/XvfbSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::ui {
namespace {

TEST(DesktopStackingXvfb, LoweringReachesTheServerAtOnceAndARepeatChangesNoProperty) {
    if (!test::PrivateXvfb::available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    test::PrivateXvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not report its display";
    auto run =
        server.run({std::string(MARIVOLT_TEST_HELPER_DIR) + "/desktop_stacking"}, std::chrono::seconds(15));
    ASSERT_TRUE(run.succeeded()) << run.output;
    auto facts = test::parseFacts(run.output);
    EXPECT_EQ(facts["lower.first"], "1") << run.output;
    EXPECT_EQ(facts["lower.second"], "1") << run.output;
    EXPECT_EQ(facts["repeat.properties"], "0") << run.output;
}

} // namespace
} // namespace platform::ui
