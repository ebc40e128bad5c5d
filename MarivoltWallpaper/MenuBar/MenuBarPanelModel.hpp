#pragma once

// What the agent's menu-bar panel shows and does. A model is made each time the panel opens and
// lives while the panel's view holds it. It turns the player manager's configuration and
// arrangement, the favourites, the playlists, the power state and the agent's CPU and memory use
// into published values (see refresh()), and changes playback only through the player manager
// and the shared stores: it never writes what it shows by hand, it hears every change, its own
// included, from their publishers.
//
// Main thread only. The performance footer is a repeating timer of the main executor on the
// environment's clock; a model released on another thread has its timer cancelled on the main
// executor.

#include "Marivolt/Model/FavoriteWallpapers.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/Model/Playlist.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltWallpaper/Agent/StatusItem.hpp"
#include "MarivoltWallpaper/MenuBar/RecentWallpapers.hpp"
#include "MarivoltWallpaper/Trackers/PerformanceMonitor.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/reactive/Published.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {
class SharedSettings;
}

namespace marivolt::wallpaper {

// What the model reaches outside the player manager and the stores. Empty fields take the
// agent's own.
struct MenuBarPanelEnvironment {
    // The main application as a login item (Platform/services over the host application).
    std::shared_ptr<LoginItemSwitch> loginItem;
    // Starts a program with an argument vector (no shell); false when it could not start.
    std::function<bool(const std::vector<std::string>& arguments)> launch;
    // Opens a URL with the desktop's handler.
    std::function<bool(const std::string& url)> openURL;
    // Shows an alert with a text (not modal).
    std::function<void(const std::string& message)> showAlert;
    std::function<bool()> reduceMotion;
    std::function<std::optional<std::string>()> pauseReason;
    // Where "activeWallpaperPath" is read on every refresh.
    SharedSettings* settings = nullptr;
    std::optional<PerformanceMonitor::Sources> performanceSources;
    // The agent's own bundle; the host application is this path less three components.
    std::optional<std::filesystem::path> agentBundle;
    platform::core::Clock* clock = nullptr;
};

class MenuBarPanelModel : public platform::reactive::ObservableObject,
                          public std::enable_shared_from_this<MenuBarPanelModel> {
public:
    using UUID = platform::foundation::UUID;

    enum class Edge { top, leading, bottom, trailing };

    // One page of the panel: a surface that plays motion on some display.
    struct Surface {
        SurfaceID id = SurfaceID::desktops();
        std::string title;
        std::string shortTitle;
        std::string coverage;
        bool isShared = false; // drives two or more (display, role) slots
        std::optional<PlaylistItem> playing;
        bool isStill = false;
        bool operator==(const Surface&) const = default;
    };

    // One row of the queue list: a queue position, or a recent wallpaper (no index).
    struct QueueEntry {
        std::string id; // the decimal index, or the recent wallpaper's marivoltId
        PlaylistItem item;
        std::optional<std::int64_t> queueIndex;
        bool operator==(const QueueEntry&) const = default;
    };

    using Environment = MenuBarPanelEnvironment;

    static constexpr std::chrono::seconds performanceInterval{1};
    static constexpr const char* hostBundleIdentifier = "com.pelwarn.Marivolt";

    static std::shared_ptr<MenuBarPanelModel>
    make(std::shared_ptr<PlayerManager> playerManager, std::shared_ptr<RecentWallpapers> recents,
         std::shared_ptr<FavoriteWallpapers> favoriteWallpapers, PlaybackStore store,
         std::optional<UUID> openedOnDisplay, std::function<void()> openApp, Environment environment = {});
    ~MenuBarPanelModel();
    MenuBarPanelModel(const MenuBarPanelModel&) = delete;
    MenuBarPanelModel& operator=(const MenuBarPanelModel&) = delete;

    // ---- Published state ----
    platform::reactive::Published<std::vector<Surface>> surfaces{*this, {}};
    platform::reactive::Published<std::optional<SurfaceID>> surface{*this, std::nullopt};
    platform::reactive::Published<Edge> pageEdge{*this, Edge::trailing};
    platform::reactive::Published<std::optional<PlaylistItem>> nowPlaying{*this, std::nullopt};
    platform::reactive::Published<PlaybackState> playbackState{*this, PlaybackState::stopped};
    platform::reactive::Published<bool> canGoBack{*this, false};
    platform::reactive::Published<bool> canGoForward{*this, false};
    platform::reactive::Published<bool> hasPlayback{*this, false};
    platform::reactive::Published<bool> allDisplaysOff{*this, false};
    platform::reactive::Published<bool> showsPicturesOnly{*this, false};
    platform::reactive::Published<double> speed{*this, 1.0};
    platform::reactive::Published<bool> isFavorite{*this, false};
    platform::reactive::Published<std::vector<Playlist>> playlists{*this, {}};
    platform::reactive::Published<std::vector<QueueEntry>> queue{*this, {}};
    platform::reactive::Published<std::string> queueTitle{*this, {}};
    platform::reactive::Published<std::optional<std::string>> queueSubtitle{*this, std::nullopt};
    platform::reactive::Published<bool> showsQueue{*this, false};
    platform::reactive::Published<bool> surfacesAvailable{*this, false};
    platform::reactive::Published<bool> isStill{*this, false};
    platform::reactive::Published<bool> isMirrored{*this, true};
    platform::reactive::Published<bool> isPlaylist{*this, false};
    platform::reactive::Published<bool> isShuffled{*this, false};
    platform::reactive::Published<bool> isLooping{*this, true};
    platform::reactive::Published<PlaybackMode> playbackMode{*this, PlaybackMode::loops(1)};
    platform::reactive::Published<std::optional<std::string>> desktopPauseReason{*this, std::nullopt};
    platform::reactive::Published<std::string> performance{*this, {}};
    platform::reactive::Published<bool> runsAtLogin{*this, false};
    platform::reactive::Published<bool> lockScreenIsShared{*this, false};

    const std::shared_ptr<PlayerManager>& playerManager() const { return playerManager_; }
    const std::vector<PlaylistItem>& history() const { return history_; }
    const std::optional<UUID>& openedOnDisplay() const { return openedOnDisplay_; }
    std::size_t refreshCount() const { return refreshCount_; }

    // ---- Refresh (called by the subscriptions and by select) ----
    void refresh(const PlayerArrangement& current, const PlayerConfiguration& configuration);
    // `queue` is the selected surface's queue, or null.
    void updateQueue(const PlayerQueue* queue, bool isLooping);
    void updateSpeed(const std::map<std::string, double>& values);
    void updateFavorite();
    void updatePlaylists(const std::vector<Playlist>& playlists);
    void updatePerformance();
    // The display actions apply to.
    std::optional<UUID> targetDisplay() const;

    // ---- Actions ----
    void select(const SurfaceID& surface);
    void preparePageTransition(const SurfaceID& target);
    std::optional<SurfaceID> adjacentSurface(bool forward) const;
    void play(const QueueEntry& entry);
    bool canFavorite() const;
    void toggleFavorite();
    void setSpeed(double speed);
    bool isInPlaylist(const Playlist& playlist) const;
    void addNowPlaying(const UUID& playlistID);
    bool isLockScreenSelected() const;
    bool canUseOnLockScreen() const;
    std::string lockScreenActionTitle() const;
    void useOnLockScreen();
    void showInMainApplication();
    void removeFromLibrary();
    void openDisplaySettings();
    void toggleRunsAtLogin();
    // The main application's icon file (its Info.plist's "CFBundleIconFile"), else the agent's.
    const std::filesystem::path& appIcon();
    void openApp() const;

    // The main application: the agent bundle less its last three components.
    std::filesystem::path hostApplication() const;
    // Hands `url` to the main application: its executable started with the URL as the only
    // argument when the host ends in ".app", else the desktop's handler.
    void openInMainApplication(const std::string& url) const;
    // The link of an action on a wallpaper ("library-show", "library-remove"); none for an id
    // that is not a safe identifier.
    static std::optional<std::string> libraryLink(const std::string& host, const std::string& marivoltId);
    // "marivolt://settings/displays", with "?display=<UPPER-CASE UUID>" when a display is known.
    std::string displaySettingsLink() const;

private:
    MenuBarPanelModel(std::shared_ptr<PlayerManager> playerManager,
                      std::shared_ptr<FavoriteWallpapers> favorites, PlaybackStore store,
                      std::function<void()> openApp, Environment environment);
    void subscribe();
    void startPerformanceTimer();
    bool readsLoginItem() const;
    platform::core::Clock& clock() const;

    Environment env_;
    std::function<void()> openApp_;
    std::shared_ptr<PlayerManager> playerManager_;
    std::vector<PlaylistItem> history_;
    std::shared_ptr<FavoriteWallpapers> favoriteWallpapers_;
    PlaybackStore store_;
    std::map<UUID, std::string> playlistNames_;
    PerformanceMonitor performanceMonitor_;
    std::optional<platform::core::WorkHandle> performanceTimer_;
    std::optional<UUID> openedOnDisplay_;
    std::vector<UUID> surfaceDisplays_;
    std::optional<std::filesystem::path> appIcon_;
    std::size_t refreshCount_ = 0;
    platform::reactive::Cancellables cancellables_;
};

} // namespace marivolt::wallpaper
