#pragma once

// What a page stack says about its top page (title, depth, back step, hidden flag, the side the
// next title enters from) and the toolbar view that draws it.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelwarn {

class NavigationItem : public platform::reactive::ObservableObject {
public:
    using BackAction = std::function<void()>; // empty: no back step
    using Edge = platform::declarative::Edge;

    platform::reactive::Published<std::optional<std::string>> title{*this, std::nullopt};
    platform::reactive::Published<std::optional<std::int64_t>> index{*this, std::nullopt};
    platform::reactive::Published<BackAction> backAction{*this, BackAction()};
    platform::reactive::Published<bool> isHidden{*this, false};
    platform::reactive::Published<Edge> transitionDirection{*this, platform::declarative::edgeTrailing};
};

// The item drawn in a toolbar: a back button while a back step exists, then the title, which
// enters from the item's direction when the title or depth changes.
struct NavigationItemView : platform::declarative::View<NavigationItemView> {
    // The title and depth on show.
    struct Label {
        std::optional<std::string> title;
        std::optional<std::int64_t> index;
        bool operator==(const Label&) const = default;
    };

    platform::declarative::ObservedObject<NavigationItem> item;

    explicit NavigationItemView(std::shared_ptr<NavigationItem> i) : item(std::move(i)) {}
    bool operator==(const NavigationItemView&) const = default;
    platform::declarative::AnyView body() const;

    // The title text's identity: "title-<index, 0 when absent>-<title>".
    static std::string titleIdentity(const Label& label);
};

// The environment value carrying a page's navigation item (absent by default); the toolkit
// neither sets nor reads it.
struct NavigationItemKey {
    using Value = std::shared_ptr<NavigationItem>;
    static Value defaultValue() { return nullptr; }
};

} // namespace pelwarn
