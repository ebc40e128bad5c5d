#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marivolt {

// What a scene wallpaper reacts to, as an option set over a 64-bit raw value: interactive 1,
// sound 2, daylight 4, live information 8. Made from the interaction names a scene declares.
// (The symbols, titles and badge that show a set belong to the interface library.)
struct SceneCapabilities {
    static constexpr std::int64_t interactive = 1;
    static constexpr std::int64_t sound = 2;
    static constexpr std::int64_t daylight = 4;
    static constexpr std::int64_t liveInfo = 8;

    std::int64_t rawValue = 0;

    // "cursor" and "click" give interactive, "sound" sound, "time" daylight, "liveInfo" live
    // information; other names are skipped.
    static SceneCapabilities fromInteractions(const std::vector<std::string>& names);

    bool isEmpty() const { return rawValue == 0; }
    bool contains(std::int64_t member) const { return (rawValue & member) == member; }

    bool operator==(const SceneCapabilities&) const = default;
};

} // namespace marivolt
