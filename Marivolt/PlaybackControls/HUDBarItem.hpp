#pragma once

// The items of the HUD bar: `HUDBarItem`, content over an interaction view that follows the
// pointer's hover and press and runs its action on a click, styled with HUDBarStyleModifier; and
// `HUDBarButtonItem`, an item at least 28 points tall that is never highlighted.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <functional>

namespace marivolt {

struct HUDBarItem : platform::declarative::View<HUDBarItem> {
    // The action the interaction view runs: the one of the item's latest value (the interaction
    // view keeps the callbacks it was first shown with).
    class Tap final : public platform::reactive::ObservableObject {
    public:
        std::function<void()> action;
    };

    platform::declarative::State<bool> isHovered{false, "isHovered"};
    platform::declarative::State<bool> isPressed{false, "isPressed"};
    platform::declarative::AnyView content;
    bool isSelected = false;
    std::function<void()> onTap;
    bool highlighted = false;
    platform::declarative::StateObject<Tap> tap{[] { return std::make_shared<Tap>(); }};

    HUDBarItem(platform::declarative::AnyView c, bool selected, std::function<void()> action, bool highlight)
        : content(std::move(c)), isSelected(selected), onTap(std::move(action)), highlighted(highlight) {}
    platform::declarative::AnyView body() const;
};

struct HUDBarButtonItem : platform::declarative::View<HUDBarButtonItem> {
    platform::declarative::AnyView content;
    bool isSelected = false;
    std::function<void()> onTap;

    HUDBarButtonItem(platform::declarative::AnyView c, bool selected, std::function<void()> action)
        : content(std::move(c)), isSelected(selected), onTap(std::move(action)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
