#pragma once

// The main window's screens turn the window's title bar transparent while their content rests
// at its top, so a full-bleed header shows through it, and opaque again once it is scrolled.
//
// - `titlebarScrollTop(view, isEnabled)` (`TitlebarScrollTopModifier`) watches the scroll view
//   it is attached to (the outermost ones inside the view) and, while enabled, publishes whether
//   it rests at its top as `TitlebarTransparencyPreferenceKey` (true before its first geometry).
// - `scrollDrivenTitlebar(view, isActive, alwaysTransparent)` reads that preference from the
//   whole destination and puts an invisible controller view in its background that writes the
//   window's `titlebarAppearsTransparent`, only while active and only when the value differs.
//
// Nothing puts the window's setting back when a controller stops being active or leaves the
// window: the next active destination sets its own. Main thread only.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/View.hpp"

#include <cstdint>
#include <memory>

namespace marivolt {

// True when any enabled scroll view below rests at its top.
struct TitlebarTransparencyPreferenceKey {
    using Value = bool;
    static bool defaultValue() { return false; }
    template <class Next> static void reduce(bool& value, Next next) {
        if (!value)
            value = next();
    }
};

struct TitlebarScrollTopModifier {
    bool isEnabled = false;
    platform::declarative::State<bool> isAtTop{true, "isAtTop"};

    explicit TitlebarScrollTopModifier(bool enabled) : isEnabled(enabled) {}

    // At its top: the offset and the top inset together are within half a point of 0.
    static bool isGeometryAtTop(const platform::declarative::ScrollGeometry& geometry);
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

platform::declarative::AnyView titlebarScrollTop(platform::declarative::AnyView scrollView, bool isEnabled);

// The Platform/ui view that writes its window's title bar transparency. It never takes a click:
// every hit test passes through it to what lies beneath.
class TitlebarView final : public platform::ui::View {
public:
    bool isTransparent = false;
    bool isActive = false;

    // Sets the window's flag to `isTransparent` when active, in a window, and it differs.
    void applyToWindow();
    void viewDidMoveToWindow() override;
    platform::ui::View* hitTest(platform::graphics::Point pointInSuperview) override;
    bool drawsOwnContent() const override { return false; } // it sets the window's title bar only

    // How many times any controller wrote a window's flag in this process.
    static std::uint64_t windowWrites();
};

struct ScrollDrivenTitlebarView : platform::declarative::ViewRepresentable<ScrollDrivenTitlebarView> {
    bool isTransparent = false;
    bool isActive = false;

    ScrollDrivenTitlebarView(bool transparent, bool active) : isTransparent(transparent), isActive(active) {}

    template <class Context> std::shared_ptr<TitlebarView> makeView(Context&) const {
        auto view = std::make_shared<TitlebarView>();
        view->isTransparent = isTransparent;
        view->isActive = isActive;
        return view;
    }
    template <class Context> void updateView(TitlebarView& view, Context&) const {
        view.isTransparent = isTransparent;
        view.isActive = isActive;
        view.applyToWindow();
    }
    bool operator==(const ScrollDrivenTitlebarView&) const = default;
};

platform::declarative::AnyView scrollDrivenTitlebar(platform::declarative::AnyView view, bool isActive,
                                                    bool alwaysTransparent);

} // namespace marivolt
