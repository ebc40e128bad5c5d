#pragma once

#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorLoader.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorPlayControl.hpp"
#include "Marivolt/Model/SceneSettingsPreferences.hpp"
#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "Marivolt/PlayerManager/PlayerArrangement.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Marivolt/WallpaperDetail/FavoriteToggle.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <functional>
#include <memory>

namespace marivolt {

class PlayerManager;

// The player manager's arrangement as the pane holds it: read when the pane is made and following
// every value the manager publishes (on the main thread), each change re-evaluating the pane.
class LibraryInspectorArrangement final : public platform::reactive::ObservableObject,
                                          public std::enable_shared_from_this<LibraryInspectorArrangement> {
public:
    // Without a manager the arrangement stays absent.
    static std::shared_ptr<LibraryInspectorArrangement> make(const std::shared_ptr<PlayerManager>& manager);
    const std::optional<PlayerArrangement>& value() const { return value_; }

private:
    LibraryInspectorArrangement() = default;
    void take(const PlayerArrangement& next);

    std::optional<PlayerArrangement> value_;
    platform::reactive::AnyCancellable subscription_;
};

// The Library screen's inspector pane for one item: the large preview (the thumbnail under the
// moving preview or the speed audition), the play control, the speed control, an installed
// scene's settings, the title, author, description and favourite heart, the detail rows and the
// tag chips. What it shows beyond the item comes from its loading task, keyed by the item's id.
struct LibraryInspectorView : platform::declarative::View<LibraryInspectorView> {
    static constexpr double previewAspectRatio = 1.6;
    static constexpr double previewCornerRadius = 10;
    static constexpr double detailLabelWidth = 84;

    struct Services {
        LibraryInspectorLoadServices load;
        LibraryInspectorPlayControl::Services play;
        std::shared_ptr<PlaybackSpeedPreferences> speedPreferences;
        std::shared_ptr<SceneSettingsPreferences> sceneSettings;
        FavoriteServices favorites;
        std::function<void(const BrowserRoute&)> openRoute;
        // Whether the pane starts its loading task (the gallery shows a state it filled itself).
        bool loads = true;
        static Services shared();
    };

    LibraryItem item;
    platform::declarative::Binding<bool> speedFocused;
    Services services;
    platform::declarative::StateObject<LibraryInspectorLoadState> state;
    platform::declarative::ObservedObject<ProfileManager> profileManager;
    platform::declarative::ObservedObject<PlaybackSpeedPreferences> speedPreferences;
    // The player manager's current arrangement, following what the manager publishes: a display
    // coming or going rebuilds the play control (a button or the menu, and the menu's rows).
    platform::declarative::StateObject<LibraryInspectorArrangement> playerArrangement;

    LibraryInspectorView(LibraryItem i, platform::declarative::Binding<bool> focused, Services s,
                         std::shared_ptr<LibraryInspectorLoadState> initialState = nullptr);

    platform::declarative::AnyView body() const;

private:
    platform::declarative::AnyView preview() const;
    platform::declarative::AnyView information() const;
    platform::declarative::AnyView titleBlock() const;
};

// The settings editor of an installed scene, once its manifest (read off the main thread for
// the entity's identifier and version) declares settings; nothing otherwise.
struct InstalledSceneSettings : platform::declarative::View<InstalledSceneSettings> {
    std::shared_ptr<Marivolt> marivolt;
    std::shared_ptr<Library> library;
    std::shared_ptr<SceneSettingsPreferences> preferences;
    platform::declarative::State<std::optional<MarivoltPackageManifest>> manifest{std::nullopt, "manifest"};

    InstalledSceneSettings(std::shared_ptr<Marivolt> m, std::shared_ptr<Library> l,
                           std::shared_ptr<SceneSettingsPreferences> p)
        : marivolt(std::move(m)), library(std::move(l)), preferences(std::move(p)) {}

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
