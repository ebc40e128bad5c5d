#pragma once

#include "Marivolt/Model/MarivoltType.hpp"
#include "Marivolt/Model/ModelCoding.hpp"

#include <optional>
#include <string>

namespace marivolt {

// One wallpaper as it sits in a queue, a playlist or the favourites. `url` and `thumbnailUrl`
// hold the absolute URL strings exactly as stored.
struct PlaylistItem {
    std::string marivoltId;
    std::string title;
    std::string url;
    std::string thumbnailUrl;
    MarivoltType type = MarivoltType::video();
    std::string appVersion;
    std::optional<std::string> checksum;
    std::optional<double> duration;

    bool operator==(const PlaylistItem&) const = default;

    // Strict: the six required keys must be present with the right type; "checksum" and
    // "duration" may be absent or null. Throws coding::DecodingError.
    static PlaylistItem fromJSON(coding::Value json);
    // Throws coding::EncodingError for a non-finite duration.
    coding::Json toJSON() const;
    // The stored property-list form: the same value as the property list of toJSON(), made
    // without the JSON in between.
    platform::foundation::PropertyList toPropertyList() const;
};

// A list of items reads as a whole: one broken item fails the list.
std::vector<PlaylistItem> decodeItems(coding::Value json, std::string_view key);
coding::Json encodeItems(const std::vector<PlaylistItem>& items);
platform::foundation::PropertyList itemsPropertyList(const std::vector<PlaylistItem>& items);

} // namespace marivolt
