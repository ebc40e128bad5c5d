// The bridges between declarative content and Platform/ui: the controller wrapper's sizing, the
// window configurator and accessor across window moves, the scroll view keeping its first
// function, and the effect view updated in place.
#include "PelwarnCore/Views/BridgeViews.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"

#include <gtest/gtest.h>

namespace pelwarn {
namespace {

using platform::graphics::Rect;
using platform::ui::View;
using platform::ui::Window;

// Puts declarative wrappers into hosting views and checks the platform views they produce: sizes,
// window callbacks, and what survives when the root content is replaced. This helper reaches the
// wrapped view by searching depth first, starting with the given view itself, and returns the
// first of type T or null. The pointer it returns is not owning, so the host must stay alive while
// it is used. The other tests follow one pattern: build a host, update it, change something, then
// compare.
template <class T> T* find(View& root) {
    if (auto* found = dynamic_cast<T*>(&root)) {
        return found;
    }
    for (auto& child : root.subviews()) {
        if (auto* found = find<T>(*child)) {
            return found;
        }
    }
    return nullptr;
}

TEST(BridgeViews, ControllerWrapperSizing) {
    struct Case {
        bool fill;
        dv::ProposedSize proposal;
        dv::Size expected;
    };
    // Filling takes the proposal and uses the preferred 320 by 180 for a missing dimension, so 400
    // by nothing gives 400 by 180. Without filling the proposal is ignored.
    const Case cases[] = {
        {true, {400.0, std::nullopt}, {400, 180}},
        {false, {400.0, std::nullopt}, {320, 180}},
        {true, {std::nullopt, std::nullopt}, {320, 180}},
        {true, {50.0, 60.0}, {50, 60}},
    };
    for (const auto& c : cases) {
        auto controller = platform::ui::ViewController::make();
        controller->preferredContentSize = {320, 180};
        dv::HostingView host(dv::AnyView(ViewControllerWrapper<>{{}, controller, c.fill}));
        host.updateNow();
        EXPECT_EQ(host.sizeThatFits(c.proposal), c.expected) << c.fill;
        auto& view = *controller->view();
        using platform::ui::LayoutOrientation;
        EXPECT_EQ(view.translatesAutoresizingMaskIntoConstraints(), !c.fill);
        // 249 is one below 250, so a filling view gives way to stretching a little sooner.
        // Compression resistance stays 750 in both modes.
        EXPECT_EQ(view.contentHuggingPriority(LayoutOrientation::vertical), c.fill ? 249 : 250);
        EXPECT_EQ(view.contentCompressionResistancePriority(LayoutOrientation::horizontal), 750);
    }
}

TEST(BridgeViews, ConfiguratorRunsOnceAndAccessorFollowsTheWindow) {
    std::vector<Window*> configured;
    Window* bound = nullptr;
    // The closures refer to local variables, which are declared before the host so that they
    // outlive it.
    auto binding = dv::Binding<Window*>::make([&] { return bound; }, [&](Window* const& w) { bound = w; });
    auto content = configureWindow(bindWindow(dv::AnyView(dv::Text("x")), binding),
                                   [&](Window& window) { configured.push_back(&window); });
    auto host = std::make_shared<dv::HostingView>(content);
    host->setFrame({0, 0, 100, 50});
    host->updateNow();

    auto first = Window::make(Rect{0, 0, 200, 100});
    auto second = Window::make(Rect{300, 0, 200, 100});
    // Both callbacks fire during this call, with no executor run in between. Until now the host
    // was in no window.
    first->contentView()->addSubview(host);
    EXPECT_EQ(configured, (std::vector<Window*>{first.get()}));
    EXPECT_EQ(bound, first.get());
    // Adding the host elsewhere also takes it out of the first window. The binding must end on the
    // second window, not on the null that leaving writes.
    second->contentView()->addSubview(host); // moves to the other window
    EXPECT_EQ(configured, (std::vector<Window*>{first.get()})) << "once, with the first window";
    EXPECT_EQ(bound, second.get());
    host->removeFromSuperview();
    EXPECT_EQ(bound, nullptr) << "leaving the window writes none";
}

TEST(BridgeViews, ScrollGestureViewKeepsItsFirstFunction) {
    int first = 0, second = 0;
    dv::HostingView host(dv::AnyView(ScrollGestureView{{}, [&](const platform::ui::Event&) { ++first; }}));
    host.setFrame({0, 0, 100, 100});
    host.updateNow();
    // The same kind of content with another function. The existing platform view goes on calling
    // the first one, so the second counter stays 0.
    host.setRootView(dv::AnyView(ScrollGestureView{{}, [&](const platform::ui::Event&) { ++second; }}));
    host.updateNow();
    auto* view = find<NSScrollGestureView>(host);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->acceptsFirstResponder());
    platform::ui::Event scroll;
    scroll.type = platform::ui::Event::Type::scrollWheel;
    // Calls the handler directly, so no window or event delivery is involved.
    view->scrollWheel(scroll);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    view->delegate.reset();
    view->scrollWheel(scroll); // no delegate: ignored
    EXPECT_EQ(first, 1);
}

TEST(BridgeViews, EffectViewUpdatesInPlace) {
    using State = platform::ui::VisualEffectView::State;
    dv::HostingView host(dv::AnyView(VisualEffectView{{}, material25}));
    host.setFrame({0, 0, 100, 100});
    host.updateNow();
    // Remembered so that the search after the change can show it is the same object, updated and
    // not rebuilt.
    auto* effect = find<platform::ui::VisualEffectView>(host);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->material(), 25);
    EXPECT_EQ(effect->state(), State::active);
    host.setRootView(dv::AnyView(VisualEffectView{{}, material26, {}, State::inactive, false}));
    host.updateNow();
    EXPECT_EQ(find<platform::ui::VisualEffectView>(host), effect) << "the same effect view";
    EXPECT_EQ(effect->state(), State::inactive);
    EXPECT_EQ(effect->material(), 26);
}

} // namespace
} // namespace pelwarn
