#pragma once

// The sheet that creates a playlist, or changes the name and artwork of one: a title, a square
// artwork well (click: an open panel for images; drop: an image or an image file; a clear
// button while it shows a picture), the name field, and "Cancel" and the confirming button.
//
// Editing a playlist shows its artwork, else its first item's thumbnail, by reference; that
// preview is never stored as artwork unless the user chose, dropped or cleared the artwork.
// Saving writes the artwork first (create with the image; or set, or clear), then the name, and
// closes only after every write; an artwork the manager refuses shows "Couldn’t Save Artwork"
// and leaves the playlist and the sheet as they were.
//
// A chosen or dropped file is read on the thread pool with the limits of
// PlaylistArtworkLoading. A file from the open panel that is no readable image (or too big)
// shows the same alert and changes nothing: the well, and whether the artwork counts as edited,
// stay as they were, so saving never clears a playlist's artwork by accident. A dropped file or
// image that cannot be used changes nothing and shows nothing.

#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistArtworkLoading.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistScreenServices.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

struct NewPlaylistSheet : platform::declarative::View<NewPlaylistSheet> {
    platform::declarative::Environment<platform::declarative::DismissKey> dismiss;
    std::optional<Playlist> editing;
    platform::declarative::State<std::string> name{std::string(), "name"};
    platform::declarative::State<CardImage> selectedImage{CardImage(), "selectedImage"};
    platform::declarative::State<bool> isDraggingOver{false, "isDraggingOver"};
    platform::declarative::State<bool> isArtworkHovered{false, "isArtworkHovered"};
    platform::declarative::State<bool> artworkEdited{false, "artworkEdited"};
    platform::declarative::State<bool> artworkSaveFailed{false, "artworkSaveFailed"};
    // The open panel is shown.
    platform::declarative::State<bool> isChoosingArtwork{false, "isChoosingArtwork"};
    // Counts the artwork changes; a file read that finishes after a later change is dropped.
    platform::declarative::State<int> artworkGeneration{0, "artworkGeneration"};
    platform::declarative::Environment<PlaylistScreenServicesKey> services;

    explicit NewPlaylistSheet(std::optional<Playlist> edited = std::nullopt) : editing(std::move(edited)) {}

    static constexpr double width = 340;
    static constexpr double wellSide = 160;
    static constexpr double wellCornerRadius = 12;
    // The file types the open panel offers.
    static const std::vector<std::string>& imageExtensions();

    // The name with spaces and tabs removed at both ends (line breaks kept).
    static std::string trimmedName(const std::string& name);
    // The picture the well shows for an edited playlist: its artwork, else its first item's
    // thumbnail, else none (create mode: none).
    static std::optional<std::filesystem::path> previewFile(const std::optional<Playlist>& playlist);

    // The steps of the sheet, public for the screens' tests.
    void appear() const;
    void save() const;
    void clearArtwork() const;
    void choseFiles(const std::vector<std::filesystem::path>& files) const;
    bool dropped(const platform::declarative::DropInfo& drop) const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
