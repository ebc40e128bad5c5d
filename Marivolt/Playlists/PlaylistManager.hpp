#pragma once
// The user's playlists in the main application: the stored list, the generated favourites
// playlist, every edit of a stored playlist, activation on the player's surfaces, keeping the
// queues that play a playlist in line with it, and the playlists' artwork files.
//
// The playlists live in the playlists section of the playback store in the application-group
// suite, which the agent reads and writes too. Every edit starts from the stored list (never
// from the published copy), and every saved list goes through persist(): items made unique,
// written only when it differs from the stored list, republished, and handed to the queue
// reconciliation. The store's change publisher brings writes of other processes in the same way.
//
// Everything runs on the main executor; nothing throws. Failures are logged or silent.
#include "Marivolt/Model/FavoriteWallpapers.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

class PlayerManager;

// What the favourites playlist needs of the library: the playlist item of an installed wallpaper.
class FavoritesLibrary {
public:
    virtual ~FavoritesLibrary() = default;
    // False once the library is gone.
    virtual bool exists() const { return true; }
    // None for an identifier the library does not hold.
    virtual std::optional<PlaylistItem> playlistItem(const std::string& identifier) const = 0;
};

// What the favourites playlist needs of the profile manager.
class FavoritesProfile {
public:
    using State = ProfileManager::FavoritesState;
    virtual ~FavoritesProfile() = default;
    // False once the profile manager is gone.
    virtual bool exists() const { return true; }
    virtual std::vector<std::string> favorites() const = 0;
    virtual State favoritesState() const = 0;
    // Both publish their present value on subscription.
    virtual platform::reactive::AnyPublisher<std::vector<std::string>> favoritesPublisher() const = 0;
    virtual platform::reactive::AnyPublisher<State> favoritesStatePublisher() const = 0;
    virtual std::optional<UserProfileIdentity> activeIdentity() const = 0;
    virtual platform::core::Task<void> setFavorite(std::string identifier, bool present) = 0;
    virtual platform::core::Task<void> moveFavorites(std::vector<std::size_t> offsets,
                                                     std::size_t destination) = 0;
};

// The profile manager as the favourites playlist sees it; holds it weakly.
std::shared_ptr<FavoritesProfile> favoritesProfile(const std::shared_ptr<ProfileManager>& profileManager);

// Any library with `std::optional<PlaylistItem> playlistItem(const std::string&) const`, held weakly.
template <class L> std::shared_ptr<FavoritesLibrary> favoritesLibrary(const std::shared_ptr<L>& library) {
    class Adapter final : public FavoritesLibrary {
    public:
        explicit Adapter(std::weak_ptr<L> library) : library_(std::move(library)) {}
        bool exists() const override { return !library_.expired(); }
        std::optional<PlaylistItem> playlistItem(const std::string& identifier) const override {
            if (auto library = library_.lock())
                return library->playlistItem(identifier);
            return std::nullopt;
        }

    private:
        std::weak_ptr<L> library_;
    };
    return std::make_shared<Adapter>(library);
}

class PlaylistManager : public platform::reactive::ObservableObject,
                        public std::enable_shared_from_this<PlaylistManager> {
public:
    using UUID = platform::foundation::UUID;
    using Date = platform::foundation::Date;

    // What the manager takes from its surroundings; every member has a working default.
    struct Environment {
        // The player whose selection and screens steer activation (PlayerManager::shared()).
        std::function<std::shared_ptr<PlayerManager>()> playerManager;
        // A uniform random integer in [0, bound) for shuffling (a seeded Mersenne Twister).
        std::function<std::size_t(std::size_t bound)> random;
        // "Now" of created dates (Date::now()).
        std::function<Date()> now;
        // Analytics events (trackEvent).
        std::function<void(MarivoltEvent, const std::optional<MarivoltEventProperties>&)> track;
    };

    static const UUID& favoritesPlaylistID();

    // The process's manager over the application-group suite, default artwork folder, analytics
    // on; made on first use.
    static std::shared_ptr<PlaylistManager> shared();

    static std::shared_ptr<PlaylistManager> make(platform::foundation::UserDefaults suite,
                                                 std::optional<std::filesystem::path> artworkDirectory,
                                                 bool analyticsEnabled, Environment environment = {});

    // ---- Published state ----
    platform::reactive::Published<std::vector<Playlist>> playlists;
    platform::reactive::Published<Playlist> favoritesPlaylist;
    platform::reactive::Published<std::vector<Playlist>> allPlaylists;

    bool analyticsEnabled() const { return analyticsEnabled_; }
    const std::filesystem::path& artworkDirectory() const { return artworkDirectory_; }
    const PlaybackStore& playbackStore() const { return store_; }

    // ---- Edits ----
    // False (and nothing created) when the artwork cannot be saved.
    bool create(const std::string& name, const std::optional<platform::graphics::Image>& artwork);
    void duplicate(const Playlist& playlist);
    void setFavorite(bool isFavorite, const UUID& id);
    void rename(const UUID& id, const std::string& name);
    void remove(const UUID& id); // delete
    void addItem(const PlaylistItem& item, const UUID& id);
    void removeItem(const PlaylistItem& item, const UUID& id);
    // The items at `offsets` move, in their order, before the item that stood at `destination`.
    void moveItems(const UUID& id, const std::set<std::size_t>& offsets, std::size_t destination);
    void removeItemsMatchingMarivoltId(const std::string& marivoltId);

    // ---- Favourites ----
    // Builds the favourites playlist from the profile's favourites and the library's items, keeps
    // its playing queues and the agent's mirror in line, and applies the agent's favourite
    // requests to the profile. Called once by the services container; a second call replaces the
    // first one's subscriptions.
    void bind(std::shared_ptr<FavoritesLibrary> library, std::shared_ptr<FavoritesProfile> profile);
    template <class L>
    void bind(const std::shared_ptr<L>& library, const std::shared_ptr<ProfileManager>& profileManager) {
        bind(favoritesLibrary(library), favoritesProfile(profileManager));
    }
    // The exchange with the agent, made by bind() over the manager's suite (null before).
    const std::shared_ptr<FavoriteWallpapers>& favoriteWallpapers() const { return favoriteWallpapers_; }
    void rebuildFavoritesPlaylist(const std::vector<std::string>& ids, FavoritesProfile::State state);
    void updateFavoritesMirror(const std::vector<std::string>& ids, const std::vector<PlaylistItem>& items,
                               FavoritesProfile::State state);
    void applyFavoriteRequests(const std::vector<FavoriteWallpapers::Request>& requests,
                               FavoritesProfile::State state,
                               const std::shared_ptr<FavoritesProfile>& profile);
    bool isApplyingFavoriteRequests() const { return isApplyingFavoriteRequests_; }

    // ---- Artwork ----
    bool setArtwork(const platform::graphics::Image& image, const UUID& id);
    void clearArtwork(const UUID& id);

    // ---- Activation ----
    void activate(const Playlist& playlist, const std::optional<UUID>& display,
                  const std::optional<SurfaceTarget>& target);
    void activate(const Playlist& playlist, const SurfaceID& surface);

    // ---- Queue keeping (used inside the manager; public for its tests) ----
    // The first item of each wallpaper, in order.
    static std::vector<PlaylistItem> uniqueItems(const std::vector<PlaylistItem>& items);
    // Takes a playlist's new items into a queue, keeping its current item where it can.
    static void mergeItems(const std::vector<PlaylistItem>& items, PlayerQueue& queue);
    // Merges the queue's source playlist, when the list has it, into the queue.
    static void refreshQueue(PlayerQueue& queue, const std::vector<Playlist>& playlists);
    // The list-move of a declarative list: `offsets` taken out and put before `destination`.
    static void moveOffsets(std::vector<PlaylistItem>& items, const std::set<std::size_t>& offsets,
                            std::size_t destination);
    void persist(std::vector<Playlist> list);
    void reconcileQueues(const std::vector<Playlist>& list);
    // Applies `transform` to every queue that plays the playlist (in individual mode the
    // per-display desktop queues, in mirrored mode the mirrored one; Lock Screen queues in both,
    // dropped when left empty) and saves once; logs what it did.
    void syncActiveQueue(const UUID& playlist, const PlayerConfiguration::QueueEdit& transform);
    std::optional<std::string> saveArtworkToDisk(const platform::graphics::Image& image, const UUID& id);
    void removeUnreferencedArtwork(const std::optional<std::string>& url);

private:
    PlaylistManager(platform::foundation::UserDefaults suite,
                    std::optional<std::filesystem::path> artworkDirectory, bool analyticsEnabled,
                    Environment environment);
    void start();

    std::vector<Playlist> load() const { return store_.playlists(); }
    Playlist emptyFavorites() const;
    void shuffle(std::vector<PlaylistItem>& items) const;
    void track(MarivoltEvent event,
               const std::optional<MarivoltEventProperties>& properties = std::nullopt) const;

    bool analyticsEnabled_;
    std::filesystem::path artworkDirectory_;
    PlaybackStore store_;
    Environment env_;
    std::vector<platform::reactive::AnyCancellable> cancellables_;
    std::shared_ptr<FavoritesLibrary> library_;
    std::shared_ptr<FavoritesProfile> profile_;
    std::shared_ptr<FavoriteWallpapers> favoriteWallpapers_;
    platform::reactive::AnyCancellable favoritesObservation_;
    platform::reactive::AnyCancellable favoriteRequestsObservation_;
    bool isApplyingFavoriteRequests_ = false;
};

} // namespace marivolt
