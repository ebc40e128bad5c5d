#pragma once

// The direction in which a view's content runs: left to right, or right to left for the locales
// whose script runs that way. Views that mirror for it (a sweep that starts at the leading edge,
// a leading inset) read it from the environment.

#include "Platform/declarative/Environment.hpp"

#include <string_view>

namespace platform::declarative {

enum class LayoutDirection { leftToRight, rightToLeft };

/// Right to left when the locale's script runs right to left ("ar", "he-IL", "fa_IR", "ur");
/// left to right otherwise, unknown and empty identifiers included.
LayoutDirection layoutDirectionForLocale(std::string_view localeIdentifier);

/// The process's direction: the one of the environment's locale (LC_ALL, LC_MESSAGES, LANG),
/// read once.
LayoutDirection processLayoutDirection();

/// The environment's layout direction; the process's unless a subtree sets another.
struct LayoutDirectionKey {
    using Value = LayoutDirection;
    static LayoutDirection defaultValue() { return processLayoutDirection(); }
};

inline LayoutDirection layoutDirection(const EnvironmentValues& e) {
    return e.get<LayoutDirectionKey>();
}

} // namespace platform::declarative
