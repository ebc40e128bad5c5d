/*
 * Reads and writes the settings of one slot, with reading tolerant of bad fields and both written
 * forms using the same keys.
 */
#include "Marivolt/Model/SlotSettings.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

using namespace coding;

SlotSettings SlotSettings::fromJSON(Value json) {
    requireObject(json, "SlotSettings");
    SlotSettings settings;
    settings.isAnimated = boolValue(find(json, "isAnimated")).value_or(true);
    settings.stillImage = stringValue(find(json, "stillImage"));
    return settings;
}

platform::foundation::PropertyList SlotSettings::toPropertyList() const {
    platform::foundation::PropertyList::Dictionary d;
    d.emplace("isAnimated", isAnimated);
    // The key is left out, not written as null, when no image is chosen; toJSON() must do likewise
    // to keep the forms equal.
    if (stillImage)
        d.emplace("stillImage", *stillImage);
    return d;
}

Json SlotSettings::toJSON() const {
    Json json = Json::object();
    json["isAnimated"] = isAnimated;
    if (stillImage)
        json["stillImage"] = *stillImage;
    return json;
}

} // namespace marivolt
