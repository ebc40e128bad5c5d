#pragma once

#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/ViewController.hpp"
#include "Platform/ui/VisualEffectView.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace pelwarn {

namespace dv = platform::declarative;

// The two extra materials of the effect view, by their raw values.
inline constexpr std::int64_t material25 = platform::ui::VisualEffectView::material25;
inline constexpr std::int64_t material26 = platform::ui::VisualEffectView::material26;

// A Platform/ui effect view with a material, blending mode, state and emphasis; hidden from
// accessibility. The only bridge whose updates take new values over.
struct VisualEffectView : dv::View<VisualEffectView> {
    std::int64_t material = material25;
    platform::ui::VisualEffectView::BlendingMode blendingMode =
        platform::ui::VisualEffectView::BlendingMode::withinWindow;
    platform::ui::VisualEffectView::State state = platform::ui::VisualEffectView::State::active;
    bool emphasized = false;

    struct Coordinator {
        std::shared_ptr<platform::ui::VisualEffectView> visualEffectView;
    };
    struct Representable : dv::ViewRepresentable<Representable> {
        std::int64_t material = material25;
        platform::ui::VisualEffectView::BlendingMode blendingMode =
            platform::ui::VisualEffectView::BlendingMode::withinWindow;
        platform::ui::VisualEffectView::State state = platform::ui::VisualEffectView::State::active;
        bool emphasized = false;

        Coordinator makeCoordinator() const;
        std::shared_ptr<platform::ui::VisualEffectView> makeView(auto& context) const {
            return context.coordinator.visualEffectView;
        }
        void updateView(platform::ui::VisualEffectView& view, auto&) const { apply(view); }
        void apply(platform::ui::VisualEffectView& view) const;
    };

    dv::AnyView body() const;
};

// Shows an existing controller in declarative content. With `fill` its view stretches (hugging
// 249, compression resistance 750 on both axes) and its size is the proposal where specified,
// else the preferred content size; without, the preferred content size.
template <class VC = platform::ui::ViewController>
struct ViewControllerWrapper : dv::ViewRepresentable<ViewControllerWrapper<VC>> {
    std::shared_ptr<VC> viewController;
    bool fill = false;

    std::shared_ptr<platform::ui::View> makeView(auto&) const {
        auto& view = viewController->view();
        if (fill) {
            configureToFill(*view);
        }
        return view;
    }
    void updateView(platform::ui::View&, auto&) const {}
    std::optional<dv::Size> sizeThatFits(dv::ProposedSize proposal, platform::ui::View&, auto&) const {
        return fittingSize(proposal, viewController->preferredContentSize, fill);
    }
    static void configureToFill(platform::ui::View& view);
    static dv::Size fittingSize(dv::ProposedSize proposal, platform::graphics::Size preferred, bool fill);
};
void configureViewToFill(platform::ui::View& view);
dv::Size wrapperFittingSize(dv::ProposedSize proposal, platform::graphics::Size preferred, bool fill);
template <class VC> void ViewControllerWrapper<VC>::configureToFill(platform::ui::View& view) {
    configureViewToFill(view);
}
template <class VC>
dv::Size ViewControllerWrapper<VC>::fittingSize(dv::ProposedSize proposal, platform::graphics::Size preferred,
                                                bool fill) {
    return wrapperFittingSize(proposal, preferred, fill);
}

// Calls its function once, with the first window the view lands in. Made only with its function.
class WindowConfiguratorView : public platform::ui::View {
public:
    explicit WindowConfiguratorView(std::function<void(platform::ui::Window&)> configurator);
    void viewDidMoveToWindow() override;
    bool didRun() const { return didRun_; }

private:
    std::function<void(platform::ui::Window&)> configurator_;
    bool didRun_ = false;
};

struct WindowConfigurator : dv::ViewRepresentable<WindowConfigurator> {
    std::function<void(platform::ui::Window&)> configurator;
    std::shared_ptr<WindowConfiguratorView> makeView(auto&) const {
        return std::make_shared<WindowConfiguratorView>(configurator);
    }
    void updateView(WindowConfiguratorView&, auto&) const {}
};

// Writes the window it is in (null when none) into the binding each time that changes. Made
// only with its binding.
class WindowAccessorView : public platform::ui::View {
public:
    explicit WindowAccessorView(dv::Binding<platform::ui::Window*> window);
    void viewDidMoveToWindow() override;

private:
    dv::Binding<platform::ui::Window*> windowBinding_;
};

struct WindowAccessor : dv::ViewRepresentable<WindowAccessor> {
    dv::Binding<platform::ui::Window*> window;
    std::shared_ptr<WindowAccessorView> makeView(auto&) const {
        return std::make_shared<WindowAccessorView>(window);
    }
    void updateView(WindowAccessorView&, auto&) const {}
};

// The views behind which the bridges sit, taking the view's size.
dv::AnyView bindWindow(const dv::AnyView& view, dv::Binding<platform::ui::Window*> window);
dv::AnyView configureWindow(const dv::AnyView& view, std::function<void(platform::ui::Window&)> configurator);

class ScrollGestureViewDelegateProtocol {
public:
    virtual ~ScrollGestureViewDelegateProtocol() = default;
    virtual const std::function<void(const platform::ui::Event&)>& scrollAction() const = 0;
};

// Hands every scroll event over it to its delegate's function; the events stop here.
class NSScrollGestureView : public platform::ui::View {
public:
    std::shared_ptr<ScrollGestureViewDelegateProtocol> delegate;
    bool acceptsFirstResponder() const override { return true; }
    void scrollWheel(const platform::ui::Event& event) override;
};

// Keeps the function it was made with for the platform view's whole life.
struct ScrollGestureView : dv::ViewRepresentable<ScrollGestureView> {
    std::function<void(const platform::ui::Event&)> action;

    struct Delegate final : ScrollGestureViewDelegateProtocol {
        std::function<void(const platform::ui::Event&)> action;
        const std::function<void(const platform::ui::Event&)>& scrollAction() const override {
            return action;
        }
    };
    std::shared_ptr<NSScrollGestureView> makeView(auto&) const {
        auto view = std::make_shared<NSScrollGestureView>();
        auto delegate = std::make_shared<Delegate>();
        delegate->action = action;
        view->delegate = delegate;
        return view;
    }
    void updateView(NSScrollGestureView&, auto&) const {}
};

} // namespace pelwarn
