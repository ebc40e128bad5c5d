#pragma once

// The card of one playlist in the playlists grid: its artwork as a square thumbnail (the
// favourites playlist draws FavoritesArtworkContent instead), a yellow star for a playlist marked
// favourite, its name and how many wallpapers it holds. Hovering dims the artwork and shows a
// round play button in its bottom-trailing corner: it plays the playlist on every display, or,
// while two or more displays play individually, opens a menu of the displays by name. A click
// elsewhere on the card runs `onTap`.
//
// The artwork comes from the playlist's artwork file, else its first item's thumbnail file, made
// by reference (nothing is read until it is drawn). A load starts on the first appearance and
// when that file changes; a new load or going away cancels the one in flight, and a cancelled
// load never sets its image. The play button follows the player manager's arrangement while the
// card is shown.

#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/PlayerManager/PlayerArrangement.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class PlayerManager;

// What the playlist cards reach: the player manager whose arrangement steers the play button, and
// what playing a playlist on a display (none: every display) does. Either left empty is the
// application's own: PlayerManager::shared(), and the services container's playlist manager's
// activate(playlist, display, no surface target).
struct PlaylistCardServices {
    std::function<std::shared_ptr<PlayerManager>()> playerManager;
    std::function<void(const Playlist&, const std::optional<platform::foundation::UUID>&)> activate;

    std::shared_ptr<PlayerManager> resolvedPlayerManager() const;
    void play(const Playlist& playlist, const std::optional<platform::foundation::UUID>& display) const;
};
struct PlaylistCardServicesKey {
    using Value = PlaylistCardServices;
    static Value defaultValue() { return {}; }
};

// The favourites playlist's artwork: a white-to-grey star half as wide as the space, centred on a
// dark diagonal gradient.
struct FavoritesArtworkContent : platform::declarative::View<FavoritesArtworkContent> {
    platform::declarative::AnyView body() const;
    bool operator==(const FavoritesArtworkContent&) const = default;
};

// Where a subscription to the arrangement lives while the card is shown.
class PlaylistCardArrangementSubscription {
public:
    platform::reactive::AnyCancellable subscription;
};

struct PlaylistCardView : platform::declarative::View<PlaylistCardView> {
    using Url = platform::foundation::URL;
    using UUID = platform::foundation::UUID;

    // One entry of the play menu: a display's name and identifier.
    struct PlayTarget {
        std::string name;
        UUID display;
        bool operator==(const PlayTarget&) const = default;
    };

    platform::declarative::State<CardImage> image{CardImage(), "image"};
    platform::declarative::State<bool> isHovered{false, "isHovered"};
    platform::declarative::State<bool> isButtonHovered{false, "isButtonHovered"};
    platform::declarative::State<std::optional<platform::core::TaskHandle<void>>> thumbnailTask{
        std::nullopt, "thumbnailTask"};
    platform::declarative::State<bool> hasAppeared{false, "hasAppeared"};
    platform::declarative::State<std::optional<Url>> lastUrl{std::nullopt, "lastUrl"};
    Playlist playlist;
    std::function<void()> onTap;
    // Absent until the card is shown: the arrangement is then read from the player manager and
    // follows what it publishes.
    platform::declarative::State<std::optional<PlayerArrangement>> playerArrangement{std::nullopt,
                                                                                     "playerArrangement"};
    platform::declarative::StateObject<PlaylistCardArrangementSubscription> arrangementSubscription{
        [] { return std::make_shared<PlaylistCardArrangementSubscription>(); }};
    platform::declarative::Environment<PlaylistCardServicesKey> services;
    platform::declarative::Environment<platform::declarative::LocaleLanguageKey> language;

    PlaylistCardView(Playlist shown, std::function<void()> tap)
        : playlist(std::move(shown)), onTap(std::move(tap)) {}

    static constexpr double artworkCornerRadius = 10;

    // The artwork's file: the playlist's artwork, else its first item's thumbnail, else none.
    static std::optional<Url> thumbnailSourceURL(const Playlist& playlist);
    static bool isFavoritesPlaylist(const Playlist& playlist);
    // The play menu's entries, by display name in byte order; empty when the button plays on
    // every display (a mirrored arrangement, or fewer than two individual displays).
    static std::vector<PlayTarget> playTargets(const PlayerArrangement& arrangement);
    // "%lld marivolts" through the strings table, in the plural form of `count` for `language`
    // (empty: the process's).
    static std::string itemCountText(std::int64_t count, const std::string& language = {});

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
