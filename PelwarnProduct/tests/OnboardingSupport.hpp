#pragma once

// A mounted onboarding in an offscreen window on a manual clock, clicks through the hosting view's
// hit testing, probes that record what their page's environment says, and golden pictures at 2
// pixels per point (MARIVOLT_UPDATE_GOLDEN=1 writes them anew after an intended change).

#include "PelwarnProduct/Onboarding/OnboardingPageIsCurrentKey.hpp"
#include "PelwarnProduct/Onboarding/OnboardingView.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace pelwarn::test {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;

/// A plain 40 x 30 view named `name` that notes whether its page is current each time the
/// framework hands it its environment.
struct Probe : declarative::ViewRepresentable<Probe> {
    std::string name;
    std::shared_ptr<std::map<std::string, bool>> seen;
    using Context = declarative::RepresentableContext<std::monostate>;
    std::shared_ptr<ui::View> makeView(Context& context) const {
        auto view = std::make_shared<ui::View>();
        view->identifier = name;
        (*seen)[name] = isOnboardingPageCurrent(context.environment);
        return view;
    }
    void updateView(ui::View&, Context& context) const {
        (*seen)[name] = isOnboardingPageCurrent(context.environment);
    }
    std::optional<declarative::Size> sizeThatFits(declarative::ProposedSize, ui::View&, Context&) const {
        return declarative::Size{40, 30};
    }
};

inline ui::View* findView(ui::View& root, const std::string& identifier) {
    if (root.identifier == identifier)
        return &root;
    for (auto& child : root.subviews()) {
        if (auto* found = findView(*child, identifier))
            return found;
    }
    return nullptr;
}

/// Finds the first view of a type under `root`.
template <class V> V* findViewOfType(ui::View& root) {
    if (auto* v = dynamic_cast<V*>(&root))
        return v;
    for (auto& child : root.subviews()) {
        if (auto* found = findViewOfType<V>(*child))
            return found;
    }
    return nullptr;
}

struct MountedOnboarding {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<declarative::HostingView> hosting;
    std::shared_ptr<ui::Window> window;

    explicit MountedOnboarding(AnyView root, declarative::Size size = {480, 540}) {
        hosting = std::make_shared<declarative::HostingView>(std::move(root));
        declarative::EnvironmentValues environment;
        environment.set<declarative::ColorSchemeKey>(declarative::ColorScheme::light);
        hosting->setEnvironment(environment);
        window = ui::Window::make({0, 0, size.width, size.height}, ui::StyleMask::borderless);
        window->setContentView(hosting);
        window->orderFront();
        hosting->setFrame({0, 0, size.width, size.height});
        hosting->updateNow();
    }
    ~MountedOnboarding() { window->close(); }

    void rebuild(AnyView root) {
        hosting->setRootView(std::move(root));
        hosting->updateNow();
    }
    /// A press and release at a point of the hosting view.
    void click(declarative::Point at) {
        auto* hit = hosting->hitTest(at);
        ASSERT_NE(hit, nullptr) << "nothing at " << at.x << ", " << at.y;
        ui::Event e;
        e.clickCount = 1;
        e.locationInWindow = at;
        e.type = ui::Event::Type::leftMouseDown;
        hit->mouseDown(e);
        e.type = ui::Event::Type::leftMouseUp;
        hit->mouseUp(e);
        hosting->updateNow();
    }
    /// Where the named view stands now, in the hosting view's coordinates (nothing when absent).
    std::optional<declarative::Point> originOf(const std::string& identifier) {
        auto* view = findView(*hosting, identifier);
        if (!view)
            return std::nullopt;
        return hosting->convertPoint({0, 0}, view);
    }
    platform::graphics::Image picture() { return ui::Renderer::renderToImage(*hosting, 2); }
};

inline void expectMatchesGolden(const platform::graphics::Image& image, const std::string& name,
                                int tolerance = 6, double maxDifferingFraction = 0.004) {
    platform::graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                           "PelwarnProduct/tests/golden",
                                                       image, name, tolerance, maxDifferingFraction);
}

} // namespace pelwarn::test
