/*
 * Merges the accessibility modifiers stacked on a declarative view into one element and hands it
 * to the ui layer. Each AccessibilityNode finds the first drawn view below it, resolves its
 * strings in the environment's language and stores the result in a map keyed by that view. publish
 * then rebuilds the whole element from the view's base and its layers, so changing or removing one
 * modifier needs no undoing in the others. Code that changes a map entry must call publish
 * afterwards and must not use its reference to the entry after that, because publish erases empty
 * entries.
 */
#include "Platform/declarative/Accessibility.hpp"

#include "Platform/ui/View.hpp"

#include <algorithm>
#include <map>

namespace platform::declarative {

namespace {

// Per drawn view: its base element and the properties of every modifier on it, outermost first.
struct Described {
    std::optional<ui::AccessibilityElement> base;
    std::vector<std::pair<const AccessibilityNode*, ui::AccessibilityElement>> layers;
    // Kept beside the resolved layers so that publish can tell an unset property from an empty
    // one. A node's entries in layers and raw are added and removed together; publish dereferences
    // its lookup in raw without a check.
    std::vector<std::pair<const AccessibilityNode*, AccessibilityProperties>> raw;
};

std::map<const ui::View*, Described>& described() {
    static std::map<const ui::View*, Described> all;
    return all;
}

// Searches depth first, the node itself before its children, and gives null when nothing below
// draws. The visit is not cut short, so the check on found keeps later siblings from replacing the
// first match.
ui::View* firstDrawnView(Node& node) {
    if (auto* v = node.drawnView()) {
        return v;
    }
    ui::View* found = nullptr;
    node.forEachChild([&](Node& child) {
        if (!found) {
            found = firstDrawnView(child);
        }
    });
    return found;
}

// Children without an element or with an empty label add neither text nor separator: "Mail", ""
// and "3 unread" give "Mail, 3 unread".
void collectLabels(const ui::View& view, std::string& out) {
    for (const auto* child : ui::accessibleChildren(view)) {
        if (auto* e = ui::accessibilityElement(*child); e && !e->label.empty()) {
            if (!out.empty()) {
                out += ", ";
            }
            out += e->label;
        }
    }
}

void publish(const ui::View& view) {
    auto& d = described()[&view];
    // With neither a base nor modifiers left, the element is withdrawn, and the entry, which the
    // lookup above may just have made, goes too.
    if (!d.base && d.raw.empty()) {
        ui::setAccessibilityElement(view, std::nullopt);
        described().erase(&view);
        return;
    }
    ui::AccessibilityElement e = d.base.value_or(ui::AccessibilityElement{});
    std::optional<AccessibilityChildBehavior> children;
    // Inner modifiers first (they are applied first), outer ones override them.
    for (auto it = d.layers.begin(); it != d.layers.end(); ++it) {
        const auto& props =
            std::find_if(d.raw.begin(), d.raw.end(), [&](auto& r) { return r.first == it->first; })->second;
        const auto& layer = it->second;
        // Tests the property and not the resolved text, so a label set to an empty string still
        // replaces the one beneath.
        if (props.label) {
            e.label = layer.label;
        }
        if (props.value) {
            e.value = layer.value;
        }
        if (props.hint) {
            e.hint = layer.hint;
        }
        if (props.identifier) {
            e.identifier = layer.identifier;
        }
        if (props.help) {
            e.help = layer.help;
        }
        // Within one layer removing wins over adding; between layers the outer one has the last
        // word. Base traits 1, an inner layer adding 4 and an outer one removing 1 go 1, 5, 4.
        e.traits = (e.traits | props.addTraits) & ~props.removeTraits;
        if (props.hidden) {
            e.hidden = *props.hidden;
        }
        if (props.children) {
            children = props.children;
        }
        // apply sets both closures together, so testing one is enough. The trait is added after
        // this layer's removeTraits, so it takes a layer further out to remove it.
        if (layer.increment) {
            e.increment = layer.increment;
            e.decrement = layer.decrement;
            e.traits |= ui::accessibility::adjustable;
        }
        if (layer.activate) {
            e.activate = layer.activate;
        }
        // Actions add up instead of overriding: the base's first, then inner to outer.
        e.actions.insert(e.actions.end(), layer.actions.begin(), layer.actions.end());
    }
    if (children == AccessibilityChildBehavior::combine) {
        e.combines = false;
        ui::setAccessibilityElement(view, e); // read the children before hiding them
        std::string label;
        collectLabels(view, label);
        // A label from the base or a modifier wins over the children's joined texts.
        if (e.label.empty()) {
            e.label = label;
        }
        e.combines = true;
    } else if (children == AccessibilityChildBehavior::ignore) {
        e.combines = true; // one element: what lies inside is not exposed, nor read into the label
    }
    ui::setAccessibilityElement(view, std::move(e));
}

} // namespace

// The layers stay, so a new base keeps the modifiers' overrides. Without a base an element is
// still published as long as a modifier is left.
void detail::setBaseAccessibility(ui::View& view, std::optional<ui::AccessibilityElement> element) {
    auto& d = described()[&view];
    d.base = std::move(element);
    publish(view);
}

AnyView accessibility(AnyView content, AccessibilityProperties properties) {
    return AccessibilityView{{}, std::move(content), std::move(properties)};
}
// Each shorthand makes a node of its own. The one applied last is outermost and wins: label A,
// then label B on the result, publishes B.
AnyView accessibilityLabel(AnyView content, LocalizedStringKey label) {
    AccessibilityProperties p;
    p.label = std::move(label);
    return accessibility(std::move(content), std::move(p));
}
AnyView accessibilityValue(AnyView content, LocalizedStringKey value) {
    AccessibilityProperties p;
    p.value = std::move(value);
    return accessibility(std::move(content), std::move(p));
}
AnyView accessibilityHint(AnyView content, LocalizedStringKey hint) {
    AccessibilityProperties p;
    p.hint = std::move(hint);
    return accessibility(std::move(content), std::move(p));
}
AnyView accessibilityIdentifier(AnyView content, std::string identifier) {
    AccessibilityProperties p;
    p.identifier = std::move(identifier);
    return accessibility(std::move(content), std::move(p));
}
AnyView accessibilityAddTraits(AnyView content, unsigned traits) {
    AccessibilityProperties p;
    p.addTraits = traits;
    return accessibility(std::move(content), std::move(p));
}
AnyView accessibilityRemoveTraits(AnyView content, unsigned traits) {
    AccessibilityProperties p;
    p.removeTraits = traits;
    return accessibility(std::move(content), std::move(p));
}
AnyView accessibilityHidden(AnyView content, bool hidden) {
    AccessibilityProperties p;
    p.hidden = hidden;
    return accessibility(std::move(content), std::move(p));
}
AnyView accessibilityElement(AnyView content, AccessibilityChildBehavior children) {
    AccessibilityProperties p;
    p.children = children;
    // The element needs a view of its own holding the whole subtree: an effect's group view.
    return accessibility(content.opacity(1), std::move(p));
}
AnyView accessibilityAdjustableAction(AnyView content,
                                      std::function<void(AccessibilityAdjustmentDirection)> action) {
    AccessibilityProperties p;
    p.adjust = std::move(action);
    return accessibility(std::move(content), std::move(p));
}
AnyView accessibilityAction(AnyView content, LocalizedStringKey name, std::function<void()> action) {
    AccessibilityProperties p;
    p.actions.emplace_back(std::move(name), std::move(action));
    return accessibility(std::move(content), std::move(p));
}
AnyView help(AnyView content, LocalizedStringKey text) {
    AccessibilityProperties p;
    p.help = std::move(text);
    return accessibility(std::move(content), std::move(p));
}

AccessibilityNode::~AccessibilityNode() {
    if (target_) {
        auto it = described().find(target_);
        if (it != described().end()) {
            auto& d = it->second;
            std::erase_if(d.layers, [&](auto& l) { return l.first == this; });
            std::erase_if(d.raw, [&](auto& l) { return l.first == this; });
            publish(*target_);
        }
    }
}

void AccessibilityNode::updated(bool first) {
    SingleChildNode::updated(first);
    apply();
}

void AccessibilityNode::propagateEnvironment(const EnvironmentValues& environment) {
    if (this->environment().sameStorage(environment)) {
        return;
    }
    // The strings resolve in the environment's language; the element describes the first drawn
    // view below, which a body there evaluated again for the change may have replaced. Anything
    // else of the environment leaves the published element as it is.
    const bool languageChanged = this->environment().differs(typeid(LocaleLanguageKey), environment);
    // The language is compared before this call, while environment() still gives the old values;
    // the drawn view is compared after it, once the content has taken in the change.
    SingleChildNode::propagateEnvironment(environment);
    if (languageChanged || detail::environmentRefreshesAll() ||
        (child_ ? firstDrawnView(*child_) : nullptr) != target_) {
        apply();
    }
}

void AccessibilityNode::apply() {
    ui::View* view = child_ ? firstDrawnView(*child_) : nullptr;
    // The content now draws another view, so the old one is published again without this layer,
    // which would otherwise go on describing it.
    if (target_ && target_ != view) {
        auto& old = described()[target_];
        std::erase_if(old.layers, [&](auto& l) { return l.first == this; });
        std::erase_if(old.raw, [&](auto& l) { return l.first == this; });
        publish(*target_);
    }
    target_ = view;
    if (!view) {
        return;
    }
    const auto& p = value().properties;
    auto language = environment().get<LocaleLanguageKey>();
    // Traits, hidden and children are not copied into the layer; publish takes them from raw.
    ui::AccessibilityElement layer;
    if (p.label) {
        layer.label = p.label->resolve(language);
    }
    if (p.value) {
        layer.value = p.value->resolve(language);
    }
    if (p.hint) {
        layer.hint = p.hint->resolve(language);
    }
    if (p.identifier) {
        layer.identifier = *p.identifier;
    }
    if (p.help) {
        layer.help = p.help->resolve(language);
    }
    if (p.adjust) {
        auto adjust = p.adjust;
        layer.increment = [adjust] { adjust(AccessibilityAdjustmentDirection::increment); };
        layer.decrement = [adjust] { adjust(AccessibilityAdjustmentDirection::decrement); };
    }
    layer.activate = p.activate;
    for (const auto& [name, action] : p.actions) {
        layer.actions.emplace_back(name.resolve(language), action);
    }
    auto& d = described()[view];
    auto slot = std::find_if(d.layers.begin(), d.layers.end(), [&](auto& l) { return l.first == this; });
    if (slot == d.layers.end()) {
        // A modifier applies after its content, so inner modifiers come first.
        d.layers.emplace_back(this, std::move(layer));
        d.raw.emplace_back(this, p);
    } else {
        // Replaced in place: appending it again would move this node behind outer modifiers and
        // let it override them.
        slot->second = std::move(layer);
        std::find_if(d.raw.begin(), d.raw.end(), [&](auto& l) { return l.first == this; })->second = p;
    }
    publish(*view);
}

} // namespace platform::declarative
