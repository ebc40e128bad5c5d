#pragma once

// More of what declarative content asks of its window: a subtitle under the navigation title,
// and toolbar items that join the toolbar another view declares. A screen made of two panes
// (a canvas with its editing commands and an inspector with its create button) gives the
// window one toolbar this way: the first `toolbar` in tree order, then the items of the first
// `additionalToolbar`, each placement group in that order.

#include "Platform/declarative/WindowChrome.hpp"

#include <optional>
#include <string>
#include <vector>

namespace platform::declarative {

/// The subtitle the content gives its window; the first one published in tree order wins; none
/// leaves the window without a subtitle.
struct NavigationSubtitlePreferenceKey {
    using Value = std::optional<std::string>;
    static Value defaultValue() { return std::nullopt; }
    template <class Next> static void reduce(Value& value, Next next) {
        if (!value) {
            value = next();
        }
    }
};

/// Sets the window's subtitle (Platform/ui's `setWindowSubtitle`) while the view is shown.
AnyView navigationSubtitle(AnyView view, std::string subtitle);

/// Items added after those of the window's toolbar (or alone, without one).
struct AdditionalToolbarPreferenceKey {
    using Value = std::shared_ptr<const ToolbarContent>;
    static Value defaultValue() { return nullptr; }
    template <class Next> static void reduce(Value& value, Next next) {
        if (!value) {
            value = next();
        }
    }
};

AnyView additionalToolbar(AnyView view, std::vector<ToolbarItem> items);

} // namespace platform::declarative
