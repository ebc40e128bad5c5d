#pragma once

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

namespace platform::declarative::test {

/// The first node of type `T` in `node`'s subtree (itself included), in tree order, or null.
template <class T> T* firstNodeOf(Node& node) {
    if (auto* t = dynamic_cast<T*>(&node)) {
        return t;
    }
    T* found = nullptr;
    node.forEachChild([&](Node& child) {
        if (!found) {
            found = firstNodeOf<T>(child);
        }
    });
    return found;
}

/// A hosting view of a given size with its content evaluated and laid out.
inline std::shared_ptr<HostingView> host(AnyView root, Size size) {
    auto view = std::make_shared<HostingView>(std::move(root));
    view->setFrame(Rect(0, 0, size.width, size.height));
    view->updateNow();
    return view;
}

/// The frames of the drawn views directly in `view`, in drawing order.
inline std::vector<Rect> frames(const ui::View& view) {
    std::vector<Rect> out;
    for (auto& child : view.subviews()) {
        out.push_back(child->frame());
    }
    return out;
}

inline AnyView box(double w, double h) {
    return Color::black().frame(w, h);
}

// Pictures at 2 pixels per point against small committed ones in tests/golden (a per-channel
// tolerance and a bound on differing pixels); MARIVOLT_UPDATE_GOLDEN=1 writes them anew.
constexpr double kScale = 2;

inline std::filesystem::path goldenPath(const std::string& name) {
    return std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Platform/declarative/tests/golden" / (name + ".png");
}

inline graphics::Image render(AnyView content, Size size) {
    auto view = host(std::move(content), size);
    return ui::Renderer::renderToImage(*view, kScale);
}

/// Compares with the committed picture: each channel within `tolerance`, at most
/// `maxDiffering` pixels outside it.
inline void expectMatchesGolden(const graphics::Image& image, const std::string& name, int tolerance = 6,
                                double maxDifferingFraction = 0.002) {
    auto path = goldenPath(name);
    if (std::getenv("MARIVOLT_UPDATE_GOLDEN")) {
        auto bytes = graphics::encodePNG(image);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden picture " << path;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto golden = graphics::decodeImage(bytes);
    ASSERT_EQ(golden.width(), image.width());
    ASSERT_EQ(golden.height(), image.height());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            auto a = image.pixel(x, y), b = golden.pixel(x, y);
            // Compare premultiplied values: the colour of an invisible pixel does not matter.
            auto pm = [](graphics::Rgba8 p, int c) { return (c == 3 ? 255 : (&p.r)[c]) * p.a / 255; };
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

} // namespace platform::declarative::test
