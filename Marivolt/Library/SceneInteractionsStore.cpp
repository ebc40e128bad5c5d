// The store of the scenes' interaction names in the standard defaults, and the record filter by
// what this machine plays.
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;

namespace {

// Null selects the standard defaults, which holds for every method here that takes a defaults
// pointer.
UserDefaults& defaultsOr(UserDefaults* defaults) {
    return defaults ? *defaults : UserDefaults::standard();
}

// All or nothing: a list such as ["a", 3] gives no value, not ["a"]. An empty array gives an empty
// list, which is different from no value.
std::optional<std::vector<std::string>> names(const PropertyList& value) {
    const auto* array = value.array();
    if (!array)
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *array) {
        const std::string* name = element.string();
        if (!name)
            return std::nullopt;
        out.push_back(*name);
    }
    return out;
}

// Entry by entry: an entry that is not a list of strings reads as absent, the others stay.
std::map<std::string, std::vector<std::string>> storedInteractions(UserDefaults& defaults) {
    std::map<std::string, std::vector<std::string>> out;
    auto dictionary = defaults.dictionary(Library::sceneInteractionsKey);
    if (!dictionary)
        return out;
    for (const auto& [identifier, value] : *dictionary)
        if (auto list = names(value))
            out.emplace(identifier, std::move(*list));
    return out;
}

} // namespace

// No value means either no entry or one that is not a list of strings; the caller cannot tell
// which.
std::optional<std::vector<std::string>> Library::sceneInteractions(const std::string& identifier,
                                                                   UserDefaults* defaults) {
    auto stored = storedInteractions(defaultsOr(defaults));
    auto it = stored.find(identifier);
    if (it == stored.end())
        return std::nullopt;
    return it->second;
}

// Reads all entries, changes one and writes them all back. A call that would change nothing
// returns early, with neither a write nor a notification.
void Library::setSceneInteractions(std::optional<std::vector<std::string>> interactions,
                                   const std::string& identifier, UserDefaults* defaults) {
    UserDefaults& suite = defaultsOr(defaults);
    auto stored = storedInteractions(suite);
    // An empty list means the same as none, so it removes the entry instead of storing an empty
    // one.
    if (interactions && interactions->empty())
        interactions.reset();
    auto it = stored.find(identifier);
    if (!interactions) {
        if (it == stored.end())
            return;
        stored.erase(it);
    } else {
        // The comparison is by order too: ["a", "b"] replacing ["b", "a"] counts as a change.
        if (it != stored.end() && it->second == *interactions)
            return;
        stored[identifier] = std::move(*interactions);
    }
    // The defaults hold one dictionary for all scenes, so it is rebuilt whole from the entries
    // that could be read.
    PropertyList::Dictionary dictionary;
    for (const auto& [id, list] : stored) {
        PropertyList::Array array(list.begin(), list.end());
        dictionary.emplace(id, PropertyList(std::move(array)));
    }
    suite.set(PropertyList(std::move(dictionary)), sceneInteractionsKey);
    // Never from within the call that changed the store: on a later turn of the main executor.
    platform::core::MainExecutor::shared().post(
        [] { platform::foundation::NotificationCenter::defaultCenter().post(sceneInteractionsDidChange); });
}

// Leaves out identifiers that are not scene IDs and scenes whose names yield no capability, so
// each value in the result is non-empty.
std::map<std::string, SceneCapabilities> Library::sceneCapabilitiesByID(UserDefaults* defaults) {
    std::map<std::string, SceneCapabilities> out;
    for (const auto& [identifier, list] : storedInteractions(defaultsOr(defaults))) {
        if (!MarivoltSceneID::isSceneID(identifier))
            continue;
        auto capabilities = SceneCapabilities::fromInteractions(list);
        if (!capabilities.isEmpty())
            out.emplace(identifier, capabilities);
    }
    return out;
}

// Needs both the system version and at least one playable kind: version 26 with no kinds gives
// false, and so does version 15 with some. Null asks SceneSupport for the kinds.
bool Library::scenesCanRun(const SceneSupport::Availability* availability) {
    const auto& kinds = availability ? availability->kinds() : SceneSupport::availableKinds();
    return platform::system::OperatingSystemVersion::current().majorVersion >= 26 && !kinds.empty();
}

// Scene records are let through by makeIncludingScenes only where scenes can run; elsewhere the
// plain factory decides.
std::optional<MarivoltRecord> Library::makeSupported(const platform::cloud::RecordPtr& record,
                                                     const SceneSupport::Availability* availability) {
    return scenesCanRun(availability) ? MarivoltRecord::makeIncludingScenes(record)
                                      : MarivoltRecord::make(record);
}

} // namespace marivolt
