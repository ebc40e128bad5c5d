/*
 * Converts a configuration to and from its stored JSON, writes the same record straight to a
 * property list, and derives and merges the legacy form. Queues encode, project and merge
 * themselves; this code handles the fields around them and which display owns which queue. A new
 * stored field therefore belongs in the reader and in both writers, under one key. The surface
 * settings are neither read nor written here, so they stay at their defaults after a read until
 * the caller fills them in.
 */
#include "Marivolt/Model/PlayerConfiguration.hpp"

#include "Platform/foundation/Json.hpp"

namespace marivolt {

using namespace coding;

PlayerConfiguration::PlayerConfiguration(std::int64_t version, PlaybackState playbackState, DisplayMode mode,
                                         ScalingMode scalingMode, std::map<UUID, PlayerQueue> individual,
                                         PlayerQueue mirrored, bool isLooping,
                                         std::optional<UUID> playbackRequestID, SurfaceSettings surfaces)
    : version(version), playbackState(playbackState), mode(mode), scalingMode(scalingMode),
      individual(std::move(individual)), mirrored(std::move(mirrored)), isLooping(isLooping),
      playbackRequestID(playbackRequestID), surfaces(std::move(surfaces)) {}

namespace {
// A field read that falls back to its default when the value is absent, null or unreadable.
template <typename T, typename Read> T readOr(Value object, std::string_view key, T fallback, Read read) {
    const Value value = find(object, key);
    if (!value)
        return fallback;
    // Only decoding errors and the JSON library's own exceptions count as unreadable. Others, such
    // as a failed allocation, still reach the caller.
    try {
        return read(value);
    } catch (const DecodingError&) {
        return fallback;
    } catch (const nlohmann::ordered_json::exception&) {
        return fallback;
    }
}
} // namespace

PlayerConfiguration PlayerConfiguration::fromJSON(Value json) {
    return fromJSON(json, QueueReading{});
}

PlayerConfiguration PlayerConfiguration::fromJSON(Value json, const QueueReading& reading) {
    requireObject(json, "PlayerConfiguration");
    // A queue that `known` supplies skips decoding. An unset `known` or an empty answer falls
    // through to a normal read, whose exceptions are handled where the lambda is called.
    const auto readQueue = [&](Value value) {
        if (reading.known) {
            if (auto queue = reading.known(value))
                return std::move(*queue);
        }
        return PlayerQueue::fromJSON(value);
    };
    PlayerConfiguration configuration;
    // The stored number is kept, so a record at version 7 stays at 7 here; only a record with no
    // readable version counts as current.
    configuration.version = integerValue(find(json, "version")).value_or(currentVersion);
    configuration.playbackState = readOr(json, "playbackState", PlaybackState::stopped,
                                         [](Value v) { return playbackStateFromJSON(v); });
    configuration.mode =
        readOr(json, "mode", DisplayMode::mirrored, [](Value v) { return displayModeFromJSON(v); });
    configuration.scalingMode =
        readOr(json, "scalingMode", ScalingMode::fill, [](Value v) { return scalingModeFromJSON(v); });
    configuration.isLooping = boolValue(find(json, "isLooping")).value_or(true);
    configuration.playbackRequestID = uuidValue(find(json, "playbackRequestID"));
    // Set only once the queue has been read, so a fallback queue is not reported to `taken` as if
    // it came from the stored value.
    bool mirroredRead = false;
    configuration.mirrored = readOr(json, "mirrored", PlayerQueue{}, [&](Value v) {
        PlayerQueue queue = readQueue(v);
        mirroredRead = true;
        return queue;
    });
    // Called outside readOr, so an exception from the callback is not mistaken for an unreadable
    // queue.
    if (mirroredRead && reading.taken)
        reading.taken(std::nullopt, find(json, "mirrored"));

    // Entry by entry: a queue that does not read, or a key that is not a display identifier,
    // costs only that entry. Reading the map as a whole would let one broken queue empty it, and
    // the next save would then write the empty map back over every display's desktop queue.
    find(json, "individual").forEachMember([&](const std::string& key, Value value) {
        auto display = UUID::fromString(key);
        // When two keys parse to the same display, the first one whose queue reads wins; a broken
        // first entry is never inserted and so leaves room for a later good one.
        if (!display || configuration.individual.contains(*display))
            return;
        std::optional<PlayerQueue> queue;
        try {
            queue = readQueue(value);
        } catch (const DecodingError&) {
        } catch (const nlohmann::ordered_json::exception&) {
        }
        if (queue) {
            configuration.individual.emplace(*display, std::move(*queue));
            if (reading.taken)
                reading.taken(display, value);
        }
    });
    return configuration;
}

Json PlayerConfiguration::toJSON() const {
    Json json = Json::object();
    json["version"] = version;
    json["playbackState"] = toString(playbackState);
    json["mode"] = marivolt::toJSON(mode);
    json["scalingMode"] = toString(scalingMode);
    json["isLooping"] = isLooping;
    // The key is left out when there is no request, which reads back as empty.
    if (playbackRequestID)
        json["playbackRequestID"] = encodeUUID(*playbackRequestID);
    json["mirrored"] = mirrored.toJSON();
    Json individualJSON = Json::object();
    for (const auto& [display, queue] : individual)
        individualJSON[display.uuidString()] = queue.toJSON();
    json["individual"] = std::move(individualJSON);
    return json;
}

// A string holds no members, so no previous queue form is found and every queue is built anew;
// passing *this as `previous` has no effect on the result.
platform::foundation::PropertyList PlayerConfiguration::toPropertyList() const {
    return toPropertyList(*this, platform::foundation::PropertyList(std::string()));
}

// `previousObject` must really be the stored form of `previous`: equality is judged on the
// records, but the output is taken from the object, so a mismatched pair would store outdated
// queues.
platform::foundation::PropertyList
PlayerConfiguration::toPropertyList(const PlayerConfiguration& previous,
                                    const platform::foundation::PropertyList& previousObject) const {
    using platform::foundation::PropertyList;
    // A queue's previous form, when there is one (not for a previousObject that is no dictionary).
    const PropertyList* const previousMirrored = previousObject.find("mirrored");
    const PropertyList* const previousIndividual = previousObject.find("individual");
    const auto queueList = [](const PlayerQueue& queue, const PlayerQueue* before,
                              const PropertyList* object) {
        return before && object ? queue.toPropertyList(*before, *object) : queue.toPropertyList();
    };
    PropertyList::Dictionary d;
    d.emplace("version", version);
    d.emplace("playbackState", toString(playbackState));
    d.emplace("mode", marivolt::toPropertyList(mode));
    d.emplace("scalingMode", toString(scalingMode));
    d.emplace("isLooping", isLooping);
    if (playbackRequestID)
        d.emplace("playbackRequestID", playbackRequestID->uuidString());
    d.emplace("mirrored", queueList(mirrored, &previous.mirrored, previousMirrored));
    // With no display's queue changed, the whole stored map is reused without visiting its
    // entries.
    if (previousIndividual && previousIndividual->dictionary() && individual == previous.individual) {
        d.emplace("individual", *previousIndividual);
        return d;
    }
    PropertyList::Dictionary individualList;
    // Walks the current map, so a display removed since `previous` gets no entry, and one added
    // since has no earlier queue and is encoded in full.
    for (const auto& [display, queue] : individual) {
        std::string key = display.uuidString();
        const auto before = previous.individual.find(display);
        const PropertyList* object = previousIndividual ? previousIndividual->find(key) : nullptr;
        individualList.emplace(
            std::move(key),
            queueList(queue, before != previous.individual.end() ? &before->second : nullptr, object));
    }
    d.emplace("individual", PropertyList::shared(std::move(individualList)));
    return d;
}

PlayerConfiguration PlayerConfiguration::legacyProjection() const {
    // Built from the projected queues rather than a copy of every queue replaced afterwards.
    std::map<UUID, PlayerQueue> projectedIndividual;
    // The source map is already in key order, so each insertion belongs at the end and the hint
    // saves a search. Looping is held by the configuration, not per queue here, hence the
    // argument.
    for (const auto& [display, queue] : individual)
        projectedIndividual.emplace_hint(projectedIndividual.end(), display,
                                         queue.legacyProjection(isLooping));
    return PlayerConfiguration(version, playbackState, mode, scalingMode, std::move(projectedIndividual),
                               mirrored.legacyProjection(isLooping), isLooping, playbackRequestID, surfaces);
}

// Everything except the queues comes from `legacy`, including the surfaces. Each queue merge gets
// three inputs: the current queue, what the older build would have been shown of it, and what that
// build left behind.
PlayerConfiguration PlayerConfiguration::merge(const PlayerConfiguration& current,
                                               const PlayerConfiguration& legacy) {
    PlayerConfiguration merged = legacy;
    // The projection uses the current looping flag, not the legacy one, because it has to
    // reproduce the form the older build started from.
    merged.mirrored = PlayerQueue::merge(
        current.mirrored, current.mirrored.legacyProjection(current.isLooping), legacy.mirrored);
    // The legacy map decides which displays remain. With current queues for A and B and legacy
    // queues for B and C, the result holds B merged and C as the legacy record has it, while A is
    // dropped.
    for (auto& [display, legacyQueue] : merged.individual) {
        auto it = current.individual.find(display);
        if (it != current.individual.end())
            legacyQueue =
                PlayerQueue::merge(it->second, it->second.legacyProjection(current.isLooping), legacyQueue);
    }
    return merged;
}

} // namespace marivolt
