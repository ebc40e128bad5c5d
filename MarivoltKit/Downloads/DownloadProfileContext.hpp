#pragma once

#include "MarivoltKit/Profile/UserProfileIdentity.hpp"

#include <optional>

namespace marivolt {

class ProfileManager;

// Which profile was active when a download began: the account session and the active identity
// (none when nobody was resolved yet), so the finished download is credited to that profile.
struct DownloadProfileContext {
    UserProfileAccountSession accountSession;
    std::optional<UserProfileIdentity> identity;

    bool operator==(const DownloadProfileContext&) const = default;
};

// The profile manager's download context: its account session and its active identity.
DownloadProfileContext downloadProfileContext(const ProfileManager& profileManager);

} // namespace marivolt
