// Where the pointer is, asked outside the event stream on a real X server (a private Xvfb) whose
// server another client holds: inside the window the answer comes from the window's last pointer
// event at once, and follows the window moving under the pointer; outside it the server is asked.
#include "Platform/ui/tests/XvfbSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::ui {
namespace {

TEST(PointerOutsideEventsXvfb, InsideTheWindowTheLastPointerEventAnswersWithoutTheServer) {
    if (!test::PrivateXvfb::available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    test::PrivateXvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not report its display";
    auto run = server.run({std::string(MARIVOLT_TEST_HELPER_DIR) + "/pointer_outside_events"},
                          std::chrono::seconds(20));
    ASSERT_TRUE(run.succeeded()) << run.output;
    auto facts = test::parseFacts(run.output);
    EXPECT_EQ(facts["inside.x"], "100") << run.output;
    EXPECT_EQ(facts["inside.y"], "80") << run.output;
    EXPECT_EQ(facts["moved.x"], "75") << run.output;
    EXPECT_EQ(facts["moved.y"], "80") << run.output;
    // While the server was held the answers came at once (the watchdog lets it go after a second)...
    EXPECT_LT(std::stod(facts["inside.ms"]), 500) << run.output;
    EXPECT_LT(std::stod(facts["moved.ms"]), 500) << run.output;
    // ...and outside the window the question waited for the server.
    EXPECT_GE(std::stod(facts["left.ms"]), 700) << run.output;
}

} // namespace
} // namespace platform::ui
