#pragma once

// Comparing a rendered picture with a small committed PNG (a per-channel tolerance on
// premultiplied values and a bound on the share of differing pixels), for every module's picture
// tests. MARIVOLT_UPDATE_GOLDEN=1 writes the pictures anew after an intended change. Header only;
// test code includes it, nothing else does.

#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::graphics::testing {

/// Expects `image` to match `folder`/`name`.png.
inline void expectMatchesGoldenIn(const std::filesystem::path& folder, const Image& image,
                                  const std::string& name, int tolerance, double maxDifferingFraction) {
    const auto path = folder / (name + ".png");
    if (std::getenv("MARIVOLT_UPDATE_GOLDEN")) {
        auto bytes = encodePNG(image);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden picture " << path;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto golden = decodeImage(bytes);
    ASSERT_EQ(golden.width(), image.width());
    ASSERT_EQ(golden.height(), image.height());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            auto a = image.pixel(x, y), b = golden.pixel(x, y);
            auto pm = [](Rgba8 p, int c) { return (c == 3 ? 255 : (&p.r)[c]) * p.a / 255; };
            for (int c = 0; c < 4; ++c) {
                if (std::abs(pm(a, c) - pm(b, c)) > tolerance) {
                    ++differing;
                    break;
                }
            }
        }
    }
    EXPECT_LE(differing, int(maxDifferingFraction * image.width() * image.height()))
        << name << ": " << differing << " pixels differ";
}

} // namespace platform::graphics::testing
