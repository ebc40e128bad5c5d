/*
 * Turns VideoInfo into a JSON object and back; the key strings in the two functions must stay
 * alike, or what one writes the other can no longer read.
 */
#include "MarivoltKit/Shared/MarivoltDraft.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

namespace fd = platform::foundation;

fd::Json VideoInfo::toJSON() const {
    fd::Json out = fd::Json::object();
    out["width"] = width;
    out["height"] = height;
    out["duration"] = fd::json::encode(duration);
    out["fileSize"] = fileSize;
    out["bitrate"] = bitrate;
    return out;
}

VideoInfo VideoInfo::fromJSON(const fd::Json& json) {
    VideoInfo info;
    // The sizes and the bitrate are read as 64-bit integers and the duration as a double, matching
    // the declared fields.
    info.width = fd::json::require<std::int64_t>(json, "width");
    info.height = fd::json::require<std::int64_t>(json, "height");
    info.duration = fd::json::require<double>(json, "duration");
    info.fileSize = fd::json::require<std::int64_t>(json, "fileSize");
    info.bitrate = fd::json::require<std::int64_t>(json, "bitrate");
    return info;
}

} // namespace marivolt
