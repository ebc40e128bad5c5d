#pragma once

#include "Marivolt/Profile/ProfileTier.hpp"
#include "Marivolt/Sidebar/ControlActiveState.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace marivolt {

class ProfileManager;

// The profile row: the signed-in user's avatar (a placeholder until one loads) ringed in the
// colours of the user's point tier, and the title "Profile"; selection and hover as the ordinary
// row. The avatar loads when the row first shows and again whenever the published profile's
// record changes; a profile that goes away leaves the avatar loaded before in place.
struct ProfileSidebarItemView : platform::declarative::View<ProfileSidebarItemView> {
    using AvatarLoader = std::function<std::optional<platform::graphics::Image>(const ProfileManager&)>;

    platform::declarative::Environment<ControlActiveStateKey> controlActiveState;
    std::int64_t profilePoints = 0;
    platform::declarative::State<bool> isHovered{false, "isHovered"};
    bool selected = false;
    ProfileManager* profileManager = nullptr;
    std::function<void()> onTap;
    platform::declarative::State<std::shared_ptr<const platform::graphics::Image>> avatarImage{nullptr,
                                                                                               "avatarImage"};
    // The image of the published profile (the manager's avatar file); tests give their own.
    AvatarLoader loadAvatar;

    ProfileSidebarItemView(std::int64_t profilePoints, bool selected, ProfileManager* profileManager,
                           std::function<void()> onTap, AvatarLoader loadAvatar = {});
    platform::declarative::AnyView body() const;

    // Points below 200 are bronze, then silver to 599, gold to 1199, platinum to 2999; 3000 and
    // more, and any negative value, diamond.
    static ProfileTier tier(std::int64_t points);
    // The ring's colours: the tier's gradient with its first colour again at the end.
    static std::vector<platform::graphics::Color> ringColors(ProfileTier tier);
    // The main bundle's "avatar-small" image (decoded once), drawn until an avatar loads; none
    // when the bundle lacks it (the row then draws a neutral disc with the person symbol).
    static std::shared_ptr<const platform::graphics::Image> placeholderAvatar();
    // The same image read from the given resource folder.
    static std::shared_ptr<const platform::graphics::Image>
    placeholderAvatarIn(const std::filesystem::path& resources);
};

} // namespace marivolt
