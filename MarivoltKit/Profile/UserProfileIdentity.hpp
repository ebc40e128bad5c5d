#pragma once

#include "Platform/foundation/JsonFwd.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace marivolt {

// Whose profile is meant: the cloud container, the client environment and the user's record name.
struct UserProfileIdentity {
    std::string containerIdentifier;
    std::string environmentIdentifier;
    std::string userRecordName;

    // "profile-" followed by the user record name.
    std::string profileRecordName() const { return "profile-" + userRecordName; }

    // One object with exactly the three members, all strings; decoding throws JsonError when a
    // member is missing or not a string.
    platform::foundation::Json toJSON() const;
    static UserProfileIdentity fromJSON(const platform::foundation::Json& json);

    bool operator==(const UserProfileIdentity&) const = default;
};

// The account a piece of work began under: container, environment, the profile manager's
// identity generation then, and the user confirmed for it (none when none was).
struct UserProfileAccountSession {
    std::string containerIdentifier;
    std::string environmentIdentifier;
    std::uint64_t generation = 0;
    std::optional<std::string> previouslyConfirmedUserRecordName;

    bool hasConfirmedUserRecordName() const { return previouslyConfirmedUserRecordName.has_value(); }

    bool operator==(const UserProfileAccountSession&) const = default;
};

} // namespace marivolt

template <> struct std::hash<marivolt::UserProfileIdentity> {
    std::size_t operator()(const marivolt::UserProfileIdentity& identity) const noexcept {
        std::hash<std::string> text;
        return (text(identity.containerIdentifier) * 31 ^ text(identity.environmentIdentifier)) * 31 ^
               text(identity.userRecordName);
    }
};
