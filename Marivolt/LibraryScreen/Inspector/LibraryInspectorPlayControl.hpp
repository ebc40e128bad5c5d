#pragma once

#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "Marivolt/Model/SurfaceID.hpp"
#include "Marivolt/PlayerManager/PlayerArrangement.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/UUID.hpp"

#include <exception>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>

namespace marivolt {

class Library;
class PlayerManager;

// Where a click of the inspector's play control sends the wallpaper.
struct InspectorPlayTarget {
    std::optional<platform::foundation::UUID> display = std::nullopt;
    std::optional<SurfaceTarget> surfaces = std::nullopt;
    std::optional<SurfaceID> surface = std::nullopt;
    bool operator==(const InspectorPlayTarget&) const = default;
};

// The inspector's primary action: a catalog wallpaper (remote, or local with a record name) gets
// the download-or-play button, which the wallpaper detail screen provides (a placeholder of its
// size until then); any other library wallpaper gets "Play Marivolt", a plain button when there
// is one play target and a menu of the targets (its click plays on the default target) otherwise.
struct LibraryInspectorPlayControl : platform::declarative::View<LibraryInspectorPlayControl> {
    enum class Kind { downloadButton, playButton, playMenu };

    struct Services {
        std::shared_ptr<Library> library;
        std::shared_ptr<PlayerManager> playerManager;
        std::function<bool()> hasChoices;
        // Shows a failed play to the user; the library has already opened the detail of a
        // wallpaper whose video is missing.
        std::function<void(const std::exception&)> presentError;
        static Services shared();
    };

    LibraryItem item;
    Services services;
    // The arrangement the control is built for (the pane's copy of the manager's): the choice of
    // button or menu and the menu's rows are read afresh whenever it changes.
    std::optional<PlayerArrangement> arrangement;

    LibraryInspectorPlayControl(LibraryItem i, Services s, std::optional<PlayerArrangement> a = std::nullopt)
        : item(std::move(i)), services(std::move(s)), arrangement(std::move(a)) {}

    static Kind kind(const LibraryItem& item, bool hasChoices);
    // Plays the item's entity on `target`; a failure goes to presentError.
    void play(const InspectorPlayTarget& target) const;
    // The capsule behind the play buttons (also the playlist and detail screens').
    static platform::declarative::AnyView playButtonBackground();
    // The download-or-play button of a catalog wallpaper, given its record name and the
    // catalog's version; the wallpaper detail screen's module provides it (it sits above this
    // one). Until it is set the control keeps the button's place.
    using DownloadButtonBuilder =
        std::function<platform::declarative::AnyView(const std::string& recordName, std::int64_t catalogVersion)>;
    static void setDownloadButtonBuilder(DownloadButtonBuilder builder);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
