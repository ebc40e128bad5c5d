#pragma once

// The capsule-shaped previous/next button at the edges of the hero carousel, the shelves and the
// display settings: a chevron on glass (from system 26; before, the regular material with a
// drop shadow), an accent border while it has keyboard focus, a slight growth under the pointer
// (none with reduced motion), and a distance from the row's edge on the side it points to. It
// only reports the press; the caller moves its own content.

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>

namespace marivolt {

struct CarouselNavButton : platform::declarative::View<CarouselNavButton> {
    enum class Direction { left, right };
    enum class Size { regular, compact };

    // The label's size, the chevron's point size and the inset on the pointing side.
    struct Metrics {
        double width = 0;
        double height = 0;
        double chevronSize = 0;
        double outerInset = 0;
    };
    static Metrics metrics(Size size);

    Direction direction = Direction::left;
    Size size = Size::regular;
    std::function<void()> action;
    // Keyboard focus: a caller that tracks it passes a binding (and hears the changes with their
    // reason); without one the button keeps its own.
    std::optional<platform::declarative::Binding<bool>> focusBinding;
    std::function<void(bool, platform::declarative::FocusReason)> onFocusChange;

    platform::declarative::Environment<platform::declarative::ReduceMotionKey> reduceMotion;
    platform::declarative::State<bool> isHovered{false, "isHovered"};
    platform::declarative::State<bool> isFocused{false, "isFocused"};

    CarouselNavButton(Direction direction_, Size size_, std::function<void()> action_)
        : direction(direction_), size(size_), action(std::move(action_)) {}

    // The same button with its focus following `binding` both ways.
    CarouselNavButton
    focused(platform::declarative::Binding<bool> binding,
            std::function<void(bool, platform::declarative::FocusReason)> change = {}) const;

    platform::declarative::AnyView body() const;
};

// The look of the button's face: the label with an accent border while focused.
struct CarouselNavigationButtonStyle {
    bool isFocused = false;
    platform::declarative::AnyView
    makeBody(const platform::declarative::ButtonStyleConfiguration& configuration) const;
};

// The flatter member of the family: one size, a thin chevron over a rounded material, tinted
// under the pointer; no focus ring, no growth, the same look on every system.
struct PagingButton : platform::declarative::View<PagingButton> {
    enum class Direction { left, right };
    Direction direction = Direction::left;
    std::function<void()> action;

    PagingButton(Direction direction_, std::function<void()> action_)
        : direction(direction_), action(std::move(action_)) {}
    platform::declarative::AnyView body() const;
};

// The paging button's look, which tracks the pointer itself.
struct PagingButtonStyle {
    platform::declarative::AnyView
    makeBody(const platform::declarative::ButtonStyleConfiguration& configuration) const;
};

} // namespace marivolt
