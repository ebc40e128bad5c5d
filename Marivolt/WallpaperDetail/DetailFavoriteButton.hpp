#pragma once

#include "Marivolt/WallpaperDetail/FavoriteToggle.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <string>

namespace marivolt {

// The round heart of the wallpaper detail screen, which gives it its button style: the heart has
// no colour of its own. A tap toggles the favourite (see FavoriteToggle) without animation.
struct DetailFavoriteButton : platform::declarative::View<DetailFavoriteButton> {
    static constexpr double fontSize = 16;

    std::string marivoltId;
    platform::declarative::ObservedObject<ProfileManager> profileManager;
    FavoriteServices services;

    DetailFavoriteButton(std::string id, FavoriteServices s)
        : marivoltId(std::move(id)), profileManager(s.profileManager), services(std::move(s)) {}
    explicit DetailFavoriteButton(std::string id)
        : DetailFavoriteButton(std::move(id), FavoriteServices::shared()) {}

    platform::declarative::AnyView body() const;
    void tap() const;
};

} // namespace marivolt
