#pragma once

#include "Marivolt/WallpaperDetail/FavoriteToggle.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <string>

namespace marivolt {

// The plain heart of the library inspector: filled and pink while the wallpaper is a favourite,
// an outline in white otherwise. A tap toggles the favourite (see FavoriteToggle) and, once the
// change succeeded, the heart grows to 1.2 and springs back, unless the user asked for reduced
// motion. There is no in-flight flag: two quick taps add and then remove.
struct FavoriteButton : platform::declarative::View<FavoriteButton> {
    static constexpr double fontSize = 18;
    static constexpr double grownScale = 1.2;

    std::string marivoltId;
    platform::declarative::ObservedObject<ProfileManager> profileManager;
    FavoriteServices services;
    platform::declarative::State<bool> isAnimating{false, "isAnimating"};
    platform::declarative::Environment<platform::declarative::ReduceMotionKey> reduceMotion;

    FavoriteButton(std::string id, FavoriteServices s)
        : marivoltId(std::move(id)), profileManager(s.profileManager), services(std::move(s)) {}
    explicit FavoriteButton(std::string id) : FavoriteButton(std::move(id), FavoriteServices::shared()) {}

    // The heart's colour while the wallpaper is a favourite.
    static platform::graphics::Color favoriteColor() {
        return platform::graphics::Color::sRGB(1.0, 0.27, 0.45);
    }

    platform::declarative::AnyView body() const;
    // What a tap does; the task it starts is never cancelled.
    void tap() const;
};

} // namespace marivolt
