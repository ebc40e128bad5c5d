/*
 * Streams playback records as nested JSON through one shared JsonTextWriter. The overloads for
 * larger records call those of the records they hold, so surface settings lead to queues, and a
 * queue to its items and playback mode. The order of the calls is the order of the text, so moving
 * a member changes the output, and each begin call needs its matching end. An exception leaves the
 * writer's text half finished; it must then be dropped.
 */
#include "Marivolt/Model/RecordJsonText.hpp"

#include <cmath>

namespace marivolt {

using platform::foundation::JsonTextWriter;

namespace {

// coding::encodeNumber's check and message.
void number(JsonTextWriter& out, double value, std::string_view key) {
    // Checked before the write, so NaN and infinity never reach the writer. The caller has already
    // written the key; it is passed here only for the message.
    if (!std::isfinite(value))
        throw coding::EncodingError("Unable to encode the non-finite number under key \"" + std::string(key) +
                                    "\".");
    out.real(value);
}

// coding::encodeUUIDSet: the identifiers' strings in the set's order.
void uuidSet(JsonTextWriter& out, const std::set<platform::foundation::UUID>& ids) {
    // Equal sets give the same text, since a std::set iterates in sorted order; an empty set gives
    // [].
    out.beginArray();
    for (const auto& id : ids)
        out.string(id.uuidString());
    out.endArray();
}

// coding::encodeUUIDMap.
void uuidMap(JsonTextWriter& out,
             const std::map<platform::foundation::UUID, platform::foundation::UUID>& map) {
    out.beginObject();
    for (const auto& [from, to] : map)
        out.member(from.uuidString(), to.uuidString());
    out.endObject();
}

// A map of queues by display, as an object keyed by the displays' strings.
void queues(JsonTextWriter& out, const std::map<platform::foundation::UUID, PlayerQueue>& byDisplay) {
    out.beginObject();
    for (const auto& [display, queue] : byDisplay) {
        // The key goes out alone because its value is a whole object, which writeJSON opens and
        // closes itself.
        out.key(display.uuidString());
        writeJSON(out, queue);
    }
    out.endObject();
}

} // namespace

void writeJSON(JsonTextWriter& out, const PlaylistItem& item) {
    out.beginObject();
    out.member("marivoltId", item.marivoltId);
    out.member("title", item.title);
    out.member("url", item.url);
    out.member("thumbnailUrl", item.thumbnailUrl);
    out.member("type", item.type.rawValue());
    out.member("appVersion", item.appVersion);
    // An empty optional leaves its member out altogether; no null is written for it.
    if (item.checksum)
        out.member("checksum", *item.checksum);
    // Written as key then number(), not as a member, so that the finite check applies.
    if (item.duration) {
        out.key("duration");
        number(out, *item.duration, "duration");
    }
    out.endObject();
}

void writeJSON(JsonTextWriter& out, const PlaybackMode& mode) {
    out.beginObject();
    // Both forms share the member "value", so "type" tells a reader its unit: three loops give
    // {"type":"loops","value":3}.
    if (mode.isLoops()) {
        out.member("type", "loops");
        out.member("value", mode.count());
    } else {
        out.member("type", "duration");
        out.key("value");
        number(out, mode.seconds(), "value");
    }
    out.endObject();
}

void writeJSON(JsonTextWriter& out, const PlayerQueue& queue) {
    out.beginObject();
    out.key("items");
    out.beginArray();
    for (const auto& item : queue.items)
        writeJSON(out, item);
    out.endArray();
    out.member("index", queue.index);
    if (queue.sourcePlaylistId)
        out.member("sourcePlaylistId", queue.sourcePlaylistId->uuidString());
    out.key("playbackMode");
    writeJSON(out, queue.playbackMode);
    out.member("isDisabled", queue.isDisabled);
    out.member("isShuffled", queue.isShuffled);
    out.endObject();
}

void writeJSON(JsonTextWriter& out, const SlotSettings& slot) {
    out.beginObject();
    out.member("isAnimated", slot.isAnimated);
    if (slot.stillImage)
        out.member("stillImage", *slot.stillImage);
    out.endObject();
}

void writeJSON(JsonTextWriter& out, const PlayerConfiguration& configuration) {
    out.beginObject();
    out.member("version", configuration.version);
    out.member("playbackState", toString(configuration.playbackState));
    out.key("mode");
    out.beginObject();
    // The mode is an object whose single key names the case and whose value is an empty object:
    // individual gives "mode":{"individual":{}}. Anything other than individual is written as
    // mirrored.
    out.key(configuration.mode == DisplayMode::individual ? "individual" : "mirrored");
    out.beginObject();
    out.endObject();
    out.endObject();
    out.member("scalingMode", toString(configuration.scalingMode));
    out.member("isLooping", configuration.isLooping);
    if (configuration.playbackRequestID)
        out.member("playbackRequestID", configuration.playbackRequestID->uuidString());
    // The mirrored queue and the per-display queues are both written whatever the mode, so the
    // text also keeps the queues of the mode not in use.
    out.key("mirrored");
    writeJSON(out, configuration.mirrored);
    out.key("individual");
    queues(out, configuration.individual);
    out.endObject();
}

void writeJSON(JsonTextWriter& out, const SurfaceSettings& surfaces) {
    out.beginObject();
    out.member("version", surfaces.version);
    // Only this queue can be missing from the text; the collections below are written even when
    // empty, as {} or [].
    if (surfaces.mirroredLockScreens) {
        out.key("mirroredLockScreens");
        writeJSON(out, *surfaces.mirroredLockScreens);
    }
    out.key("lockScreens");
    queues(out, surfaces.lockScreens);
    out.key("slots");
    out.beginObject();
    for (const auto& [key, slot] : surfaces.slots) {
        // Distinct slot keys must have distinct stringValue() texts, or the object would repeat a
        // member name.
        out.key(key.stringValue());
        writeJSON(out, slot);
    }
    out.endObject();
    out.key("excludedDisplays");
    uuidSet(out, surfaces.excludedDisplays);
    out.key("desktopSameAs");
    uuidMap(out, surfaces.desktopSameAs);
    out.key("lockSameAs");
    uuidMap(out, surfaces.lockSameAs);
    out.key("seenDisplays");
    uuidSet(out, surfaces.seenDisplays);
    out.member("adoptsNewDisplays", surfaces.adoptsNewDisplays);
    out.member("desktopAnimatedByDefault", surfaces.desktopAnimatedByDefault);
    out.member("lockScreenAnimatedByDefault", surfaces.lockScreenAnimatedByDefault);
    out.endObject();
}

} // namespace marivolt
