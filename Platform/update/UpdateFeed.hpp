#pragma once

#include "Platform/update/UpdateItem.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::update {

// The update feed: one JSON object whose "releases" array lists the releases, each
//
//     {"version": "1.2", "build": "120", "url": "https://.../Marivolt-1.2.tar.xz", "size": 123,
//      "sha256": "<64 hex digits>", "signature": "<base64 Ed25519>", "notes": "...",
//      "minimumSystemVersion": "12.0", "page": "https://..."}
//
// "notes", "minimumSystemVersion" and "page" may be missing or null; other members are ignored.
struct UpdateFeed {
    std::vector<UpdateItem> releases;

    // Throws UpdateError (feedUnreadable) when the text is not JSON, not an object, or has no
    // "releases" array. A release missing a required member, or with one of the wrong type, is
    // left out; the others stay.
    static UpdateFeed parse(std::string_view text);

    // The newest release that is newer than the running version and build (version first, then
    // build, by compareVersionStrings) and whose minimum system is at most `systemVersion` (no
    // check when that is absent). Older and equal releases are never offered.
    std::optional<UpdateItem>
    newestUpdate(std::string_view runningVersion, std::string_view runningBuild,
                 const std::optional<std::string>& systemVersion = std::nullopt) const;
};

// Whether the release orders after the running version and build.
bool isNewer(const UpdateItem& item, std::string_view runningVersion, std::string_view runningBuild);

} // namespace platform::update
