/*
 * Converts content kinds to and from their stored text; the two conversions list the same names,
 * so a new kind needs a branch in both.
 */
#include "Marivolt/Model/MarivoltType.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

MarivoltType MarivoltType::fromRawValue(const std::string& rawValue) {
    if (rawValue == "video")
        return video();
    if (rawValue == "threejs")
        return threejs();
    if (rawValue == "rive")
        return rive();
    if (rawValue == "shader")
        return shader();
    if (rawValue == "wescene")
        return wescene();
    // "Video" ends here, because the comparison is exact, and rawValue() gives back "Video"
    // unchanged.
    return unsupported(rawValue);
}

std::string MarivoltType::rawValue() const {
    switch (case_) {
    case Case::video:
        return "video";
    case Case::threejs:
        return "threejs";
    case Case::rive:
        return "rive";
    case Case::shader:
        return "shader";
    case Case::wescene:
        return "wescene";
    case Case::unsupported:
        break;
    }
    return text_;
}

MarivoltType MarivoltType::fromJSON(coding::Value json) {
    // A value that is not a string throws here; only unknown texts become unsupported.
    return fromRawValue(coding::decodeString(json, "type"));
}

coding::Json MarivoltType::toJSON() const {
    return rawValue();
}

} // namespace marivolt
