/*
 * Carries the application from its launch messages to a main window, or to a quiet exit. The
 * constructor fills each hook the caller left empty with the real platform call, and later steps
 * go through those hooks. A launch takes one of three ways: a background recovery that quits after
 * a delay, an early stop when the move offer returns true, or the normal launch. A recovery can
 * still turn into a normal launch when the user reopens the application, so both meet in
 * finishNormalLaunch(). Whether windowController_ is set tells the other methods if that has
 * happened.
 */
#include "Marivolt/Shell/Launch/AppDelegate.hpp"

#include "Marivolt/Feedback/FeedbackView.hpp"
#include "Marivolt/PlaybackControls/HUDBar.hpp"
#include "Marivolt/Profile/Screen/UserProfileView.hpp"
#include "Marivolt/Settings/SettingsView.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplaySettingsSection.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/Shell/Content/MainWindowContent.hpp"
#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionDestinations.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/ComponentGallery/GalleryStatusTarget.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Launch/BrowseDestinations.hpp"
#include "Marivolt/Shell/Launch/DiscoverDestination.hpp"
#include "Marivolt/Shell/Launch/EditorScreens.hpp"
#include "Marivolt/Shell/Launch/LibraryDestination.hpp"
#include "Marivolt/Shell/Launch/PlaylistsDestinations.hpp"
#include "Marivolt/Shell/MarivoltWindow.hpp"
#include "Marivolt/Shell/MoveToApplications.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "Marivolt/WallpaperDetail/Screen/MarivoltDetailView.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Analytics/AnalyticsEvent.hpp"
#include "PelwarnFoundation/Analytics/Diagnostics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Alert.hpp"

#include <algorithm>
#include <cstdlib>

namespace marivolt {

namespace core = platform::core;
using platform::foundation::URL;
using platform::ui::Alert;
using platform::ui::Application;

namespace {

constexpr const char* logFile = "AppDelegate";

// The build's settings; the deployment may replace them (see crashReportDSN and
// featureRequestBoardAPIKey). Neither is ever logged.
constexpr const char* defaultCrashReportDSN =
    "https://b91e4f0c28da7b53e6c0a41f9d27e8c5@crash-reports.pelwarn.invalid/4507781";
constexpr const char* defaultFeatureRequestBoardAPIKey = "7F3B9E21-6D4A-4C58-9B07-E1C2A4F86B3D";

// Looks in the environment variable, then the stored defaults, then the fallback. An empty value
// counts as unset at both steps, so a variable set to "" falls through to the defaults and cannot
// blank the setting.
std::string setting(const char* environmentName, const char* defaultsKey, const char* fallback) {
    if (const char* value = std::getenv(environmentName); value && *value)
        return value;
    if (auto stored = platform::foundation::UserDefaults::standard().string(defaultsKey);
        stored && !stored->empty())
        return *stored;
    return fallback;
}

std::string versionDescription() {
    return pelwarn::Bundle::Info(pelwarn::Bundle::main()).versionDescription();
}

} // namespace

std::string AppDelegate::crashReportDSN() {
    return setting("MARIVOLT_CRASH_REPORT_DSN", "MarivoltCrashReportDSN", defaultCrashReportDSN);
}

std::string AppDelegate::featureRequestBoardAPIKey() {
    return setting("MARIVOLT_FEATURE_BOARD_API_KEY", "MarivoltFeatureBoardAPIKey",
                   defaultFeatureRequestBoardAPIKey);
}

// The delegate must be owned by a shared pointer: the recovery timer, the gallery target and the
// close handler use weak_from_this(), and without an owner their weak pointers would be empty and
// they would do nothing.
std::shared_ptr<AppDelegate> AppDelegate::make(Environment environment) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(environment)));
}

AppDelegate::AppDelegate(Environment environment) : environment_(std::move(environment)) {
    // Clock and shared settings are held as plain pointers, so those the caller passes in must
    // outlive the delegate. The clock is also used by the recovery task while it sleeps.
    clock_ = environment_.clock ? environment_.clock : &core::defaultClock();
    // No argument list means an empty one, which makes isRecoveryLaunch() false.
    arguments_ = environment_.arguments ? *environment_.arguments : std::vector<std::string>{};
    sharedSettings_ = environment_.sharedSettings ? environment_.sharedSettings : &SharedSettings::shared();
    auto& e = environment_;
    // Stored as a function so that constructing the delegate does not create the container; that
    // waits for the first services() call.
    if (!e.services)
        e.services = [] { return AppServices::shared(); };
    if (!e.makeWindowController) {
        // The screens are installed before the window is made, so its pages find their slots
        // filled. This runs at the window creation in finishNormalLaunch(), after the slots set
        // there.
        e.makeWindowController = [](AppServices& services) {
            installBrowseDestinations();
            installLibraryDestination();
            installPlaylistsDestinations();
            installWallpaperDetailScreens();
            installEditorScreens();
            installDiscoverCollectionDestinations();
            installDiscoverDestination();
            return makeMainWindowController(services);
        };
    }
    if (!e.setActivationPolicy)
        e.setActivationPolicy = [](ActivationPolicy policy) {
            Application::shared().setActivationPolicy(policy);
        };
    if (!e.activate)
        e.activate = [] { Application::shared().activate(true); };
    if (!e.terminate)
        e.terminate = [] { Application::shared().terminate(0); };
    if (!e.offerMoveToApplications)
        e.offerMoveToApplications = [] { return MoveToApplications::offerIfNeeded(); };
    if (!e.moveToApplicationsWasOffered)
        e.moveToApplicationsWasOffered = [] { return MoveToApplications::wasOffered(); };
    if (!e.presentAlert) {
        e.presentAlert = [](std::shared_ptr<Alert> alert, std::function<void(long)> completion) {
            auto* shown = alert.get();
            // The handler holds its own shared pointer to the alert, which keeps the alert alive
            // for as long as the handler exists.
            shown->show([alert, completion = std::move(completion)](long response) mutable {
                if (completion)
                    completion(response);
            });
        };
    }
    if (!e.startCrashReporting)
        e.startCrashReporting = [](const std::string& dsn) { pelwarn::Diagnostics::start(dsn, false, true); };
    if (!e.configureAnalytics) {
        e.configureAnalytics = [](bool share) {
            MarivoltAnalyticsSetup::configure(MarivoltAnalyticsSetup::Process::app, pelwarn::Bundle::main(),
                                              false, share, MarivoltAnalyticsSetup::processEnvironment());
        };
    }
    if (!e.setShareUsageData)
        e.setShareUsageData = [](bool share) { MarivoltAnalyticsSetup::setShareUsageData(share, true); };
    if (!e.track)
        e.track = [](const std::string& event) { pelwarn::Analytics::track(event); };
}

// Stops a recovery timer or gallery task that is still pending. The handles are empty when no task
// was started, hence the validity checks.
AppDelegate::~AppDelegate() {
    if (recoveryQuit_.isValid())
        recoveryQuit_.cancel();
    if (galleryWallpaperTask_.isValid())
        galleryWallpaperTask_.cancel();
}

// Creates the container on first use and keeps it, so later calls return the same one. The
// services hook must return a container, as the result is dereferenced without a check.
AppServices& AppDelegate::services() {
    if (!services_)
        services_ = environment_.services();
    return *services_;
}

// The argument has to match exactly but may stand anywhere in the list.
bool AppDelegate::isRecoveryLaunch() const {
    return std::find(arguments_.begin(), arguments_.end(), recoveryArgument) != arguments_.end();
}

// ---- Application delegate messages ----

void AppDelegate::applicationWillFinishLaunching() {
    // The hooks under seams get no default in the constructor, so each is tested before it is
    // called.
    if (environment_.seams.installMainMenu)
        environment_.seams.installMainMenu();
}

void AppDelegate::applicationDidFinishLaunching() {
    // Crash reporting comes first so that it covers the rest of the launch. Analytics is then
    // configured with the stored choice, before the observer below starts passing on changes.
    environment_.startCrashReporting(crashReportDSN());
    const bool share = sharedSettings_->shareUsageData().get();
    environment_.configureAnalytics(share);
    // Clears the old subscription before the new one is made, so running this again does not leave
    // two observers. The sink keeps its own copy of the setter and does not reach back into the
    // delegate.
    shareUsageDataObserver_ = {};
    shareUsageDataObserver_ =
        sharedSettings_->shareUsageData()
            .publisher(false)
            .receiveOn(core::MainExecutor::shared())
            .sink([setter = environment_.setShareUsageData](const bool& value) { setter(value); });
    // Tested before the move offer, so a background launch does not put that question on screen.
    if (isRecoveryLaunch()) {
        startWallpaperPathRecovery();
        return;
    }
    // True ends the launch here: no window is made, no updater starts and appLaunched is not
    // tracked.
    if (environment_.offerMoveToApplications())
        return;
    finishNormalLaunch();
}

// The answer changes from true to false once the move offer has been made, so it has to be asked
// when a window closes and not stored earlier.
bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
    return !environment_.moveToApplicationsWasOffered();
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    // False when this very call turned a recovery into a normal launch, since the window has then
    // been shown already. In the other cases true leaves the reopening to the caller.
    return !finishRecoveryLaunchIfNeeded();
}

void AppDelegate::createNewMarivolt() {
    services().router()->navigate(BrowserRoute::editor());
}

// ---- Launch modes ----

void AppDelegate::startWallpaperPathRecovery() {
    pelwarn::AppLogger::info("Marivolt " + versionDescription() +
                                 " launched in the background to recover the wallpaper path",
                             logFile, "startWallpaperPathRecovery()", __LINE__);
    // Called for its effect: a recovery makes no window, so this is what creates the services
    // container.
    services();
    // A repeated start drops the earlier timer, and the full delay begins again.
    if (recoveryQuit_.isValid())
        recoveryQuit_.cancel();
    // The weak pointer lets the delegate go away while the task sleeps. The clock is captured
    // separately because the sleep needs it without the delegate.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto* clock = clock_;
    recoveryQuit_ = core::spawnOnMain([weak, clock]() -> core::Task<void> {
        // Whatever ends the sleep early is swallowed here; the cancellation check below decides
        // whether the task goes on.
        try {
            co_await core::sleepFor(recoveryQuitDelay, *clock);
        } catch (...) {
        }
        if (co_await core::taskIsCancelled())
            co_return;
        auto self = weak.lock();
        // A second guard beside cancellation: once a window controller exists the user is working
        // with the application, and the timer must not end it.
        if (self && !self->windowController_)
            self->environment_.terminate();
    });
}

// Turns a recovery launch into a normal one, once. On a second reopen windowController_ is set, so
// this returns false and changes nothing.
bool AppDelegate::finishRecoveryLaunchIfNeeded() {
    if (!isRecoveryLaunch() || windowController_)
        return false;
    if (recoveryQuit_.isValid()) {
        // Cancelled before the window is built, so the timer from the background launch cannot
        // quit the application the user has just opened.
        recoveryQuit_.cancel();
        recoveryQuit_ = {};
    }
    pelwarn::AppLogger::info("Started by the user while recovering the wallpaper path in the background; "
                             "showing the main window",
                             logFile, "finishRecoveryLaunchIfNeeded()", __LINE__);
    // The policy becomes regular before the window is shown, and activation comes last, when there
    // is a window to bring forward.
    environment_.setActivationPolicy(ActivationPolicy::regular);
    finishNormalLaunch();
    environment_.activate();
    return true;
}

void AppDelegate::finishNormalLaunch() {
    auto& container = services();
    pelwarn::AppLogger::info("Marivolt " + versionDescription() + " launched.", logFile,
                             "finishNormalLaunch()", __LINE__);
    if (environment_.seams.startUpdater)
        environment_.seams.startUpdater();
    // An old controller is released before a new one is made. The slots below are filled only
    // where they are empty, so a screen installed earlier stays.
    windowController_.reset();
    // The playback bar floats at the bottom of the main window on every screen.
    if (auto& table = AppNavigationSlots::shared(); !table.hudBar)
        table.hudBar = [] { return platform::declarative::AnyView(HUDBar()); };
    // A user's community profile, named by the route's user record name.
    if (auto& profile = AppNavigationSlots::shared().destinations[BrowserRoute::userProfile({}).ordinal()]; !profile)
        profile = [](const BrowserDestinationContent& content) {
            // The route yields null if it is of another kind, and the profile screen then gets an
            // empty user id.
            const auto* route = content.route.get<BrowserRoute::UserProfile>();
            return platform::declarative::AnyView(UserProfileView(route ? route->userId : std::string()));
        };
    if (auto& settings = AppNavigationSlots::shared().destinations[BrowserRoute::settings().ordinal()]; !settings)
        settings = [](const BrowserDestinationContent&) {
            // Built afresh each time the settings screen is made, because the context is moved
            // into the view.
            auto context = SettingsView::defaultContext();
            context.displaySettingsSection = [] {
                return platform::declarative::AnyView(displaysettings::DisplaySettingsSection());
            };
            return platform::declarative::AnyView(SettingsView(std::move(context)));
        };
    // The feedback board with the application's accent colours.
    if (auto& feedback = AppNavigationSlots::shared().destinations[BrowserRoute::feedback().ordinal()]; !feedback)
        feedback = [](const BrowserDestinationContent&) { return platform::declarative::AnyView(marivolt::FeedbackView()); };
    windowController_ = environment_.makeWindowController(container);
    // The gallery's status page drives the container's overlay over this window.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // The closure looks up the controller when it is called, so it follows a replaced window and
    // does nothing once the delegate or the controller is gone.
    setGalleryStatusTarget({container.statusOverlay(), [weakSelf] {
                                if (auto self = weakSelf.lock(); self && self->windowController_)
                                    self->windowController_->window()->makeKeyAndOrderFront();
                            }});
    showMainWindow();
    observeLastWindow();
    // Requests kept until now are delivered once the window is up. Each is copied and its field
    // cleared before it is opened, so a nested call cannot handle it a second time.
    if (pendingGalleryWallpaperLink_) {
        auto link = *pendingGalleryWallpaperLink_;
        pendingGalleryWallpaperLink_.reset();
        openGalleryWallpaper(link);
    }
    if (pendingLibraryItemLink_) {
        auto link = *pendingLibraryItemLink_;
        pendingLibraryItemLink_.reset();
        openLibraryItem(link);
    }
    // The order of these blocks decides what opens last: with a library item and display settings
    // both pending, the library item is handled first.
    if (pendingDisplaySettingsLink_) {
        auto link = *pendingDisplaySettingsLink_;
        pendingDisplaySettingsLink_.reset();
        showDisplaySettings(link);
    }
    if (pendingCatalogWallpaper_) {
        auto recordName = *pendingCatalogWallpaper_;
        pendingCatalogWallpaper_.reset();
        chooseCatalogWallpaper(recordName);
    }
    if (pendingComponentGalleryLink_) {
        auto link = *pendingComponentGalleryLink_;
        pendingComponentGalleryLink_.reset();
        showComponentGallery(link);
    }
    if (environment_.seams.configureFeatureRequestBoard)
        environment_.seams.configureFeatureRequestBoard(featureRequestBoardAPIKey());
    // Reached only in a normal launch, so a recovery that quits by itself does not count as one.
    environment_.track(pelwarn::analyticsName(pelwarn::AnalyticsEvent::appLaunched));
    if (environment_.seams.startICloudNotice) {
        // The task gets its own copy of the hook and does not refer back to the delegate.
        auto start = environment_.seams.startICloudNotice;
        iCloudNoticeTask_ = core::spawnOnMain([start]() -> core::Task<void> { co_await start(); });
    }
}

void AppDelegate::showMainWindow() {
    // Does nothing while no controller exists, as during a recovery.
    if (windowController_)
        windowController_->showWindow();
}

// Closing the main window ends the application, unless the move offer was made.
void AppDelegate::observeLastWindow() {
    if (!windowController_ || !windowController_->window())
        return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Has to be set for each new window, which is why finishNormalLaunch() calls this after making
    // the controller.
    windowController_->window()->onClose = [weak] {
        // Posted to the main executor instead of decided inside onClose, so that visibility is
        // read after the closing is over. If the window has been shown again by then, the
        // application keeps running.
        core::MainExecutor::shared().post([weak] {
            auto self = weak.lock();
            if (!self || !self->windowController_)
                return;
            const auto& window = self->windowController_->window();
            if (window && window->isVisible())
                return;
            if (self->applicationShouldTerminateAfterLastWindowClosed())
                self->environment_.terminate();
        });
    };
}

void AppDelegate::showAlert(std::shared_ptr<Alert> alert, std::function<void(long)> completion) {
    // An empty completion becomes one that does nothing, so a presentAlert hook can call it
    // without a test.
    environment_.presentAlert(
        std::move(alert), completion ? std::move(completion) : [](long) {});
}

} // namespace marivolt
