/*
 * Swaps process-wide state in before a test and puts it back afterwards, so tests in one process
 * do not see one another's folders, log or time. SetUp installs the path override, the identifier,
 * the log sink and the clock; TearDown first runs the main queue dry and then undoes them in
 * reverse. Tests put stills in with writeStill and read results back with messages and markers. A
 * fixture that overrides SetUp calls this one first, and one that overrides TearDown calls this
 * one last.
 */
#pragma once

// What the extension's tests share: a private set of folders (group container, caches), the
// extension's bundle identifier, the log kept in memory and a manual continuous clock, plus small
// image helpers.

#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "MarivoltWallpaperExtension/ExtensionStills.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::extension::testing {

namespace foundation = platform::foundation;
namespace graphics = platform::graphics;

class ExtensionFixture : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    std::unique_ptr<foundation::Paths::ScopedOverride> paths;
    std::shared_ptr<foundation::MemoryLogSink> log = std::make_shared<foundation::MemoryLogSink>();
    // The sink that was in place before the test, kept so TearDown can hand it back.
    std::shared_ptr<foundation::LogSink> previousSink;
    platform::core::ManualClock clock;
    std::unique_ptr<platform::core::ScopedContinuousClock> continuous;

    void SetUp() override {
        paths = std::make_unique<foundation::Paths::ScopedOverride>(temporary.path());
        setExtensionBundleIdentifierForTesting(std::string(releaseBundleIdentifier));
        previousSink = foundation::SystemLog::setSink(log);
        continuous = std::make_unique<platform::core::ScopedContinuousClock>(clock);
    }
    void TearDown() override {
        // Work still queued may use the folders, the log or the clock, so it has to run while all
        // of them are in place.
        platform::core::MainExecutor::shared().runUntilIdle();
        // Uninstalled here, while the clock member it was made from still exists.
        continuous.reset();
        foundation::SystemLog::setSink(previousSink);
        setExtensionBundleIdentifierForTesting(std::nullopt);
        paths.reset();
    }

    // The extension's messages, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& entry : log->entries()) {
            if (entry.subsystem == logSubsystem && entry.category == logCategory) {
                out.push_back(entry.message);
            }
        }
        return out;
    }
    // Opens the group's defaults anew on each call, so it reads what is stored at that moment. A
    // missing value, or one that is not an array, counts as no markers.
    std::vector<foundation::PropertyList> markers() const {
        foundation::UserDefaults suite(applicationGroupIdentifier());
        auto value = suite.object(std::string(healthMarkersKey));
        if (!value || !value->array()) {
            return {};
        }
        return *value->array();
    }
    static std::string kindOf(const foundation::PropertyList& marker) {
        const auto* dictionary = marker.dictionary();
        auto found = dictionary ? dictionary->find("kind") : dictionary->end();
        return dictionary && found != dictionary->end() && found->second.string() ? *found->second.string()
                                                                                  : "";
    }

    // Writes a still for the display as the agent does (JPEG in the group's stills folder).
    std::filesystem::path writeStill(std::uint32_t display, const graphics::Image& image) {
        // The folder is dereferenced unchecked, so this relies on the folders and identifier that
        // SetUp installs.
        auto folder = *stillsFolder();
        std::filesystem::create_directories(folder);
        auto path = folder / stillFileName(display);
        // JPEG is lossy even at 0.95, so tests compare the colours read back with a tolerance.
        auto bytes = graphics::encodeJPEG(image, 0.95);
        // The temporary stream closes with this statement, so the file is complete when its path
        // is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
};

// An opaque picture in columns or rows of colours: `bands` lists (end, colour) pairs along the axis.
inline graphics::Image banded(int width, int height, bool vertical,
                              std::vector<std::pair<int, graphics::Rgba8>> bands) {
    graphics::Image image(width, height, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int along = vertical ? x : y;
            // Positions past the last end keep the last colour, and for that the list must not be
            // empty.
            auto colour = bands.back().second;
            for (const auto& [end, value] : bands) {
                // Ends are exclusive and must ascend, as the first match wins. With {200, red},
                // {800, green}, {1000, blue}, position 199 is red, 200 is green and 800 is blue.
                if (along < end) {
                    colour = value;
                    break;
                }
            }
            image.setPixel(x, y, colour);
        }
    }
    return image;
}

inline graphics::Image filled(int width, int height, graphics::Rgba8 colour) {
    return banded(width, height, false, {{height, colour}});
}

} // namespace marivolt::extension::testing
