#include "Marivolt/AgentClient/ClientManager.hpp"

#include "Marivolt/AgentControl/ExtensionHealthRecords.hpp"
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/AgentControl/WallpaperAgentConnection.hpp"
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/DistributedNotificationCenter.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/services/JobRegistry.hpp"
#include "Platform/ui/Alert.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <system_error>

namespace marivolt {

using pelwarn::AppLogger;
using platform::core::MainExecutor;
using platform::core::Task;
namespace fs = std::filesystem;

namespace {

// The path with symbolic links resolved as far as it exists; the path itself when even that fails.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    auto result = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

bool livesAt(const ClientManager::RunningApplication& application, const fs::path& resolvedClientUrl) {
    const auto& bundle = application.bundleURL();
    return bundle && resolved(*bundle) == resolvedClientUrl;
}

std::string joinIdentifiers(const ClientManager::Applications& applications) {
    std::string list;
    for (const auto& application : applications) {
        if (!list.empty())
            list += ",";
        list += std::to_string(application->processIdentifier());
    }
    return list;
}

// Runs one listing on `executor` and hands its list back on the awaiting task's executor.
Task<ClientManager::Applications> listOn(platform::core::Executor& executor,
                                         std::function<ClientManager::Applications()> body) {
    auto run = [body = std::move(body)] { return body(); };
    co_return co_await platform::core::runOn(executor, run);
}

[[noreturn]] void brokenInstallation(const std::string& message) {
    AppLogger::critical(message);
    std::cerr << message << std::endl;
    std::abort();
}

void presentPlatformAlert(const std::string& message, std::function<void()> dismissed) {
    // The alert keeps itself until its completion ran; it is freed afterwards, outside its own
    // callback.
    auto holder =
        std::make_shared<std::shared_ptr<platform::ui::Alert>>(std::make_shared<platform::ui::Alert>());
    (*holder)->messageText = message;
    (*holder)->show([holder, dismissed = std::move(dismissed)](long) {
        dismissed();
        MainExecutor::shared().post([holder] { holder->reset(); });
    });
}

} // namespace

std::string clientManagerErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& e) {
        return e.localizedDescription();
    } catch (const platform::services::ServiceError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// ---- creation ----

std::shared_ptr<ClientManager> ClientManager::make(std::shared_ptr<Library> library,
                                                   std::shared_ptr<PlayerManager> playerManager,
                                                   Environment environment) {
    std::shared_ptr<ClientManager> manager(
        new ClientManager(std::move(library), std::move(playerManager), std::move(environment)));
    manager->startObserving();
    // The first pass; the task holds the manager until it has finished.
    platform::core::spawnOnMain([manager]() -> Task<void> {
        co_await manager->launchClient();
        manager->hasCompletedStartup_ = true;
        manager->stopPlaybackIfClientQuit();
    });
    return manager;
}

std::shared_ptr<ClientManager> ClientManager::make(std::shared_ptr<Library> library,
                                                   std::shared_ptr<PlayerManager> playerManager) {
    return make(std::move(library), std::move(playerManager), Environment{});
}

ClientManager::ClientManager(std::shared_ptr<Library> library, std::shared_ptr<PlayerManager> playerManager,
                             Environment environment)
    : library_(std::move(library)), playerManager_(std::move(playerManager)),
      environment_(std::move(environment)),
      clock_(environment_.clock ? environment_.clock : &platform::core::defaultClock()) {
    AppLogger::registerEmoji("\U0001F30C", PELWARN_FILE_ID);

    // The application cannot run without its agent: a bundle without it is a broken installation.
    const auto mainBundle = environment_.mainBundle ? pelwarn::Bundle::open(*environment_.mainBundle)
                                                    : std::optional<pelwarn::Bundle>(pelwarn::Bundle::main());
    if (!mainBundle)
        brokenInstallation("The application bundle cannot be opened: " +
                           environment_.mainBundle.value_or(fs::path()).string());
    const fs::path expected = mainBundle->resourcePath() / "MarivoltWallpaper.app";
    auto found = mainBundle->pathForResource("MarivoltWallpaper", "app");
    if (!found)
        brokenInstallation("The wallpaper agent is missing from this installation: " + expected.string());
    clientUrl_ = *found;
    auto agentBundle = pelwarn::Bundle::open(clientUrl_);
    if (!agentBundle)
        brokenInstallation("The wallpaper agent cannot be opened: " + clientUrl_.string());
    auto helperIdentifier = agentBundle->bundleIdentifier();
    if (!helperIdentifier || helperIdentifier->empty())
        brokenInstallation("The wallpaper agent has no bundle identifier: " +
                           (clientUrl_ / "Contents" / "Info.plist").string());
    clientInfo_ = pelwarn::Bundle::Info(*agentBundle);

    identity_.appURL = mainBundle->bundlePath();
    identity_.helperURL = clientUrl_;
    identity_.helperIdentifier = *helperIdentifier;
    identity_.job = WallpaperAgentIdentity::Job::agent;
    auto bootOut = environment_.registrationBootOut;
    if (!bootOut)
        bootOut = [clock = clock_](std::string label) {
            return WallpaperAgentRegistration::bootOutOfLaunchd(std::move(label), *clock);
        };
    registration_ = std::make_unique<WallpaperAgentRegistration>(
        identity_, environment_.standardDefaults.value_or(UserDefaults::standard()),
        environment_.registrationService, environment_.registrationFingerprint, std::move(bootOut));

    if (environment_.sharedSuite)
        ownSettings_ = std::make_unique<SharedSettings>(*environment_.sharedSuite);
    settings_ = ownSettings_ ? ownSettings_.get() : &SharedSettings::shared();
    healthRecords_ = std::make_unique<ExtensionHealthRecords>(
        environment_.sharedSuite.value_or(SharedSettings::suite()), *clock_);

    listsOwnApplications_ = !environment_.runningApplications;
    if (!environment_.runningApplications)
        environment_.runningApplications = [] {
            return platform::system::Workspace::shared().runningApplications();
        };
    listingExecutor_ = environment_.listingExecutor;
    if (!listingExecutor_)
        listingExecutor_ = platform::foundation::environmentSwitch("MARIVOLT_CLIENT_LISTING_ON_POOL")
                               ? static_cast<platform::core::Executor*>(&platform::core::ThreadPool::shared())
                               : &MainExecutor::shared();
    if (!environment_.matchesHelperCode)
        environment_.matchesHelperCode = [](const WallpaperAgentIdentity& identity, pid_t pid,
                                            std::optional<std::int64_t> architecture) {
            return isRunningHelperBuild(identity, pid, architecture);
        };
    if (!environment_.ready)
        environment_.ready = [clock = clock_](const WallpaperAgentIdentity& identity) {
            return WallpaperAgentConnection::ready(identity, *clock);
        };
    if (!environment_.postTerminate)
        environment_.postTerminate = [](const std::string& identifiers) {
            platform::foundation::DistributedNotificationCenter::defaultCenter().postNotificationName(
                terminateClientNotificationName(), identifiers, true);
        };
    if (!environment_.presentAlert)
        environment_.presentAlert = presentPlatformAlert;
    if (!environment_.clientTable) {
        clientObserver_ = pelwarn::AppObserver::make(identity_.helperIdentifier);
        environment_.clientTable = clientObserver_->clientsPublisher();
    }
}

ClientManager::~ClientManager() = default;

// ---- the running agents ----

ClientManager::Applications ClientManager::clientsAmong(const Applications& applications) const {
    Applications clients;
    for (auto& application : applications) {
        if (application && application->bundleIdentifier() == identity_.helperIdentifier &&
            !application->isTerminated())
            clients.push_back(application);
    }
    return clients;
}

ClientManager::Applications ClientManager::runningClients() const {
    return clientsAmong(environment_.runningApplications());
}

std::shared_ptr<ClientManager::RunningApplication> ClientManager::runningClient() const {
    return chooseClient(runningClients());
}

std::function<ClientManager::Applications()> ClientManager::listingBody() const {
    if (!listsOwnApplications_)
        return environment_.runningApplications;
    // The listing's folders are resolved here, on the main executor; the listing itself reads
    // nothing of the workspace object or of the process's statics, wherever it runs.
    return [listing = platform::system::Workspace::shared().listing()] { return listing(); };
}

Task<ClientManager::Applications> ClientManager::runningClientsNow() {
    const auto all = co_await listOn(*listingExecutor_, listingBody());
    co_return clientsAmong(all);
}

Task<std::shared_ptr<ClientManager::RunningApplication>> ClientManager::runningClientNow() {
    const auto clients = co_await runningClientsNow();
    co_return chooseClient(clients);
}

std::shared_ptr<ClientManager::RunningApplication> ClientManager::chooseClient(const Applications& clients) const {
    const fs::path clientPath = resolved(clientUrl_);
    for (auto& application : clients) {
        // The agent in renderer mode runs with the prohibited policy, the agent as an accessory.
        if (application->activationPolicy() == platform::system::ActivationPolicy::prohibited)
            continue;
        // The renderer the shared keys record (its identifier and start time).
        if (healthRecords_->isRecordedRenderer(application->processIdentifier()))
            continue;
        if (application->isTerminated() || application->isExecutableReplaced())
            continue;
        if (!livesAt(*application, clientPath))
            continue;
        if (!environment_.matchesHelperCode(identity_, application->processIdentifier(),
                                            application->executableArchitecture()))
            continue;
        if (!application->isFinishedLaunching())
            continue;
        return application;
    }
    return nullptr;
}

bool ClientManager::isClassicPath() const {
    return settings_->activeWallpaperPath().get() == ActiveWallpaperPath::classic;
}

bool ClientManager::isPlaying() const {
    return playerManager_->configuration.get().playbackState == PlaybackState::playing;
}

// ---- observation ----

void ClientManager::startObserving() {
    std::weak_ptr<ClientManager> weak = weak_from_this();
    // The client table is only a trigger: the answer always comes from a listing.
    environment_.clientTable
        ->sink([weak](const pelwarn::AppObserver::Clients&) {
            if (auto self = weak.lock())
                self->refreshClientRunning();
        })
        .store(cancellables_);

    playerManager_->configuration.publisher()
        .map([](const PlayerConfiguration& configuration) { return configuration.playbackState; })
        .removeDuplicates()
        .sink([weak](const PlaybackState& state) {
            auto self = weak.lock();
            if (!self || !self->hasCompletedStartup_ || state != PlaybackState::playing ||
                !self->isClassicPath())
                return;
            self->startPassUnlessClientRuns();
        })
        .store(cancellables_);

    settings_->activeWallpaperPath()
        .publisher(false)
        .removeDuplicates()
        .receiveOn(MainExecutor::shared())
        .sink([weak](const ActiveWallpaperPath& path) {
            auto self = weak.lock();
            if (!self || !self->hasCompletedStartup_ || path != ActiveWallpaperPath::classic ||
                !self->isPlaying())
                return;
            self->startPassUnlessClientRuns();
        })
        .store(cancellables_);
}

bool ClientManager::publishClientRunning(std::uint64_t listing, std::shared_ptr<RunningApplication> client) {
    if (listing < publishedListing_)
        return false;
    publishedListing_ = listing;
    const bool running = client != nullptr;
    publishedClient_ = std::move(client);
    isClientRunning = running;
    return true;
}

void ClientManager::refreshClientRunning() {
    // One listing out at a time; announcements while it is out make one more, and the answer of
    // a listing that an announcement overtook is not published.
    if (tableListing_) {
        tableListingAgain_ = true;
        return;
    }
    tableListing_ = true;
    std::weak_ptr<ClientManager> weak = weak_from_this();
    platform::core::spawnOnMain([weak, where = listingExecutor_]() -> Task<void> {
        for (;;) {
            auto self = weak.lock();
            if (!self)
                co_return;
            self->tableListingAgain_ = false;
            const auto listing = ++self->listingsBegun_;
            auto body = self->listingBody();
            self.reset(); // the manager may go while the listing is out
            std::exception_ptr failure;
            Applications all;
            try {
                all = co_await listOn(*where, std::move(body));
            } catch (...) {
                failure = std::current_exception();
            }
            self = weak.lock();
            if (!self)
                co_return;
            if (self->tableListingAgain_ && !failure)
                continue;
            self->tableListing_ = false;
            self->tableListingAgain_ = false;
            if (failure)
                std::rethrow_exception(failure);
            const bool wasRunning = self->isClientRunning.get();
            auto client = self->chooseClient(self->clientsAmong(all));
            const bool running = client != nullptr;
            if (self->publishClientRunning(listing, std::move(client)) && wasRunning && !running)
                self->stopPlaybackIfClientQuit();
            co_return;
        }
    });
}

void ClientManager::startPassUnlessClientRuns() {
    std::weak_ptr<ClientManager> weak = weak_from_this();
    // The agent known to run when the change came, if it still ran then (a cheap check of its
    // process descriptor, no listing).
    auto known = isClientRunning.get() ? publishedClient_ : nullptr;
    if (known && known->isTerminated())
        known.reset();
    platform::core::spawnOnMain([weak, where = listingExecutor_, body = listingBody(),
                                 known = std::move(known)]() -> Task<void> {
        const auto all = co_await listOn(*where, body);
        // The change that asked was judged when it came; only whether an agent runs is answered
        // now, as the pass it starts would have been started then.
        auto self = weak.lock();
        if (!self || self->chooseClient(self->clientsAmong(all)))
            co_return;
        // The agent that ran when the change came has ended since: judged when the change came,
        // an agent ran, and its quit (which the client table reports up to half a second late) is
        // the table's to act on: it stops playback. A pass started here would hold that back until
        // the pass ends. An agent that had ended before the change, or one still running that no
        // longer counts (its executable replaced, say), starts the pass as before.
        if (known && known->isTerminated())
            co_return;
        co_await self->launchClient();
    });
}

void ClientManager::stopPlaybackIfClientQuit() {
    if (!hasCompletedStartup_ || isLaunching_ || isClientRunning.get() || !isClassicPath() ||
        playerManager_->configuration.get().playbackState == PlaybackState::stopped)
        return;
    AppLogger::info("Wallpaper client quit; stopping playback");
    playerManager_->setPlaybackState(PlaybackState::stopped);
}

// ---- the start-up pass ----

Task<void> ClientManager::launchClient() {
    // One pass at a time: a request while one runs is dropped, not queued.
    if (isLaunching_)
        co_return;
    isLaunching_ = true;
    auto self = shared_from_this();
    // The client reads the configuration from the suite file when it starts: a commit whose
    // background save still waits (the one that asked for playback, say) is written first.
    playerManager_->flushPendingWrite();

    std::exception_ptr failure;
    try {
        co_await retireOutdatedClients();
        if (auto client = co_await runningClientNow()) {
            AppLogger::info("Reusing wallpaper client " + std::to_string(client->processIdentifier()));
        } else {
            co_await registration_->prepare();
            std::exception_ptr first;
            try {
                co_await startClient();
            } catch (const WallpaperAgentError& error) {
                if (error.code() != WallpaperAgentError::Code::unavailable &&
                    error.code() != WallpaperAgentError::Code::timeout)
                    throw;
                first = std::current_exception();
            }
            if (first) {
                // The job failed to start: register it from scratch and try once more.
                co_await registration_->repair();
                co_await startClient();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const std::string description = clientManagerErrorDescription(failure);
        AppLogger::error("Wallpaper agent startup failed: " + description);
        if (isClassicPath())
            co_await showAlert(description);
    }

    // Still launching while the last listing is out: a quit it finds is acted on here, once.
    const auto listing = ++listingsBegun_;
    auto client = co_await runningClientNow();
    isLaunching_ = false;
    publishClientRunning(listing, std::move(client));
    stopPlaybackIfClientQuit();
}

Task<void> ClientManager::showAlert(std::string message) {
    auto present = environment_.presentAlert;
    auto body = [&present, &message](platform::core::Continuation<void> continuation) {
        present(message, [continuation] { continuation.resume(); });
    };
    co_await platform::core::withContinuation<void>(body);
}

Task<void> ClientManager::startClient() {
    std::exception_ptr held;
    try {
        const std::int32_t pid = co_await environment_.ready(identity_);
        // The replying agent must show up as a finished agent of the agent build.
        for (int sleeps = 0;;) {
            if (auto client = co_await runningClientNow(); client && client->processIdentifier() == pid) {
                AppLogger::info("Wallpaper agent ready: " + std::to_string(pid));
                co_return;
            }
            co_await platform::core::sleepFor(pollInterval, *clock_);
            if (++sleeps >= appearancePolls)
                throw WallpaperAgentError(WallpaperAgentError::Code::unavailable);
        }
    } catch (...) {
        held = std::current_exception();
    }

    // Another agent of the agent build may have come up meanwhile (a concurrent start).
    for (int sleeps = 0;;) {
        if (auto client = co_await runningClientNow()) {
            AppLogger::info("Adopting concurrent wallpaper client " +
                            std::to_string(client->processIdentifier()));
            co_return;
        }
        co_await platform::core::sleepFor(pollInterval, *clock_);
        if (++sleeps >= adoptionPolls)
            std::rethrow_exception(held);
    }
}

Task<void> ClientManager::retireOutdatedClients() {
    const fs::path clientPath = resolved(clientUrl_);
    Applications outdated;
    const auto clients = co_await runningClientsNow();
    for (auto& application : clients) {
        // The activation policy plays no part: a renderer of another location or build goes too.
        // One whose executable was replaced on disk (an update installed over it) runs the old
        // build, whatever its image hashes to.
        if (application->isTerminated() || application->isExecutableReplaced() ||
            !livesAt(*application, clientPath) ||
            !environment_.matchesHelperCode(identity_, application->processIdentifier(),
                                            application->executableArchitecture()))
            outdated.push_back(application);
    }
    if (outdated.empty())
        co_return;

    const std::string list = joinIdentifiers(outdated);
    AppLogger::info("Waiting for outdated wallpaper clients to exit: " + list);
    environment_.postTerminate(list);

    for (int sleeps = 0;;) {
        if (std::all_of(outdated.begin(), outdated.end(),
                        [](const auto& application) { return application->isTerminated(); }))
            co_return;
        co_await platform::core::sleepFor(pollInterval, *clock_);
        if (++sleeps >= exitPolls)
            throw WallpaperAgentError(WallpaperAgentError::Code::unavailable);
    }
}

} // namespace marivolt
