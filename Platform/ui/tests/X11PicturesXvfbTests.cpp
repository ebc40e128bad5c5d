// Pictures in shared memory on a real X server (a private Xvfb): a segment whose last image went
// is taken over by the next image of its size, still attached, until its keeping time is up.
#include "Platform/ui/X11Pictures.hpp"
#include "Platform/ui/tests/XvfbSupport.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace platform::ui {
namespace {

void sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The pixel the server shows at the window's centre, BGRX.
std::uint32_t shownPixel(xcb_connection_t* connection, xcb_window_t window, int width, int height) {
    auto* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(width / 2),
                      std::int16_t(height / 2), 1, 1, ~0u),
        nullptr);
    if (!reply) {
        return 0;
    }
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(reply), 4);
    std::free(reply);
    return pixel & 0xffffffu;
}

std::shared_ptr<const graphics::Image> filled(graphics::Image image, std::uint32_t bgrx) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.mutableRow(y));
        std::fill(row, row + image.width(), bgrx | 0xff000000u);
    }
    return std::make_shared<const graphics::Image>(std::move(image));
}

TEST(X11PicturesXvfb, ASegmentWhoseImageWentServesTheNextOfItsSizeUntilItsTimeIsUp) {
    if (!test::PrivateXvfb::available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    test::PrivateXvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not report its display";
    const std::string display = ":" + server.display();
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    {
        auto pictures = X11Pictures::forConnection(connection);
        ASSERT_NE(pictures, nullptr) << "the server cannot share memory through descriptors";

        constexpr int kWidth = 64, kHeight = 48;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, window);
        sync(connection);

        auto first = filled(pictures->makeImage(kWidth, kHeight), 0xff0000);
        ASSERT_FALSE(first->isEmpty());
        const std::uint8_t* firstBytes = first->data();
        ASSERT_TRUE(pictures->present(window, first));
        EXPECT_EQ(shownPixel(connection, window, kWidth, kHeight), 0xff0000u);
        EXPECT_EQ(pictures->segmentsAttached(), 1u);

        // Let go of it; once the server's read is confirmed (answered by now, collected at the
        // next present) its segment is kept.
        first.reset();
        sync(connection);
        auto probe = filled(pictures->makeImage(kWidth / 2, kHeight / 2), 0x00ff00);
        ASSERT_TRUE(pictures->present(window, probe));
        EXPECT_EQ(pictures->segmentsAttached(), 2u);
        EXPECT_EQ(pictures->keptSegments(), 1u);

        // The next image of its size takes it over: no new segment, and the server still reads it.
        auto third = filled(pictures->makeImage(kWidth, kHeight), 0x0000ff);
        EXPECT_EQ(third->data(), firstBytes);
        EXPECT_EQ(pictures->segmentsAttached(), 2u);
        EXPECT_EQ(pictures->keptSegments(), 0u);
        ASSERT_TRUE(pictures->present(window, third));
        EXPECT_EQ(shownPixel(connection, window, kWidth, kHeight), 0x0000ffu);

        // Released and past their time, the kept ones are detached; the size is attached anew.
        probe.reset();
        third.reset();
        sync(connection);
        ASSERT_TRUE(pictures->present(window, filled(pictures->makeImage(kWidth, kHeight), 0x808080)));
        EXPECT_GE(pictures->keptSegments(), 1u); // the probe's, at least
        pictures->trimKept(std::chrono::steady_clock::now() + X11Pictures::kKeepFor);
        EXPECT_EQ(pictures->keptSegments(), 0u);
        const auto attached = pictures->segmentsAttached();
        auto again = pictures->makeImage(kWidth / 2, kHeight / 2);
        ASSERT_FALSE(again.isEmpty());
        EXPECT_EQ(pictures->segmentsAttached(), attached + 1);
        EXPECT_EQ(shownPixel(connection, window, kWidth, kHeight), 0x808080u);
    }
    xcb_disconnect(connection);
}

} // namespace
} // namespace platform::ui
