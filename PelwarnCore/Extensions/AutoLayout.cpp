/*
 * Builds the equality constraints that place a view in its superview or fix its size, switches
 * them on and off, and finds the constraints that name a view. Activation and deactivation both go
 * through constraints(), which makes new objects at each call and keeps no record of them, so
 * removal has to find the installed ones by comparison. The centre and fill sets therefore need
 * the superview at removal as well as at activation.
 */
#include "PelwarnCore/Extensions/AutoLayout.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <cstdlib>
#include <iostream>

namespace pelwarn {

using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::View;

namespace {

// shared_from_this needs the superview to be owned by a shared_ptr already; the result keeps it
// alive while its anchors are read.
std::shared_ptr<View> requireSuperview(View& view, int line) {
    auto* super = view.superview();
    if (!super) {
        // A programming error: callers add the view to its superview first.
        const char* message = "Must have a super view to construct constraints";
        // Both reports come before std::abort, which unwinds nothing and runs no destructors.
        AppLogger::critical(message, "PelwarnCore/NSView+AutoLayout", "requireSuperview", line);
        std::cerr << message << std::endl;
        std::abort();
    }
    return super->shared_from_this();
}

} // namespace

ConstraintList centerInSuperviewConstraints(View& view) {
    auto super = requireSuperview(view, 138);
    return {view.centerXAnchor().constraintEqualTo(super->centerXAnchor()),
            view.centerYAnchor().constraintEqualTo(super->centerYAnchor())};
}

ConstraintList fillSuperviewConstraints(View& view) {
    auto super = requireSuperview(view, 125);
    return {view.topAnchor().constraintEqualTo(super->topAnchor()),
            view.leftAnchor().constraintEqualTo(super->leftAnchor()),
            view.rightAnchor().constraintEqualTo(super->rightAnchor()),
            view.bottomAnchor().constraintEqualTo(super->bottomAnchor())};
}

// The bounds are read at the call and become constants. Deactivation compares constants, so it
// finds these only while the bounds are what they were at activation: a width pinned at 100 is not
// matched by one built at 120.
ConstraintList pinToSizeConstraints(View& view) {
    return {view.widthAnchor().constraintEqualToConstant(view.bounds().width()),
            view.heightAnchor().constraintEqualToConstant(view.bounds().height())};
}

ConstraintList constraints(View& view, ConstraintsSet set) {
    switch (set) {
    case ConstraintsSet::centerInSuperview:
        return centerInSuperviewConstraints(view);
    case ConstraintsSet::fillSuperview:
        return fillSuperviewConstraints(view);
    case ConstraintsSet::pinToSize:
        return pinToSizeConstraints(view);
    }
    return {};
}

void activateConstraints(View& view, ConstraintsSet set) {
    // Goes first, since constraints derived from the autoresizing mask would compete with the set.
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    activate(constraints(view, set));
}

void deactivateConstraints(View& view, ConstraintsSet set) {
    for (const auto& built : constraints(view, set)) {
        // A copy, so switching a constraint off cannot disturb the loop over the candidates.
        auto candidates = view.constraints();
        if (auto* super = view.superview()) {
            candidates.insert(candidates.end(), super->constraints().begin(), super->constraints().end());
        }
        for (const auto& installed : candidates) {
            if (installed->sameRelation(*built)) {
                installed->setActive(false);
                // One match for each built constraint, so a set activated twice needs two
                // deactivations.
                break;
            }
        }
    }
}

void activate(const ConstraintList& list) {
    for (const auto& c : list) {
        c->setActive(true);
    }
}

void deactivate(const ConstraintList& list) {
    for (const auto& c : list) {
        c->setActive(false);
    }
}

ConstraintList relatedConstraints(const View& view) {
    ConstraintList out = view.constraints();
    if (auto* super = view.superview()) {
        for (const auto& c : super->constraints()) {
            if (c->names(&view)) {
                out.push_back(c);
            }
        }
    }
    return out;
}

ConstraintList firstItemConstraints(const View& view) {
    ConstraintList out;
    for (const auto& c : relatedConstraints(view)) {
        if (c->firstItem().get() == &view) {
            out.push_back(c);
        }
    }
    return out;
}

// Unlike in relatedConstraints, the view's own constraints are filtered too: one that only relates
// two of its subviews is left out.
ConstraintList hierarchyConstraints(const View& view) {
    ConstraintList out;
    for (const View* v = &view; v; v = v->superview()) {
        for (const auto& c : v->constraints()) {
            if (c->names(&view)) {
                out.push_back(c);
            }
        }
    }
    return out;
}

} // namespace pelwarn
