/*
 * Moves a queue's position, reads and writes the queue as JSON or a property list, and converts it
 * to and from a video-only form. That conversion has two halves: legacyProjection produces the
 * video-only queue, and merge later weighs that projection against the legacy queue to keep the
 * current queue, replace it, or combine both through mergeItems. The position is signed and may
 * lie outside the items, so code that indexes with it checks hasCurrentItem first.
 */
#include "Marivolt/Model/PlayerQueue.hpp"

#include "Platform/foundation/Json.hpp"

#include <map>
#include <set>
#include <string>

namespace marivolt {

using namespace coding;

std::optional<PlaylistItem> PlayerQueue::currentItem() const {
    // Must come before the cast below, which would turn a negative index into a huge unsigned one.
    if (!hasCurrentItem())
        return std::nullopt;
    return items[static_cast<std::size_t>(index)];
}

void PlayerQueue::advance(bool looping) {
    if (items.empty())
        return;
    // With three items last is 2: index 1 moves to 2, and index 2 goes to 0 when looping or stays
    // at 2.
    auto last = static_cast<std::int64_t>(items.size()) - 1;
    if (index < last)
        ++index;
    else if (looping)
        index = 0;
}

void PlayerQueue::stepBack(bool looping) {
    // Without this return, looping on an empty queue would set the index to -1.
    if (items.empty())
        return;
    if (index > 0)
        --index;
    else if (looping)
        index = static_cast<std::int64_t>(items.size()) - 1;
}

PlayerQueue PlayerQueue::fromJSON(Value json) {
    requireObject(json, "PlayerQueue");
    PlayerQueue queue;
    queue.items = decodeItems(require(json, "items"), "items");
    // A stored index is taken as it is, with no check against the number of items.
    if (auto index = integerValue(find(json, "index")))
        queue.index = *index;
    queue.sourcePlaylistId = uuidValue(find(json, "sourcePlaylistId"));
    if (const Value mode = find(json, "playbackMode")) {
        // An undecodable mode costs only the mode: the rest of the queue still loads. Only
        // DecodingError is caught; other exceptions pass through.
        try {
            queue.playbackMode = PlaybackMode::fromJSON(mode);
        } catch (const DecodingError&) {
            queue.playbackMode = PlaybackMode::loops(1);
        }
    }
    queue.isDisabled = boolValue(find(json, "isDisabled")).value_or(false);
    queue.isShuffled = boolValue(find(json, "isShuffled")).value_or(false);
    return queue;
}

Json PlayerQueue::toJSON() const {
    Json json = Json::object();
    json["items"] = encodeItems(items);
    json["index"] = index;
    if (sourcePlaylistId)
        json["sourcePlaylistId"] = encodeUUID(*sourcePlaylistId);
    json["playbackMode"] = playbackMode.toJSON();
    json["isDisabled"] = isDisabled;
    json["isShuffled"] = isShuffled;
    return json;
}

namespace {
// Takes the items ready-made, so both toPropertyList overloads write the same keys and differ only
// in where the items come from.
platform::foundation::PropertyList queuePropertyList(const PlayerQueue& queue,
                                                     platform::foundation::PropertyList items) {
    platform::foundation::PropertyList::Dictionary d;
    d.emplace("items", std::move(items));
    d.emplace("index", queue.index);
    if (queue.sourcePlaylistId)
        d.emplace("sourcePlaylistId", queue.sourcePlaylistId->uuidString());
    d.emplace("playbackMode", queue.playbackMode.toPropertyList());
    d.emplace("isDisabled", queue.isDisabled);
    d.emplace("isShuffled", queue.isShuffled);
    return platform::foundation::PropertyList::shared(std::move(d));
}
} // namespace

platform::foundation::PropertyList PlayerQueue::toPropertyList() const {
    return queuePropertyList(*this, itemsPropertyList(items));
}

platform::foundation::PropertyList
PlayerQueue::toPropertyList(const PlayerQueue& previous,
                            const platform::foundation::PropertyList& previousObject) const {
    // Reuse is tried from the largest part down: the whole object when the queues are equal, then
    // the items alone when, say, only the index moved. Only the queues are compared, so
    // previousObject has to be the stored form of previous, or stale data is returned.
    if (previousObject.dictionary()) {
        if (*this == previous)
            return previousObject;
        if (items == previous.items) {
            if (const auto* previousItems = previousObject.find("items"))
                return queuePropertyList(*this, *previousItems);
        }
    }
    return toPropertyList();
}

PlayerQueue PlayerQueue::legacyProjection(bool isLooping) const {
    std::vector<std::size_t> retained;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].type.isVideo())
            retained.push_back(i);
    // Nothing would be removed, so the queue goes back as it is, even with an index out of range.
    // This also covers an empty queue.
    if (retained.size() == items.size())
        return *this;

    // Every field but the items, which are taken one by one (a large queue is not copied whole).
    PlayerQueue projected;
    projected.index = index;
    projected.sourcePlaylistId = sourcePlaylistId;
    projected.playbackMode = playbackMode;
    projected.isDisabled = isDisabled;
    projected.isShuffled = isShuffled;
    projected.items.reserve(retained.size());
    for (auto position : retained)
        projected.items.push_back(items[position]);
    if (retained.empty()) {
        projected.index = 0;
        return projected;
    }

    // An index out of range counts as position 0, which leads to the first video.
    std::size_t old = hasCurrentItem() ? static_cast<std::size_t>(index) : 0;
    std::optional<std::size_t> place;
    // Picks the first video at or after the old position. For video, other, other, video with
    // index 1, retained holds 0 and 3, so place becomes 1.
    for (std::size_t k = 0; k < retained.size(); ++k)
        if (retained[k] >= old) {
            place = k;
            break;
        }
    // No video follows the old position. For video, video, other with index 2, the result is 0
    // when looping and 1 otherwise.
    if (!place)
        place = isLooping ? 0 : retained.size() - 1;
    projected.index = static_cast<std::int64_t>(*place);
    return projected;
}

// The legacy list decides which videos remain and in what order; current supplies only its
// non-video items. With current V1 a V2 b V3 and legacy V3 V1, the result is V3 V1 a b.
std::vector<PlaylistItem> mergeItems(const std::vector<PlaylistItem>& current,
                                     const std::vector<PlaylistItem>& legacy) {
    std::set<std::string> legacyIds;
    for (const auto& item : legacy)
        legacyIds.insert(item.marivoltId);

    std::vector<PlaylistItem> lead;
    std::map<std::string, std::vector<PlaylistItem>> attached;
    std::optional<std::string> anchor;
    // The anchor moves only on videos that legacy still has, so items after a removed video attach
    // to the last surviving one before it. Items ahead of any surviving video go to the front of
    // the result.
    for (const auto& item : current) {
        if (item.type.isVideo()) {
            if (legacyIds.count(item.marivoltId))
                anchor = item.marivoltId;
        } else if (anchor) {
            attached[*anchor].push_back(item);
        } else {
            lead.push_back(item);
        }
    }

    std::vector<PlaylistItem> result = std::move(lead);
    std::set<std::string> placed;
    for (const auto& item : legacy) {
        result.push_back(item);
        // A video listed twice in legacy gets its attached items only after its first occurrence,
        // so they are not duplicated.
        if (placed.insert(item.marivoltId).second) {
            auto it = attached.find(item.marivoltId);
            if (it != attached.end())
                result.insert(result.end(), it->second.begin(), it->second.end());
        }
    }
    return result;
}

PlayerQueue PlayerQueue::merge(const PlayerQueue& current, const PlayerQueue& projection,
                               const PlayerQueue& legacy) {
    // An unchanged projection means there is nothing to bring back, and current keeps its
    // non-video items and exact position.
    if (legacy == projection)
        return current;

    bool sharesVideo = false;
    // Combining makes sense only for the same source playlist with at least one common video; two
    // queues without a source also count as equal here. Otherwise the legacy queue replaces the
    // current one whole.
    if (current.sourcePlaylistId == legacy.sourcePlaylistId) {
        std::set<std::string> legacyIds;
        for (const auto& item : legacy.items)
            legacyIds.insert(item.marivoltId);
        for (const auto& item : current.items)
            if (item.type.isVideo() && legacyIds.count(item.marivoltId)) {
                sharesVideo = true;
                break;
            }
    }
    if (!sharesVideo)
        return legacy;

    PlayerQueue merged = legacy;
    merged.items = mergeItems(current.items, legacy.items);
    merged.index = 0;
    // The legacy index counts videos, so it is translated by counting videos in the merged list.
    // With a V1 b V2 and legacy index 1, the new index is 3. If the count is never reached, the
    // index stays 0.
    if (legacy.index >= 0) {
        std::int64_t seen = 0;
        for (std::size_t i = 0; i < merged.items.size(); ++i) {
            if (!merged.items[i].type.isVideo())
                continue;
            if (seen == legacy.index) {
                merged.index = static_cast<std::int64_t>(i);
                break;
            }
            ++seen;
        }
    }
    return merged;
}

} // namespace marivolt
