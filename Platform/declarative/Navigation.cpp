#include "Platform/declarative/Navigation.hpp"

#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/Nodes.hpp"
#include "Platform/ui/TitlebarAccessoryViewController.hpp"
#include "Platform/ui/Toolbar.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>

namespace platform::declarative {

namespace {

/// Room between the window buttons and the controls, and between the controls.
constexpr double controlsLeadingGap = 12;
constexpr double controlsSpacing = 6;

/// The controls on the plate they stand on over a transparent title bar (the menu titles'
/// colours).
AnyView platedControls(const AnyView& controls) {
    return controls.background(AnyView(RoundedRectangle(7).fill(Color::dynamic(
        graphics::Color::sRGB(0.97, 0.97, 0.97, 0.74), graphics::Color::sRGB(0.12, 0.12, 0.12, 0.62)))));
}

struct NavigationTitlebarControls : ViewRepresentable<NavigationTitlebarControls> {
    AnyView controls;

    template <class Context>
    std::shared_ptr<detail::NavigationTitlebarControlsView> makeView(Context&) const {
        auto view = std::make_shared<detail::NavigationTitlebarControlsView>();
        view->setControls(controls);
        return view;
    }
    template <class Context> void updateView(detail::NavigationTitlebarControlsView& view, Context&) const {
        view.setControls(controls);
    }
};

struct ToolbarBackgroundHiddenMarker : ViewRepresentable<ToolbarBackgroundHiddenMarker> {
    template <class Context> std::shared_ptr<detail::ToolbarBackgroundHiddenView> makeView(Context&) const {
        return std::make_shared<detail::ToolbarBackgroundHiddenView>();
    }
    template <class Context> void updateView(detail::ToolbarBackgroundHiddenView&, Context&) const {}
    // It holds nothing, so two markers are always the same.
    bool operator==(const ToolbarBackgroundHiddenMarker&) const { return true; }
};

AnyView titlebarButton(std::string symbol, std::string label, std::function<void()> action) {
    AnyView face =
        AnyView(Image::systemName(std::move(symbol))).frame(28, 24).contentShape(AnyShape(Rectangle()));
    return accessibilityLabel(
        buttonStyle(AnyView(Button(std::move(face), std::move(action))), PlainButtonStyle{}),
        LocalizedStringKey::verbatim(std::move(label)));
}

class StackLevelChromeNode;
/// One level of a stack. While covered, what its screen asks of the window's title bar (its
/// toolbar items and navigation title) reaches nobody: the screen on top owns the title bar, with
/// its own items or none, and the covered screen's come back when it is on top again.
struct StackLevelChrome : View<StackLevelChrome> {
    AnyView content;
    bool covered = false;
    using NodeType = StackLevelChromeNode;
};
class StackLevelChromeNode final : public SingleChildNode<StackLevelChrome> {
public:
    using SingleChildNode::SingleChildNode;
    void visitPreference(std::type_index key, PreferenceVisitor& visitor) override {
        if (value().covered &&
            (key == typeid(ToolbarPreferenceKey) || key == typeid(NavigationTitlePreferenceKey))) {
            return;
        }
        Node::visitPreference(key, visitor);
    }

protected:
    void updated(bool first) override {
        SingleChildNode::updated(first);
        // Covering or uncovering the level changes what the window's writers read without any
        // chrome modifier changing.
        if (!first && value().covered != covered_) {
            detail::noteWindowChromeChanged();
        }
        covered_ = value().covered;
    }

private:
    bool covered_ = false;
};

} // namespace

bool navigationDestinationIsTop(const EnvironmentValues& environment) {
    return environment.get<NavigationDestinationIsTopKey>();
}

AnyView NavigationSplitView::body() const {
    const bool showsSidebarColumn = showsSidebar(columnVisibility.get());
    // Both columns are always there, so the detail column stays the same screen (with its state)
    // when the sidebar comes or goes: a hidden sidebar is a column of no width, drawn nowhere and
    // taking no events; its content keeps its width and slides in from the leading edge.
    AnyView sidebarColumn = sidebar.frame(sidebarWidth, std::nullopt)
                                .frame(FlexibleFrame{.maxHeight = infinity, .alignment = Alignment::top()})
                                .frame(showsSidebarColumn ? sidebarWidth : 0, std::nullopt, Alignment::trailing())
                                .clipped()
                                .allowsHitTesting(showsSidebarColumn);
    // Each column is cut at its edges, as two panes of a split are: a detail wider than its column
    // (a picture filling a narrow window's hero) would otherwise spill over the sidebar.
    std::vector<AnyView> columns{std::move(sidebarColumn),
                                 detail.frame(FlexibleFrame{.minWidth = 0, .maxWidth = infinity, .maxHeight = infinity})
                                     .clipped()};
    AnyView split(HStack(VerticalAlignment::top, 0, std::move(columns)));

    // The controls of the title area: the sidebar toggle, and the step back while a screen is
    // pushed in the detail column.
    auto visibility = columnVisibility;
    std::vector<AnyView> controls{titlebarButton("sidebar.left", "Toggle Sidebar", [visibility] {
        visibility.set(showsSidebar(visibility.get()) ? NavigationSplitViewVisibility::detailOnly
                                                      : NavigationSplitViewVisibility::all);
    })};
    const NavigationBackAction currentBack = back.get();
    if (currentBack.depth > 0 && currentBack.goBack)
        controls.push_back(titlebarButton("chevron.backward", "Back", currentBack.goBack));
    AnyView row(HStack(VerticalAlignment::center, controlsSpacing, std::move(controls)));

    auto backState = back;
    return split.background(AnyView(NavigationTitlebarControls{{}, std::move(row)}))
        .onPreferenceChange<NavigationBackPreferenceKey>(
            [backState](const NavigationBackAction& value) mutable { backState.set(value); });
}

namespace detail {

AnyView navigationStackLevels(AnyView root, std::vector<std::pair<std::string, AnyView>> pushed,
                              NavigationBackAction back) {
    const std::size_t top = pushed.size();
    std::vector<AnyView> levels;
    levels.reserve(top + 1);
    auto level = [top](AnyView screen, std::size_t index) {
        const bool isTop = index == top;
        AnyView shown = screen.environment<NavigationDestinationIsTopKey>(isTop).frame(
            FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
        // A covered screen stays built with its state, drawn nowhere, taking no events and
        // giving the title bar nothing; the same modifiers whether it is on top or not, so it
        // stays the same node when it is.
        return AnyView(StackLevelChrome{{}, shown.opacity(isTop ? 1 : 0).allowsHitTesting(isTop), !isTop});
    };
    levels.push_back(level(std::move(root), 0).id(std::string("root")));
    for (std::size_t i = 0; i < pushed.size(); ++i)
        levels.push_back(level(std::move(pushed[i].second), i + 1).id(std::move(pushed[i].first)));
    return AnyView(ZStack(std::move(levels))).preference<NavigationBackPreferenceKey>(std::move(back));
}

// ---- NavigationTitlebarControlsView ----

NavigationTitlebarControlsView::NavigationTitlebarControlsView() = default;

NavigationTitlebarControlsView::~NavigationTitlebarControlsView() {
    if (auto window = watched_.lock())
        ui::removeTitlebarAccessoriesObserver(*window, observer_);
    if (host_)
        host_->removeFromSuperview();
}

void NavigationTitlebarControlsView::setControls(AnyView controls) {
    controls_ = std::move(controls);
    if (host_)
        static_cast<HostingView&>(*host_).setRootView(plated_ ? platedControls(controls_) : controls_);
    place();
}

void NavigationTitlebarControlsView::watch(ui::Window& window) {
    if (watched_.lock().get() == &window)
        return;
    if (auto previous = watched_.lock())
        ui::removeTitlebarAccessoriesObserver(*previous, observer_);
    watched_ = window.weak_from_this();
    std::weak_ptr<ui::View> weak = weak_from_this();
    observer_ = ui::addTitlebarAccessoriesObserver(window, [weak] {
        if (auto self = std::static_pointer_cast<NavigationTitlebarControlsView>(weak.lock()))
            self->place();
    });
}

void NavigationTitlebarControlsView::viewDidMoveToWindow() {
    ui::View::viewDidMoveToWindow();
    place();
}

ui::View* NavigationTitlebarControlsView::placedControls() const {
    return host_ && host_->superview() ? host_.get() : nullptr;
}

void NavigationTitlebarControlsView::place() {
    ui::Window* window = this->window();
    ui::View* titlebar = window ? window->titlebarView() : nullptr;
    if (!titlebar) {
        if (host_)
            host_->removeFromSuperview();
        return;
    }
    watch(*window);
    const bool plate = window->titlebarAppearsTransparent();
    if (!host_) {
        plated_ = plate;
        host_ = std::make_shared<HostingView>(plated_ ? platedControls(controls_) : controls_);
    }
    auto& host = static_cast<HostingView&>(*host_);
    if (plate != plated_) {
        plated_ = plate;
        host.setRootView(plated_ ? platedControls(controls_) : controls_);
    }
    if (host.superview() != titlebar) {
        host.removeFromSuperview();
        titlebar->addSubview(host_);
    }
    host.updateNow();
    const auto size = host.fittingSize();
    const auto bar = titlebar->bounds();
    const auto buttons = window->windowButtonsFrame();
    // After the buttons when they sit at the leading edge, else at the leading edge itself.
    double x = controlsLeadingGap;
    if (buttons.size.width > 0 && buttons.origin.x < bar.size.width / 2)
        x = buttons.origin.x + buttons.size.width + controlsLeadingGap;
    const auto before = host.frame();
    host.setFrame({x, std::max(0.0, (bar.size.height - size.height) / 2), size.width, size.height});
    host.updateNow();
    // The toolbar's trailing row keeps clear of the controls: tell it where they went.
    if (host.frame() != before)
        ui::titlebarContentDidChange(*window);
}

// ---- ToolbarBackgroundHiddenView ----

void ToolbarBackgroundHiddenView::viewDidMoveToWindow() {
    ui::View::viewDidMoveToWindow();
    ui::Window* window = this->window();
    if (!window)
        return;
    if (!window->toolbar())
        window->setToolbar(std::make_shared<ui::Toolbar>("declarative-toolbar"));
    window->toolbar()->setShowsBaselineSeparator(false);
}

} // namespace detail

AnyView toolbarBackgroundHidden(AnyView view) {
    return view.background(AnyView(ToolbarBackgroundHiddenMarker{}));
}

AnyView navigationScrollEdgeEffect(AnyView view, ScrollEdgeEffectStyle style, unsigned edges, bool hidden) {
    if (hidden || style != ScrollEdgeEffectStyle::soft || (edges & edgeTop) == 0)
        return view;
    AnyView fade(GeometryReader([](const GeometryProxy& proxy) {
        const double height = proxy.size().height;
        if (!(height > 0))
            return AnyView(Color::black());
        const double band = std::min(navigationScrollEdgeBand / height, 1.0);
        return styleView(
            LinearGradient{Gradient({{Color::clear(), 0}, {Color::black(), band}, {Color::black(), 1}}),
                           UnitPoint::top(), UnitPoint::bottom()});
    }));
    return mask(std::move(view), std::move(fade));
}

} // namespace platform::declarative
