#pragma once

#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>
#include <string>

namespace marivolt {

// The desktop speed of one wallpaper: "Speed", a slider from 0.5× to 1.5× in steps of 0.25 that
// also answers the arrow keys while focused, and the speed's label. What it shows is always the
// stored speed, so a change made elsewhere moves it at once; every change is written straight to
// the store. The slider's focus is mirrored into the host's `isFocused` both ways.
struct WallpaperSpeedControl : platform::declarative::View<WallpaperSpeedControl> {
    static constexpr double step = 0.25;
    static constexpr double itemSpacing = 8;
    static constexpr double labelWidth = 38;
    static constexpr const char* tooltip =
        "Saved for this wallpaper on this Mac. Choose 1× for normal speed. Applies to the desktop; lock "
        "screen and screensaver keep their original speed.";

    std::string marivoltID;
    platform::declarative::ObservedObject<PlaybackSpeedPreferences> preferences;
    platform::declarative::Binding<bool> isFocused;
    platform::declarative::State<bool> sliderFocused{false, "sliderFocused"};

    WallpaperSpeedControl(std::string id, std::shared_ptr<PlaybackSpeedPreferences> store,
                          platform::declarative::Binding<bool> focused)
        : marivoltID(std::move(id)), preferences(std::move(store)), isFocused(std::move(focused)) {}

    platform::declarative::AnyView body() const;

    // The stored speed moved one step by an arrow key (left and down slower, right and up faster),
    // kept within 0.5...1.5; none for any other key.
    static std::optional<double> steppedSpeed(double stored, std::uint16_t keyCode);
};

} // namespace marivolt
