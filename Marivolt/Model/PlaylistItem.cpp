/*
 * Converts single items and whole item lists between memory, JSON and property lists. The list
 * helpers call the matching item method for each element in order, and queues and playlists use
 * them for their own items. Errors are thrown rather than skipped, so a caller gets either the
 * complete list or none.
 */
#include "Marivolt/Model/PlaylistItem.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

using namespace coding;

namespace {
// Only rejects empty text. The string is not parsed or normalised, so it is written back exactly
// as it was read.
std::string decodeURLString(Value value, std::string_view key) {
    std::string text = decodeString(value, key);
    if (text.empty())
        fail("Invalid URL string for key \"" + std::string(key) + "\".");
    return text;
}
} // namespace

PlaylistItem PlaylistItem::fromJSON(Value json) {
    requireObject(json, "PlaylistItem");
    PlaylistItem item;
    item.marivoltId = decodeString(require(json, "marivoltId"), "marivoltId");
    item.title = decodeString(require(json, "title"), "title");
    item.url = decodeURLString(require(json, "url"), "url");
    item.thumbnailUrl = decodeURLString(require(json, "thumbnailUrl"), "thumbnailUrl");
    item.type = MarivoltType::fromJSON(require(json, "type"));
    item.appVersion = decodeString(require(json, "appVersion"), "appVersion");
    // The optional keys stay unset when missing, but a present value of the wrong type still fails
    // the item.
    if (const Value checksum = find(json, "checksum"))
        item.checksum = decodeString(checksum, "checksum");
    if (const Value duration = find(json, "duration"))
        item.duration = decodeNumber(duration, "duration");
    return item;
}

Json PlaylistItem::toJSON() const {
    Json json = Json::object();
    json["marivoltId"] = marivoltId;
    json["title"] = title;
    json["url"] = url;
    json["thumbnailUrl"] = thumbnailUrl;
    json["type"] = type.toJSON();
    json["appVersion"] = appVersion;
    if (checksum)
        json["checksum"] = *checksum;
    if (duration)
        json["duration"] = encodeNumber(*duration, "duration");
    return json;
}

platform::foundation::PropertyList PlaylistItem::toPropertyList() const {
    platform::foundation::PropertyList::Dictionary d;
    d.emplace("marivoltId", marivoltId);
    d.emplace("title", title);
    d.emplace("url", url);
    d.emplace("thumbnailUrl", thumbnailUrl);
    // The property list takes the raw value of the type directly, where the JSON form goes through
    // type.toJSON.
    d.emplace("type", type.rawValue());
    d.emplace("appVersion", appVersion);
    if (checksum)
        d.emplace("checksum", *checksum);
    if (duration)
        d.emplace("duration", numberPropertyList(*duration, "duration"));
    return d;
}

// The array is wrapped as shared, which lets PlayerQueue put the same items into a new stored form
// when only other fields changed.
platform::foundation::PropertyList itemsPropertyList(const std::vector<PlaylistItem>& items) {
    platform::foundation::PropertyList::Array array;
    array.reserve(items.size());
    for (const auto& item : items)
        array.push_back(item.toPropertyList());
    return platform::foundation::PropertyList::shared(std::move(array));
}

// The key serves only the error message and names the list that was not an array.
std::vector<PlaylistItem> decodeItems(Value json, std::string_view key) {
    if (!json.isArray())
        fail("Expected an array for key \"" + std::string(key) + "\".");
    std::vector<PlaylistItem> items;
    items.reserve(json.size());
    // An exception from any element leaves through here and discards the items read so far.
    json.forEachElement([&](Value element) { items.push_back(PlaylistItem::fromJSON(element)); });
    return items;
}

Json encodeItems(const std::vector<PlaylistItem>& items) {
    Json array = Json::array();
    for (const auto& item : items)
        array.push_back(item.toJSON());
    return array;
}

} // namespace marivolt
