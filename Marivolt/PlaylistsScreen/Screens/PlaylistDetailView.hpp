#pragma once

// The screen of one playlist (the playlistDetail route): a header (artwork, name, item count and
// the play control) over a blurred copy of the playlist's cover, then its items as rows that
// are selected by click or the arrow keys, reordered by dragging one onto another, removed, and
// added to other playlists; a toolbar with "Edit Playlist" and a menu (favourite, duplicate,
// edit, delete with a confirmation). The favourites playlist shows no toolbar and no remove
// controls. Every change goes through the playlist manager; the screen follows its list.
//
// The cover is the playlist's artwork, else its first item's thumbnail. The header shows it by
// reference; the backdrop is a small blurred bitmap of it made on the thread pool, cross-faded
// over 0.4 seconds when the cover changes (and shown at once the first time).

#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistKeyHandler.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistScreenServices.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistsView.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Image.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// Keeps the screen's list subscription and the backdrop work.
class PlaylistDetailState : public PlaylistListSubscription {
public:
    std::shared_ptr<PlaylistKeyHandler> keyHandler = PlaylistKeyHandler::make();
    int backdropGeneration = 0;
};

// One item's row with its divider, menu, drag source and drop target; drawn again only when what
// it shows changes (its item, selection, drop highlight or the playlists it offers).
struct PlaylistDetailRow : platform::declarative::View<PlaylistDetailRow> {
    PlaylistItem item;
    platform::foundation::UUID shownId; // the playlist's, not a copy of it in each row
    bool isSelected = false;
    bool isDropTarget = false;
    std::vector<std::pair<std::string, std::string>> targets; // the other playlists: id, name
    PlaylistScreenServices services;
    // The screen's state, reached through bindings (a state field would be the row's own).
    platform::declarative::Binding<std::optional<std::string>> selection;
    platform::declarative::Binding<std::optional<std::string>> dragging;
    platform::declarative::Binding<std::optional<std::string>> dropTarget;
    std::function<bool(const std::string&)> drop;

    bool operator==(const PlaylistDetailRow& other) const {
        return item == other.item && shownId == other.shownId && isSelected == other.isSelected &&
               isDropTarget == other.isDropTarget && targets == other.targets;
    }
    platform::declarative::AnyView body() const;
};

struct PlaylistDetailView : platform::declarative::View<PlaylistDetailView> {
    using UUID = platform::foundation::UUID;

    UUID playlistId;
    platform::declarative::State<std::optional<Playlist>> playlist{std::nullopt, "playlist"};
    platform::declarative::State<bool> showingDeleteConfirmation{false, "showingDeleteConfirmation"};
    platform::declarative::State<std::optional<Playlist>> editingPlaylist{std::nullopt, "editingPlaylist"};
    platform::declarative::State<CardImage> headerImage{CardImage(), "headerImage"};
    platform::declarative::State<std::optional<std::string>> headerImageURL{std::nullopt, "headerImageURL"};
    // The blurred cover behind the screen, made from `headerImageURL`.
    platform::declarative::State<CardImage> headerBackdrop{CardImage(), "headerBackdrop"};
    platform::declarative::State<std::optional<std::string>> selectedMarivoltId{std::nullopt,
                                                                                "selectedMarivoltId"};
    platform::declarative::State<std::optional<std::string>> draggingId{std::nullopt, "draggingId"};
    platform::declarative::State<std::optional<std::string>> dropTargetId{std::nullopt, "dropTargetId"};
    platform::declarative::StateObject<PlaylistDetailState> state{
        [] { return std::make_shared<PlaylistDetailState>(); }};
    platform::declarative::Environment<PlaylistScreenServicesKey> services;

    explicit PlaylistDetailView(UUID id) : playlistId(id) {}

    static constexpr double headerFadeSeconds = 0.4;
    static constexpr double artworkSide = 200;
    // The backdrop bitmap's longer side, and the blur over it (in its pixels).
    static constexpr int backdropPixels = 320;
    static constexpr double backdropSigma = 14;

    // The playlist's artwork, else its first item's thumbnail, else none.
    static std::optional<std::string> coverURL(const Playlist& playlist);
    // The blurred backdrop of a cover file (none when it cannot be read), made on the calling thread.
    static std::optional<platform::graphics::Image> blurredBackdrop(const std::filesystem::path& file);

    // The steps of the screen, public for its tests.
    void received(const std::vector<Playlist>& playlists) const;
    void loadHeaderImage(const Playlist& shown) const;
    void navigate(int step) const;
    bool dropped(const std::string& target) const;
    void play() const;
    void deletePlaylist() const;

    platform::declarative::AnyView body() const;

private:
    platform::declarative::AnyView header(const Playlist& shown) const;
    platform::declarative::AnyView rows(const Playlist& shown,
                                        platform::declarative::ScrollViewProxy proxy) const;
};

} // namespace marivolt
