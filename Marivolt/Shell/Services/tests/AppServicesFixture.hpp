#pragma once

// A services container over real managers in a temporary folder: the outbox and the preference
// keys in one defaults file, the profile manager on the local cloud engine (whose user, account
// status and faults the tests set), and a library over a store of its own with real asset and
// thumbnail files. Each test or table case makes its own. Cloud calls given a delay wait at a gate the test
// opens, so a test can hold one call back while the main executor runs on. The log is kept in memory.

#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Marivolt/Shell/Services/tests/LocalNoticeTransport.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Alert.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>

namespace marivolt {

// Pending changes print as the outbox stores them.
inline void PrintTo(const ProfileSyncOutbox::PendingChanges& pending, std::ostream* out) {
    ProfileSyncOutbox::Contents contents;
    contents.put("scope", pending);
    *out << ProfileSyncOutbox::encode(contents).toString();
}

} // namespace marivolt

namespace marivolt::testing {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;
namespace fs = std::filesystem;
using pelwarn::AppLogger;
using Names = std::vector<std::string>;
using Interests = std::unordered_set<MarivoltInterest>;
using Code = cloud::Error::Code;

// The process's standard defaults suite is made once and never goes. Made inside the first test's
// folder it would follow that folder's path for the rest of the run and write there after the
// folder was removed, so it is bound once to a folder of the whole run, removed when the run ends.
class StandardSuiteFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder_.emplace("app-services-standard");
        foundation::Paths::ScopedOverride paths(folder_->path());
        (void)foundation::UserDefaults::standard().string("MarivoltProductID");
    }
    void TearDown() override { folder_.reset(); }

private:
    std::optional<foundation::TemporaryDirectory> folder_;
};
inline ::testing::Environment* const kStandardSuiteFolder =
    ::testing::AddGlobalTestEnvironment(new StandardSuiteFolder);

inline constexpr const char* kUser = "_localUser";
inline constexpr const char* kProfile = "profile-_localUser";
inline constexpr const char* kSync = "syncPendingProfileChanges(for:)";
inline constexpr const char* kQuarantine = "quarantineLegacyPendingProfileState()";

inline Interests interestSet(const Names& raw) {
    Interests result;
    for (const auto& value : raw) {
        auto interest = MarivoltInterest::fromRawValue(value);
        if (!interest)
            throw std::invalid_argument("no interest is named " + value);
        result.insert(*interest);
    }
    return result;
}

inline std::vector<cloud::Reference> references(const Names& names) {
    std::vector<cloud::Reference> result;
    for (const auto& name : names)
        result.emplace_back(cloud::RecordID(name));
    return result;
}

// Where delayed cloud calls wait: closed, a delayed call waits until the test opens it.
struct CallGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int waiting = 0;
    // Runs on the calling (cloud) thread at every delayed call, before the wait.
    std::function<void()> onPass;

    void pass() {
        if (onPass)
            onPass();
        std::unique_lock lock(mutex);
        ++waiting;
        changed.wait(lock, [this] { return open; });
        --waiting;
    }
    void setOpen(bool value) {
        {
            std::lock_guard lock(mutex);
            open = value;
        }
        changed.notify_all();
    }
    int waitingCalls() {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

// One line of the services' log: its level, its function (warnings show it) and its text.
struct ServiceLine {
    AppLogger::LogLevel level = AppLogger::LogLevel::info;
    std::string function;
    std::string text;

    bool operator==(const ServiceLine&) const = default;
};

// Info lines carry no location, so their function is not shown.
inline ServiceLine info(std::string text) {
    return {AppLogger::LogLevel::info, "", std::move(text)};
}
inline ServiceLine warning(std::string text, std::string function = kSync) {
    return {AppLogger::LogLevel::warning, std::move(function), std::move(text)};
}

inline std::ostream& operator<<(std::ostream& out, const ServiceLine& line) {
    return out << static_cast<int>(line.level) << " " << line.function << ": " << line.text;
}

// What a harness is made with: whether its profile manager hears account changes, whether the
// store file is damaged before the store opens, and the main bundle's short version ("" for a
// bundle without one). The main bundle carries the built default wallpaper's resources.
struct HarnessOptions {
    bool observesAccountChanges = false;
    bool corruptStore = false;
    std::optional<std::string> shortVersion = "4.2.0";
};

class ServicesHarness {
public:
    explicit ServicesHarness(HarnessOptions options = {}) : options_(options) {
        makeBundle();
        // Analytics on, its client over the temporary folder, so the user identifier is kept.
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        MarivoltAnalyticsSetup::setIsEnabled(true);
        previousThreshold_ = foundation::SystemLog::threshold();
        foundation::SystemLog::setThreshold(foundation::LogType::debug);
        previousSink_ = foundation::SystemLog::setSink(sink_);

        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "cloud";
        settings.sleep = [gate = gate_](double) { gate->pass(); };
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        cloudManager_ = std::make_unique<CloudKitManager>();
        checkAvailability();

        outbox_ = std::make_shared<ProfileSyncOutbox>(defaults_);
        profileManager_ =
            std::make_shared<ProfileManager>(std::make_shared<LiveUserProfileCloudStore>(*cloudManager_),
                                             outbox_, options.observesAccountChanges);

        if (options.corruptStore)
            write(folder_.path() / "Store" / "Marivolt.sqlite", std::string(4096, 'x'));
        store_ = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder_.path() / "Store"),
                                             "Marivolt");
        library_ = std::make_shared<Library>(store_, [](const std::exception&) {});
        PlaylistManager::Environment playlistEnvironment;
        playlistEnvironment.playerManager = [] { return std::shared_ptr<PlayerManager>(); };
        playlists_ = PlaylistManager::make(groupSuite_, folder_.path() / "Artwork", false,
                                           std::move(playlistEnvironment));
        library_->setPlaylistManager(playlists_);
        library_->setPreferences(&preferences_);
        library_->setAnalyticsDefaults(&defaults_);
        library_->setInteractionsDefaults(&defaults_);

        const auto stored = preferences_.interests().get();
        onboarding_ = std::make_shared<OnboardingManager>("onboardingCompleted",
                                                          Interests(stored.begin(), stored.end()), true);

        AppServices::Managers managers;
        managers.library = library_;
        managers.router = std::make_shared<Router>(false);
        managers.submissionService = std::make_shared<SubmissionService>(*cloudManager_);
        managers.profileManager = profileManager_;
        managers.profileSyncOutbox = outbox_;
        managers.playlistManager = playlists_;
        managers.onboardingManager = onboarding_;
        services_ = AppServices::make(std::move(managers), environment());

        playerManager_ = PlayerManager::make(PlaybackStore(groupSuite_), false, [this] { return screens_; });
    }

    // What the container reads, all of it the harness's own.
    AppServices::Environment environment() {
        AppServices::Environment environment;
        environment.cloudKitManager = cloudManager_.get();
        environment.preferences = &preferences_;
        environment.standardDefaults = &defaults_;
        environment.feedbackManager = &feedback_;
        environment.noticeManager = &notices_;
        environment.playerManager = [this] { return playerManager_; };
        environment.presentAlert = [this](std::shared_ptr<platform::ui::Alert> alert) {
            alerts_.push_back(std::move(alert));
        };
        environment.productIdentifier = std::nullopt;
        return environment;
    }

    // Makers that hand out the harness's managers and note each call in `made_`. The catalog
    // manager, the agent client and the wallpaper-path controller are noted with what they were
    // given and left out (their own start-up work would run otherwise).
    AppServices::Makers makers() {
        AppServices::Makers m;
        m.submissionService = [this] {
            made_.push_back("submissionService");
            return std::make_shared<SubmissionService>(*cloudManager_);
        };
        m.dataStore = [this] {
            made_.push_back("dataStore");
            return store_;
        };
        m.profileSyncOutbox = [this] {
            made_.push_back("profileSyncOutbox");
            return outbox_;
        };
        m.profileManager = [this](std::shared_ptr<ProfileSyncOutbox> outbox) {
            made_.push_back(std::string("profileManager") + (outbox == outbox_ ? "(outbox)" : "(?)"));
            return profileManager_;
        };
        m.library = [this](std::shared_ptr<DataStore> store) {
            made_.push_back(std::string("library") + (store == store_ ? "(store)" : "(?)"));
            return library_;
        };
        m.catalogManager = [this](std::shared_ptr<Library> library, std::shared_ptr<ProfileManager> profile,
                                  std::shared_ptr<ProfileSyncOutbox> outbox) {
            const bool given = library == library_ && profile == profileManager_ && outbox == outbox_;
            made_.push_back(std::string("catalogManager") + (given ? "(library, profile, outbox)" : "(?)"));
            return std::shared_ptr<CatalogManager>();
        };
        m.router = [this] {
            made_.push_back("router");
            return std::make_shared<Router>(false);
        };
        m.clientManager = [this](std::shared_ptr<Library> library, std::shared_ptr<PlayerManager> player) {
            const bool given = library == library_ && player == playerManager_;
            made_.push_back(std::string("clientManager") + (given ? "(library, player)" : "(?)"));
            return std::shared_ptr<ClientManager>();
        };
        m.wallpaperPathController = [this](std::shared_ptr<PlayerManager> player,
                                           std::filesystem::path bundle) {
            const bool given = player == playerManager_ && bundle == appBundle();
            made_.push_back(std::string("wallpaperPathController") + (given ? "(player, bundle)" : "(?)"));
            return std::shared_ptr<WallpaperPathController>();
        };
        m.onboardingManager = [this](std::string key, Interests interests, bool effects) {
            made_.push_back("onboardingManager(" + key + (effects ? ", effects)" : ")"));
            onboarding_ = std::make_shared<OnboardingManager>(key, std::move(interests), effects);
            return onboarding_;
        };
        m.playlistManager = [this] {
            made_.push_back("playlistManager");
            return playlists_;
        };
        return m;
    }

    // Replaces the container with one built in the creation order over the harness's managers.
    void create() {
        services_.reset();
        auto env = environment();
        env.makers = makers();
        services_ = AppServices::create(std::move(env));
    }

    // The application bundle: its Info.plist and the built default wallpaper's resources.
    fs::path appBundle() const { return folder_.path() / "Marivolt.app"; }
    void makeBundle() {
        const fs::path app = appBundle();
        fs::create_directories(app / "Contents" / "Resources");
        foundation::PropertyList::Dictionary info{{"CFBundleName", "Marivolt"},
                                                  {"CFBundleIdentifier", "com.pelwarn.Marivolt"}};
        if (options_.shortVersion && !options_.shortVersion->empty())
            info.emplace("CFBundleShortVersionString", *options_.shortVersion);
        auto bytes = foundation::writePropertyList(foundation::PropertyList(std::move(info)),
                                                   foundation::PropertyListFormat::Binary);
        std::ofstream(app / "Contents" / "Info.plist", std::ios::binary) << bytes.toString();
        const fs::path built =
            fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app" / "Contents" / "Resources" / "petals";
        fs::create_directory_symlink(built, app / "Contents" / "Resources" / "petals");
        pelwarn::Bundle::setMainBundlePathForTesting(app);
    }
    ~ServicesHarness() {
        gate_->setOpen(true);
        main().runUntil([] { return false; }, std::chrono::milliseconds(20));
        main().runUntilIdle();
        // The container's start-up tasks hold it until they end, and reach this harness's
        // defaults and folders: let them end before those go, so that none resumes in a later
        // test over a harness that is gone.
        main().runUntil([this] { return !services_ || services_.use_count() <= 1; }, std::chrono::seconds(5));
        main().runUntilIdle();
        // A seeding's small thumbnail is encoded on the thread pool, from and into this harness's
        // folder; a test that ends first would remove the folder under it, or reach the process's
        // exit while the codec still runs (the exit destroys the codec's static state).
        BundledDefaultMarivoltSeeder::waitForThumbnailEncodes();
        services_.reset();
        playerManager_.reset();
        playlists_.reset();
        profileManager_.reset();
        main().runUntilIdle();
        cloudManager_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
        foundation::SystemLog::setSink(previousSink_);
        foundation::SystemLog::setThreshold(previousThreshold_);
        pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
        resetAnalyticsObserversForTesting();
        pelwarn::Analytics::resetForTesting();
        MarivoltAnalyticsSetup::resetForTesting();
    }

    static core::MainExecutor& main() { return core::MainExecutor::shared(); }

    // Runs a task on the main executor to its end; its error, if any.
    std::exception_ptr run(std::function<core::Task<void>()> body) {
        auto handle = core::spawnOnMain(std::move(body));
        return finish(handle);
    }
    std::exception_ptr finish(const core::TaskHandle<void>& handle) {
        EXPECT_TRUE(main().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(10)));
        main().runUntilIdle();
        try {
            handle.result();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    void runUntil(const std::function<bool()>& done) {
        EXPECT_TRUE(main().runUntil(done, std::chrono::seconds(10)));
    }

    void checkAvailability() {
        run([this]() -> core::Task<void> { co_await cloudManager_->checkAvailability(1); });
    }

    // ---- The cloud ----
    cloud::Container& container() { return cloudManager_->container(); }
    cloud::Database& database() { return container().publicCloudDatabase(); }
    cloud::FaultInjector& faults() { return container().faults(); }
    static UserProfileIdentity identity(const std::string& user = kUser) {
        return ProfileManager::identityForUser(user);
    }
    // The user's profile record on the server, with the given library and interests.
    void plantProfile(const Names& library = {}, const std::optional<Names>& interests = std::nullopt) {
        auto record = cloud::Record::make("UserProfile", cloud::RecordID(kProfile));
        record->setValue("user", cloud::Reference(cloud::RecordID(kUser)));
        record->setValue("library", references(library));
        if (interests)
            record->setValue("interests", cloud::FieldValue(*interests));
        database().save(*record);
    }
    cloud::RecordPtr storedProfile() {
        try {
            return database().record(cloud::RecordID(kProfile));
        } catch (const cloud::Error&) {
            return nullptr;
        }
    }
    Names profileLibrary() {
        Names names;
        auto record = storedProfile();
        const auto* value = record ? record->valueForKey("library") : nullptr;
        if (value && value->list()) {
            for (const auto& element : *value->list()) {
                if (element.reference())
                    names.push_back(element.reference()->recordID.recordName);
            }
        }
        return names;
    }
    Names profileInterests() {
        Names names;
        auto record = storedProfile();
        const auto* value = record ? record->valueForKey("interests") : nullptr;
        if (value && value->list()) {
            for (const auto& element : *value->list())
                names.push_back(*element.string());
        }
        return names;
    }
    Names profileFavorites() {
        Names names;
        auto record = storedProfile();
        const auto* value = record ? record->valueForKey("favorites") : nullptr;
        if (value && value->list()) {
            for (const auto& element : *value->list()) {
                if (element.reference())
                    names.push_back(element.reference()->recordID.recordName);
            }
        }
        return names;
    }
    int profileWrites() { return faults().callCount(cloud::CallKind::modify); }
    // Loads the signed-in user's profile: the profile manager then has a confirmed user.
    void signIn() {
        auto error = run([this]() -> core::Task<void> { co_await profileManager_->loadProfile(); });
        ASSERT_EQ(error, nullptr) << CloudKitError::describe(error);
        ASSERT_TRUE(profileManager_->activeIdentity());
    }

    // ---- The outbox and the preferences, read back from the defaults file ----
    ProfileSyncOutbox::PendingChanges storedPending(const std::string& user = kUser) {
        foundation::UserDefaults reread("com.pelwarn.marivolt.tests", defaultsFile());
        return ProfileSyncOutbox(reread).pendingChanges(identity(user));
    }
    // Stores an identity's pending changes as the outbox stores them (names of no interest allowed).
    void plantPending(const ProfileSyncOutbox::PendingChanges& pending) {
        ProfileSyncOutbox::Contents contents;
        contents.put(ProfileSyncOutbox::identityScope(identity()), pending);
        defaults_.set(foundation::PropertyList(ProfileSyncOutbox::encode(contents)),
                      ProfileSyncOutbox::kStorageKey);
    }
    fs::path defaultsFile() const { return folder_.path() / "defaults.plist"; }

    // ---- The library ----
    enum class Thumbnail { none, heic, jpg };
    struct Wallpaper {
        std::string id;
        std::optional<std::string> type;
        bool asset = true;
        Thumbnail thumbnail = Thumbnail::heic;
        std::int64_t version = 1;
    };
    // A library entry with the files asked for.
    void addWallpaper(const Wallpaper& w) {
        auto entry = Marivolt::make(*store_->context());
        entry->setIdentifier(w.id);
        entry->setType(w.type);
        entry->setVersion(w.version);
        entry->setTitle("Title " + w.id);
        store_->context()->save();
        const fs::path root = folder_.path() / "Store" / "Library";
        const bool scene = w.type && !w.type->empty() && !MarivoltType::fromRawValue(*w.type).isVideo();
        if (w.asset) {
            if (scene) {
                const auto package = library_->sceneInstaller().packageDirectory(w.id, w.version);
                fs::create_directories(package);
                write(package / "manifest.json", "{}");
            } else {
                write(root / "Assets" / (w.id + ".mov"), "movie");
            }
        }
        if (w.thumbnail != Thumbnail::none)
            write(root / "Thumbnails" / (w.id + (w.thumbnail == Thumbnail::heic ? ".heic" : ".jpg")),
                  "image");
    }
    // A video wallpaper with its movie and its ".heic" thumbnail.
    void addVideo(const std::string& id) { addWallpaper({id, std::nullopt, true, Thumbnail::heic, 1}); }
    static void write(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Runs SQL on the store file through a connection of its own.
    void storeSQL(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store_->storeURL().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // Lookups of the store fail from now on (its wallpaper table is gone under another name).
    void makeStoreUnreadable() { storeSQL("ALTER TABLE Marivolt RENAME TO MarivoltHidden"); }
    // The store's error for a lookup in the unreadable store.
    std::string storeReadFailure() {
        try {
            library_->fetchMarivolt("any");
        } catch (...) {
            return CloudKitError::describe(std::current_exception());
        }
        ADD_FAILURE() << "the store still reads";
        return {};
    }

    // ---- The log ----
    // The lines of the services' own messages, in order.
    std::vector<ServiceLine> serviceLines() const {
        static const std::regex ours(
            "(Synced pending|Failed to sync pending|Deferred pending|Quarantined legacy|Kept legacy)");
        std::vector<ServiceLine> lines;
        for (const auto& entry : sink_->entries()) {
            if (!std::regex_search(entry.message, ours))
                continue;
            lines.push_back(parse(entry));
        }
        return lines;
    }
    void clearLog() { sink_->clear(); }
    // Reads a line back into level, function and text, and checks it is exactly the logger's line.
    static ServiceLine parse(const foundation::LogEntry& entry) {
        static const std::regex location("\\[Services:[0-9]+\\] ");
        const std::string message = std::regex_replace(entry.message, location, "[Services:0] ");
        auto lead = [](AppLogger::LogLevel level, const char* function) {
            return AppLogger::formatLine(level, "", AppLogger::configuration(), std::nullopt, std::nullopt,
                                         {"Services", function, 0}, std::nullopt);
        };
        if (entry.type == foundation::LogType::info &&
            message.starts_with(lead(AppLogger::LogLevel::info, "")))
            return info(message.substr(lead(AppLogger::LogLevel::info, "").size()));
        for (const char* function : {kSync, kQuarantine}) {
            const std::string start = lead(AppLogger::LogLevel::warning, function);
            if (entry.type == foundation::LogType::error && message.starts_with(start))
                return warning(message.substr(start.size()), function);
        }
        return {AppLogger::LogLevel::critical, "?", entry.message};
    }

    HarnessOptions options_;
    foundation::TemporaryDirectory folder_{"app-services"};
    foundation::Paths::ScopedOverride paths_{folder_.path() / "root"};
    foundation::UserDefaults defaults_{"com.pelwarn.marivolt.tests", folder_.path() / "defaults.plist"};
    foundation::UserDefaults groupSuite_{"group.com.pelwarn.marivolt.tests", folder_.path() / "group.plist"};
    AppPreferences preferences_{defaults_};
    std::shared_ptr<CallGate> gate_ = std::make_shared<CallGate>();
    std::shared_ptr<foundation::MemoryLogSink> sink_ = std::make_shared<foundation::MemoryLogSink>();
    std::shared_ptr<foundation::LogSink> previousSink_;
    foundation::LogType previousThreshold_ = foundation::LogType::default_;
    std::unique_ptr<CloudKitManager> cloudManager_;
    std::shared_ptr<ProfileSyncOutbox> outbox_;
    std::shared_ptr<ProfileManager> profileManager_;
    std::shared_ptr<DataStore> store_;
    std::shared_ptr<Library> library_;
    std::shared_ptr<PlaylistManager> playlists_;
    std::shared_ptr<OnboardingManager> onboarding_;
    std::shared_ptr<AppServices> services_;
    std::vector<ScreenRef> screens_;
    std::shared_ptr<PlayerManager> playerManager_;
    // The board's manager over the harness's defaults and a clock of its own; it never reaches a
    // backend here.
    platform::core::ManualClock feedbackClock_;
    FeedbackManager feedback_{FeedbackManager::Environment{
        &defaults_, &feedbackClock_, nullptr, [] { return std::optional<std::string>("harness-device"); }}};
    // The notices reach no server; the calls' bodies are kept.
    LocalNoticeTransport noticeTransport_{folder_.path() / "notices.plist"};
    NoticeManager& notices_ = noticeTransport_.manager();
    std::vector<std::shared_ptr<platform::ui::Alert>> alerts_;
    std::vector<std::string> made_;
};

} // namespace marivolt::testing
