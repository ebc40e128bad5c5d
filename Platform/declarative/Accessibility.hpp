#pragma once

// Accessibility of declarative views: labels, values, hints, identifiers, traits, hidden
// elements, containers, the adjustable action and named actions, and help tooltips. The
// properties go onto the first drawn view of the modified content, so modifiers stacked on one
// view describe one element; Platform/ui's bridge exposes them through QAccessible.

#include "Platform/declarative/Text.hpp"
#include "Platform/ui/Accessibility.hpp"

namespace platform::declarative {

namespace AccessibilityTraits {
inline constexpr unsigned isButton = ui::accessibility::button;
inline constexpr unsigned isSelected = ui::accessibility::selected;
inline constexpr unsigned isHeader = ui::accessibility::header;
inline constexpr unsigned isImage = ui::accessibility::image;
inline constexpr unsigned isStaticText = ui::accessibility::staticText;
inline constexpr unsigned isLink = ui::accessibility::link;
inline constexpr unsigned isToggle = ui::accessibility::toggle;
inline constexpr unsigned isSearchField = ui::accessibility::searchField;
} // namespace AccessibilityTraits

/// What `accessibilityElement(children:)` does with the subtree: `ignore` exposes the children
/// as they are under a new element, `contain` keeps them as its children, `combine` puts their
/// texts into the element's label and exposes no children.
enum class AccessibilityChildBehavior { ignore, contain, combine };

enum class AccessibilityAdjustmentDirection { increment, decrement };

struct AccessibilityProperties {
    std::optional<LocalizedStringKey> label;
    std::optional<LocalizedStringKey> value;
    std::optional<LocalizedStringKey> hint;
    std::optional<std::string> identifier;
    std::optional<LocalizedStringKey> help;
    unsigned addTraits = 0;
    unsigned removeTraits = 0;
    std::optional<bool> hidden;
    std::optional<AccessibilityChildBehavior> children;
    std::function<void(AccessibilityAdjustmentDirection)> adjust;
    std::vector<std::pair<LocalizedStringKey, std::function<void()>>> actions;
    std::function<void()> activate;
};

class AccessibilityNode;
struct AccessibilityView : View<AccessibilityView> {
    AnyView content;
    AccessibilityProperties properties;
    using NodeType = AccessibilityNode;
};

AnyView accessibility(AnyView content, AccessibilityProperties properties);
AnyView accessibilityLabel(AnyView content, LocalizedStringKey label);
AnyView accessibilityValue(AnyView content, LocalizedStringKey value);
AnyView accessibilityHint(AnyView content, LocalizedStringKey hint);
AnyView accessibilityIdentifier(AnyView content, std::string identifier);
AnyView accessibilityAddTraits(AnyView content, unsigned traits);
AnyView accessibilityRemoveTraits(AnyView content, unsigned traits);
AnyView accessibilityHidden(AnyView content, bool hidden = true);
AnyView accessibilityElement(AnyView content,
                             AccessibilityChildBehavior children = AccessibilityChildBehavior::ignore);
AnyView accessibilityAdjustableAction(AnyView content,
                                      std::function<void(AccessibilityAdjustmentDirection)> action);
AnyView accessibilityAction(AnyView content, LocalizedStringKey name, std::function<void()> action);
/// A tooltip, also the element's help text.
AnyView help(AnyView content, LocalizedStringKey text);

namespace detail {
/// The default element of a drawn view (a text's string, a control's role): what modifiers
/// refine. None removes it.
void setBaseAccessibility(ui::View& view, std::optional<ui::AccessibilityElement> element);
} // namespace detail

class AccessibilityNode final : public SingleChildNode<AccessibilityView> {
public:
    using SingleChildNode::SingleChildNode;
    ~AccessibilityNode() override;
    void propagateEnvironment(const EnvironmentValues& environment) override;

protected:
    void updated(bool first) override;

private:
    void apply();
    ui::View* target_ = nullptr;
};

} // namespace platform::declarative
