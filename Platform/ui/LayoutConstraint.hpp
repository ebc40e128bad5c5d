#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;
class LayoutConstraint;

/// The edges, centres and sizes a constraint can relate. Leading and trailing are left and right
/// (layouts here run left to right).
enum class LayoutAttribute {
    notAnAttribute,
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY,
};
const char* toString(LayoutAttribute attribute);

enum class LayoutRelation { equal };

/// Layout priorities: required is 1000; the low and high defaults are 250 and 750.
namespace LayoutPriority {
constexpr float required = 1000;
constexpr float defaultHigh = 750;
constexpr float defaultLow = 250;
} // namespace LayoutPriority

enum class LayoutOrientation { horizontal, vertical };

/// One attribute of one view, from which constraints are made.
struct LayoutAnchor {
    std::weak_ptr<View> view;
    LayoutAttribute attribute = LayoutAttribute::notAnAttribute;

    /// this = other + constant (not active).
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
    /// this = constant, for widths and heights (not active).
    std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
};

/// An equality between an attribute of a view and an attribute of its superview (or a
/// constant): first = multiplier × second + constant. Activating it installs it on the view
/// both items lie in (the superview, or the view itself for a constant); the superview's layout
/// pass then takes the view's frame from the active constraints of each axis on which it has
/// any. Main thread only.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    /// `second` may be null (with `secondAttribute` notAnAttribute) for a constant.
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first,
                                                  LayoutAttribute firstAttribute, LayoutRelation relation,
                                                  const std::shared_ptr<View>& second,
                                                  LayoutAttribute secondAttribute, double multiplier = 1,
                                                  double constant = 0);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutRelation relation() const { return relation_; }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    void setConstant(double constant);
    float priority = LayoutPriority::required;
    std::string identifier;

    bool isActive() const { return active_; }
    /// Installs (or removes) the constraint. Items that share no view tree cannot be installed:
    /// the constraint then stays inactive.
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    /// The view it is installed on while active.
    std::shared_ptr<View> installedOn() const { return installedOn_.lock(); }
    /// True when both name the same items and attributes with the same relation, multiplier and
    /// constant (two separately made constraints of one relation).
    bool sameRelation(const LayoutConstraint& other) const;
    /// Whether the constraint names `view` as either item.
    bool names(const View* view) const;
    /// A line describing the constraint, for logs.
    std::string description() const;

    /// The order constraints were activated in (the later loses a conflict).
    std::uint64_t activationSerial() const { return serial_; }
    bool conflictReported = false;

private:
    LayoutConstraint() = default;
    std::weak_ptr<View> first_;
    std::weak_ptr<View> second_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutAttribute secondAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutRelation relation_ = LayoutRelation::equal;
    double multiplier_ = 1;
    double constant_ = 0;
    bool active_ = false;
    std::weak_ptr<View> installedOn_;
    std::uint64_t serial_ = 0;
};

} // namespace platform::ui
