#include "Platform/host/tests/XvfbServer.hpp"
#include "Platform/scene/tests/SceneRuntimeTestSupport.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace platform;
using namespace platform::scene::testing;

namespace {

// Moves the pointer of the X server `display` to (x, y) on its root window.
void movePointer(const std::string& display, int x, int y) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_warp_pointer(connection, XCB_NONE, screen->root, 0, 0, 0, 0, std::int16_t(x), std::int16_t(y));
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// The pointer reaches the shader in the display's pixels, bottom-left origin, only while the
// state's "clicks" is on.
TEST(ShaderRuntimePointer, ThePointerIsInTheDisplaysPixelsWhileClicksIsOn) {
    // A private X server, so the runtime's pointer query has a pointer to find.
    platform::host::testing::XServer server;
    if (server.name().empty()) {
        GTEST_SKIP() << "Xvfb is missing (scripts/setup installs it)";
    }
    ASSERT_TRUE(server.isReady());
    movePointer(server.name(), 130, 70);
    const char* saved = std::getenv("DISPLAY");
    const std::string savedDisplay = saved ? saved : "";
    ::setenv("DISPLAY", server.name().c_str(), 1);
    RuntimeSession session;
    if (saved) {
        ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
    const char* shader = R"(#version 300 es
precision highp float;
uniform vec2 u_pointer;
out vec4 color;
void main() { color = vec4(max(u_pointer, vec2(0.0)) / 255.0, u_pointer.x < 0.0 ? 1.0 : 0.0, 1.0); }
)";
    // The view at (100, 50), 60 x 40 points at scale 2: the pointer is 30, 20 points in, which is
    // 60, 40 pixels from the top left, or 60, 80 - 40 = 40 from the bottom left.
    auto opened = session.start(
        writeArchive({{"manifest.json", manifest()}, {"scene.metal", ""}, {"scene.frag", shader}}),
        {60, 40, 2, 100, 50}, R"({"clicks": true})");
    ASSERT_EQ(opened.error, "");
    session.tick();
    ASSERT_TRUE(session.waitFor("frame"));
    auto pixel = latest(*opened.surface).image.pixel(5, 5);
    EXPECT_EQ(pixel.r, 60);
    EXPECT_EQ(pixel.g, 40);
    EXPECT_EQ(pixel.b, 0);

    ipc::Message state;
    state.body["state"] = R"({"clicks": false})";
    session.send("state", 0, std::move(state));
    session.tick();
    ASSERT_TRUE(session.waitFor("frame", 0, 2));
    pixel = latest(*opened.surface).image.pixel(5, 5);
    EXPECT_EQ(pixel.r, 0);
    EXPECT_EQ(pixel.b, 255); // off the display
}

} // namespace
