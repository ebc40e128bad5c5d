#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace marivolt {

// What a profile screen showed for one user, kept so that the next opening shows it at once: the
// profile's own fields and the totals computed for it.
struct CachedProfileData {
    std::optional<std::string> displayName;
    std::optional<std::string> bio;
    std::optional<std::string> website;
    bool isPublic = false;
    std::int64_t submissionCount = 0;
    std::int64_t points = 0;
    std::int64_t totalLikes = 0;
    std::int64_t totalDownloads = 0;
    std::int64_t libraryCount = 0;
    std::int64_t favoritesCount = 0;

    bool operator==(const CachedProfileData&) const = default;

    // One object keyed by the field names; the three texts only when present.
    platform::foundation::Json toJSON() const;
    // The texts may be missing or null; the other seven keys are required with their own types.
    // Throws JsonError otherwise.
    static CachedProfileData fromJSON(const platform::foundation::Json& json);

    platform::foundation::Data encoded() const;
    // Nothing for bytes that are not such an object.
    static std::optional<CachedProfileData> decoded(const platform::foundation::Data& data) noexcept;
};

} // namespace marivolt
