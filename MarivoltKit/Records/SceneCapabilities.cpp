#include "MarivoltKit/Records/SceneCapabilities.hpp"

namespace marivolt {

SceneCapabilities SceneCapabilities::fromInteractions(const std::vector<std::string>& names) {
    SceneCapabilities set;
    for (const auto& name : names) {
        if (name == "cursor" || name == "click")
            set.rawValue |= interactive;
        else if (name == "sound")
            set.rawValue |= sound;
        else if (name == "time")
            set.rawValue |= daylight;
        else if (name == "liveInfo")
            set.rawValue |= liveInfo;
    }
    return set;
}

} // namespace marivolt
