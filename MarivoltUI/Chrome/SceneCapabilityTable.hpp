#pragma once

// The display table of scene capabilities: each capability's symbol and localised title, in the
// one order every view shows them in (the symbols, the summary, the badge, the library's
// filter), and a set's symbols and summary read through it.

#include "MarivoltKit/Records/SceneCapabilities.hpp"

#include <functional>
#include <string>
#include <vector>

namespace marivolt {

struct SceneCapabilityEntry {
    SceneCapabilities capability;
    std::string symbol;
    std::string title;
    bool operator==(const SceneCapabilityEntry&) const = default;
};

// interactive "cursorarrow" "Interactive", sound "waveform" "Reacts to sound", daylight
// "sun.horizon" "Follows the time of day", liveInfo "clock" "Shows the time or date": built once
// on first use (thread-safe), the titles looked up in the library's bundle for the process's
// language at that moment and kept when the language changes later.
const std::vector<SceneCapabilityEntry>& orderedSceneCapabilities();

// The same table with each English title passed through `localize` (a language of its own).
std::vector<SceneCapabilityEntry>
sceneCapabilityTable(const std::function<std::string(const std::string&)>& localize);

// The symbol names of the table's entries that the set wholly contains, in table order.
std::vector<std::string> symbols(SceneCapabilities set);
std::vector<std::string> symbols(SceneCapabilities set, const std::vector<SceneCapabilityEntry>& table);

// Those entries' titles joined by " \u00B7 " (a middle dot between spaces); empty for none.
std::string summary(SceneCapabilities set);
std::string summary(SceneCapabilities set, const std::vector<SceneCapabilityEntry>& table);

} // namespace marivolt
