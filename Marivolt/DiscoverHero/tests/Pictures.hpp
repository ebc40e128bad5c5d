/*
 * Hosts a declarative view off screen, renders it to a bitmap and checks that bitmap against a PNG
 * on disk. render() goes through host(), which settles the environment, frame and layout before
 * anything is drawn, while a test that needs several renders of one live view can keep the result
 * of host(). expectMatchesGolden() takes the finished image, so the two halves share only the
 * image type and the scale.
 */
#pragma once

// Rendering declarative content at 2 pixels per point (in light or dark), and comparing it with
// small committed pictures in tests/golden (a per-channel tolerance on premultiplied values and
// a bound on the share of differing pixels); MARIVOLT_UPDATE_GOLDEN=1 writes them anew after an
// intended change.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace marivolt::test {

constexpr double kScale = 2;

inline std::shared_ptr<platform::declarative::HostingView>
host(platform::declarative::AnyView root, platform::graphics::Size size,
     platform::declarative::ColorScheme scheme = platform::declarative::ColorScheme::light) {
    auto view = std::make_shared<platform::declarative::HostingView>(std::move(root));
    platform::declarative::EnvironmentValues environment;
    environment.set<platform::declarative::ColorSchemeKey>(scheme);
    view->setEnvironment(environment);
    view->setFrame(platform::graphics::Rect(0, 0, size.width, size.height));
    // Update now, so that the view has content for its scheme and frame before the caller renders
    // it, without waiting for a run loop.
    view->updateNow();
    return view;
}

inline platform::graphics::Image
render(platform::declarative::AnyView content, platform::graphics::Size size,
       platform::declarative::ColorScheme scheme = platform::declarative::ColorScheme::light) {
    auto view = host(std::move(content), size, scheme);
    return platform::ui::Renderer::renderToImage(*view, kScale);
}

// The ASSERT checks return from this helper alone: after a missing picture or a wrong size, the
// calling test runs on.
inline void expectMatchesGolden(const platform::graphics::Image& image, const std::string& name,
                                int tolerance = 6, double maxDifferingFraction = 0.002) {
    const auto path =
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/DiscoverHero/tests/golden" / (name + ".png");
    if (std::getenv("MARIVOLT_UPDATE_GOLDEN")) {
        auto bytes = platform::graphics::encodePNG(image);
        // The temporary stream closes at the end of this statement, so the file is complete when
        // it is read back below.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden picture " << path;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto golden = platform::graphics::decodeImage(bytes);
    // Sizes must agree first, since the loops index both images with the same x and y.
    ASSERT_EQ(golden.width(), image.width());
    ASSERT_EQ(golden.height(), image.height());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            auto a = image.pixel(x, y), b = golden.pixel(x, y);
            // Colour is weighted by alpha, so differences hidden by transparency don't count: red
            // 200 at alpha 0 gives 0, at alpha 128 it gives 100. Channel 3 yields alpha itself.
            auto pm = [](platform::graphics::Rgba8 p, int c) {
                return (c == 3 ? 255 : (&p.r)[c]) * p.a / 255;
            };
            for (int c = 0; c < 4; ++c) {
                if (std::abs(pm(a, c) - pm(b, c)) > tolerance) {
                    ++differing;
                    // A pixel counts once, however many channels are off.
                    break;
                }
            }
        }
    }
    // The bound is rounded down: 60 x 40 pixels at 0.002 give 4.8, so 4 pixels may differ and a
    // fifth fails.
    EXPECT_LE(differing, int(maxDifferingFraction * image.width() * image.height()))
        << name << ": " << differing << " pixels differ";
}

} // namespace marivolt::test
