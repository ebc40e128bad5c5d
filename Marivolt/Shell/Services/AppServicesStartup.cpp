// The container's creation in its fixed order, its two start-up tasks, the iCloud user bootstrap,
// the default wallpaper's seeding and first playback, and the product set-up at launch.

#include "Marivolt/AgentClient/ClientManager.hpp"
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"
#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnProduct/Diagnostics/CrashRecordReports.hpp"
#include "PelwarnProduct/Views/FeedbackView.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/cloud/AsyncDatabase.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskCore.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fs = std::filesystem;
using pelwarn::AppLogger;

namespace {

constexpr const char* kSourceFile = "Services";
constexpr const char* kBootstrapFunction = "loadAndReplayCurrentCloudKitUser()";

std::mutex sharedMutex;
std::optional<AppServices::Environment>& sharedEnvironment() {
    static std::optional<AppServices::Environment> environment;
    return environment;
}

std::string reason(std::exception_ptr error) {
    return CloudKitError::describe(error);
}

std::string localized(const char* english) {
    return pelwarn::Bundle::main().localizedString(english);
}

// The platform's code of a cloud failure, mapped or not.
std::optional<cloud::Error::Code> cloudCode(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const cloud::Error& failure) {
        return failure.code();
    } catch (const CloudKitError& failure) {
        if (failure.cloudError())
            return failure.cloudError()->code();
        if (failure.kind() == CloudKitError::Kind::recordNotFound)
            return cloud::Error::Code::unknownItem;
    } catch (...) {
    }
    return std::nullopt;
}

void presentInPlatformAlert(std::shared_ptr<platform::ui::Alert> alert) {
    if (!platform::ui::Application::exists())
        return;
    auto* shown = alert.get();
    shown->show([alert = std::move(alert)](long) mutable {
        // Released on a later turn, not inside its own button's handler.
        core::MainExecutor::shared().post([kept = std::move(alert)] {});
    });
}

// The bodies of the start-up tasks and of the account-change callback. The tasks hold the
// container until they end; the callback holds it weakly.
core::Task<void> seedDefaultAfterQueuedWork(std::shared_ptr<AppServices> services) {
    co_await core::sleepFor(core::Clock::Duration::zero());
    services->seedBundledDefaultMarivoltLocally();
}

core::Task<void> bootstrapAfterInitialCheck(std::shared_ptr<AppServices> services) {
    AppLogger::debug("AppServices: Waiting for CloudKit availability check...", kSourceFile, "init()",
                     __LINE__);
    auto check = services->cloudKitManager().waitForInitialCheck();
    co_await std::move(check);
    auto bootstrap = services->loadAndReplayCurrentCloudKitUser();
    co_await std::move(bootstrap);
}

core::Task<void> reloadWhileAlive(std::weak_ptr<AppServices> weak) {
    if (auto services = weak.lock()) {
        auto reload = services->reloadCloudKitUserDataAfterAccountChange();
        co_await std::move(reload);
    }
}

core::Task<std::optional<pelwarn::FeedbackUploadAttachment>> diagnosticsAttachment() {
    auto made = WallpaperDiagnosticsCollector::makeFeedbackAttachment();
    co_return co_await std::move(made);
}

core::Task<void> fetchNotice(NoticeManager* notices, std::string productId,
                             std::optional<std::string> version) {
    auto fetch = notices->fetchAndShowNotice(API::prod, std::move(productId), std::move(version));
    co_await std::move(fetch);
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------------

const std::shared_ptr<AppServices>& AppServices::shared() {
    // Published once made, so that a later call from any thread returns at once; only a call made
    // off the main thread before the container exists waits for the main executor to make it.
    static std::atomic<std::shared_ptr<AppServices>*> instance{nullptr};
    static std::once_flag once;
    if (auto* made = instance.load(std::memory_order_acquire))
        return *made;
    if (!core::MainExecutor::isMainThread()) {
        // Made on the main executor only; this thread waits for it.
        std::mutex mutex;
        std::condition_variable made;
        bool done = false;
        core::MainExecutor::shared().post([&] {
            shared();
            std::lock_guard lock(mutex);
            done = true;
            made.notify_all();
        });
        std::unique_lock lock(mutex);
        made.wait(lock, [&] { return done; });
        return *instance.load(std::memory_order_acquire);
    }
    std::call_once(once, [] {
        Environment environment;
        {
            std::lock_guard lock(sharedMutex);
            if (sharedEnvironment())
                environment = *sharedEnvironment();
        }
        // Never released: the container lives as long as the process.
        instance.store(new std::shared_ptr<AppServices>(create(std::move(environment))), std::memory_order_release);
    });
    return *instance.load(std::memory_order_acquire);
}

void AppServices::setSharedEnvironmentForTesting(Environment environment) {
    std::lock_guard lock(sharedMutex);
    sharedEnvironment() = std::move(environment);
}

std::string AppServices::productIdentifier() {
    if (const char* value = std::getenv("MARIVOLT_PRODUCT_ID"); value && *value)
        return value;
    if (auto stored = platform::foundation::UserDefaults::standard().string("MarivoltProductID");
        stored && !stored->empty())
        return *stored;
    return "marivolt";
}

std::shared_ptr<AppServices> AppServices::create(Environment environment) {
    Makers makers = std::move(environment.makers);
    auto services = std::shared_ptr<AppServices>(new AppServices(Managers{}, std::move(environment)));
    services->build(makers);
    return services;
}

void AppServices::build(const Makers& makers) {
    auto& m = managers_;
    // Editor and status overlay were made with the container; the submission service first.
    m.submissionService =
        makers.submissionService ? makers.submissionService() : std::make_shared<SubmissionService>();

    std::shared_ptr<DataStore> store =
        makers.dataStore ? makers.dataStore()
                         : std::make_shared<DataStore>(DataStore::StorageOption::user(), "Marivolt");
    if (store->movedAsideStoreURL())
        tellAboutMovedStore(*store->movedAsideStoreURL());

    m.profileSyncOutbox =
        makers.profileSyncOutbox
            ? makers.profileSyncOutbox()
            : std::make_shared<ProfileSyncOutbox>(*standardDefaults_, ProfileSyncOutbox::kStorageKey);
    m.profileManager = makers.profileManager ? makers.profileManager(m.profileSyncOutbox)
                                             : std::make_shared<ProfileManager>(m.profileSyncOutbox);
    m.library = makers.library ? makers.library(store) : std::make_shared<Library>(store);
    // The analytics of a play read the main window's route.
    m.library->setRouteProvider([weak = weak_from_this()] {
        LibraryRouteInfo info;
        auto self = weak.lock();
        if (!self || !self->router())
            return info;
        info.analyticsName = self->router()->currentBaseRoute.get().analyticsName();
        info.inSubpage = !self->router()->browserRoute.get().empty();
        return info;
    });
    m.catalogManager = makers.catalogManager
                           ? makers.catalogManager(m.library, m.profileManager, m.profileSyncOutbox)
                           : CatalogManager::make(m.library, m.profileManager, m.profileSyncOutbox);
    m.router = makers.router ? makers.router() : std::make_shared<Router>(true);

    const std::shared_ptr<PlayerManager> player = playerManager_();
    m.clientManager = makers.clientManager ? makers.clientManager(m.library, player)
                                           : ClientManager::make(m.library, player);
    const fs::path mainBundle = pelwarn::Bundle::main().bundlePath();
    if (makers.wallpaperPathController) {
        m.wallpaperPathController = makers.wallpaperPathController(player, mainBundle);
    } else {
        WallpaperPathControllerEnvironment pathEnvironment;
        pathEnvironment.playerManager = player;
        pathEnvironment.applicationURL = mainBundle;
        m.wallpaperPathController = WallpaperPathController::make(std::move(pathEnvironment));
    }

    const Interests launchInterests = storedInterests();
    m.onboardingManager =
        makers.onboardingManager
            ? makers.onboardingManager("onboardingCompleted", launchInterests, true)
            : std::make_shared<OnboardingManager>("onboardingCompleted", launchInterests, true);

    m.playlistManager = makers.playlistManager ? makers.playlistManager() : PlaylistManager::shared();
    // The favourites playlist follows the library and the profile from here on.
    m.playlistManager->bind(m.library, m.profileManager);

    seedBundledDefaultMarivoltLocallyLater();

    // The editor's save-and-publish handler and its export observers.
    installEditorHandlers();

    setupProduct();

    m.profileManager->setOnAccountChange([weak = weak_from_this()] { return reloadWhileAlive(weak); });

    core::spawnOnMain([self = shared_from_this()] { return bootstrapAfterInitialCheck(self); });
}

void AppServices::tellAboutMovedStore(const fs::path& movedTo) {
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->alertStyle = platform::ui::Alert::Style::warning;
    alert->messageText = localized("Your library couldn\u2019t be opened");
    std::string text =
        localized("Marivolt moved the damaged library file into %@ and started with an empty library.");
    if (const auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, movedTo.parent_path().string());
    alert->informativeText = text;
    if (presentAlert_)
        presentAlert_(std::move(alert));
    else
        presentInPlatformAlert(std::move(alert));
}

// ---- iCloud user bootstrap -----------------------------------------------------------------------

void AppServices::publishExternalIdentity(const std::optional<std::string>& userRecordName) {
    feedbackManager_->setUserId(userRecordName);
    setAnalyticsUserId(userRecordName, *standardDefaults_);
}

void AppServices::applyLocalInterests() {
    managers_.profileManager->publishInterests(storedInterests());
    managers_.onboardingManager->updateFlow(managers_.profileManager->interests());
}

core::Task<std::optional<cloud::RecordID>> AppServices::loadAndReplayCurrentCloudKitUser() {
    const std::uint64_t generation = ++cloudUserBootstrapGate_.generation;
    publishExternalIdentity(std::nullopt);
    auto& profileManager = *managers_.profileManager;

    if (!cloudKitManager_->canWriteUserProfile()) {
        AppLogger::warning("AppServices: CloudKit not available, skipping user data load", kSourceFile,
                           kBootstrapFunction, __LINE__);
        applyLocalInterests();
        co_return std::nullopt;
    }
    AppLogger::info("AppServices: CloudKit available, loading user data...", kSourceFile, kBootstrapFunction,
                    __LINE__);

    std::optional<UserProfileIdentity> identity;
    std::exception_ptr failure;
    try {
        auto refresh = profileManager.refreshProfile();
        identity = co_await std::move(refresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!identity) {
        if (isCurrentBootstrap(generation)) {
            AppLogger::warning("AppServices: Failed to confirm the active iCloud identity: " +
                                   reason(failure),
                               kSourceFile, kBootstrapFunction, __LINE__);
            applyLocalInterests();
        }
        co_return std::nullopt;
    }

    failure = nullptr;
    try {
        auto load = profileManager.loadProfile(*identity);
        co_await std::move(load);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        AppLogger::warning("AppServices: Failed to load profile: " + reason(failure), kSourceFile,
                           kBootstrapFunction, __LINE__);
    if (!isCurrentBootstrap(generation))
        co_return std::nullopt;

    quarantineLegacyPendingProfileState();
    {
        auto sync = syncPendingProfileChanges(*identity);
        co_await std::move(sync);
    }
    {
        auto seed = seedDefaultMarivoltInProfile(*identity);
        co_await std::move(seed);
    }
    {
        auto reconcile = reconcileInterests(*identity);
        co_await std::move(reconcile);
    }
    managers_.onboardingManager->updateFlow(profileManager.interests());
    if (!isCurrentBootstrap(generation))
        co_return std::nullopt;

    std::optional<UserProfileIdentity> confirmed;
    try {
        auto refresh = profileManager.refreshProfile();
        confirmed = co_await std::move(refresh);
    } catch (...) {
    }
    if (!confirmed || *confirmed != *identity) {
        if (isCurrentBootstrap(generation)) {
            publishExternalIdentity(std::nullopt);
            AppLogger::warning(
                "AppServices: iCloud account changed during bootstrap; external identity was not "
                "published",
                kSourceFile, kBootstrapFunction, __LINE__);
        }
        co_return std::nullopt;
    }
    if (!isCurrentBootstrap(generation))
        co_return std::nullopt;
    publishExternalIdentity(confirmed->userRecordName);
    co_return cloud::RecordID(confirmed->userRecordName);
}

core::Task<void> AppServices::reloadCloudKitUserDataAfterAccountChange() {
    AppLogger::info("AppServices: iCloud account changed; reloading profile state", kSourceFile,
                    "reloadCloudKitUserDataAfterAccountChange()", __LINE__);
    ++cloudUserBootstrapGate_.generation;
    publishExternalIdentity(std::nullopt);
    {
        auto check = cloudKitManager_->checkAvailability(3);
        co_await std::move(check);
    }
    auto bootstrap = loadAndReplayCurrentCloudKitUser();
    co_await std::move(bootstrap);
}

// ---- Default wallpaper ---------------------------------------------------------------------------

bool AppServices::userRemovedDefaultMarivolt() const {
    return preferences_->removedDefaultMarivoltIds().get().count(Library::defaultMarivoltIdentifier) != 0;
}

namespace {

// The small thumbnail of a first start is encoded on the thread pool (the HEIC encoder held the
// main thread for about a second while the first page was shown); MARIVOLT_FOREGROUND_SEED_THUMBNAIL=1
// encodes it inside the seeding again.
bool seedsThumbnailInForeground() {
    return platform::foundation::environmentSwitch("MARIVOLT_FOREGROUND_SEED_THUMBNAIL");
}

} // namespace

void AppServices::seedBundledDefaultMarivoltLocally() {
    std::exception_ptr failure;
    try {
        BundledDefaultMarivoltSeeder seeder(*managers_.library, preferences_);
        if (!seedsThumbnailInForeground())
            seeder.setThumbnailRunner([](std::function<void()> job) { core::ThreadPool::shared().post(std::move(job)); });
        seeder.seed();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning("Failed to seed bundled default Marivolt locally: " + reason(failure), kSourceFile,
                           "seedBundledDefaultMarivoltLocally()", __LINE__);
    } else {
        startBundledDefaultMarivoltIfNeeded();
    }
    seededDefaultLocally_ = true;
    // Those waiting run after this turn, each once, in the order they asked.
    auto waiting = std::move(afterDefaultSeeding_);
    afterDefaultSeeding_.clear();
    for (auto& action : waiting)
        core::MainExecutor::shared().post(std::move(action));
}

void AppServices::seedBundledDefaultMarivoltLocallyLater() {
    seedingScheduled_ = true;
    core::spawnOnMain([self = shared_from_this()] { return seedDefaultAfterQueuedWork(self); });
}

void AppServices::afterDefaultMarivoltSeeding(std::function<void()> action) {
    if (!action)
        return;
    if (!isAwaitingDefaultMarivoltSeeding()) {
        action();
        return;
    }
    afterDefaultSeeding_.push_back(std::move(action));
}

void AppServices::startBundledDefaultMarivoltIfNeeded() {
    if (userRemovedDefaultMarivolt() || hasPlayableConfiguredWallpaper())
        return;
    const auto item = managers_.library->playlistItem(Library::defaultMarivoltIdentifier);
    if (!item || !isPlayableLibraryItem(*item))
        return;
    const auto player = playerManager_();
    if (!player)
        return;
    PlayerConfiguration configuration = player->configuration.get();
    configuration.playbackState = PlaybackState::playing;
    configuration.mode = DisplayMode::mirrored;
    PlayerQueue queue;
    queue.items = {*item};
    queue.index = 0;
    queue.sourcePlaylistId = std::nullopt;
    queue.playbackMode = configuration.mirrored.playbackMode;
    queue.isDisabled = false;
    queue.isShuffled = false;
    configuration.mirrored = std::move(queue);
    player->commit(configuration);
    AppLogger::info("Started bundled default Marivolt in mirrored playback", kSourceFile,
                    "startBundledDefaultMarivoltIfNeeded()", __LINE__);
}

bool AppServices::hasPlayableConfiguredWallpaper() const {
    const auto player = playerManager_();
    if (!player)
        return false;
    const PlayerConfiguration configuration = player->configuration.get();
    std::vector<const PlayerQueue*> queues{&configuration.mirrored};
    for (const auto& [display, queue] : configuration.individual)
        queues.push_back(&queue);
    for (const PlayerQueue* queue : queues) {
        if (queue->hasCurrentItem() && isPlayableLibraryItem(queue->items[std::size_t(queue->index)]))
            return true;
    }
    return false;
}

bool AppServices::isPlayableLibraryItem(const PlaylistItem& item) const {
    const auto url = platform::foundation::URL::parse(item.url);
    if (!url || !url->isFileURL())
        return false;
    std::error_code error;
    if (!fs::exists(fs::path(url->path()), error))
        return false;
    try {
        if (!managers_.library->fetchMarivolt(item.marivoltId))
            return false;
    } catch (...) {
        return false;
    }
    return majorVersion(item.appVersion) < 3 || (item.checksum && !item.checksum->empty());
}

std::int64_t AppServices::majorVersion(std::string_view version) {
    std::string_view first;
    std::size_t start = 0;
    while (start <= version.size()) {
        const std::size_t end = std::min(version.find('.', start), version.size());
        if (end > start) {
            first = version.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    if (first.empty())
        return 0;
    bool negative = false;
    if (first.front() == '+' || first.front() == '-') {
        negative = first.front() == '-';
        first.remove_prefix(1);
    }
    std::int64_t value = 0;
    if (first.empty() || first.front() == '+' || first.front() == '-')
        return 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), value);
    if (error != std::errc() || end != first.data() + first.size())
        return 0;
    return negative ? -value : value;
}

core::Task<void> AppServices::seedDefaultMarivoltInProfile(UserProfileIdentity identity) {
    if (!cloudKitManager_->canWriteUserProfile() || userRemovedDefaultMarivolt() ||
        managers_.profileManager->isInLibrary(Library::defaultMarivoltIdentifier))
        co_return;
    {
        auto exists = defaultMarivoltExistsInCurrentCloudKitEnvironment();
        if (!co_await std::move(exists))
            co_return;
    }
    std::exception_ptr failure;
    try {
        auto add = managers_.profileManager->addLibraryItem(Library::defaultMarivoltIdentifier, identity);
        co_await std::move(add);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        AppLogger::warning("Failed to seed default Marivolt in CloudKit profile library: " + reason(failure),
                           kSourceFile, "seedDefaultMarivoltInProfile(for:)", __LINE__);
    else
        AppLogger::info("Ensured default Marivolt exists in CloudKit profile library", kSourceFile,
                        "seedDefaultMarivoltInProfile(for:)", __LINE__);
}

core::Task<bool> AppServices::defaultMarivoltExistsInCurrentCloudKitEnvironment() {
    std::exception_ptr failure;
    try {
        const cloud::RecordID id(Library::defaultMarivoltIdentifier);
        auto fetch = record(cloudKitManager_->database(), id);
        co_await std::move(fetch);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (cloudCode(failure) == cloud::Error::Code::unknownItem)
        AppLogger::info(
            "Skipping default Marivolt profile seed because record does not exist in this CloudKit "
            "environment",
            kSourceFile, "defaultMarivoltExistsInCurrentCloudKitEnvironment()", __LINE__);
    else
        AppLogger::warning("Skipping default Marivolt profile seed because record lookup failed: " +
                               reason(failure),
                           kSourceFile, "defaultMarivoltExistsInCurrentCloudKitEnvironment()", __LINE__);
    co_return false;
}

core::Task<cloud::RecordPtr> AppServices::record(cloud::Database& database, cloud::RecordID id) {
    auto fetch = cloud::fetchRecord(database, id);
    cloud::RecordPtr found = co_await std::move(fetch);
    if (!found)
        throw cloud::Error(cloud::Error::Code::internalError,
                           "record(for:) completed with neither record nor error");
    co_return found;
}

// ---- Product set-up ------------------------------------------------------------------------------

void AppServices::setupProduct() {
    startAnalyticsSession(*standardDefaults_);
    observeWallpaperPathForAnalytics();
    observeSettingsForAnalytics(SharedSettings::shared(), *preferences_);

    FeedbackManager::Config config{.api = API::prod,
                                   .productId = "marivolt",
                                   .userId = std::nullopt,
                                   .logPredicate = feedbackLogPredicate,
                                   .logHours = 2,
                                   .maxLogEntries = 800,
                                   .maxLogAttachmentBytes = 2000000,
                                   .automaticAttachmentProviders = {[] { return diagnosticsAttachment(); }}};
    feedbackManager_->configure(std::move(config));
    pelwarn::setProductDisplayName("Marivolt"); // the feedback board's headline names the product
    // Crashes of earlier runs of the application and its agent become reports that bug reports carry.
    core::ThreadPool::shared().post([] {
        if (auto conversion = pelwarn::CrashRecordReports::standard())
            conversion->convert();
    });

    const auto wall = core::defaultClock().wallNow();
    recordAppOpen(*standardDefaults_, platform::foundation::Date::fromUnixTime(
                                          std::chrono::duration<double>(wall.time_since_epoch()).count()));

    const pelwarn::Bundle::Info info(pelwarn::Bundle::main());
    core::spawnOnMain([notices = noticeManager_, product = productIdentifier_, version = info.version] {
        return fetchNotice(notices, product, version);
    });
}

} // namespace marivolt
