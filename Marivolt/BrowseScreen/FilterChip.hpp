#pragma once

// One text choice of the browse filter popover: a capsule holding the title (and an icon before
// it when a symbol is given), filled with the accent colour and white text when selected, a faint
// grey capsule otherwise. A click runs `action`; `tooltip` is the help text (empty: none).

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

struct FilterChip : platform::declarative::View<FilterChip> {
    std::string title; // shown as it is (localized by the popover)
    bool isSelected = false;
    std::function<void()> action;
    std::optional<std::string> tooltip;
    std::optional<std::string> symbol;

    FilterChip(std::string title, bool isSelected, std::function<void()> action,
               std::optional<std::string> tooltip = std::nullopt,
               std::optional<std::string> symbol = std::nullopt)
        : title(std::move(title)), isSelected(isSelected), action(std::move(action)),
          tooltip(std::move(tooltip)), symbol(std::move(symbol)) {}

    platform::declarative::AnyView body() const;
};

// The capsule both chips share: `label` padded 12 across and 6 down, on the accent colour when
// selected or the secondary colour at 10 % otherwise, the capsule being the click target of a
// plain button running `action` with `help` as its help text.
platform::declarative::AnyView filterChipButton(platform::declarative::AnyView label, bool isSelected,
                                                std::function<void()> action, std::string help);

} // namespace marivolt
