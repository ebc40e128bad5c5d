#pragma once

#include "Marivolt/Profile/CachedProfileData.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/Image.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace marivolt {

// The profile snapshot in the application's standard defaults and the last avatar picture in
// the caches folder, per user record name. Neither expires: a later load overwrites them. Every
// failure is silent; a read that fails is no value.
//
// The user record name comes from routes and from the cloud, so it names a file only when it is
// a safe identifier: for any other name there is no avatar file (nothing is read or written); the
// snapshot, a defaults key, works for every name.
class ProfileDataCache {
public:
    static constexpr const char* kKeyPrefix = "ProfileCache.";
    static constexpr const char* kAvatarFolder = "ProfileAvatars";
    static constexpr double kAvatarQuality = 0.85;
    // Limits on a cached avatar file read back: its size, and the decoded picture's longer side.
    static constexpr std::uint64_t kMaximumAvatarBytes = 8u << 20;
    static constexpr int kMaximumAvatarSide = 2048;

    // Over the standard defaults and the user's caches folder.
    ProfileDataCache();
    ProfileDataCache(platform::foundation::UserDefaults& defaults, std::filesystem::path cachesFolder);

    static std::string key(const std::string& userId) { return kKeyPrefix + userId; }

    std::optional<CachedProfileData> loadCachedProfileData(const std::string& userId) const;
    void saveCachedProfileData(const CachedProfileData& data, const std::string& userId) const;

    // "<userId>.jpg" in "ProfileAvatars" of the caches folder, after creating the folder (a failure
    // to create it is ignored); nothing for a user id that is not a safe identifier.
    std::optional<std::filesystem::path> avatarCacheURL(const std::string& userId) const;
    // The cached picture, when the file exists, is within the limits and decodes.
    std::optional<platform::graphics::Image> loadAvatar(const std::string& userId) const;
    // Replaces the file with the picture as JPEG at quality 0.85, atomically (a reader sees the
    // old file or the new one). False when nothing was written.
    bool saveAvatar(const platform::graphics::Image& image, const std::string& userId) const;

private:
    platform::foundation::UserDefaults* defaults_;
    std::filesystem::path cachesFolder_;
};

} // namespace marivolt
