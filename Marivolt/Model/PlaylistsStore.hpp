#pragma once

#include "Marivolt/Model/Playlist.hpp"

#include <vector>

namespace marivolt {

// The stored list of the user's playlists.
struct PlaylistsStore {
    std::vector<Playlist> playlists;

    bool operator==(const PlaylistsStore&) const = default;

    // The playlists as a build that plays only videos sees them: every playlist stays, with its
    // video items only.
    PlaylistsStore legacyProjection() const;
    // Brings back into the current playlists a legacy list that an older build changed.
    static PlaylistsStore merge(const PlaylistsStore& current, const PlaylistsStore& legacy);

    // {"playlists": [...]}; the key is required and one broken playlist fails the read.
    // Throws coding::DecodingError.
    static PlaylistsStore fromJSON(coding::Value json);
    coding::Json toJSON() const;
    // The stored property-list form: the same value as the property list of toJSON(), made
    // without the JSON in between.
    platform::foundation::PropertyList toPropertyList() const;
    // The same, taking each playlist equal to the one at its place in `previous` from
    // `previousObject` (the stored form of `previous`), shared rather than made again.
    platform::foundation::PropertyList
    toPropertyList(const PlaylistsStore& previous,
                   const platform::foundation::PropertyList& previousObject) const;
};

} // namespace marivolt
