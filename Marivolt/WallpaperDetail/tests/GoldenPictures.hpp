/*
 * Compares a rendered picture with a stored PNG, first by size and then pixel by pixel, and lets a
 * small share of the pixels differ.
 */
#pragma once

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

namespace marivolt::detailtest {

// A picture at 2 pixels per point against tests/golden/<name>.png, compared per premultiplied
// channel with a small tolerance; MARIVOLT_UPDATE_GOLDEN=1 writes the golden picture anew.
inline void expectMatchesGolden(const platform::graphics::Image& image, const std::string& name) {
    const auto path =
        std::filesystem::path(MARIVOLT_WALLPAPER_DETAIL_SOURCE_DIR) / "tests/golden" / (name + ".png");
    // Update mode goes on to the comparison, so the file just written is read back and checked
    // too.
    if (std::getenv("MARIVOLT_UPDATE_GOLDEN")) {
        auto bytes = platform::graphics::encodePNG(image);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden picture " << path;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto golden = platform::graphics::decodeImage(bytes);
    ASSERT_EQ(golden.width(), image.width());
    ASSERT_EQ(golden.height(), image.height());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            auto a = image.pixel(x, y), b = golden.pixel(x, y);
            // Colour counts by its opacity: 200 at alpha 128 becomes 100, and fully transparent
            // pixels match whatever their colour. Channel 3 yields alpha itself.
            auto pm = [](platform::graphics::Rgba8 p, int c) {
                return (c == 3 ? 255 : (&p.r)[c]) * p.a / 255;
            };
            for (int c = 0; c < 4; ++c) {
                if (std::abs(pm(a, c) - pm(b, c)) > 8) {
                    ++differing;
                    // A pixel counts once, however many channels are off.
                    break;
                }
            }
        }
    }
    // Allows 0.4% of the pixels, rounded down: 96 for a picture of 300 by 80.
    EXPECT_LE(differing, int(0.004 * image.width() * image.height()))
        << name << ": " << differing << " pixels differ";
}

} // namespace marivolt::detailtest
