/*
 * Creates playlists and converts them between memory, JSON and the stored property list. Items go
 * through the shared helpers decodeItems, encodeItems and itemsPropertyList, so a broken item
 * makes the whole playlist fail to decode. The two encoders write the same keys and have to be
 * changed together.
 */
#include "Marivolt/Model/Playlist.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

using namespace coding;

Playlist Playlist::make(std::string name, std::vector<PlaylistItem> items) {
    Playlist playlist;
    playlist.id = UUID();
    playlist.name = std::move(name);
    playlist.items = std::move(items);
    playlist.createdAt = Date::now();
    return playlist;
}

Playlist Playlist::fromJSON(Value json) {
    requireObject(json, "Playlist");
    Playlist playlist;
    playlist.id = decodeUUID(require(json, "id"), "id");
    playlist.name = decodeString(require(json, "name"), "name");
    playlist.items = decodeItems(require(json, "items"), "items");
    playlist.createdAt = decodeDate(require(json, "createdAt"), "createdAt");
    // Optional means it may be missing, not malformed: a value of the wrong type still throws.
    if (const Value favorite = find(json, "isFavorite"))
        playlist.isFavorite = decodeBool(favorite, "isFavorite");
    if (const Value artwork = find(json, "artworkURL")) {
        std::string text = decodeString(artwork, "artworkURL");
        // Empty text is an error, not a way to say there is no artwork; that is expressed by
        // leaving the key out.
        if (text.empty())
            fail("Invalid URL string for key \"artworkURL\".");
        playlist.artworkURL = std::move(text);
    }
    return playlist;
}

platform::foundation::PropertyList Playlist::toPropertyList() const {
    platform::foundation::PropertyList::Dictionary d;
    d.emplace("id", id.uuidString());
    d.emplace("name", name);
    d.emplace("items", itemsPropertyList(items));
    // The date is stored as a plain number, its interval since the reference date, just as toJSON
    // does.
    d.emplace("createdAt", numberPropertyList(createdAt.timeIntervalSinceReferenceDate(), "createdAt"));
    d.emplace("isFavorite", isFavorite);
    if (artworkURL)
        d.emplace("artworkURL", *artworkURL);
    return platform::foundation::PropertyList::shared(std::move(d));
}

Json Playlist::toJSON() const {
    Json json = Json::object();
    json["id"] = encodeUUID(id);
    json["name"] = name;
    json["items"] = encodeItems(items);
    json["createdAt"] = encodeNumber(createdAt.timeIntervalSinceReferenceDate(), "createdAt");
    json["isFavorite"] = isFavorite;
    if (artworkURL)
        json["artworkURL"] = *artworkURL;
    return json;
}

} // namespace marivolt
