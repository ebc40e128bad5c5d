// The own title bar on a real X server without a window manager (a private Xvfb), read from
// screenshots of the window: its plain and unified heights, the close button and toolbar content
// above the content, the content through a transparent bar, and a click that closes the window.
#include "Platform/ui/tests/XvfbSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::ui {
namespace {

using test::channel;

TEST(TitlebarXvfb, ScreenshotsShowTheOwnTitlebarAndTheCloseButtonCloses) {
    if (!test::PrivateXvfb::available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    test::PrivateXvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not report its display";
    auto run =
        server.run({std::string(MARIVOLT_TEST_HELPER_DIR) + "/titlebar_window"}, std::chrono::seconds(15));
    const auto& text = run.output;
    ASSERT_TRUE(run.succeeded()) << text;

    auto facts = test::parseFacts(text);
    EXPECT_EQ(facts["plain.height"], "28") << text;
    EXPECT_EQ(facts["unified.height"], "52") << text;
    // The close button's red above the toolbar content's magenta above the content's blue.
    const auto close = facts["plain.close"];
    EXPECT_GT(channel(close, 0), 220) << text;
    EXPECT_LT(channel(close, 2), 130) << text;
    EXPECT_EQ(facts["plain.toolbar"], "ff00ff") << text;
    EXPECT_LT(channel(facts["plain.content"], 0), 70) << text;
    EXPECT_GT(channel(facts["plain.content"], 2), 180) << text;
    // Transparent: the content's blue at the top of the window.
    EXPECT_EQ(facts["transparent.top"], facts["plain.content"]) << text;
    EXPECT_EQ(facts["closed"], "1") << text;
    EXPECT_EQ(facts["visible"], "0") << text;
}

} // namespace
} // namespace platform::ui
