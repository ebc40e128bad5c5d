#include "Platform/ui/LayoutConstraint.hpp"

#include "Platform/ui/View.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace platform::ui {

const char* toString(LayoutAttribute attribute) {
    switch (attribute) {
    case LayoutAttribute::notAnAttribute:
        return "notAnAttribute";
    case LayoutAttribute::left:
        return "left";
    case LayoutAttribute::right:
        return "right";
    case LayoutAttribute::top:
        return "top";
    case LayoutAttribute::bottom:
        return "bottom";
    case LayoutAttribute::leading:
        return "leading";
    case LayoutAttribute::trailing:
        return "trailing";
    case LayoutAttribute::width:
        return "width";
    case LayoutAttribute::height:
        return "height";
    case LayoutAttribute::centerX:
        return "centerX";
    case LayoutAttribute::centerY:
        return "centerY";
    }
    return "?";
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& other,
                                                                  double constant) const {
    return LayoutConstraint::make(view.lock(), attribute, LayoutRelation::equal, other.view.lock(),
                                  other.attribute, 1, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double constant) const {
    return LayoutConstraint::make(view.lock(), attribute, LayoutRelation::equal, nullptr,
                                  LayoutAttribute::notAnAttribute, 1, constant);
}

std::shared_ptr<LayoutConstraint>
LayoutConstraint::make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                       LayoutRelation relation, const std::shared_ptr<View>& second,
                       LayoutAttribute secondAttribute, double multiplier, double constant) {
    auto c = std::shared_ptr<LayoutConstraint>(new LayoutConstraint());
    c->first_ = first;
    c->firstAttribute_ = firstAttribute;
    c->relation_ = relation;
    c->second_ = second;
    c->secondAttribute_ = second ? secondAttribute : LayoutAttribute::notAnAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

namespace {

std::uint64_t nextActivationSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

/// The view both items lie in: the nearest common ancestor (either item itself included).
View* commonAncestor(View* a, View* b) {
    if (!b) {
        return a;
    }
    for (auto* v = a; v; v = v->superview()) {
        if (b->isDescendant(v)) {
            return v;
        }
    }
    return nullptr;
}

void layoutChanged(View* installedOn, View* first) {
    // The superview of the constrained view lays it out; a size constraint on a view alone
    // changes its own frame through its superview too.
    View* owner = first && first->superview() ? first->superview() : installedOn;
    if (owner) {
        owner->setNeedsLayout();
        owner->setNeedsDisplay();
    }
}

} // namespace

void LayoutConstraint::setConstant(double constant) {
    if (constant_ == constant) {
        return;
    }
    constant_ = constant;
    if (active_) {
        layoutChanged(installedOn_.lock().get(), firstItem().get());
    }
}

void LayoutConstraint::setActive(bool active) {
    if (active == active_) {
        return;
    }
    auto first = firstItem();
    if (active) {
        auto second = secondItem();
        View* home = first ? commonAncestor(first.get(), second.get()) : nullptr;
        if (!home) {
            std::fprintf(stderr, "Unable to activate constraint with items that share no view tree: %s\n",
                         description().c_str());
            return;
        }
        active_ = true;
        serial_ = nextActivationSerial();
        conflictReported = false;
        installedOn_ = home->weak_from_this();
        home->constraints_.push_back(shared_from_this());
        layoutChanged(home, first.get());
    } else {
        // The home view's list may hold the only reference to this constraint (a caller reaching
        // it through constraints()): keep it alive until it has left the list.
        auto self = shared_from_this();
        active_ = false;
        if (auto home = installedOn_.lock()) {
            auto& list = home->constraints_;
            list.erase(std::remove(list.begin(), list.end(), shared_from_this()), list.end());
            layoutChanged(home.get(), first.get());
        }
        installedOn_.reset();
    }
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (auto& c : constraints) {
        if (c) {
            c->setActive(true);
        }
    }
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    // A copy: the list may be a view's own constraints(), which each deactivation shortens.
    const auto list = constraints;
    for (auto& c : list) {
        if (c) {
            c->setActive(false);
        }
    }
}

bool LayoutConstraint::sameRelation(const LayoutConstraint& other) const {
    return firstItem() == other.firstItem() && secondItem() == other.secondItem() &&
           firstAttribute_ == other.firstAttribute_ && secondAttribute_ == other.secondAttribute_ &&
           relation_ == other.relation_ && multiplier_ == other.multiplier_ && constant_ == other.constant_;
}

bool LayoutConstraint::names(const View* view) const {
    return view && (first_.lock().get() == view || second_.lock().get() == view);
}

std::string LayoutConstraint::description() const {
    auto name = [](const std::shared_ptr<View>& v) {
        if (!v) {
            return std::string("(none)");
        }
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%p", static_cast<const void*>(v.get()));
        return v->identifier.empty() ? std::string("View:") + buffer : v->identifier;
    };
    std::string text = name(firstItem()) + "." + toString(firstAttribute_) + " == ";
    if (auto second = secondItem()) {
        text += name(second) + "." + toString(secondAttribute_);
        if (multiplier_ != 1) {
            text += " * " + std::to_string(multiplier_);
        }
        text += " + ";
    }
    text += std::to_string(constant_);
    return text;
}

namespace {

/// Which of an axis's four quantities an attribute fixes.
enum class Part { min, max, center, length };

struct AxisAttribute {
    bool horizontal = true;
    Part part = Part::min;
};

std::optional<AxisAttribute> axisOf(LayoutAttribute a) {
    switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::leading:
        return AxisAttribute{true, Part::min};
    case LayoutAttribute::right:
    case LayoutAttribute::trailing:
        return AxisAttribute{true, Part::max};
    case LayoutAttribute::centerX:
        return AxisAttribute{true, Part::center};
    case LayoutAttribute::width:
        return AxisAttribute{true, Part::length};
    case LayoutAttribute::top:
        return AxisAttribute{false, Part::min};
    case LayoutAttribute::bottom:
        return AxisAttribute{false, Part::max};
    case LayoutAttribute::centerY:
        return AxisAttribute{false, Part::center};
    case LayoutAttribute::height:
        return AxisAttribute{false, Part::length};
    case LayoutAttribute::notAnAttribute:
        break;
    }
    return std::nullopt;
}

/// The value of an attribute of the superview, in its own coordinates.
double superValue(const View& super, const AxisAttribute& a) {
    double length = a.horizontal ? super.bounds().width() : super.bounds().height();
    switch (a.part) {
    case Part::min:
        return 0;
    case Part::max:
    case Part::length:
        return length;
    case Part::center:
        return length / 2;
    }
    return 0;
}

/// What the constraints fix of one axis of a view: at most two independent quantities.
struct Axis {
    std::optional<double> value[4];
    int count = 0;

    /// The value the two known quantities imply for `p`, if they fix it.
    std::optional<double> implied(Part p) const {
        auto get = [&](Part q) { return value[int(q)]; };
        auto mn = get(Part::min), mx = get(Part::max), c = get(Part::center), l = get(Part::length);
        switch (p) {
        case Part::min:
            if (mx && l)
                return *mx - *l;
            if (c && l)
                return *c - *l / 2;
            if (c && mx)
                return 2 * *c - *mx;
            break;
        case Part::max:
            if (mn && l)
                return *mn + *l;
            if (c && l)
                return *c + *l / 2;
            if (c && mn)
                return 2 * *c - *mn;
            break;
        case Part::center:
            if (mn && l)
                return *mn + *l / 2;
            if (mx && l)
                return *mx - *l / 2;
            if (mn && mx)
                return (*mn + *mx) / 2;
            break;
        case Part::length:
            if (mn && mx)
                return *mx - *mn;
            if (mn && c)
                return 2 * (*c - *mn);
            if (mx && c)
                return 2 * (*mx - *c);
            break;
        }
        return std::nullopt;
    }

    /// Takes a quantity; false when it contradicts what is fixed already.
    bool take(Part p, double v) {
        auto known = value[int(p)] ? value[int(p)] : (count >= 2 ? implied(p) : std::nullopt);
        if (known) {
            return std::abs(*known - v) < 1e-6;
        }
        value[int(p)] = v;
        ++count;
        return true;
    }

    /// The origin and length for the axis, from the current ones where the constraints leave
    /// something open (a position alone keeps the intrinsic or the current length).
    void resolve(double& origin, double& length, double intrinsic) const {
        if (count == 0) {
            return;
        }
        auto l = value[int(Part::length)] ? value[int(Part::length)] : implied(Part::length);
        if (!l) {
            l = intrinsic >= 0 ? intrinsic : length;
        }
        length = std::max(0.0, *l);
        if (auto mn = value[int(Part::min)]) {
            origin = *mn;
        } else if (auto c = value[int(Part::center)]) {
            origin = *c - length / 2;
        } else if (auto mx = value[int(Part::max)]) {
            origin = *mx - length;
        }
    }
};

} // namespace

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    if (translatesMask_ != translates) {
        translatesMask_ = translates;
        if (superview_) {
            superview_->setNeedsLayout();
        }
    }
}

void View::resolveConstraints() {
    // Every active constraint that places a subview against this view (or against a constant),
    // in the order it was activated: ours, and each subview's own size constraints.
    for (auto& child : subviews_) {
        if (child->translatesMask_) {
            continue;
        }
        std::vector<LayoutConstraint*> relevant;
        for (auto& c : constraints_) {
            if (c->names(child.get())) {
                relevant.push_back(c.get());
            }
        }
        for (auto& c : child->constraints_) {
            auto first = c->firstItem();
            auto second = c->secondItem();
            if (first.get() == child.get() && !second) {
                relevant.push_back(c.get());
            }
        }
        if (relevant.empty()) {
            continue;
        }
        std::sort(relevant.begin(), relevant.end(),
                  [](auto* a, auto* b) { return a->activationSerial() < b->activationSerial(); });
        Axis axes[2];
        for (auto* c : relevant) {
            auto first = c->firstItem();
            auto second = c->secondItem();
            // child.attr = m * other + k, or other = m * child.attr + k.
            bool childFirst = first.get() == child.get();
            auto mine = axisOf(childFirst ? c->firstAttribute() : c->secondAttribute());
            if (!mine) {
                continue;
            }
            double value = 0;
            if (!second) {
                value = c->constant();
            } else {
                auto otherView = childFirst ? second : first;
                auto other = axisOf(childFirst ? c->secondAttribute() : c->firstAttribute());
                if (otherView.get() != this || !other || other->horizontal != mine->horizontal) {
                    continue; // only the superview's attributes of the same axis place a view here
                }
                double theirs = superValue(*this, *other);
                if (childFirst) {
                    value = c->multiplier() * theirs + c->constant();
                } else if (c->multiplier() != 0) {
                    value = (theirs - c->constant()) / c->multiplier();
                } else {
                    continue;
                }
            }
            if (!axes[mine->horizontal ? 0 : 1].take(mine->part, value) && !c->conflictReported) {
                c->conflictReported = true;
                std::fprintf(stderr,
                             "Unable to simultaneously satisfy constraints; breaking the later one: %s\n",
                             c->description().c_str());
            }
        }
        auto frame = child->frame();
        auto intrinsic = child->intrinsicContentSize();
        axes[0].resolve(frame.origin.x, frame.size.width, intrinsic.width);
        axes[1].resolve(frame.origin.y, frame.size.height, intrinsic.height);
        child->setFrame(frame);
    }
}

} // namespace platform::ui
