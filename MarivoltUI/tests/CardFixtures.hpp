#pragma once

// What the card tests draw: pictures made in memory and files written to a test's own folder (the
// faces' goldens draw a committed copy of a default-catalog thumbnail, tests/data).

#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace marivolt::test {

// A picture of `width` x `height` pixels whose colour each pixel is given by `colour(x, y)`.
inline std::shared_ptr<const platform::graphics::Image>
madePicture(int width, int height, const std::function<platform::graphics::Rgba8(int, int)>& colour) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colour(x, y));
    return std::make_shared<const platform::graphics::Image>(std::move(image));
}

inline std::shared_ptr<const platform::graphics::Image> solidPicture(platform::graphics::Rgba8 colour,
                                                                     int width = 32, int height = 20) {
    return madePicture(width, height, [colour](int, int) { return colour; });
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A folder of the test's own, removed with it.
struct TestFolder {
    std::filesystem::path path;
    TestFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("marivolt-cards-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace marivolt::test
