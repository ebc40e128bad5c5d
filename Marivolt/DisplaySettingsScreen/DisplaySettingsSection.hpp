#pragma once

// The displays section at the top of the settings page's Displays tab: a box with the row of
// connected displays and, under a notched divider pointing at the selected one, that display's
// options (whether Marivolt draws on it, what its desktop and Lock Screen show, motion and still
// images); the note for excluded displays; one card per playing surface; and the displays that are
// known but not connected. The section keeps a copy of the player manager's published
// configuration and of the connected displays and never writes it back: every choice goes to the
// player manager (or the wallpaper-path controller), and the section shows the result once it is
// published. Main thread only.

#include "Marivolt/AgentControl/ActiveWallpaperPath.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplayScreen.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Reactive.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif
#include "Marivolt/Model/PlayerConfiguration.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {
class Router;
class SettingsPreferencesObserver;
} // namespace marivolt

namespace marivolt::displaysettings {

// The display set and selection under which a measured position was stored.
struct GeometryLayout {
    std::vector<platform::foundation::UUID> displays;
    std::optional<platform::foundation::UUID> selected;
    bool operator==(const GeometryLayout&) const = default;
};

// What the settings animation keys on: a change of any of these animates the section.
struct DisplaysChange {
    PlayerConfiguration configuration;
    std::vector<platform::foundation::UUID> displays;
    std::optional<platform::foundation::UUID> selected;
    std::vector<std::string> changed;
    bool operator==(const DisplaysChange&) const = default;
};

// How a measured coordinate takes a new value: stored at once when it is the first value or the
// layout is unchanged, else (a display was selected, connected or disconnected) with the settings
// animation. The layout is stored either way.
struct CoordinateUpdate {
    bool animated = false;
};
CoordinateUpdate applyCoordinateUpdate(std::optional<double>& coordinate, std::optional<GeometryLayout>& layout,
                                       const GeometryLayout& next);

// The state of one section and everything it does. The view draws from it; tests drive it.
class DisplaySettingsModel final : public platform::reactive::ObservableObject {
public:
    using UUID = platform::foundation::UUID;
    using WallpaperChoice = PlayerConfiguration::WallpaperChoice;
    using LockScreenChoice = PlayerConfiguration::LockScreenChoice;

    // Reads the configuration, the screens and Reduce Motion now and follows them.
    DisplaySettingsModel();
    ~DisplaySettingsModel();

    // ---- State ----
    platform::reactive::Published<PlayerConfiguration> configuration{*this, {}};
    platform::reactive::Published<std::vector<DisplayScreen>> screens{*this, {}};
    platform::reactive::Published<bool> reduceMotion{*this, false};
    platform::reactive::Published<std::optional<UUID>> selectedDisplay{*this, std::nullopt};
    platform::reactive::Published<std::optional<SurfaceID>> hoveredSurface{*this, std::nullopt};
    platform::reactive::Published<std::optional<SurfaceID>> choosingFor{*this, std::nullopt};
    platform::reactive::Published<std::optional<double>> notchX{*this, std::nullopt};
    platform::reactive::Published<std::optional<double>> dividerY{*this, std::nullopt};
    platform::reactive::Published<bool> disconnectedExpanded{*this, false};
    std::optional<GeometryLayout> notchLayout;
    std::optional<GeometryLayout> dividerLayout;
    // How many times a published configuration replaced the copy (an equal one does not).
    std::uint64_t configurationReplacements = 0;
    // Whether the last stored notch and divider positions animated.
    bool lastNotchAnimated = false;
    bool lastDividerAnimated = false;
    bool isShown = false;

    // ---- Derived values ----
    std::vector<UUID> displayIDs() const;
    std::optional<DisplayScreen> selectedScreen() const;
    bool lockScreenSurfacesOffered() const;
    std::vector<SurfaceID> rowSurfaces() const;
    bool everyDisplayExcluded() const;
    DisplaysChange displaysChange() const;
    ActiveWallpaperPath activeWallpaperPath() const;
    std::vector<std::string> changedInSystemSettings() const;
    bool isChangedInSystemSettings(const UUID& display) const;
    // The note under the box for an excluded selected display; none otherwise.
    std::optional<std::string> excludedNote() const;
    bool isNewSeparate(const SurfaceID& surface) const;
    std::vector<UUID> disconnectedDisplays() const;

    // Per-display choices.
    struct Option {
        std::string title;
        std::string identifier;
        bool isDisabled = false;
        bool isSelected = false;
        bool operator==(const Option&) const = default;
    };
    std::vector<DisplayScreen> otherDisplays(const UUID& display) const;
    std::optional<UUID> preferredDisplay() const;
    WallpaperChoice currentWallpaperChoice(const UUID& display) const;
    LockScreenChoice currentLockScreenChoice(const UUID& display) const;
    std::vector<std::pair<Option, WallpaperChoice>> wallpaperOptions(const UUID& display) const;
    std::vector<std::pair<Option, LockScreenChoice>> lockScreenOptions(const UUID& display) const;
    bool lockScreenOffered() const { return lockScreenSurfacesOffered(); }

    // Motion and still images.
    bool isAnimated(const UUID& display, SlotRole role) const;
    bool shownAnimated(const UUID& display, SlotRole role) const; // Still under Reduce Motion
    bool hasCustomImage(const UUID& display, SlotRole role) const;
    bool showsStillImageMenu(const UUID& display, SlotRole role) const;

    // ---- Actions ----
    void appear();
    void disappear();
    void reloadScreens();
    void select(const UUID& display);
    void hover(const SurfaceID& surface, bool inside);
    void change(const SurfaceID& surface) { choosingFor.set(surface); }
    void dismissPicker() { choosingFor.set(std::nullopt); }
    void notchUpdate(double x);
    void dividerUpdate(double y);
    void setUsesMarivolt(bool uses, const UUID& display);
    void pickWallpaper(const WallpaperChoice& choice, const UUID& display);
    void pickLockScreen(const LockScreenChoice& choice, const UUID& display);
    void pickMotion(bool animated, const UUID& display, SlotRole role);
    // Applies an image (none: "From wallpaper") with the error alert and analytics.
    void setStillImage(const std::optional<std::filesystem::path>& image, const UUID& display, SlotRole role);
    // Runs the open panel; a confirmed, usable image goes to setStillImage.
    void chooseStillImage(const UUID& display, SlotRole role);
    // Whether a file decodes to a 64-pixel thumbnail.
    static bool isUsableImage(const std::filesystem::path& file);
    void useMarivolt(const UUID& display);
    void forget(const UUID& display);

private:
    void takeRequest(const std::optional<UUID>& request);

    std::shared_ptr<bool> aliveToken_ = std::make_shared<bool>(true);
    std::shared_ptr<Router> router_;
    std::shared_ptr<SettingsPreferencesObserver> keys_;
    std::uint64_t appearanceListener_ = 0;
    platform::reactive::Cancellables subscriptions_;
};

struct DisplaySettingsSection : platform::declarative::View<DisplaySettingsSection> {
    using UUID = platform::foundation::UUID;

    platform::declarative::StateObject<DisplaySettingsModel> model{
        [] { return std::make_shared<DisplaySettingsModel>(); }};

    DisplaySettingsSection() = default;
    // Over a model made beforehand (tests keep it to drive and read the mounted section).
    explicit DisplaySettingsSection(std::shared_ptr<DisplaySettingsModel> given)
        : model([given] { return given; }) {}

    // A title in 13-point text over an optional 11-point secondary subtitle.
    static platform::declarative::AnyView rowLabel(const std::string& title,
                                                   const std::optional<std::string>& subtitle = std::nullopt);

    platform::declarative::AnyView displayBox() const;
    platform::declarative::AnyView displayOptions(bool usesMarivolt, const DisplayScreen& display) const;
    platform::declarative::AnyView motionBlock(SlotRole role, const std::optional<std::string>& caption,
                                               const UUID& display) const;
    platform::declarative::AnyView systemSettingsRow(const UUID& display) const;
    platform::declarative::AnyView disconnectedDisplayRows(const std::vector<UUID>& displays) const;
    // "Display not connected (%@)" with the first eight characters of the UUID string.
    static std::string disconnectedLabel(const UUID& display);
    platform::declarative::AnyView surfaceRow() const;
    platform::declarative::AnyView body() const;
};

} // namespace marivolt::displaysettings
