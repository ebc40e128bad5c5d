#pragma once

// What declarative content asks of the window that shows it: a navigation title and toolbar
// items. Both are preferences; the hosting view at the root writes them into its window after
// each update: the title with `Window::setTitle` (drawn in the window's own title bar), the
// toolbar items in a hosting view of their own in the title area (`Window::titlebarView()`), at
// its trailing edge.

#include "Platform/declarative/Modifiers.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Window;
class View;
} // namespace platform::ui

namespace platform::declarative {

class HostingView;

/// The title the content gives its window; the first one published in tree order wins, none
/// leaves the window's title as it is.
struct NavigationTitlePreferenceKey {
    using Value = std::optional<std::string>;
    static Value defaultValue() { return std::nullopt; }
    template <class Next> static void reduce(Value& value, Next next) {
        if (!value) {
            value = next();
        }
    }
};
/// Sets the window's title to `title` (an empty title too) while the view is shown.
AnyView navigationTitle(AnyView view, std::string title);

/// Where a toolbar item goes. The title area has one place for now: its trailing edge.
/// Where a toolbar item sits in the title area: `automatic` and `primaryAction` in the row at its
/// trailing edge, `principal` centred in the window's width.
enum class ToolbarItemPlacement { automatic, primaryAction, principal };

struct ToolbarItem {
    ToolbarItemPlacement placement = ToolbarItemPlacement::automatic;
    AnyView content;
};

/// The items of one evaluation of a `toolbar` modifier. Compared by identity: a new set is
/// made each time the view that declares it is evaluated, so scrolling beneath it (which does
/// not evaluate that view) never rebuilds the toolbar.
struct ToolbarContent {
    std::vector<ToolbarItem> items;
};
struct ToolbarPreferenceKey {
    using Value = std::shared_ptr<const ToolbarContent>;
    static Value defaultValue() { return nullptr; }
    template <class Next> static void reduce(Value& value, Next next) {
        if (!value) {
            value = next();
        }
    }
};
/// Puts `items` in the window's title area: the principal ones centred, the others in a row at its
/// trailing edge, each group in its order.
AnyView toolbar(AnyView view, std::vector<ToolbarItem> items);

namespace detail {
/// The preferences a window's chrome is written from.
enum class ChromePreference : std::size_t { title, subtitle, toolbar, additionalToolbar };
inline constexpr std::size_t chromePreferenceCount = 4;
/// Notes that what the content publishes for `which` may have changed, so every writer reads that
/// preference again at its next update. The chrome modifiers note their own changes (made, given
/// another value, gone); a node that hides chrome preferences from its ancestors notes a change of
/// what it hides (with no argument: all of them).
void noteWindowChromeChanged(ChromePreference which);
void noteWindowChromeChanged();

/// Writes a hosting view's published title and toolbar into its window (HostingView holds one).
/// The graph is walked for a preference only when a change of it was noted since the writer last
/// read it (or the window or the root changed); what was read is written again at every update.
class WindowChromeWriter {
public:
    WindowChromeWriter();
    ~WindowChromeWriter();
    WindowChromeWriter(const WindowChromeWriter&) = delete;
    WindowChromeWriter& operator=(const WindowChromeWriter&) = delete;

    /// Reads the root's preferences and writes what changed into `host`'s window.
    void apply(ui::View& host, ViewGraph& graph);
    /// The view holding the toolbar items in the title area, or null. It sits in `toolbarRoom()`.
    HostingView* toolbarHost() const { return toolbarHost_.get(); }
    /// The trailing row's room in the title bar (clipping what does not fit), or null.
    ui::View* toolbarRoom() const { return toolbarRoom_.get(); }
    /// The view holding the principal items, centred in the title area, or null.
    HostingView* principalHost() const { return principalHost_.get(); }

private:
    void placeToolbar(ui::Window& window);
    void removeToolbar();
    // Reads again the preferences whose changes were noted since they were last read (all of
    // them when `everything`).
    void readPreferences(Node& root, bool everything);

    ui::Window* window_ = nullptr;
    const Node* root_ = nullptr;
    bool read_ = false;
    std::array<std::uint64_t, chromePreferenceCount> readAt_{};
    std::optional<std::string> title_;
    std::optional<std::string> subtitle_;
    std::shared_ptr<const ToolbarContent> primaryToolbar_;
    std::shared_ptr<const ToolbarContent> additionalToolbar_;
    std::shared_ptr<const ToolbarContent> toolbar_;
    std::shared_ptr<ui::View> toolbarRoom_;
    std::shared_ptr<HostingView> toolbarHost_;
    std::shared_ptr<HostingView> principalHost_;
};
} // namespace detail

} // namespace platform::declarative
