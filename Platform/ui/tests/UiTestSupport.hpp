#pragma once

#include "Platform/graphics/Image.hpp"
#include "Platform/system/Appearance.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace platform::ui::test {

/// The folder of this test run (made by the test environment, removed at its end).
const std::filesystem::path& runFolder();
/// The offscreen platform's screen description the tests run on: two screens side by side.
const std::filesystem::path& screensConfig();
// The process's appearance source in these tests: light unless a test sets it otherwise (and sets
// it back), so no desktop setting of the machine reaches the pictures.
system::FakeAppearanceSource& appearance();

/// Reads a pixel as straight RGBA.
inline graphics::Rgba8 px(const graphics::Image& image, int x, int y) {
    return image.pixel(x, y);
}

/// Whether two pictures hold the same bytes; the first difference (sizes or a pixel) is reported
/// as a test failure.
inline bool sameImages(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        ADD_FAILURE() << "sizes " << a.width() << "x" << a.height() << " and " << b.width() << "x" << b.height();
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) {
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
                return false;
            }
        }
    }
    return true;
}

} // namespace platform::ui::test
