/*
 * Brings the process up after launch in one of two modes and takes it down again. Diagnostics,
 * analytics and the termination receiver are set up first in both modes; then either the agent's
 * services or the renderer's are started in a fixed order. Long-lived objects are held in members,
 * and callbacks that outlast a call hold the delegate weakly. In renderer mode two shared settings
 * keys name the running process, and they are removed on exit only by the process they name.
 */
#include "MarivoltWallpaper/Agent/AppDelegate.hpp"

#include "Marivolt/AgentControl/CodeRequirement.hpp"
#include "Marivolt/AgentControl/ProcessStartTime.hpp"
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/AgentControl/WallpaperAgentListener.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "MarivoltWallpaper/Agent/AgentProcess.hpp"
#include "MarivoltWallpaper/Agent/AgentSeams.hpp"
#include "MarivoltWallpaper/Agent/AgentServices.hpp"
#include "MarivoltWallpaper/Agent/DaemonCoordinator.hpp"
#include "MarivoltWallpaper/Agent/RendererService.hpp"
#include "MarivoltWallpaper/Agent/StatusItem.hpp"
#include "MarivoltWallpaper/Agent/TerminationRequest.hpp"
#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"
#include "MarivoltWallpaper/Scenes/SceneContent.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Analytics/Diagnostics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationBus.hpp"
#include "Platform/ui/Application.hpp"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace marivolt::wallpaper {

using pelwarn::AppLogger;
using platform::core::MainExecutor;

namespace {

// The crash-report endpoint of the agent is a deployment setting.
std::string crashReportDataSource() {
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const char* value = std::getenv("MARIVOLT_AGENT_CRASH_REPORT_DSN");
    return value ? value : "";
}

std::string versionDescription() {
    return pelwarn::Bundle::Info(pelwarn::Bundle::main()).versionDescription();
}

} // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    // The receiver is set only once observeTerminationRequests() has run, so a delegate that never
    // launched has nothing to remove.
    if (terminationReceiver_)
        platform::foundation::NotificationBus::shared()->removeReceiver(terminationReceiver_);
}

void AppDelegate::terminate() {
    platform::ui::Application::shared().terminate(0);
}

void AppDelegate::applicationDidFinishLaunching() {
    pelwarn::Diagnostics::start(crashReportDataSource(), false, true);
    const bool renderer = AgentProcess::isRendererMode();
    auto& settings = SharedSettings::shared();
    // Read before configuring so analytics starts with the user's choice; the subscription below
    // passes on later changes, delivered on the main executor.
    const bool share = settings.shareUsageData().get();
    MarivoltAnalyticsSetup::configure(
        renderer ? MarivoltAnalyticsSetup::Process::renderer : MarivoltAnalyticsSetup::Process::helper,
        pelwarn::Bundle::main(), false, share, MarivoltAnalyticsSetup::processEnvironment());
    settings.shareUsageData()
        .publisher(false)
        .receiveOn(MainExecutor::shared())
        .sink([](const bool& value) { MarivoltAnalyticsSetup::setShareUsageData(value, false); })
        .store(cancellables_);
    // Registered before either mode starts, so the renderer can be asked to quit in the same way
    // as the agent.
    observeTerminationRequests();
    if (renderer) {
        startRenderer();
        return;
    }
    startAgent();
}

void AppDelegate::observeTerminationRequests() {
    // Only a main application may ask: the sender must be of this user (the bus drops others) and
    // run the main executable of an application with the host application's bundle identifier
    // (checked through a pidfd), so a newer copy of the application can retire this agent.
    std::optional<std::string> applicationIdentifier;
    if (auto host = pelwarn::Bundle::open(AgentProcess::hostApplicationURL()))
        applicationIdentifier = host->bundleIdentifier();
    // The receiver is installed even so: requests are still received, then refused and logged.
    if (!applicationIdentifier)
        AppLogger::warning("The main application's identifier cannot be read; termination requests are "
                           "refused");
    // The bus keeps the callback, so a strong pointer in it would keep the delegate alive and its
    // destructor would never remove the receiver.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const std::string name = terminateClientNotificationName();
    terminationReceiver_ = platform::foundation::NotificationBus::shared()->addReceiver(
        [weak, applicationIdentifier, name](const platform::foundation::NotificationBus::Message& message,
                                            const platform::foundation::NotificationBus::Sender& sender) {
            // Unrelated messages are dropped silently before the sender is examined, so only real
            // termination requests can produce a refusal in the log.
            if (message.kind != platform::foundation::NotificationBus::Kind::distributed ||
                message.name != name)
                return;
            // The sender is checked here, while the message is being received; only an accepted
            // request is passed to the main executor.
            if (auto refusal = terminationSenderRefusal(sender, applicationIdentifier)) {
                AppLogger::warning("Refused a termination request: " + *refusal);
                return;
            }
            auto object = message.object;
            MainExecutor::shared().post([weak, object] {
                if (auto self = weak.lock())
                    self->handleTerminationRequest(object);
            });
        });
}

void AppDelegate::handleTerminationRequest(const std::optional<std::string>& object) {
    if (!object) {
        AppLogger::warning("Client invalid notification message: nil");
        return;
    }
    auto identifiers = terminationRequestIdentifiers(*object);
    const auto self = static_cast<std::int32_t>(::getpid());
    AppLogger::info("Received termination request in " + std::to_string(self));
    // A request lists process ids, and other processes ignore it: with 410 and 522 in the list,
    // process 522 ends while process 600 only logs the request.
    if (std::find(identifiers.begin(), identifiers.end(), self) != identifiers.end()) {
        AppLogger::info("Terminating client on request by main app");
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        // Posted so that termination begins after this handler has returned. If the delegate is
        // gone by then, nothing happens.
        MainExecutor::shared().post([weak] {
            if (auto delegate = weak.lock())
                delegate->terminate();
        });
    }
}

void AppDelegate::startAgent() {
    auto& settings = SharedSettings::shared();
    AppLogger::info("Marivolt Wallpaper " + versionDescription() + " launched.");
    settings.clientInfo().set(pelwarn::Bundle::Info(pelwarn::Bundle::main()));
    // Clears an error left in the shared settings by an earlier run.
    settings.error().reset();
    pelwarn::Analytics::track(pelwarn::AnalyticsEvent::appLaunched);
    DaemonCoordinator::shared()->start();

    started_.push_back(startSnapshots());
    // The screens must be in place before the next line, the first use of the player manager in
    // this function.
    installSystemScreens();
    auto playerManager = PlayerManager::shared();
    // The result is null when no coordinator factory is installed; the list only keeps objects
    // alive, so a null entry does no harm.
    started_.push_back(AgentSeams::startPlayerCoordinator());
    started_.push_back(StatusItem::shared());
    // The extension's render-failure reporter joins the drain with the extension health records;
    // until then the drain runs with the handlers others added.
    startTrackersAndHealthDrain(AgentTrackerSteps::system(playerManager));

    // The listener is opened only when this argument was given; without it the agent runs with
    // everything above but accepts no connections here.
    if (AgentProcess::commandLineContains("--wallpaper-agent")) {
        WallpaperAgentIdentity identity;
        identity.appURL = AgentProcess::hostApplicationURL();
        identity.helperURL = pelwarn::Bundle::main().bundlePath();
        identity.helperIdentifier = pelwarn::Bundle::main().bundleIdentifier().value_or("");
        identity.job = WallpaperAgentIdentity::Job::agent;
        try {
            agentListener_ = std::make_unique<WallpaperAgentListener>(identity);
            agentListener_->listener().resume();
        } catch (const std::exception& error) {
            // A listener that was built but failed to resume is dropped before the agent ends. An
            // agent started for this job is of no use without it, so the failure is not
            // survivable.
            agentListener_.reset();
            AppLogger::error(std::string("Could not start wallpaper agent listener: ") + error.what());
            terminate();
        }
    }
}

void AppDelegate::startRenderer() {
    AppLogger::info("Marivolt Wallpaper renderer " + versionDescription() + " launched.");
    const auto host = AgentProcess::hostApplicationURL();
    // The service finds its players through the coordinator, so the coordinator comes first.
    installSystemScreens();
    PlayerManager::shared();
    started_.push_back(AgentSeams::startPlayerCoordinator());
    auto service = WallpaperRendererService::make(host);
    if (!service) {
        AppLogger::error("This build carries no wallpaper extension; the renderer exits");
        // terminate() only requests the end and control comes back here, so the return is needed
        // to keep the null service from being used below.
        terminate();
        return;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    SharedSettings::shared()
        .activeWallpaperPath()
        .publisher(true)
        .map([](const ActiveWallpaperPath& path) { return path == ActiveWallpaperPath::extension; })
        .removeDuplicates()
        .receiveOn(MainExecutor::shared())
        .sink([weak](const bool& isExtension) {
            if (isExtension)
                return;
            AppLogger::info("The classic wallpaper path is active; the renderer exits");
            if (auto self = weak.lock())
                self->terminate();
        })
        .store(cancellables_);
    rendererService_ = service;

    extensionRecovery_ = ExtensionCrashRecovery::make(host, AgentProcess::extensionBundleURL());
    // Connected before the listener resumes, so recovery is already watching when the first client
    // can arrive.
    connectRendererRecovery(
        service, extensionRecovery_,
        [weak] {
            if (auto self = weak.lock())
                self->terminate();
        },
        recoveryCheckDelay);
    try {
        service->listener()->resume();
    } catch (const std::exception& error) {
        AppLogger::error(std::string("Could not start the wallpaper renderer service: ") + error.what());
        terminate();
        // Leaving here means the status keys are never written, so they do not name a renderer
        // that failed to start serving.
        return;
    }
    service->scheduleIdleCheck();

    // SIGTERM ends the renderer at once, without the termination sequence: it clears the status
    // keys first, but only while they still name this process (a newer renderer may have written
    // its own since). The source is in place before the keys are written, so a
    // SIGTERM right after they appear finds it.
    std::signal(SIGTERM, SIG_IGN);
    terminationSource_.emplace(SIGTERM, MainExecutor::shared(), [] {
        removeOwnRendererKeys();
        // _Exit skips static destructors and atexit handlers, so nothing else is torn down and
        // applicationWillTerminate() does not run on this path.
        std::_Exit(0);
    });

    auto suite = SharedSettings::suite();
    const auto pid = ::getpid();
    // The launch time is written before the process id, and removal goes the other way round, so a
    // recorded id is accompanied by its launch time. An unreadable start time is stored as 0.
    suite.set(platform::foundation::PropertyList(processStartTime(pid).value_or(0.0)), rendererLaunchedAtKey);
    suite.set(platform::foundation::PropertyList(static_cast<std::int64_t>(pid)), rendererPIDKey);
}

bool AppDelegate::removeOwnRendererKeys() {
    auto suite = SharedSettings::suite();
    const auto recorded = suite.integer(rendererPIDKey);
    // Values below 1 name no single process. If 900 is recorded and this process is 850, another
    // renderer has taken over, so both keys stay and the result is false.
    if (recorded < 1 || recorded != static_cast<std::int64_t>(::getpid()))
        return false;
    suite.removeObject(rendererPIDKey);
    suite.removeObject(rendererLaunchedAtKey);
    return true;
}

void AppDelegate::applicationWillTerminate() {
    // What the live scenes keep between runs is saved now, not 30 seconds after their last change.
    SceneContent::saveAllMemories();
    // Only startRenderer() writes the keys, so the agent has none of its own to clear. After a
    // renderer start that failed early, the ownership check makes the call below harmless.
    if (!AgentProcess::isRendererMode())
        return;
    removeOwnRendererKeys();
}

} // namespace marivolt::wallpaper
