#pragma once

// The look every group of the settings page shares: a card (the content inset 8 points top and
// bottom and 10 at the sides over a softly filled 12-point squircle with a hairline inside its
// edge), the 1-point separator between rows, the page's one ease-in-out of 0.25 s (none under
// Reduce Motion) and the rows built from them. Main thread only.

#include "Platform/declarative/Declarative.hpp"

#include <optional>
#include <string>

namespace marivolt {

// The content as a card: 20 points wider and 16 taller than the content, no label, no shadow.
platform::declarative::AnyView materialGroupBox(platform::declarative::AnyView content);

// A horizontal hairline: 1 point high, as wide as its container offers.
struct SettingsSeparator : platform::declarative::View<SettingsSeparator> {
    static constexpr double height = 1;
    platform::declarative::AnyView body() const;
    bool operator==(const SettingsSeparator&) const = default;
};

// The page's animation: ease-in-out over 0.25 s, made once.
const platform::declarative::Animation& settingsEaseInOut();
// The animation the page gives a change: none while Reduce Motion is on.
std::optional<platform::declarative::Animation> settingsAnimation(bool reduceMotion);

// Animates the changes inside `content` made when `value` changed, with the page's animation
// (none while the environment's Reduce Motion is on).
template <class T> struct SettingsAnimation : platform::declarative::View<SettingsAnimation<T>> {
    platform::declarative::AnyView content;
    T value;
    platform::declarative::Environment<platform::declarative::ReduceMotionKey> reduceMotion;

    SettingsAnimation(platform::declarative::AnyView c, T v) : content(std::move(c)), value(std::move(v)) {}
    platform::declarative::AnyView body() const {
        return content.animation(settingsAnimation(reduceMotion.get()), value);
    }
};
template <class T>
platform::declarative::AnyView settingsAnimated(platform::declarative::AnyView content, T value) {
    return platform::declarative::AnyView(SettingsAnimation<T>(std::move(content), std::move(value)));
}

// A row: the label in 13-point text, a flexible space and a switch bound to `isOn` whose
// accessibility label is `accessibilityLabel` (the label when empty).
platform::declarative::AnyView settingsToggleRow(const std::string& label,
                                                 platform::declarative::Binding<bool> isOn,
                                                 const std::string& accessibilityLabel = {});
// Two toggle rows with a separator between, the second padded 4 points above and below.
platform::declarative::AnyView settingsTwoRowGroup(platform::declarative::AnyView first,
                                                   platform::declarative::AnyView second);
// Small secondary text under a card, inset 10 points at the sides, leading-aligned.
platform::declarative::AnyView settingsFootnote(const std::string& text);
// A fixed gap of 8 points between groups.
platform::declarative::AnyView settingsSpacer8();

} // namespace marivolt
