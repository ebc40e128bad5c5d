#pragma once

// Small files for the showcase's tests: real PNGs of a solid colour, a PNG header announcing a
// huge picture without any pixel data, corrupt bytes; and waiting for the image cache's decodes
// (their results arrive on the main executor).

#include "MarivoltUI/Showcase/NewDiscoverImageCache.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace marivolt::test {

inline void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeSolidPNG(const std::filesystem::path& file, int width, int height, std::uint8_t r,
                          std::uint8_t g, std::uint8_t b) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    image.fill({r, g, b, 255});
    writeBytes(file, platform::graphics::encodePNG(image));
}

inline std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG signature and an IHDR chunk for `width` x `height` RGBA pixels, and nothing else.
inline void writePNGHeaderOnly(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    std::vector<std::uint8_t> chunk{'I', 'H', 'D', 'R'};
    auto big = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(std::uint8_t(v >> shift));
    };
    big(width);
    big(height);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    const std::uint32_t crc = crc32Of(chunk.data(), chunk.size());
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(std::uint8_t(crc >> shift));
    writeBytes(file, bytes);
}

// Runs the main executor until `cache` has no decode of `file` left (at most five seconds).
inline void waitForDecode(NewDiscoverImageCache& cache, const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cache.isDecoding(file) && std::chrono::steady_clock::now() < deadline) {
        platform::core::MainExecutor::shared().runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(cache.isDecoding(file)) << file;
}

// The picture of `file` once decoded, or none.
inline std::shared_ptr<const platform::graphics::Image> loaded(NewDiscoverImageCache& cache,
                                                               const std::filesystem::path& file) {
    if (auto now = cache.image(file))
        return now;
    waitForDecode(cache, file);
    return cache.image(file);
}

} // namespace marivolt::test

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

namespace marivolt::test {

// Points this process's Application Support at an empty folder before the showcase's sample
// content is first read, so its index is empty and every card draws its palette.
inline void useEmptyApplicationSupport() {
    static platform::foundation::TemporaryDirectory empty("showcase-support");
    platform::foundation::Paths::setOverride(platform::foundation::Paths::Folder::ApplicationSupport,
                                             empty.path());
}

} // namespace marivolt::test
