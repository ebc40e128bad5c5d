/*
 * Gives the process one shared container per identifier and builds each over a client engine when
 * its settings have a server URL, or over a local database file when they do not. Account
 * questions first pass through beginCall, which plays out planned delays and errors, then ask the
 * local status, and last the engine, whose answer wins if it has one. A changed token file, status
 * or user name ends in one notification carrying the identifier. Two locks are in use: sharedMutex
 * for the container map and the default settings, and each container's mutex_ for its sign-in,
 * status and user name.
 */
#include "Platform/cloud/Container.hpp"

#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/cloud/CloudSeed.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

namespace platform::cloud {

namespace {

std::mutex sharedMutex; // guards sharedContainers and defaultSettings
std::map<std::string, std::shared_ptr<Container>>& sharedContainers() {
    static std::map<std::string, std::shared_ptr<Container>> containers;
    return containers;
}
// Made once, at first use, so a later change of the environment or preference does not reach it.
// Callers hold sharedMutex.
ContainerSettings& defaultSettings() {
    static ContainerSettings settings = [] {
        ContainerSettings made;
        made.serverURL = ContainerSettings::defaultServerURL();
        return made;
    }();
    return settings;
}

} // namespace

const char* toString(AccountStatus status) {
    switch (status) {
    case AccountStatus::couldNotDetermine:
        return "couldNotDetermine";
    case AccountStatus::available:
        return "available";
    case AccountStatus::restricted:
        return "restricted";
    case AccountStatus::noAccount:
        return "noAccount";
    case AccountStatus::temporarilyUnavailable:
        return "temporarilyUnavailable";
    }
    // Reached for a number outside the enumerators, which the cast in accountStatus can produce
    // from an engine's answer.
    return "unknown";
}

// The environment variable wins over the preference even when it is set to empty text; empty means
// no server, and so the local store.
std::string ContainerSettings::defaultServerURL() {
    if (const char* fromEnvironment = std::getenv("MARIVOLT_CLOUD_SERVER"))
        return fromEnvironment;
    return foundation::UserDefaults::standard().string("MarivoltCloudServer").value_or("");
}

std::filesystem::path Container::defaultFolder() {
    return foundation::Paths::applicationSupport() / "Marivolt" / "CloudEngine";
}

// The identifier becomes part of file names in the settings folder, so it is checked before any
// path is built from it.
std::shared_ptr<Container> Container::make(const std::string& identifier, ContainerSettings settings) {
    if (!foundation::isSafeIdentifier(identifier))
        throw std::invalid_argument("unusable container identifier \"" + identifier + "\"");
    return std::shared_ptr<Container>(new Container(identifier, std::move(settings)));
}

std::shared_ptr<Container> Container::container(const std::string& identifier) {
    return container(identifier, {});
}

// The lock is held while the container is made, so two threads asking for one identifier get the
// same object. The seed folder counts only for the call that makes it; later calls get the
// existing container whatever folder they pass. If make throws, nothing is stored and the next
// call tries again.
std::shared_ptr<Container> Container::container(const std::string& identifier,
                                                const std::filesystem::path& seedFolder) {
    std::lock_guard lock(sharedMutex);
    auto& containers = sharedContainers();
    auto it = containers.find(identifier);
    if (it != containers.end())
        return it->second;
    ContainerSettings settings = defaultSettings();
    if (!seedFolder.empty())
        settings.seedFolder = seedFolder;
    auto made = make(identifier, std::move(settings));
    containers.emplace(identifier, made);
    return made;
}

// Replaces the defaults whole, server URL included. Containers already made keep the copy they
// were built with.
void Container::setDefaultSettings(ContainerSettings settings) {
    std::lock_guard lock(sharedMutex);
    defaultSettings() = std::move(settings);
}

void Container::resetShared() {
    // Declared before the lock so that it is destroyed after it: the containers let go here run
    // their destructors with sharedMutex already free.
    std::map<std::string, std::shared_ptr<Container>> released;
    std::lock_guard lock(sharedMutex);
    released.swap(sharedContainers());
}

// Fills in missing settings, then sets up exactly one engine. With a server URL the seed is not
// loaded and no local database is opened.
Container::Container(std::string identifier, ContainerSettings settings)
    : identifier_(std::move(identifier)), settings_(std::move(settings)) {
    if (settings_.folder.empty())
        settings_.folder = defaultFolder();
    if (!settings_.sleep)
        settings_.sleep = [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
    if (settings_.defaultResultsLimit < 1)
        settings_.defaultResultsLimit = 100;
    if (!settings_.serverURL.empty()) {
        tokenFile_ = settings_.tokenFile.empty() ? CloudCredentials::defaultFile() : settings_.tokenFile;
        // Read before the watch starts, because tokenFileChanged compares against this value.
        signedIn_ = signedInIdentity();
        // The token file is replaced whole (renamed over), so its folder is watched.
        std::error_code error;
        if (std::filesystem::create_directories(tokenFile_.parent_path(), error))
            std::filesystem::permissions(tokenFile_.parent_path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
        try {
            auto name = tokenFile_.filename().string();
            tokenWatcher_ = std::make_unique<core::FileWatcher>(
                tokenFile_.parent_path().string(), core::FileEvents::write, core::ThreadPool::shared(),
                [this, name](const core::FileChange& change) {
                    // The watch covers the whole folder, so changes to its other files are dropped
                    // here.
                    if (change.name == name)
                        tokenFileChanged();
                });
        } catch (const std::exception&) {
            // Without a watch the sign-in is still read at each request; only the notice is lost.
        }
        auto engine = std::make_unique<ClientEngine>(settings_.serverURL, identifier_, settings_.serverSession,
                                                     settings_.tokenFile, settings_.folder / (identifier_ + ".fetched"));
        engine->setCompactPages(settings_.compactQueryPages);
        database_ = std::unique_ptr<Database>(new Database(*this, std::move(engine)));
        return;
    }
    // True only when the folder was newly made, so one that already exists keeps its permissions.
    // Unlike the token folder above, a failure here throws out of the constructor.
    if (std::filesystem::create_directories(settings_.folder))
        std::filesystem::permissions(settings_.folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    // The seed goes into the same database and asset paths the engine is given next, so it must be
    // loaded before the engine exists.
    if (!settings_.seedFolder.empty())
        loadSeed();
    auto engine = std::make_unique<LocalEngine>(settings_.folder / (identifier_ + ".sqlite"),
                                                settings_.folder / (identifier_ + ".assets"), settings_.now);
    engine->setCreatorOnlyWrites(settings_.creatorOnlyWrites);
    database_ = std::unique_ptr<Database>(new Database(*this, std::move(engine)));
}

void Container::loadSeed() {
    // A seed that cannot be read leaves the store as it is: the container works without it.
    try {
        if (CloudSeed::readHeader(settings_.seedFolder).container != identifier_)
            return; // another container's seed
        CloudSeed::load(settings_.seedFolder, settings_.folder / (identifier_ + ".sqlite"),
                        settings_.folder / (identifier_ + ".assets"));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "platform.cloud: the seed in %s was not loaded: %s\n",
                     settings_.seedFolder.c_str(), error.what());
    }
}

// The watcher's handler reaches back through this, so it is cancelled before any member is
// destroyed.
Container::~Container() {
    if (tokenWatcher_)
        tokenWatcher_->cancel();
}

// Empty when there are no credentials or they belong to another server. The token enters only as
// its hash, so a new token for the same user still counts as a change.
std::string Container::signedInIdentity() const {
    auto credentials = CloudCredentials::read(tokenFile_);
    std::string server = settings_.serverURL;
    // Trailing slashes do not count: "host//" is compared as "host".
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    if (!credentials || credentials->server != server)
        return {};
    return credentials->userRecordName + "\n" + foundation::Sha256::hash(credentials->token).hexString();
}

// A rewrite that leaves user and token alike posts nothing. The notice goes out after the lock is
// released, since an observer may ask for the account status, which takes mutex_ itself.
void Container::tokenFileChanged() {
    auto now = signedInIdentity();
    {
        std::lock_guard lock(mutex_);
        if (now == signedIn_)
            return;
        signedIn_ = now;
    }
    postAccountChanged();
}

void Container::postAccountChanged() const {
    foundation::NotificationCenter::defaultCenter().post(kAccountChangedNotification, identifier_);
}

// Runs ahead of the real work of a call. With limits of 60 and 5 seconds, a planned delay of 8
// sleeps 5 and throws the timeout, while a delay of exactly 5 sleeps and goes on to the planned
// error, if there is one.
void Container::beginCall(CallKind kind, const OperationConfiguration& configuration) {
    auto planned = faults_.beginCall(kind);
    if (planned.delaySeconds > 0) {
        double limit =
            std::min(configuration.timeoutIntervalForRequest, configuration.timeoutIntervalForResource);
        if (planned.delaySeconds > limit) {
            settings_.sleep(limit);
            throw Error(Error::Code::networkFailure, "The request timed out.")
                .withUserInfo("NSUnderlyingError", "The request timed out.");
        }
        settings_.sleep(planned.delaySeconds);
    }
    if (planned.error)
        throw *planned.error;
}

AccountStatus Container::accountStatus(const OperationConfiguration& configuration) {
    beginCall(CallKind::accountStatus, configuration);
    auto status = currentAccountStatus();
    if (status != AccountStatus::available)
        return status; // signed out on this machine
    if (auto account = database_->engine().account(configuration))
        return static_cast<AccountStatus>(account->status);
    return status;
}

// Unlike accountStatus, this throws when no account is available, and also when the engine reports
// an account with an empty name. The locally set name is used only if the engine has no account to
// report.
RecordID Container::userRecordID(const OperationConfiguration& configuration) {
    beginCall(CallKind::userRecordID, configuration);
    if (currentAccountStatus() != AccountStatus::available)
        throw Error(Error::Code::notAuthenticated, "No iCloud account is signed in");
    if (auto account = database_->engine().account(configuration)) {
        if (static_cast<AccountStatus>(account->status) != AccountStatus::available ||
            account->userRecordName.empty())
            throw Error(Error::Code::notAuthenticated, "No iCloud account is signed in");
        return RecordID(account->userRecordName);
    }
    return currentUserRecordID();
}

// Setting the same status again posts nothing; a real change is posted once the lock is free.
void Container::setAccountStatus(AccountStatus status) {
    {
        std::lock_guard lock(mutex_);
        if (settings_.accountStatus == status)
            return;
        settings_.accountStatus = status;
    }
    postAccountChanged();
}

void Container::setUserRecordName(const std::string& name) {
    // Refused before the lock is taken, so the old name stays and no notice is sent.
    if (name.empty())
        throw std::invalid_argument("a user record name cannot be empty");
    {
        std::lock_guard lock(mutex_);
        if (settings_.userRecordName == name)
            return;
        settings_.userRecordName = name;
    }
    postAccountChanged();
}

AccountStatus Container::currentAccountStatus() const {
    std::lock_guard lock(mutex_);
    return settings_.accountStatus;
}

RecordID Container::currentUserRecordID() const {
    std::lock_guard lock(mutex_);
    return RecordID(settings_.userRecordName);
}

} // namespace platform::cloud
