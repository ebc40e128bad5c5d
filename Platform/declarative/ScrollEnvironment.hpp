#pragma once

// Scroll settings a view hands down to the scroll views inside it, for views that hold a scroll
// view they do not build themselves: the target behaviour (`scrollTargetBehavior(view,
// behavior)`) and whether the overlay scrollers show (`scrollIndicators(view, visibility)`).
// A scroll view without a target behaviour of its own uses its environment's, and so do the
// scroll views nested in it (a behaviour reads the context's axes to leave the others alone).

#include "Platform/declarative/Scroll.hpp"

#include <memory>

namespace platform::declarative {

struct ScrollTargetBehaviorKey {
    using Value = std::shared_ptr<const ScrollTargetBehavior>;
    static Value defaultValue() { return {}; }
};
AnyView scrollTargetBehavior(AnyView view, std::shared_ptr<const ScrollTargetBehavior> behavior);

/// `hidden` and `never` hide the scrollers; `automatic` and `visible` leave each scroll view's
/// own flag.
enum class ScrollIndicatorVisibility { automatic, visible, hidden, never };
struct ScrollIndicatorVisibilityKey {
    using Value = ScrollIndicatorVisibility;
    static Value defaultValue() { return ScrollIndicatorVisibility::automatic; }
};
AnyView scrollIndicators(AnyView view, ScrollIndicatorVisibility visibility);

} // namespace platform::declarative
