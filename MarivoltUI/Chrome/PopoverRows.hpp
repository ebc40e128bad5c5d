#pragma once

// Lists of choices inside popovers, in one style: `PopoverSection` (a titled group of rows, set
// apart from the group before it by a thin rule), `PopoverRow` (an optional round symbol badge
// and a label) and `PopoverRowButtonStyle` (a clickable row's padding, full width, hover
// highlight and pressed feedback). Semantic colours: they follow light and dark.

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

// Adds its parts to the container it is placed in (no stack of its own): the rule (not for the
// first section), the title (12 points above it in the first section, 4 in later ones), the rows.
struct PopoverSection : platform::declarative::View<PopoverSection> {
    std::string title;
    bool isFirst = false;
    platform::declarative::AnyView content;

    // The builder runs once, here.
    PopoverSection(std::string title, bool isFirst,
                   const std::function<platform::declarative::AnyView()>& content)
        : title(std::move(title)), isFirst(isFirst), content(content()) {}
    platform::declarative::AnyView body() const;
};

struct PopoverRow : platform::declarative::View<PopoverRow> {
    std::string label;
    bool checked = false;
    std::optional<std::string> leadingIcon;
    bool smallerIcon = false;

    PopoverRow(std::string label, bool checked, std::optional<std::string> leadingIcon, bool smallerIcon)
        : label(std::move(label)), checked(checked), leadingIcon(std::move(leadingIcon)),
          smallerIcon(smallerIcon) {}
    platform::declarative::AnyView body() const;
    bool operator==(const PopoverRow&) const = default;
};

// The style's body for one button: its hover state lives as long as the button's identity.
struct PopoverRowButtonBody : platform::declarative::View<PopoverRowButtonBody> {
    platform::declarative::AnyView label;
    bool isPressed = false;
    platform::declarative::State<bool> isHovered{false, "isHovered"};

    PopoverRowButtonBody(platform::declarative::AnyView label, bool isPressed)
        : label(std::move(label)), isPressed(isPressed) {}
    platform::declarative::AnyView body() const;
};

struct PopoverRowButtonStyle {
    platform::declarative::AnyView
    makeBody(const platform::declarative::ButtonStyleConfiguration& configuration) const;
};

} // namespace marivolt
