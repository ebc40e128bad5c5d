#pragma once

// The main application's delegate: the two launch modes (the normal launch with its main window,
// and the background wallpaper-path recovery that quits by itself after 90 seconds unless the
// application is opened meanwhile), the reopen, and the links of the application's URL schemes
// (library links, display-settings links, wallpaper links, the developer's component gallery) with
// the operations that carry them out. Main executor only.

#include "Marivolt/ComponentGallery/ComponentGalleryLink.hpp"
#include "Marivolt/DisplaySettings/DisplaySettingsLink.hpp"
#include "Marivolt/Shell/LibraryItemLink.hpp"
#include "MarivoltKit/Profile/UserProfileIdentity.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/cloud/RecordID.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/ui/Application.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Alert;
}

namespace marivolt {

class AppServices;
class ComponentGalleryWindow;
class Marivolt;
class MarivoltWindowController;
class SharedSettings;

// The record behind a wallpaper link is not a wallpaper record.
class GalleryWallpaperOpenError : public std::runtime_error {
public:
    enum class Kind { unexpectedRecordType };
    GalleryWallpaperOpenError() : std::runtime_error("The record is not a wallpaper record.") {}
    Kind kind() const { return Kind::unexpectedRecordType; }
};

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    using ActivationPolicy = platform::ui::Application::ActivationPolicy;
    using AlertPresenter =
        std::function<void(std::shared_ptr<platform::ui::Alert> alert, std::function<void(long response)>)>;

    static constexpr const char* recoveryArgument = "--wallpaper-path-recovery";
    static constexpr std::chrono::seconds recoveryQuitDelay{90};

    // Work that later parts of the application do at launch. Each left empty does nothing: the
    // main menu, the software updater, the feature-request board's configuration (its API key
    // given) and the iCloud notice of the sidebar.
    struct Seams {
        std::function<void()> installMainMenu;
        std::function<void()> startUpdater;
        std::function<void(const std::string& apiKey)> configureFeatureRequestBoard;
        std::function<platform::core::Task<void>()> startICloudNotice;
    };

    // What the delegate talks to; every field left empty is the process's own: the process's
    // arguments, the default clock, AppServices::shared(), a MarivoltWindowController over the
    // container's router and preferences hosting AppRootView (makeMainWindowController), the application's activation policy, activation and
    // termination, MoveToApplications, Platform/ui alerts, the shared settings, the crash
    // reporter and analytics, the fetch from the public database of the container's CloudKit
    // manager with the interactive policy, the container's library removal and the shared player manager's
    // queues.
    struct Environment {
        std::optional<std::vector<std::string>> arguments;
        platform::core::Clock* clock = nullptr;
        std::function<std::shared_ptr<AppServices>()> services;
        std::function<std::shared_ptr<MarivoltWindowController>(AppServices&)> makeWindowController;
        std::function<void(ActivationPolicy)> setActivationPolicy;
        std::function<void()> activate;
        std::function<void()> terminate;
        std::function<bool()> offerMoveToApplications;
        std::function<bool()> moveToApplicationsWasOffered;
        AlertPresenter presentAlert;
        SharedSettings* sharedSettings = nullptr;
        std::function<void(const std::string& dsn)> startCrashReporting;
        std::function<void(bool shareUsageData)> configureAnalytics;
        std::function<void(bool shareUsageData)> setShareUsageData; // with change tracking
        std::function<void(const std::string& event)> track;
        std::function<platform::core::Task<platform::cloud::RecordPtr>(platform::cloud::RecordID)>
            fetchWallpaperRecord;
        std::function<platform::core::Task<void>(std::string identifier,
                                                 std::optional<UserProfileAccountSession> session)>
            deleteFromLibrary;
        std::function<void(const std::string& identifier)> removeFromPlaybackQueues;
        // What a catalog wallpaper's link chooses: the catalog download into the library (unless
        // the wallpaper is there already), then the library's playback on every display.
        std::function<platform::core::Task<void>(std::string recordName)> chooseCatalogWallpaper;
        // Opens the component gallery at a page. Empty: the delegate's "Components" window over
        // the container's catalog manager.
        std::function<void(const ComponentGalleryLink&)> showComponentGallery;
        Seams seams;
    };

    static std::shared_ptr<AppDelegate> make(Environment environment);
    ~AppDelegate();

    // The crash-reporting DSN: $MARIVOLT_CRASH_REPORT_DSN, else the standard defaults'
    // "MarivoltCrashReportDSN", else the build's. Never logged.
    static std::string crashReportDSN();
    // The feature-request board's API key: $MARIVOLT_FEATURE_BOARD_API_KEY, else the standard
    // defaults' "MarivoltFeatureBoardAPIKey", else the build's. Never logged.
    static std::string featureRequestBoardAPIKey();

    // ---- Application delegate messages ----
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationOpenURLs(const std::vector<std::string>& urls);
    bool applicationSupportsSecureRestorableState() const { return true; }
    // The "Create New Marivolt" menu action: the editor route.
    void createNewMarivolt();

    // ---- Launch modes ----
    void startWallpaperPathRecovery();
    void finishNormalLaunch();
    bool finishRecoveryLaunchIfNeeded();

    // ---- Links ----
    void openLibraryItem(const LibraryItemLink& link);
    void confirmLibraryRemoval(const std::shared_ptr<Marivolt>& marivolt);
    void openGalleryWallpaper(const GalleryWallpaperLink& link);
    // "marivolt://wallpaper/<record name>" with a name of the catalog that is no gallery record
    // name (the default catalog's are words, not UUIDs): the record name, else nothing. The name
    // must be a safe identifier of at most 64 characters.
    static std::optional<std::string> catalogWallpaperOfLink(const platform::foundation::URL& url);
    // Chooses the catalog wallpaper as the one playing, through the library, so that it stays
    // chosen across restarts; a failure shows the wallpaper link's "Wallpaper Unavailable".
    void chooseCatalogWallpaper(const std::string& recordName);
    // The developer's "Components" window at the link's page (made again once it was closed).
    void showComponentGallery(const ComponentGalleryLink& link);

    // ---- State ----
    const std::shared_ptr<MarivoltWindowController>& windowController() const { return windowController_; }
    const std::optional<GalleryWallpaperLink>& pendingGalleryWallpaperLink() const {
        return pendingGalleryWallpaperLink_;
    }
    const std::optional<LibraryItemLink>& pendingLibraryItemLink() const { return pendingLibraryItemLink_; }
    const std::optional<std::string>& pendingCatalogWallpaper() const { return pendingCatalogWallpaper_; }
    const std::optional<DisplaySettingsLink>& pendingDisplaySettingsLink() const {
        return pendingDisplaySettingsLink_;
    }
    const std::optional<ComponentGalleryLink>& pendingComponentGalleryLink() const {
        return pendingComponentGalleryLink_;
    }
    const std::shared_ptr<ComponentGalleryWindow>& componentGallery() const { return componentGallery_; }
    bool hasRecoveryQuit() const { return recoveryQuit_.isValid() && !recoveryQuit_.isDone(); }
    bool isRecoveryLaunch() const;

private:
    explicit AppDelegate(Environment environment);
    AppServices& services();
    void showMainWindow();
    void showDisplaySettings(const DisplaySettingsLink& link);
    void showAlert(std::shared_ptr<platform::ui::Alert> alert, std::function<void(long)> completion = {});
    void observeLastWindow();

    Environment environment_;
    platform::core::Clock* clock_ = nullptr;
    std::vector<std::string> arguments_;
    SharedSettings* sharedSettings_ = nullptr;
    std::shared_ptr<AppServices> services_;

    // In the order the launch sets them.
    platform::reactive::AnyCancellable shareUsageDataObserver_;
    std::shared_ptr<MarivoltWindowController> windowController_;
    platform::core::TaskHandle<void> recoveryQuit_;
    std::optional<GalleryWallpaperLink> pendingGalleryWallpaperLink_;
    std::optional<LibraryItemLink> pendingLibraryItemLink_;
    std::optional<DisplaySettingsLink> pendingDisplaySettingsLink_;
    std::optional<ComponentGalleryLink> pendingComponentGalleryLink_;
    std::shared_ptr<ComponentGalleryWindow> componentGallery_;
    platform::core::TaskHandle<void> galleryWallpaperTask_;
    std::optional<std::string> pendingCatalogWallpaper_;
    platform::core::TaskHandle<void> catalogChoiceTask_;
    platform::core::TaskHandle<void> iCloudNoticeTask_;
};

// The entry point of the main application: the fixture refusal, the simulated host's tools, the
// outliving job launcher, one process per user (a second start hands its links over and ends with
// status 0), the desktop entry and scheme handlers, the delegate and the event loop.
int applicationMain(int argc, char** argv);

} // namespace marivolt
