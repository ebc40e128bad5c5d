// The favourites playlist: built from the profile's favourites, mirrored for the agent, and the
// agent's favourite requests carried out on the profile.

#include "Marivolt/Playlists/PlaylistManager.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/reactive/CombiningOperators.hpp"

#include <algorithm>

namespace marivolt {

namespace {

using State = FavoritesProfile::State;

// Lets PlaylistManager work with the profile without owning it. The manager is held weakly and
// locked again in each call; once it has gone, the answers are an empty list, no identity and the
// unresolved state. Unresolved matters here, because rebuildFavoritesPlaylist then leaves the
// mirror and the queues alone, whereas invalidated would clear them.
class ProfileManagerFavorites final : public FavoritesProfile {
public:
    explicit ProfileManagerFavorites(std::weak_ptr<ProfileManager> manager) : manager_(std::move(manager)) {}
    bool exists() const override { return !manager_.expired(); }
    std::vector<std::string> favorites() const override {
        auto manager = manager_.lock();
        return manager ? manager->favorites() : std::vector<std::string>{};
    }
    State favoritesState() const override {
        auto manager = manager_.lock();
        return manager ? manager->favoritesState() : State::unresolved;
    }
    platform::reactive::AnyPublisher<std::vector<std::string>> favoritesPublisher() const override {
        auto manager = manager_.lock();
        return manager ? manager->favoritesPublisher()
                       : platform::reactive::Just<std::vector<std::string>>({});
    }
    platform::reactive::AnyPublisher<State> favoritesStatePublisher() const override {
        auto manager = manager_.lock();
        return manager ? manager->favoritesStatePublisher()
                       : platform::reactive::Just<State>(State::unresolved);
    }
    std::optional<UserProfileIdentity> activeIdentity() const override {
        auto manager = manager_.lock();
        return manager ? manager->activeIdentity() : std::nullopt;
    }
    platform::core::Task<void> setFavorite(std::string identifier, bool present) override {
        auto manager = manager_.lock();
        if (!manager)
            co_return;
        // The locked pointer stays in the coroutine's frame, so the manager lives until the
        // awaited change has finished.
        auto set = manager->setFavorite(std::move(identifier), present);
        co_await std::move(set);
    }
    platform::core::Task<void> moveFavorites(std::vector<std::size_t> offsets,
                                             std::size_t destination) override {
        auto manager = manager_.lock();
        if (!manager)
            co_return;
        auto move = manager->reorderFavorites(std::move(offsets), destination);
        co_await std::move(move);
    }

private:
    std::weak_ptr<ProfileManager> manager_;
};

} // namespace

std::shared_ptr<FavoritesProfile> favoritesProfile(const std::shared_ptr<ProfileManager>& profileManager) {
    return std::make_shared<ProfileManagerFavorites>(profileManager);
}

// Sets up two flows: the profile's favourites rebuild the playlist, and the agent's stored
// requests change the profile. Both are combined with the profile's state, so a change of state
// alone runs them again. The manager must already be owned by a shared_ptr, as it is after make,
// or the weak pointers taken here would be empty.
void PlaylistManager::bind(std::shared_ptr<FavoritesLibrary> library,
                           std::shared_ptr<FavoritesProfile> profile) {
    library_ = std::move(library);
    profile_ = std::move(profile);
    // Created once and kept when bind is called again, while the library, the profile and both
    // observations are replaced.
    if (!favoriteWallpapers_)
        favoriteWallpapers_ = FavoriteWallpapers::make(store_.suite());
    std::weak_ptr<PlaylistManager> weak = weak_from_this();
    auto& main = platform::core::MainExecutor::shared();

    favoritesObservation_ = profile_->favoritesPublisher()
                                .combineLatest(profile_->favoritesStatePublisher())
                                .receiveOn(main)
                                .sink([weak](const std::tuple<std::vector<std::string>, State>& pair) {
                                    if (auto self = weak.lock())
                                        self->rebuildFavoritesPlaylist(std::get<0>(pair), std::get<1>(pair));
                                });
    std::weak_ptr<FavoritesProfile> weakProfile = profile_;
    favoriteRequestsObservation_ =
        favoriteWallpapers_->requests.publisher()
            .combineLatest(profile_->favoritesStatePublisher())
            .receiveOn(main)
            .sink(
                [weak, weakProfile](const std::tuple<std::vector<FavoriteWallpapers::Request>, State>& pair) {
                    auto self = weak.lock();
                    auto profile = weakProfile.lock();
                    if (self && profile && profile->exists())
                        self->applyFavoriteRequests(std::get<0>(pair), std::get<1>(pair), profile);
                });
}

// Resolves the IDs to items in the profile's order and skips those the library does not return an
// item for. The playlist is published in every state, and for an invalidated profile it is
// published empty.
void PlaylistManager::rebuildFavoritesPlaylist(const std::vector<std::string>& ids, State state) {
    std::vector<PlaylistItem> items;
    if (state != State::invalidated) {
        for (const auto& id : ids) {
            if (!library_ || !library_->exists())
                break;
            if (auto item = library_->playlistItem(id))
                items.push_back(*item);
        }
    }
    items = uniqueItems(items);

    Playlist favorites = emptyFavorites();
    favorites.items = items;
    favoritesPlaylist.set(favorites);
    // The favourites come first in the combined list, in the same arrangement that persist
    // publishes.
    std::vector<Playlist> all;
    const auto list = playlists.get();
    all.reserve(list.size() + 1);
    all.push_back(favorites);
    all.insert(all.end(), list.begin(), list.end());
    allPlaylists.set(all);

    // While the state is unresolved the list may not be the real one. Going on would merge a
    // possibly empty list into the queues that are playing the favourites.
    if (state == State::unresolved)
        return;
    updateFavoritesMirror(ids, items, state);
    // The favourites are not among the playlists handed to reconcileQueues, so queues playing them
    // follow changes through this edit.
    syncActiveQueue(favoritesPlaylistID(), [items](PlayerQueue& queue) { mergeItems(items, queue); });
}

// The values were delivered through the main executor and may be older than the profile's present
// ones. The mirror is therefore written only if the profile is still available, has an identity
// and holds the same IDs. It is cleared when either the delivered or the present state is
// invalidated; in other cases the last mirror stays.
void PlaylistManager::updateFavoritesMirror(const std::vector<std::string>& ids,
                                            const std::vector<PlaylistItem>& items, State state) {
    if (!profile_ || !profile_->exists() || !favoriteWallpapers_)
        return;
    const State present = profile_->favoritesState();
    const auto identity = profile_->activeIdentity();
    if (state == State::available && present == State::available && profile_->favorites() == ids &&
        identity) {
        favoriteWallpapers_->setMirror(FavoriteWallpapers::Mirror{identity->userRecordName, ids, items});
    } else if (state == State::invalidated || present == State::invalidated) {
        favoriteWallpapers_->setMirror(std::nullopt);
    }
}

// Carries out waiting requests one batch at a time. Expired requests are dropped whatever their
// account, and those of the active account are applied. Requests of another account are neither
// applied nor removed, so they wait for that account until they expire.
void PlaylistManager::applyFavoriteRequests(const std::vector<FavoriteWallpapers::Request>& requests,
                                            State state, const std::shared_ptr<FavoritesProfile>& profile) {
    if (requests.empty() || state != State::available || isApplyingFavoriteRequests_)
        return;
    const auto identity = profile->activeIdentity();
    if (!identity)
        return;
    const std::string account = identity->userRecordName;
    const Date now = env_.now();

    std::vector<FavoriteWallpapers::Request> expired;
    std::vector<FavoriteWallpapers::Request> pending;
    for (const auto& request : requests) {
        // A request whose age equals the lifetime exactly already counts as expired.
        if (now.timeIntervalSince(request.date) >= FavoriteWallpapers::requestLifetime)
            expired.push_back(request);
    }
    for (const auto& request : requests) {
        if (request.account == account && std::find(expired.begin(), expired.end(), request) == expired.end())
            pending.push_back(request);
    }
    // This also ends the chain of calls: the task below calls the method again after each batch,
    // and it stops here once nothing is left to do.
    if (expired.empty() && pending.empty())
        return;

    // Set before the task is spawned, so a delivery that arrives before or during the batch
    // returns early and does not apply the same requests twice.
    isApplyingFavoriteRequests_ = true;
    // The strong reference keeps the manager alive until the batch has been removed and the flag
    // reset. The profile is held weakly and may go away in between.
    auto self = shared_from_this();
    std::weak_ptr<FavoritesProfile> weakProfile = profile;
    platform::core::spawnOnMain([self, weakProfile, expired, pending]() -> platform::core::Task<void> {
        // Expired requests count as processed from the start, so they are removed without being
        // applied.
        std::vector<FavoriteWallpapers::Request> processed = expired;
        for (const auto& request : pending) {
            // Checked again for each request, because the profile, its state or the account can
            // change during the await. Leaving the loop keeps the remaining requests stored for a
            // later run.
            auto profile = weakProfile.lock();
            if (!profile || !profile->exists() || profile->favoritesState() != State::available)
                break;
            const auto identity = profile->activeIdentity();
            if (!identity || identity->userRecordName != request.account)
                break;
            std::exception_ptr failure;
            try {
                auto set = profile->setFavorite(request.item.marivoltId, request.favorite);
                co_await std::move(set);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                std::string description = "Unknown error";
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    description = error.what();
                } catch (...) {
                }
                pelwarn::AppLogger::error("PlaylistManager: menu bar favorite request for " +
                                              request.item.marivoltId + " failed: " + description,
                                          __FILE__, "applyFavoriteRequests(_:state:profileManager:)",
                                          __LINE__);
            }
            // Failed requests are added as well: the error is logged and the request removed, so
            // one that keeps failing is not repeated without end.
            processed.push_back(request);
        }
        // Removal must come before the new call below, which reads the stored requests and would
        // otherwise apply this batch again.
        if (self->favoriteWallpapers_)
            self->favoriteWallpapers_->removeRequests(processed);
        // Requests that arrived during the batch were turned away by the flag. Resetting it and
        // calling again with the current values picks them up.
        self->isApplyingFavoriteRequests_ = false;
        auto profile = weakProfile.lock();
        if (profile && profile->exists() && self->favoriteWallpapers_)
            self->applyFavoriteRequests(self->favoriteWallpapers_->requests.get(), profile->favoritesState(),
                                        profile);
    });
}

} // namespace marivolt
