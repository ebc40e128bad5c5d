#pragma once

#include "Marivolt/Model/PlaylistItem.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// A named, ordered list of wallpapers made by the user.
struct Playlist {
    platform::foundation::UUID id;
    std::string name;
    std::vector<PlaylistItem> items;
    platform::foundation::Date createdAt;
    bool isFavorite = false;
    std::optional<std::string> artworkURL;

    // A new playlist: a fresh random identifier, created now, not the favourites, no artwork.
    static Playlist make(std::string name, std::vector<PlaylistItem> items);

    bool operator==(const Playlist&) const = default;

    // Strict: "id", "name", "items" and "createdAt" are required; "isFavorite" absent or null
    // reads as false. Throws coding::DecodingError.
    static Playlist fromJSON(coding::Value json);
    // Always writes "isFavorite"; "artworkURL" only when set.
    coding::Json toJSON() const;
    // The stored property-list form: the same value as the property list of toJSON(), made
    // without the JSON in between.
    platform::foundation::PropertyList toPropertyList() const;
};

} // namespace marivolt
