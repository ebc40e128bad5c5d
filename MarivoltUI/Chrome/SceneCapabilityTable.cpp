/*
 * Holds the capabilities' symbols and titles in one ordered list and derives symbol names and
 * summaries from it by filtering. The overloads without a table use the shared one, which is
 * localised once; the others work on whichever table the caller passes, for instance one in
 * another language.
 */
#include "MarivoltUI/Chrome/SceneCapabilityTable.hpp"

#include "MarivoltUI/Resources/ResourceBundle.hpp"

namespace marivolt {

std::vector<SceneCapabilityEntry>
sceneCapabilityTable(const std::function<std::string(const std::string&)>& localize) {
    // The order of these entries is the display order of both icons and summary, so moving one
    // changes both.
    return {
        {SceneCapabilities::interactive, "cursorarrow", localize("Interactive")},
        {SceneCapabilities::sound, "waveform", localize("Reacts to sound")},
        {SceneCapabilities::daylight, "sun.horizon", localize("Follows the time of day")},
        {SceneCapabilities::liveInfo, "clock", localize("Shows the time or date")},
    };
}

const std::vector<SceneCapabilityEntry>& orderedSceneCapabilities() {
    static const std::vector<SceneCapabilityEntry> table =
        sceneCapabilityTable([](const std::string& key) { return uiLocalizedString(key); });
    return table;
}

std::vector<std::string> symbols(SceneCapabilities set, const std::vector<SceneCapabilityEntry>& table) {
    std::vector<std::string> out;
    for (const auto& entry : table) {
        if (set.contains(entry.capability))
            out.push_back(entry.symbol);
    }
    return out;
}

std::vector<std::string> symbols(SceneCapabilities set) {
    return symbols(set, orderedSceneCapabilities());
}

std::string summary(SceneCapabilities set, const std::vector<SceneCapabilityEntry>& table) {
    std::string out;
    for (const auto& entry : table) {
        if (!set.contains(entry.capability))
            continue;
        // The separator goes in only before a later title: interactive with liveInfo gives
        // "Interactive · Shows the time or date", and a single title stands alone.
        if (!out.empty())
            out += " \u00B7 ";
        out += entry.title;
    }
    return out;
}

std::string summary(SceneCapabilities set) {
    return summary(set, orderedSceneCapabilities());
}

} // namespace marivolt
