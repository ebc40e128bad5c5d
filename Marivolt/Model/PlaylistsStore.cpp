/*
 * Holds the operations on the whole set of playlists: a video-only projection, the merge of a
 * changed legacy set back into the current one, and both stored forms. The merge matches playlists
 * by identifier and leaves the placing of items to mergeItems. Writing a property list can reuse
 * the playlists of an earlier stored object that are still equal at the same position.
 */
#include "Marivolt/Model/PlaylistsStore.hpp"

#include "Marivolt/Model/PlayerQueue.hpp"
#include "Platform/foundation/Json.hpp"

#include <map>

namespace marivolt {

using namespace coding;

namespace {
// Works on a copy and keeps the order of the videos. A playlist without videos becomes empty but
// is not dropped, so its identifier still reaches the merge.
Playlist videoOnly(const Playlist& playlist) {
    Playlist projected = playlist;
    std::erase_if(projected.items, [](const PlaylistItem& item) { return !item.type.isVideo(); });
    return projected;
}
} // namespace

PlaylistsStore PlaylistsStore::legacyProjection() const {
    PlaylistsStore projected;
    projected.playlists.reserve(playlists.size());
    for (const auto& playlist : playlists)
        projected.playlists.push_back(videoOnly(playlist));
    return projected;
}

// The legacy store decides which playlists exist and in what order: one found only in current is
// left out, and an empty legacy store gives an empty result.
PlaylistsStore PlaylistsStore::merge(const PlaylistsStore& current, const PlaylistsStore& legacy) {
    PlaylistsStore merged;
    if (legacy.playlists.empty())
        return merged;
    // Points into current, which stays unchanged while the map is in use.
    std::map<UUID, const Playlist*> byId;
    for (const auto& playlist : current.playlists)
        byId.try_emplace(playlist.id, &playlist); // the first playlist with an identifier wins
    for (const auto& old : legacy.playlists) {
        auto it = byId.find(old.id);
        if (it == byId.end()) {
            merged.playlists.push_back(old);
        } else if (videoOnly(*it->second) == old) {
            // Legacy did not change this playlist, so the full current one is taken with its
            // non-video items exactly where they were. mergeItems could move them, for instance
            // when a video appears twice.
            merged.playlists.push_back(*it->second);
        } else {
            // Starting from the legacy playlist keeps its name, favourite flag and artwork; only
            // the items are combined.
            Playlist combined = old;
            combined.items = mergeItems(it->second->items, old.items);
            merged.playlists.push_back(std::move(combined));
        }
    }
    return merged;
}

PlaylistsStore PlaylistsStore::fromJSON(Value json) {
    requireObject(json, "PlaylistsStore");
    const Value array = require(json, "playlists");
    if (!array.isArray())
        fail("Expected an array for key \"playlists\".");
    PlaylistsStore store;
    store.playlists.reserve(array.size());
    array.forEachElement([&](Value element) { store.playlists.push_back(Playlist::fromJSON(element)); });
    return store;
}

platform::foundation::PropertyList PlaylistsStore::toPropertyList() const {
    // With no earlier object to take from, each playlist is built anew.
    return toPropertyList(PlaylistsStore{}, platform::foundation::PropertyList());
}

platform::foundation::PropertyList
PlaylistsStore::toPropertyList(const PlaylistsStore& previous,
                               const platform::foundation::PropertyList& previousObject) const {
    using platform::foundation::PropertyList;
    const PropertyList* const previousPlaylists = previousObject.find("playlists");
    const PropertyList::Array* const previousArray = previousPlaylists ? previousPlaylists->array() : nullptr;
    // The stored array must have as many entries as previous, otherwise it cannot be taken as its
    // stored form.
    if (previousArray && previousArray->size() == previous.playlists.size() &&
        playlists == previous.playlists) {
        PropertyList::Dictionary d;
        d.emplace("playlists", *previousPlaylists);
        return d;
    }
    PropertyList::Array array;
    array.reserve(playlists.size());
    for (std::size_t i = 0; i < playlists.size(); ++i) {
        // Comparison is by position. Going from A, B to X, A, B reuses nothing, while changing
        // only B still reuses the entry of A. The bounds checks come first because the three lists
        // may differ in length.
        const bool same = previousArray && i < previous.playlists.size() && i < previousArray->size() &&
                          playlists[i] == previous.playlists[i];
        array.push_back(same ? (*previousArray)[i] : playlists[i].toPropertyList());
    }
    PropertyList::Dictionary d;
    d.emplace("playlists", PropertyList::shared(std::move(array)));
    return d;
}

Json PlaylistsStore::toJSON() const {
    Json array = Json::array();
    for (const auto& playlist : playlists)
        array.push_back(playlist.toJSON());
    return Json{{"playlists", array}};
}

} // namespace marivolt
