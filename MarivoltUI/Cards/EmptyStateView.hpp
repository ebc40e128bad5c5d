#pragma once

// What a collection screen shows in place of a collection with nothing in it: a large
// ultra-light symbol, a title, a centred message and, only when both a title and an action are
// given, the filled accent button. Centred in all the space offered, 40 points in from each edge.

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

struct EmptyStateView : platform::declarative::View<EmptyStateView> {
    std::string icon; // a system symbol's name
    std::string title;
    std::string message;
    std::optional<std::string> actionTitle;
    std::function<void()> action;

    EmptyStateView(std::string symbol, std::string headline, std::string text,
                   std::optional<std::string> buttonTitle = std::nullopt, std::function<void()> onPress = {})
        : icon(std::move(symbol)), title(std::move(headline)), message(std::move(text)),
          actionTitle(std::move(buttonTitle)), action(std::move(onPress)) {}

    bool showsButton() const { return actionTitle.has_value() && bool(action); }
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
