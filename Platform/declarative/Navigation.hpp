#pragma once

// Navigation containers (include this header where needed; `Declarative.hpp` does not):
//
// - `NavigationSplitView`: a sidebar column of a fixed width beside a detail column that takes the
//   rest. Its column visibility is a binding: `all` (and every value but `detailOnly`) shows both
//   columns, `detailOnly` the detail alone. A toggle in the window's title area, after the window
//   buttons, writes `detailOnly` or `all`; the stack's back button sits beside it.
// - `NavigationStack<R>`: a stack of screens over a binding to a list of routes; its root when the
//   list is empty, else the screen `navigationDestination` makes for the last route on top. Every
//   screen of the list stays built (its state kept) while its route is unchanged at its place;
//   only the top one is drawn, takes events and gives the title bar its toolbar and title. Going
//   back (the back button, or the window's own step back writing the binding) removes the last route.
// - `NavigationDestinationIsTopKey`: true for the screen on top of its stack (and outside
//   stacks); a covered screen has disappeared from display although it stays built.
// - `toolbarBackgroundHidden(view)`: the window's title bar draws no hairline under it, and its
//   material is left to the content (the scroll-driven title bar of the screens writes the
//   window's transparency).
// - `navigationScrollEdgeEffect(view, style, edges, hidden)`: the top edge as the window's own
//   title bar meets scrolling content: with `soft` at the top edge, and not hidden, content
//   passing under the bar fades into it, transparent at the window's top edge, opaque at the
//   bar's lower edge.
//
// Main thread only, like every view.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/ScrollEdgeEffect.hpp"
#include "Platform/ui/View.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::declarative {

enum class NavigationSplitViewVisibility { automatic, all, doubleColumn, detailOnly };

/// The step back a stack offers while something is pushed: the depth of the stack (0: nothing
/// pushed) and the action that removes its top. Compared by depth.
struct NavigationBackAction {
    std::size_t depth = 0;
    std::function<void()> goBack;
    bool operator==(const NavigationBackAction& other) const { return depth == other.depth; }
};
struct NavigationBackPreferenceKey {
    using Value = NavigationBackAction;
    static Value defaultValue() { return {}; }
    // The innermost stack that has something pushed wins, else the first.
    template <class Next> static void reduce(Value& value, Next next) {
        if (value.depth == 0)
            value = next();
    }
};

struct NavigationDestinationIsTopKey {
    using Value = bool;
    static bool defaultValue() { return true; }
};
bool navigationDestinationIsTop(const EnvironmentValues& environment);

struct NavigationSplitView : View<NavigationSplitView> {
    /// The width of the sidebar column and the leading room the title-area controls keep.
    static constexpr double defaultSidebarWidth = 180;

    Binding<NavigationSplitViewVisibility> columnVisibility;
    AnyView sidebar;
    AnyView detail;
    double sidebarWidth = defaultSidebarWidth;
    State<NavigationBackAction> back{NavigationBackAction{}, "back"};

    NavigationSplitView(Binding<NavigationSplitViewVisibility> visibility, AnyView sidebar, AnyView detail,
                        double sidebarWidth = defaultSidebarWidth)
        : columnVisibility(std::move(visibility)), sidebar(std::move(sidebar)), detail(std::move(detail)),
          sidebarWidth(sidebarWidth) {}

    static bool showsSidebar(NavigationSplitViewVisibility visibility) {
        return visibility != NavigationSplitViewVisibility::detailOnly;
    }
    AnyView body() const;
};

namespace detail {
/// The stack's screens: the root, then one per route, the top one drawn.
AnyView navigationStackLevels(AnyView root, std::vector<std::pair<std::string, AnyView>> pushed,
                              NavigationBackAction back);
} // namespace detail

template <class R> struct NavigationStack : View<NavigationStack<R>> {
    Binding<std::vector<R>> path;
    AnyView root;
    std::function<AnyView(const R&)> destination;

    NavigationStack(Binding<std::vector<R>> path, AnyView root)
        : path(std::move(path)), root(std::move(root)) {}

    /// The same stack drawing each route of the path with `builder`.
    NavigationStack navigationDestination(std::function<AnyView(const R&)> builder) const {
        NavigationStack copy = *this;
        copy.destination = std::move(builder);
        return copy;
    }

    AnyView body() const {
        const std::vector<R> routes = path.get();
        std::vector<std::pair<std::string, AnyView>> pushed;
        pushed.reserve(routes.size());
        for (std::size_t i = 0; i < routes.size(); ++i) {
            // A screen is the same while its route is the same at its place in the stack.
            std::string identity = std::to_string(i) + ":" + std::to_string(std::hash<R>{}(routes[i]));
            pushed.emplace_back(std::move(identity),
                                destination ? destination(routes[i]) : AnyView(EmptyView()));
        }
        NavigationBackAction back{routes.size(), [path = path] {
                                      auto current = path.get();
                                      if (!current.empty()) {
                                          current.pop_back();
                                          path.set(current);
                                      }
                                  }};
        return detail::navigationStackLevels(root, std::move(pushed), std::move(back));
    }
};

AnyView toolbarBackgroundHidden(AnyView view);

/// The height of the band over which content fades into the title bar (the unified bar's).
inline constexpr double navigationScrollEdgeBand = 52;
AnyView navigationScrollEdgeEffect(AnyView view, ScrollEdgeEffectStyle style, unsigned edges, bool hidden);

namespace detail {
/// The split view's controls in the window's title area: a Platform/ui view that, while in a
/// window drawing its own title bar, keeps a hosting view of the controls in the title area,
/// after the window buttons. Over a title bar that draws no background (a page's picture
/// showing through), the controls stand on a translucent plate of the bar's colour, as the menu
/// titles do, so they read over any picture.
class NavigationTitlebarControlsView final : public ui::View {
public:
    NavigationTitlebarControlsView();
    ~NavigationTitlebarControlsView() override;
    void setControls(AnyView controls);
    void viewDidMoveToWindow() override;
    ui::View* hitTest(graphics::Point) override { return nullptr; }
    bool drawsOwnContent() const override { return false; } // its controls are drawn in the title area
    /// The hosting view in the title area, or null while out of one.
    ui::View* placedControls() const;

    /// Whether the controls stand on the plate now.
    bool isPlated() const { return plated_; }

private:
    void place();
    void watch(ui::Window& window);
    AnyView controls_;
    std::shared_ptr<ui::View> host_;
    bool plated_ = false;
    // The window whose title bar changes (its transparency among them) place the controls again.
    std::weak_ptr<ui::Window> watched_;
    std::uint64_t observer_ = 0;
};

/// Hides the hairline of the title bar of the window it is in.
class ToolbarBackgroundHiddenView final : public ui::View {
public:
    void viewDidMoveToWindow() override;
    ui::View* hitTest(graphics::Point) override { return nullptr; }
    bool drawsOwnContent() const override { return false; } // it sets the window's look only
};
} // namespace detail

} // namespace platform::declarative
