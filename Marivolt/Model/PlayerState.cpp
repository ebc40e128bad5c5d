/*
 * Converts the state of one player, and the states of all displays plus the mirrored player, to
 * and from JSON. Decoding fills a default-constructed value key by key, and encoding writes the
 * same keys back.
 */
#include "Marivolt/Model/PlayerState.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

using namespace coding;

PlayerState PlayerState::fromJSON(const Json& json) {
    requireObject(json, "PlayerState");
    PlayerState state;
    state.playbackState = playbackStateFromJSON(require(json, "playbackState"));
    // Without this key the state has no current item; toJSON likewise leaves the key out.
    if (const Json* item = find(json, "currentItem"))
        state.currentItem = PlaylistItem::fromJSON(*item);
    return state;
}

Json PlayerState::toJSON() const {
    Json json = Json::object();
    json["playbackState"] = toString(playbackState);
    if (currentItem)
        json["currentItem"] = currentItem->toJSON();
    return json;
}

PlaybackStates PlaybackStates::fromJSON(const Json& json) {
    requireObject(json, "PlaybackStates");
    PlaybackStates states;
    const Json& displays = require(json, "displays");
    requireObject(displays, "the displays");
    for (const auto& [key, value] : displays.items()) {
        // Keys are parsed back from the uuidString form that toJSON writes. One invalid key fails
        // the whole decode rather than dropping that display.
        auto display = UUID::fromString(key);
        if (!display)
            fail("Invalid display identifier \"" + key + "\".");
        states.displays[*display] = playbackStateFromJSON(value);
    }
    states.mirrored = playbackStateFromJSON(require(json, "mirrored"));
    return states;
}

Json PlaybackStates::toJSON() const {
    Json displaysJSON = Json::object();
    for (const auto& [display, state] : displays)
        displaysJSON[display.uuidString()] = toString(state);
    return Json{{"displays", displaysJSON}, {"mirrored", toString(mirrored)}};
}

} // namespace marivolt
