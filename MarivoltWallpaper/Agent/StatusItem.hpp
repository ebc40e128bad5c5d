#pragma once

// The agent's item in the desktop's status area: a drop symbol, filled while wallpapers play. A
// left click opens or closes the menu-bar panel; a right click or a control-click shows the
// classic menu (playback, CPU and memory, open the application, run at login, quit). It also
// hands the wallpapers shown now to the recent-wallpapers list. Main thread only.

#include "Marivolt/Model/PlaylistItem.hpp"
#include "MarivoltWallpaper/Agent/AgentLoginItem.hpp"
#include "MarivoltWallpaper/Agent/MenuBarPanel.hpp"
#include "MarivoltWallpaper/Agent/StatusMenuModel.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/ui/StatusItem.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Menu;
}

namespace marivolt {
class PlayerManager;
}

namespace marivolt::wallpaper {

class MenuBarArtwork;
class MenuBarPanelModel;

// The login-item service the switch drives.
class LoginItemSwitch {
public:
    virtual ~LoginItemSwitch() = default;
    virtual bool isEnabled() const = 0;
    // Throw on failure (the status item shows an alert with the error's text).
    virtual void registerService() = 0;
    virtual void unregister() = 0;
};

class StatusItem : public std::enable_shared_from_this<StatusItem> {
public:
    static constexpr double reopenGuardSeconds = 0.25;
    static constexpr std::chrono::seconds performanceInterval{1};
    static constexpr std::chrono::seconds quitDelay{1};

    struct Performance {
        std::string cpu;                   // the formatted percentage, "--" without one
        std::optional<std::string> memory; // the formatted footprint, none without one
    };

    struct Environment {
        std::shared_ptr<PlayerManager> playerManager;
        // Only the process's shared player manager feeds the recent-wallpapers list.
        bool isSharedPlayerManager = true;
        std::function<Performance()> readPerformance;
        std::function<void()> resetPerformance; // the first reading after opening shows "--"
        std::function<std::optional<std::string>()> pauseReason;
        std::shared_ptr<LoginItemSwitch> loginItem;
        std::function<bool(const std::string& url)> openURL;
        std::function<void(const std::vector<PlaylistItem>&)> recordRecentWallpapers;
        std::function<void(const std::string& message)> showAlert;
        std::function<void(const std::string& event, const std::string& source, const std::string& path)>
            trackQuit;
        std::function<bool()> isExtensionPathActive;
        std::function<void()> terminate;
        // Makes the menu-bar panel's model when the panel opens: the display the status button
        // is on and the action that brings up the main application. None: the panel is empty.
        std::function<std::shared_ptr<MenuBarPanelModel>(
            const std::optional<platform::foundation::UUID>& display, std::function<void()> openApp)>
            makePanelModel;
        // The panel's pictures (the shared store when null) and its Reduce Motion reading (the
        // system's when empty).
        std::shared_ptr<MenuBarArtwork> panelArtwork;
        std::function<bool()> reduceMotion;
        platform::core::Clock* clock = nullptr;
    };

    // The agent's one status item, made on first use from the shared player manager.
    static std::shared_ptr<StatusItem> shared();
    static std::shared_ptr<StatusItem> make(Environment environment);
    ~StatusItem();

    std::function<void()> openBrowser;

    // The click as the status area reports it.
    void statusItemClicked(platform::ui::StatusItem::Click click, std::uint64_t modifierFlags);
    void rebuildMenu();
    void menuWillOpen();
    void menuDidClose();
    void updatePerformanceItems();
    // Runs a menu action as choosing its row would.
    void perform(StatusMenuAction action);
    void openMarivolt();
    void quitAgent(const std::string& source);

    platform::ui::StatusItem& item() { return *item_; }
    const std::shared_ptr<platform::ui::Menu>& menu() const { return menu_; }
    MenuBarPanelController& panel() { return *panel_; }
    const std::vector<StatusMenuRow>& rows() const { return rows_; }
    std::string symbolName() const { return statusSymbolName(playbackState_); }
    bool isPerformanceTimerRunning() const { return performanceTimer_.has_value(); }

private:
    explicit StatusItem(Environment environment);
    void setUp();
    void observePlayingItems();
    void startPerformanceUpdates();
    void toggleRunAtLogin();
    void setPlaybackState(PlaybackState state);
    platform::core::Clock& clock() const;

    Environment env_;
    std::unique_ptr<platform::ui::StatusItem> item_;
    std::shared_ptr<platform::ui::Menu> menu_;
    std::unique_ptr<MenuBarPanelController> panel_;
    std::vector<StatusMenuRow> rows_;
    std::optional<platform::core::WorkHandle> performanceTimer_;
    PlaybackState playbackState_ = PlaybackState::stopped;
    std::optional<std::vector<PlaylistItem>> lastShown_;
    platform::reactive::Cancellables cancellables_;
};

} // namespace marivolt::wallpaper
