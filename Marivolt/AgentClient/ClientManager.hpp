#pragma once

// The main application's supervisor of the wallpaper agent: the agent application in the main
// bundle's resources. It retires agents of another location or build, reuses a running agent of
// its own build or brings the launch-agent registration up to date and asks the agent whether it
// is ready (which starts it on demand), publishes whether an agent of its own build runs, and stops
// playback when that agent goes away on the classic wallpaper path.

#include "Marivolt/AgentControl/WallpaperAgentIdentity.hpp"
#include "Marivolt/AgentControl/WallpaperAgentRegistration.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "PelwarnCore/AppObserver/AppObserver.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class ExtensionHealthRecords;
class SharedSettings;

class ClientManager : public std::enable_shared_from_this<ClientManager> {
public:
    using RunningApplication = platform::system::RunningApplication;
    using Applications = std::vector<std::shared_ptr<RunningApplication>>;
    using UserDefaults = platform::foundation::UserDefaults;

    // Shows a modal alert carrying `message` and calls `dismissed` (on the main executor) once the
    // user has closed it.
    using AlertPresenter = std::function<void(const std::string& message, std::function<void()> dismissed)>;
    // The readiness question: the replying agent's process identifier.
    using Readiness = std::function<platform::core::Task<std::int32_t>(const WallpaperAgentIdentity&)>;
    // Whether the running process is exactly the agent build (its executable architecture given).
    using CodeCheck =
        std::function<bool(const WallpaperAgentIdentity&, pid_t, std::optional<std::int64_t> architecture)>;
    // Posts the terminate notification with the comma-separated process identifiers.
    using TerminatePoster = std::function<void(const std::string& identifiers)>;

    // What the manager talks to. Every field left empty is the system's own: the main bundle, the
    // default clock, the application group's suite, the standard defaults, the workspace's
    // running applications, an AppObserver of the agent's identifier, the job registry's launch
    // agent and the launchctl tool's bootout, isRunningHelperBuild, WallpaperAgentConnection::ready, the
    // distributed notification centre and a Platform/ui alert.
    struct Environment {
        std::optional<std::filesystem::path> mainBundle;
        platform::core::Clock* clock = nullptr;
        std::optional<UserDefaults> sharedSuite;
        std::optional<UserDefaults> standardDefaults;
        std::function<Applications()> runningApplications;
        // Where the start-up pass, the client table and the playback and path changes list the
        // running applications: the main executor when null (the thread pool with
        // MARIVOLT_CLIENT_LISTING_ON_POOL=1). What a listing finds is judged and used on the main
        // executor.
        platform::core::Executor* listingExecutor = nullptr;
        std::optional<platform::reactive::AnyPublisher<pelwarn::AppObserver::Clients>> clientTable;
        std::shared_ptr<WallpaperAgentServicing> registrationService;
        WallpaperAgentRegistration::BootOut registrationBootOut; // bootOutOfLaunchd on the clock
        // The build's fingerprint; the helper executable's digest, read on the thread pool, when empty.
        WallpaperAgentRegistration::Fingerprint registrationFingerprint;
        CodeCheck matchesHelperCode;
        Readiness ready;
        TerminatePoster postTerminate;
        AlertPresenter presentAlert;
    };

    static constexpr auto pollInterval = std::chrono::milliseconds(100);
    static constexpr int exitPolls = 50;       // outdated agents to exit
    static constexpr int appearancePolls = 50; // the replying agent to show up
    static constexpr int adoptionPolls = 20;   // a concurrent agent to show up

    // Main executor only. Describes the application's own agent, subscribes and starts the first
    // start-up pass as a main-executor task. A bundle without its agent application (or whose
    // agent has no bundle identifier) is a broken installation: the process stops at once with a
    // message naming the missing path.
    static std::shared_ptr<ClientManager> make(std::shared_ptr<Library> library,
                                               std::shared_ptr<PlayerManager> playerManager,
                                               Environment environment);
    static std::shared_ptr<ClientManager> make(std::shared_ptr<Library> library,
                                               std::shared_ptr<PlayerManager> playerManager);
    ~ClientManager();
    ClientManager(const ClientManager&) = delete;
    ClientManager& operator=(const ClientManager&) = delete;

    // A running agent of the agent build exists and has finished launching.
    platform::reactive::Published<bool> isClientRunning{false};

    const std::shared_ptr<Library>& library() const { return library_; }
    const std::filesystem::path& clientUrl() const { return clientUrl_; }
    const pelwarn::Bundle::Info& clientInfo() const { return clientInfo_; }
    const WallpaperAgentIdentity& identity() const { return identity_; }
    WallpaperAgentRegistration& registration() { return *registration_; }
    bool isLaunching() const { return isLaunching_; }
    bool hasCompletedStartup() const { return hasCompletedStartup_; }

    // The running applications with the agent's bundle identifier, in the system's order, without
    // those already terminated. Lists on the calling thread.
    Applications runningClients() const;
    // The first of them that is not a renderer (by activation policy or by the recorded renderer
    // process), still runs, lives at clientUrl, runs exactly the agent build and has finished
    // launching. Lists on the calling thread.
    std::shared_ptr<RunningApplication> runningClient() const;
    // The same two with the listing made on the listing executor; main executor only.
    platform::core::Task<Applications> runningClientsNow();
    platform::core::Task<std::shared_ptr<RunningApplication>> runningClientNow();

    void stopPlaybackIfClientQuit();
    // Never throws: failures are logged and, on the classic path, shown.
    platform::core::Task<void> launchClient();
    platform::core::Task<void> retireOutdatedClients();
    platform::core::Task<void> startClient();

private:
    ClientManager(std::shared_ptr<Library> library, std::shared_ptr<PlayerManager> playerManager,
                  Environment environment);
    void startObserving();
    bool isClassicPath() const;
    bool isPlaying() const;
    void startPassUnlessClientRuns();
    void refreshClientRunning();
    bool publishClientRunning(std::uint64_t listing, std::shared_ptr<RunningApplication> client);
    // One listing's work as a callable that needs nothing of the manager, to run elsewhere.
    std::function<Applications()> listingBody() const;
    Applications clientsAmong(const Applications& applications) const;
    std::shared_ptr<RunningApplication> chooseClient(const Applications& clients) const;
    platform::core::Task<void> showAlert(std::string message);

    std::shared_ptr<Library> library_;
    std::filesystem::path clientUrl_;
    pelwarn::Bundle::Info clientInfo_;
    std::shared_ptr<pelwarn::AppObserver> clientObserver_;
    std::shared_ptr<PlayerManager> playerManager_;
    WallpaperAgentIdentity identity_;
    std::unique_ptr<WallpaperAgentRegistration> registration_;
    bool isLaunching_ = false;
    bool hasCompletedStartup_ = false;
    bool listsOwnApplications_ = false; // the workspace's listing, not the environment's
    platform::core::Executor* listingExecutor_ = nullptr;
    // isClientRunning follows listings in the order they were begun: each takes a number, and a
    // listing's answer is dropped once one begun later has been published.
    std::uint64_t listingsBegun_ = 0;
    std::uint64_t publishedListing_ = 0;
    std::shared_ptr<RunningApplication> publishedClient_; // the agent the published answer found
    bool tableListing_ = false;      // a listing for the client table is out
    bool tableListingAgain_ = false; // the table changed while it was out
    platform::reactive::Cancellables cancellables_;
    Environment environment_;
    platform::core::Clock* clock_;
    std::unique_ptr<SharedSettings> ownSettings_; // over the environment's suite, when it names one
    SharedSettings* settings_ = nullptr;
    std::unique_ptr<ExtensionHealthRecords> healthRecords_;
};

// The text an error is logged and shown with: its localised description where it has one.
std::string clientManagerErrorDescription(const std::exception_ptr& error);

} // namespace marivolt
