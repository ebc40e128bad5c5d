// Global event monitors: nothing to watch on the offscreen platform; on a private Xvfb the
// buttons pressed away from the program's window reach its monitor, the one over it does not.
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/XvfbSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace platform::ui {
namespace {

TEST(GlobalMonitors, OffscreenHasNothingToWatch) {
    auto& app = Application::shared();
    EXPECT_FALSE(app.canMonitorGlobalEvents());
    auto id = app.addGlobalMonitorForEvents(Application::anyEventMask, [](const Event&) {});
    EXPECT_NE(id, 0u);
    app.removeMonitor(id);
}

TEST(GlobalMonitors, OnX11TheRawButtonsOfOtherWindowsArrive) {
    if (!test::PrivateXvfb::available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    test::PrivateXvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not report its display";
    auto run =
        server.run({std::string(MARIVOLT_TEST_HELPER_DIR) + "/global_monitor"}, std::chrono::seconds(15));
    const auto& text = run.output;
    EXPECT_EQ(text, "leftMouseDown 100 120 0\nleftMouseUp 100 120 0\nrightMouseDown 50 60 1\n"
                    "otherMouseDown 70 80 2\n");
    EXPECT_TRUE(run.succeeded()) << text;
}

} // namespace
} // namespace platform::ui
