#pragma once

// Pictures compared with small committed PNGs (tests/golden) within a tolerance per channel; with
// MARIVOLT_UPDATE_GOLDEN set, the pictures are written over the committed ones first.

#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace marivolt::displaysettings::testing {

inline void expectMatchesGolden(const platform::graphics::Image& image, const std::string& name, int tolerance = 8) {
    const auto path = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/DisplaySettingsScreen/tests/golden" /
                      (name + ".png");
    if (std::getenv("MARIVOLT_UPDATE_GOLDEN")) {
        auto bytes = platform::graphics::encodePNG(image);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden picture " << path;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto golden = platform::graphics::decodeImage(bytes);
    ASSERT_EQ(golden.width(), image.width());
    ASSERT_EQ(golden.height(), image.height());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto a = image.pixel(x, y), b = golden.pixel(x, y);
            if (std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance || std::abs(a.b - b.b) > tolerance ||
                std::abs(a.a - b.a) > tolerance)
                ++differing;
        }
    EXPECT_LE(differing, image.width() * image.height() / 200) << name << ": " << differing << " pixels differ";
}

} // namespace marivolt::displaysettings::testing
