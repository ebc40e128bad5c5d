#pragma once

#include "Platform/graphics/Geometry.hpp"
#include "Platform/ui/LayoutConstraint.hpp"
#include "Platform/ui/View.hpp"

#include <memory>
#include <vector>

namespace pelwarn {

using ConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;

// The three relations the toolkit places views with (all equalities, required).
enum class ConstraintsSet {
    centerInSuperview, // centre x and y equal to the superview's
    fillSuperview,     // top, left, right and bottom equal to the superview's
    pinToSize,         // width and height equal to the current bounds
};

// The constraints of a set, not active. The centre and fill sets stop the program with "Must
// have a super view to construct constraints" for a view without a superview.
ConstraintList centerInSuperviewConstraints(platform::ui::View& view);
ConstraintList fillSuperviewConstraints(platform::ui::View& view);
ConstraintList pinToSizeConstraints(platform::ui::View& view);
ConstraintList constraints(platform::ui::View& view, ConstraintsSet set);

// Turns autoresizing-mask translation off, builds the set and activates it (twice: two groups).
void activateConstraints(platform::ui::View& view, ConstraintsSet set);
// Builds the set afresh and deactivates, for each built constraint, the first installed one of
// the same relation (items, attributes, relation, multiplier, constant) among the view's own
// constraints and then its superview's, where the centre and fill sets are installed.
void deactivateConstraints(platform::ui::View& view, ConstraintsSet set);

void activate(const ConstraintList& constraints);
void deactivate(const ConstraintList& constraints);

// The view's own constraints, then its superview's that name it.
ConstraintList relatedConstraints(const platform::ui::View& view);
// Those of relatedConstraints whose first item is the view.
ConstraintList firstItemConstraints(const platform::ui::View& view);
// The constraints naming the view, from the view and each of its ancestors up to the root.
ConstraintList hierarchyConstraints(const platform::ui::View& view);

// A new view of type V with the frame, its autoresizing translation off when it uses Auto Layout.
template <class V = platform::ui::View>
std::shared_ptr<V> makeView(platform::graphics::Rect frame, bool usesAutoLayout, bool wantsLayer) {
    auto view = std::make_shared<V>(frame);
    view->setTranslatesAutoresizingMaskIntoConstraints(!usesAutoLayout);
    view->setWantsLayer(wantsLayer);
    return view;
}

} // namespace pelwarn
