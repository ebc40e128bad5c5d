#pragma once

#include "Platform/graphics/Image.hpp"
#include "Platform/system/Appearance.hpp"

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

} // namespace platform::ui::test
