/*
 * Turns a profile snapshot into JSON bytes and back. Encoding builds an object and serialises it;
 * decoding parses the bytes, checks each member's type and turns any exception into an empty
 * result. Both directions spell the keys out separately, so a renamed key must change in both or
 * stored snapshots stop decoding.
 */
#include "Marivolt/Profile/CachedProfileData.hpp"

namespace marivolt {

namespace fd = platform::foundation;

namespace {

// A strict integer: a JSON real or boolean is refused rather than converted.
std::int64_t requireInteger(const fd::Json& object, std::string_view key) {
    const fd::Json* member = fd::json::find(object, key);
    // With 12 stored the value is accepted; 12.0, true, null or an absent key throws.
    if (!member || !member->is_number_integer())
        throw fd::JsonError("missing or non-integer value for key \"" + std::string(key) + "\"");
    return member->get<std::int64_t>();
}

} // namespace

fd::Json CachedProfileData::toJSON() const {
    fd::Json json = fd::Json::object();
    // An absent text leaves its key out, while an empty string is written and so stays distinct
    // from no text.
    if (displayName)
        json["displayName"] = *displayName;
    if (bio)
        json["bio"] = *bio;
    if (website)
        json["website"] = *website;
    json["isPublic"] = isPublic;
    json["submissionCount"] = submissionCount;
    json["points"] = points;
    json["totalLikes"] = totalLikes;
    json["totalDownloads"] = totalDownloads;
    json["libraryCount"] = libraryCount;
    json["favoritesCount"] = favoritesCount;
    return json;
}

CachedProfileData CachedProfileData::fromJSON(const fd::Json& json) {
    const fd::Json& object = fd::json::requireObject(json);
    CachedProfileData data;
    data.displayName = fd::json::optional<std::string>(object, "displayName");
    data.bio = fd::json::optional<std::string>(object, "bio");
    data.website = fd::json::optional<std::string>(object, "website");
    // Checked by hand so that a missing flag rejects the whole snapshot instead of quietly reading
    // as the default false.
    const fd::Json* isPublic = fd::json::find(object, "isPublic");
    if (!isPublic || !isPublic->is_boolean())
        throw fd::JsonError("missing or non-boolean value for key \"isPublic\"");
    data.isPublic = isPublic->get<bool>();
    data.submissionCount = requireInteger(object, "submissionCount");
    data.points = requireInteger(object, "points");
    data.totalLikes = requireInteger(object, "totalLikes");
    data.totalDownloads = requireInteger(object, "totalDownloads");
    data.libraryCount = requireInteger(object, "libraryCount");
    data.favoritesCount = requireInteger(object, "favoritesCount");
    return data;
}

fd::Data CachedProfileData::encoded() const {
    return fd::writeJsonData(toJSON());
}

// The catch-all is what upholds noexcept: malformed bytes and members of the wrong type both throw
// inside, and would otherwise end the program.
std::optional<CachedProfileData> CachedProfileData::decoded(const fd::Data& data) noexcept {
    try {
        return fromJSON(fd::parseJson(data));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace marivolt
