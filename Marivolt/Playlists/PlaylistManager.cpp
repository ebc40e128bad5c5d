/*
 * Creates and edits the stored playlists and keeps the store, the published lists and the player
 * queues in step. An edit loads the list, changes its copy and hands the whole list to persist,
 * which drops repeated items, writes if something differs, publishes and then has reconcileQueues
 * refresh the queues. start also sends changes reported by the store through persist. The
 * favourites playlist has a fixed ID and comes from the profile, so the editing methods turn its
 * ID away, except that moves are passed on to the profile.
 */
#include "Marivolt/Playlists/PlaylistManager.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/ModelStrings.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Paths.hpp"

#include <algorithm>
#include <mutex>
#include <random>
#include <unordered_set>

namespace marivolt {

using platform::foundation::UUID;

namespace {

void logInfo(const std::string& message, const char* function) {
    pelwarn::AppLogger::info(message, __FILE__, function, __LINE__);
}

// The pointer leads into the given vector and is void once that vector is reassigned or moved, so
// callers finish their changes before passing the list to persist.
Playlist* find(std::vector<Playlist>& list, const UUID& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Playlist& p) { return p.id == id; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

// The ID is constant, so a queue saved with the favourites as its source still matches after a
// restart.
const UUID& PlaylistManager::favoritesPlaylistID() {
    static const UUID id = *UUID::fromString("00000000-0000-0000-0000-000000000001");
    return id;
}

// Built on the first call; the language guarantees that simultaneous first calls create just one
// instance.
std::shared_ptr<PlaylistManager> PlaylistManager::shared() {
    static std::shared_ptr<PlaylistManager> manager = make(SharedSettings::suite(), std::nullopt, true);
    return manager;
}

std::shared_ptr<PlaylistManager> PlaylistManager::make(platform::foundation::UserDefaults suite,
                                                       std::optional<std::filesystem::path> artworkDirectory,
                                                       bool analyticsEnabled, Environment environment) {
    std::shared_ptr<PlaylistManager> manager(new PlaylistManager(
        std::move(suite), std::move(artworkDirectory), analyticsEnabled, std::move(environment)));
    // A separate step after construction, because start uses weak_from_this, which is empty until
    // a shared_ptr owns the object. In the constructor the subscription would hold an empty
    // pointer and its callback would do nothing.
    manager->start();
    return manager;
}

PlaylistManager::PlaylistManager(platform::foundation::UserDefaults suite,
                                 std::optional<std::filesystem::path> artworkDirectory, bool analyticsEnabled,
                                 Environment environment)
    : analyticsEnabled_(analyticsEnabled), store_(std::move(suite)), env_(std::move(environment)) {
    // Functions the caller left empty are filled in here, so the rest of the class can call them
    // without checking.
    if (!env_.playerManager)
        env_.playerManager = [] { return PlayerManager::shared(); };
    if (!env_.random) {
        // std::function needs a copyable callable, so the engine sits behind a shared_ptr, and
        // copies continue one sequence. The bound must be at least 1, since bound - 1 would wrap
        // around at 0; shuffle passes 2 or more.
        auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
        env_.random = [engine](std::size_t bound) {
            return std::uniform_int_distribution<std::size_t>(0, bound - 1)(*engine);
        };
    }
    if (!env_.now)
        env_.now = [] { return Date::now(); };
    if (!env_.track)
        env_.track = [](MarivoltEvent event, const std::optional<MarivoltEventProperties>& properties) {
            trackEvent(event, properties);
        };
    artworkDirectory_ =
        artworkDirectory ? *artworkDirectory
                         : platform::foundation::Paths::applicationSupport() / "Marivolt" / "PlaylistArtwork";
    // emptyFavorites calls env_.now, so this has to follow the defaults above. It must also come
    // before start, whose persist puts this playlist at the head of allPlaylists.
    favoritesPlaylist.set(emptyFavorites());
}

void PlaylistManager::start() {
    // The first pass removes repeated items from what was stored earlier and fills the published
    // lists before the manager is handed out.
    persist(load());
    std::weak_ptr<PlaylistManager> weak = weak_from_this();
    // The delivered list is ignored and the store read afresh, since by the time the main executor
    // runs this the delivery may be out of date. If a write made by persist comes back this way,
    // the list equals the stored one, nothing is written and the cycle ends.
    cancellables_.push_back(store_.playlistsPublisher(true)
                                .receiveOn(platform::core::MainExecutor::shared())
                                .sink([weak](const std::vector<Playlist>&) {
                                    if (auto self = weak.lock())
                                        self->persist(self->load());
                                }));
}

Playlist PlaylistManager::emptyFavorites() const {
    Playlist favorites;
    favorites.id = favoritesPlaylistID();
    favorites.name = localizedModelString("Favorites");
    favorites.createdAt = env_.now();
    return favorites;
}

void PlaylistManager::track(MarivoltEvent event,
                            const std::optional<MarivoltEventProperties>& properties) const {
    if (analyticsEnabled_)
        env_.track(event, properties);
}

// A Fisher-Yates shuffle from the end, where random(i) must return a value from 0 to i - 1. With
// A, B, C and the values 0 and 1, the first step swaps A and C, the second swaps B with itself,
// and the result is C, B, A. Lists of fewer than two items are left alone.
void PlaylistManager::shuffle(std::vector<PlaylistItem>& items) const {
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[env_.random(i)]);
}

// Keeps the first occurrence of each marivoltId and the order: A, B, A becomes A, B.
std::vector<PlaylistItem> PlaylistManager::uniqueItems(const std::vector<PlaylistItem>& items) {
    std::vector<PlaylistItem> unique;
    std::unordered_set<std::string> seen;
    for (const auto& item : items)
        if (seen.insert(item.marivoltId).second)
            unique.push_back(item);
    return unique;
}

// Takes the complete list, not a single playlist: whatever is missing from it disappears from the
// store. The store is written before the lists are published and the queues refreshed, so code
// reacting to those steps already reads the new playlists.
void PlaylistManager::persist(std::vector<Playlist> list) {
    for (auto& playlist : list)
        playlist.items = uniqueItems(playlist.items);
    if (list != load())
        store_.setPlaylists(list);
    playlists.set(list);
    std::vector<Playlist> all;
    all.reserve(list.size() + 1);
    all.push_back(favoritesPlaylist.get());
    all.insert(all.end(), list.begin(), list.end());
    allPlaylists.set(all);
    reconcileQueues(list);
}

// ---- Edits ----

bool PlaylistManager::create(const std::string& name,
                             const std::optional<platform::graphics::Image>& artwork) {
    Playlist playlist;
    playlist.id = UUID();
    playlist.name = name;
    playlist.createdAt = env_.now();
    if (artwork) {
        // The picture is saved first; if that fails, no playlist is created and the caller gets
        // false.
        auto url = saveArtworkToDisk(*artwork, playlist.id);
        if (!url)
            return false;
        playlist.artworkURL = *url;
    }
    auto list = load();
    list.push_back(playlist);
    persist(std::move(list));
    track(MarivoltEvent::playlistCreated);
    logInfo("PlaylistManager: created playlist '" + name + "' id=" + playlist.id.uuidString(),
            "create(name:artwork:)");
    return true;
}

// Copies the stored playlist and not the value passed in, whose items may be out of date; only the
// name is taken from the argument. The copy shares the original's artwork file, which
// removeUnreferencedArtwork keeps as long as one of them refers to it.
void PlaylistManager::duplicate(const Playlist& playlist) {
    if (playlist.id == favoritesPlaylistID())
        return;
    auto list = load();
    const Playlist* stored = find(list, playlist.id);
    if (!stored)
        return;
    Playlist copy = *stored;
    copy.id = UUID();
    copy.createdAt = env_.now();
    copy.isFavorite = false;
    // Translator comment: Default name for a duplicated playlist. The placeholder is the original
    // user-provided playlist name; preserve it verbatim.
    std::string format = localizedModelString("%@ Copy");
    auto at = format.find("%@");
    // With the English format, "Mix" becomes "Mix Copy". A translation without the placeholder is
    // used as it stands.
    copy.name = at == std::string::npos ? format : format.replace(at, 2, playlist.name);

    list = load();
    auto it = std::find_if(list.begin(), list.end(), [&](const Playlist& p) { return p.id == playlist.id; });
    // The copy goes directly after the original, or to the end if the original is no longer in the
    // reloaded list.
    list.insert(it == list.end() ? list.end() : std::next(it), copy);
    persist(std::move(list));
    logInfo("PlaylistManager: duplicated playlist '" + playlist.name + "' \u2192 '" + copy.name + "'",
            "duplicate(_:)");
}

// This marks a playlist itself as a favourite; it does not touch the favourites playlist, which
// holds wallpapers.
void PlaylistManager::setFavorite(bool isFavorite, const UUID& id) {
    if (id == favoritesPlaylistID())
        return;
    auto list = load();
    if (auto* playlist = find(list, id)) {
        playlist->isFavorite = isFavorite;
        persist(std::move(list));
    }
    logInfo(std::string("PlaylistManager: set favorite=") + (isFavorite ? "true" : "false") +
                " for playlist " + id.uuidString(),
            "setFavorite(_:for:)");
}

void PlaylistManager::rename(const UUID& id, const std::string& name) {
    if (id == favoritesPlaylistID())
        return;
    auto list = load();
    if (auto* playlist = find(list, id)) {
        playlist->name = name;
        persist(std::move(list));
    }
    logInfo("PlaylistManager: renamed playlist " + id.uuidString() + " to '" + name + "'", "rename(_:to:)");
}

// The playlist leaves the store first, because the artwork check reads the stored list and would
// otherwise still find the file in use. An unknown ID removes nothing but still runs through
// persist.
void PlaylistManager::remove(const UUID& id) {
    if (id == favoritesPlaylistID())
        return;
    auto list = load();
    std::optional<std::string> artwork;
    if (auto* playlist = find(list, id))
        artwork = playlist->artworkURL;
    std::erase_if(list, [&](const Playlist& p) { return p.id == id; });
    persist(std::move(list));
    removeUnreferencedArtwork(artwork);

    // Read only now, since persist may just have saved refreshed queues that an earlier copy would
    // overwrite. Clearing them here is necessary because refreshQueue leaves a queue alone when
    // its playlist is gone.
    auto configuration = store_.configuration();
    bool changed = false;
    auto plays = [&](const PlayerQueue& queue) { return queue.sourcePlaylistId == id; };
    if (plays(configuration.mirrored)) {
        configuration.mirrored = PlayerQueue{};
        changed = true;
    }
    for (auto& [display, queue] : configuration.individual)
        if (plays(queue)) {
            queue = PlayerQueue{};
            changed = true;
        }
    if (configuration.removeLockScreenQueues(plays))
        changed = true;
    if (changed)
        store_.save(configuration);
    logInfo("PlaylistManager: deleted playlist " + id.uuidString(), "delete(_:)");
}

void PlaylistManager::addItem(const PlaylistItem& item, const UUID& id) {
    if (id == favoritesPlaylistID())
        return;
    auto list = load();
    const Playlist* stored = find(list, id);
    if (!stored)
        return;
    // A wallpaper that is already in the playlist ends the call here, so no event is tracked for
    // it.
    if (std::any_of(stored->items.begin(), stored->items.end(),
                    [&](const PlaylistItem& i) { return i.marivoltId == item.marivoltId; }))
        return;
    list = load();
    if (auto* playlist = find(list, id)) {
        playlist->items.push_back(item);
        persist(std::move(list));
    }
    track(MarivoltEvent::playlistMarivoltAdded,
          MarivoltEventProperties{{MarivoltEventProperty::marivoltId, pelwarn::AnyValue(item.marivoltId)}});
    logInfo("PlaylistManager: added item '" + item.marivoltId + "' to playlist " + id.uuidString(),
            "addItem(_:to:)");
}

void PlaylistManager::removeItem(const PlaylistItem& item, const UUID& id) {
    if (id == favoritesPlaylistID())
        return;
    auto list = load();
    if (auto* playlist = find(list, id)) {
        std::erase_if(playlist->items,
                      [&](const PlaylistItem& i) { return i.marivoltId == item.marivoltId; });
        persist(std::move(list));
    }
    logInfo("PlaylistManager: removed item '" + item.marivoltId + "' from playlist " + id.uuidString(),
            "removeItem(_:from:)");
}

// The destination counts positions in the list before the move. With A, B, C, D, offset 0 and
// destination 3, B and C stay in front of the target, so insertAt is 2 and the result is B, C, A,
// D. The moved items keep their order among themselves.
void PlaylistManager::moveOffsets(std::vector<PlaylistItem>& items, const std::set<std::size_t>& offsets,
                                  std::size_t destination) {
    // A destination past the end means the end. Offsets past the end have no effect, as the loop
    // visits existing positions only.
    destination = std::min(destination, items.size());
    std::vector<PlaylistItem> moved;
    std::vector<PlaylistItem> rest;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (offsets.count(i)) {
            moved.push_back(items[i]);
        } else {
            if (i < destination)
                ++insertAt;
            rest.push_back(items[i]);
        }
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertAt), moved.begin(), moved.end());
    items = std::move(rest);
}

void PlaylistManager::moveItems(const UUID& id, const std::set<std::size_t>& offsets,
                                std::size_t destination) {
    // The favourites playlist is ordered by the cloud profile: the move goes there, and the
    // playlist follows when the profile's list changes. A failed move is not reported.
    if (id == favoritesPlaylistID()) {
        std::weak_ptr<FavoritesProfile> weakProfile = profile_;
        // Copying from a set gives the profile the offsets in ascending order and without repeats.
        std::vector<std::size_t> moved(offsets.begin(), offsets.end());
        platform::core::spawnOnMain([weakProfile, moved, destination]() -> platform::core::Task<void> {
            auto profile = weakProfile.lock();
            if (!profile || !profile->exists())
                co_return;
            try {
                auto move = profile->moveFavorites(moved, destination);
                co_await std::move(move);
            } catch (...) {
            }
        });
        return;
    }
    auto list = load();
    if (auto* playlist = find(list, id)) {
        moveOffsets(playlist->items, offsets, destination);
        persist(std::move(list));
    }
    logInfo("PlaylistManager: reordered items in playlist " + id.uuidString(), "moveItems(in:from:to:)");
}

// One persist covers all stored playlists, and its comparison skips the write if none contained
// the wallpaper. The favourites are not in this list and stay as the profile has them.
void PlaylistManager::removeItemsMatchingMarivoltId(const std::string& marivoltId) {
    auto list = load();
    for (auto& playlist : list)
        std::erase_if(playlist.items, [&](const PlaylistItem& i) { return i.marivoltId == marivoltId; });
    persist(std::move(list));
    logInfo("PlaylistManager: removed all items with marivoltId=" + marivoltId + " from all playlists",
            "removeItemsMatchingMarivoltId(_:)");
}

} // namespace marivolt
