#pragma once

// The main window's settings page: three tabs (Displays, Playback, Content) chosen with a
// segmented control, each a column of cards at most 680 points wide. Every switch is a
// preference key written at once; the processes that need a setting read the key themselves.
// The page takes the router's requested tab when it appears and on every later request, then
// clears the request. Main thread only.

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Settings/AerialClears.hpp"
#include "Marivolt/Settings/DisplaysTabConditions.hpp"
#include "Marivolt/Settings/SettingsPreferencesObserver.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

struct SettingsView : platform::declarative::View<SettingsView> {
    static constexpr double maximumContentWidth = 680;
    static constexpr double titleThreshold = 46;

    // What the page works over; the defaults are the process's.
    struct Context {
        std::shared_ptr<AppServices> services; // the style preferences' (none: the section edits nothing)
        std::shared_ptr<Router> router;
        SharedSettings* sharedSettings = nullptr;
        AppPreferences* preferences = nullptr;
        std::shared_ptr<AerialClears> aerialClears;
        // The display settings section at the top of the Displays tab (empty: nothing).
        std::function<platform::declarative::AnyView()> displaySettingsSection;
        platform::core::Clock* clock = nullptr;
        // Opens the settings application at Login Items (empty: the system's own call).
        std::function<void()> openLoginItems;
        // Whether a scene runtime ships in the bundle (none: SceneSupport's available runtimes).
        std::optional<bool> sceneRuntimeAvailable;
    };
    static Context defaultContext();

    Context context;
    bool extensionAvailable;
    platform::declarative::State<SettingsTab> tab{SettingsTab::displays, "tab"};
    platform::declarative::State<bool> showWallpaperInfo{false, "showWallpaperInfo"};
    platform::declarative::ObservedObject<Router> router;
    platform::declarative::ObservedObject<AerialClears> aerialClears;
    platform::declarative::StateObject<SettingsPreferencesObserver> keys;

    SettingsView() : SettingsView(defaultContext()) {}
    explicit SettingsView(Context context);

    // The shared keys as the Displays tab reads them now.
    DisplaysTabConditions displaysConditions() const;
    // Whether the Playback tab shows the scene switches (system 26 or later with a scene runtime).
    bool showsSceneSwitches() const;

    platform::declarative::AnyView body() const;

private:
    platform::declarative::AnyView tabContent(SettingsTab shown) const;
    platform::declarative::AnyView displaysTab() const;
    platform::declarative::AnyView playbackTab() const;
    platform::declarative::AnyView contentTab() const;
    platform::declarative::AnyView tabPicker() const;
    std::function<void()> openLoginItems() const;
    SharedSettings& shared() const { return *context.sharedSettings; }
    AppPreferences& preferences() const { return *context.preferences; }
};

} // namespace marivolt
