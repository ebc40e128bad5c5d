#pragma once

#include "Marivolt/Model/ModelCoding.hpp"

#include <optional>
#include <string>

namespace marivolt {

// Settings of one slot: whether it plays the wallpaper or shows a still image, and the file
// name of the still image chosen for it.
struct SlotSettings {
    bool isAnimated = true;
    std::optional<std::string> stillImage;

    bool operator==(const SlotSettings&) const = default;

    // Fails only for a value that is not an object; malformed fields take their defaults.
    static SlotSettings fromJSON(coding::Value json);
    coding::Json toJSON() const;
    // The stored property-list form: the same value as the property list of toJSON(), made
    // without the JSON in between.
    platform::foundation::PropertyList toPropertyList() const;
};

} // namespace marivolt
