#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <QTransform>

#include <optional>
#include <vector>

// The window rectangles a change's damage is made of, worked out for many layers of one subtree
// (the renderer's and the window's damage code; not for use outside Platform/ui).

namespace platform::ui {

class Layer;
class View;

namespace detail {

/// Where the layers of one subtree draw in their window: each rectangle is what
/// `Renderer::windowRect` gives for the layer (the same transforms, multiplied in the same order),
/// but the steps from the subtree's root up to the window are taken once, and the steps within the
/// subtree as the walk goes down, rather than walked up to the window's root for every layer.
/// Valid while nothing in the subtree or above it changes; a walk of the views below `root`
/// enters each view whose subviews it looks at next and leaves it after them.
class SubtreeWindowRects {
public:
    SubtreeWindowRects(Layer& root, core::Clock::TimePoint now);
    ~SubtreeWindowRects();
    SubtreeWindowRects(const SubtreeWindowRects&) = delete;
    SubtreeWindowRects& operator=(const SubtreeWindowRects&) = delete;

    /// Where `layer` and its subtree draw in the window, `layer` being the root or the layer of a
    /// subview of the view entered last.
    graphics::Rect windowRect(Layer& layer) const;
    void enter(View& view);
    void leave();

private:
    struct Step {
        QTransform transform;
        bool translation; // a translation or nothing: multiplied, it adds its offsets
    };
    void push(std::vector<Step>& steps, const QTransform& transform, int& others);

    core::Clock::TimePoint now_;
    bool shownAbove_ = true; // every layer above the root is shown
    int othersAbove_ = 0, othersInner_ = 0; // steps that are not translations
    // Buffers taken from a pool of this thread's and handed back after (many are made in a row).
    std::vector<Step> above_; // from the root's parent to the window, in the order applied
    std::vector<Step> inner_; // per view entered: the step past its bounds origin, then its own
};

/// What a change's rectangles spread through the layers above `changed`, as
/// `Renderer::spreadWindowRect` gives it for each, with the layers above walked once for all of
/// them. Valid while nothing above `changed` changes.
class SpreadSteps {
public:
    SpreadSteps(Layer& changed, bool throughShadows);
    ~SpreadSteps();
    SpreadSteps(const SpreadSteps&) = delete;
    SpreadSteps& operator=(const SpreadSteps&) = delete;
    graphics::Rect spread(const graphics::Rect& rect);

private:
    struct Step {
        Layer* layer;
        View* view;
        QTransform toParent;
        bool spreads;
    };
    bool throughShadows_;
    bool any_ = false;
    bool placed_ = false; // `toWindow_` and `whole_` worked out
    // Buffers taken from a pool of this thread's and handed back after (many are made in a row).
    std::vector<Step> chain_;
    std::vector<QTransform> toWindow_;
    std::vector<std::optional<graphics::Rect>> whole_; // a spreading layer's window rectangle, once asked
};

/// Whether the damage of a changed layer's parts walks each part up to the window's root, and
/// each of its rectangles up again for what spreads it (MARIVOLT_DAMAGE_PARTS_WALKED_UP=1, as it
/// once did), rather than the steps above the changed layer once for all its parts. The same
/// rectangles. `setWalksDamagePartsUp` overrides the switch for tests (nullopt: the switch again).
bool walksDamagePartsUp();
void setWalksDamagePartsUp(std::optional<bool> walksUp);

} // namespace detail
} // namespace platform::ui
