#pragma once

#include "Marivolt/Library/FetchController.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Model/SceneSettingsPreferences.hpp"
#include "MarivoltKit/Packages/PackageInstaller.hpp"
#include "MarivoltKit/Packages/PackageManifest.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>
#include <optional>
#include <string>

namespace marivolt {

class Library;

// The small round button beside a wallpaper on the detail screen that opens the scene settings
// sheet in a popover. It shows only for a scene installed in the local library whose manifest
// declares at least one setting, and its icon is filled while any of the wallpaper's settings
// differs from the package's defaults.
//
// The button watches the library's entity of `sceneID`; the manifest is read again (off the main
// thread, over a copy of the library's scene installer) each time that entity's version changes:
// when the wallpaper is installed, updated or removed.
struct SceneCustomizeButton : platform::declarative::View<SceneCustomizeButton> {
    static constexpr double popoverWidth = 300;
    static constexpr double popoverPadding = 16;
    static constexpr const char* tooltip = "Customize this wallpaper";

    // What the button reads; `shared()` takes the application's library and the shared store.
    struct Services {
        std::shared_ptr<Library> library;
        std::shared_ptr<SceneSettingsPreferences> preferences;
        static Services shared();
    };

    std::string sceneID;
    Services services;
    platform::declarative::StateObject<FetchController<Marivolt>> fetchController;
    platform::declarative::State<std::optional<MarivoltPackageManifest>> manifest{std::nullopt, "manifest"};
    platform::declarative::State<bool> isPresented{false, "isPresented"};
    platform::declarative::ObservedObject<SceneSettingsPreferences> preferences;

    SceneCustomizeButton(std::string id, Services s);
    explicit SceneCustomizeButton(std::string id) : SceneCustomizeButton(std::move(id), Services::shared()) {}

    platform::declarative::AnyView body() const;

    // The manifest of the newest installed version of `identifier`, read on the shared thread
    // pool; none when nothing usable is installed.
    static platform::core::Task<std::optional<MarivoltPackageManifest>>
    installedManifest(MarivoltPackageInstaller installer, std::string identifier);
    // Fills `manifest` from what the fetch holds now.
    platform::core::Task<void> loadManifest() const;
};

} // namespace marivolt
