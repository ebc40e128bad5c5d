/*
 * Folds a list of interaction names into one bit set, and prints a set as its raw number.
 */
#include "MarivoltKit/Records/SceneCapabilities.hpp"

#include <ostream>

namespace marivolt {

SceneCapabilities SceneCapabilities::fromInteractions(const std::vector<std::string>& names) {
    SceneCapabilities set;
    for (const auto& name : names) {
        // Two names share one bit, so "cursor", "click" and "time" together give 1 | 4 = 5, and
        // the second insert changes nothing.
        if (name == "cursor" || name == "click")
            set.insert(interactive);
        else if (name == "sound")
            set.insert(sound);
        else if (name == "time")
            set.insert(daylight);
        else if (name == "liveInfo")
            set.insert(liveInfo);
    }
    return set;
}

std::ostream& operator<<(std::ostream& out, const SceneCapabilities& set) {
    return out << "SceneCapabilities(rawValue: " << set.rawValue << ")";
}

} // namespace marivolt
