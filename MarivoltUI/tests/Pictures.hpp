#pragma once

// Rendering declarative content at 2 pixels per point (in light or dark), and comparing it with
// small committed pictures in tests/golden (a per-channel tolerance on premultiplied values and
// a bound on the share of differing pixels); MARIVOLT_UPDATE_GOLDEN=1 writes them anew after an
// intended change.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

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
    view->updateNow();
    return view;
}

// The first view of type `T` in `view`'s tree, depth first (itself included); null when none.
template <class T> T* firstViewOf(platform::ui::View& view) {
    if (auto* found = dynamic_cast<T*>(&view))
        return found;
    for (const auto& child : view.subviews())
        if (auto* found = firstViewOf<T>(*child))
            return found;
    return nullptr;
}

inline platform::graphics::Image
render(platform::declarative::AnyView content, platform::graphics::Size size,
       platform::declarative::ColorScheme scheme = platform::declarative::ColorScheme::light) {
    auto view = host(std::move(content), size, scheme);
    return platform::ui::Renderer::renderToImage(*view, kScale);
}

inline void expectMatchesGolden(const platform::graphics::Image& image, const std::string& name,
                                int tolerance = 6, double maxDifferingFraction = 0.002) {
    platform::graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                           "MarivoltUI/tests/golden",
                                                       image, name, tolerance, maxDifferingFraction);
}

} // namespace marivolt::test
