#pragma once

#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/FaultInjector.hpp"
#include "Platform/cloud/OperationConfiguration.hpp"
#include "Platform/core/FileWatcher.hpp"
#include "Platform/net/URLSession.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::cloud {

// The state of the user's account on this machine.
enum class AccountStatus {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4
};
const char* toString(AccountStatus status);

// Settings of the engine behind a container.
struct ContainerSettings {
    // The record server ("https://host:port", or http on a loopback address) holding the public
    // database; empty for the local engine. Process-wide containers take defaultServerURL().
    std::string serverURL;
    // The client's session settings for the server (certificates, pinned addresses, reuse).
    net::URLSessionConfiguration serverSession;
    // The client's credentials for the server (CloudCredentials); empty: the default file.
    std::filesystem::path tokenFile;
    // Whether query pages come from the server in the compact form (ClientEngine::setCompactPages)
    // rather than JSON; the records are the same either way.
    bool compactQueryPages = true;
    // The folder holding "<identifier>.sqlite" and "<identifier>.assets/". Empty: the cloud engine
    // folder under the user's data home.
    std::filesystem::path folder;
    // A seed folder (CloudSeed): a container on the local engine whose store lacks the seed's
    // revision loads it when it opens. Empty: no seed.
    std::filesystem::path seedFolder;
    AccountStatus accountStatus = AccountStatus::available;
    // The record name of the signed-in user's user record.
    std::string userRecordName = "_localUser";
    // Page size of a query whose results limit is kMaximumResults.
    int defaultResultsLimit = 100;
    // Whether only a record's creator may change or delete it (as in a public database).
    bool creatorOnlyWrites = true;
    // The clock of creation and modification dates.
    std::function<Date()> now = [] { return Date::now(); };
    // How a planted delay is waited out; tests install one that does not sleep.
    std::function<void(double)> sleep;

    // MARIVOLT_CLOUD_SERVER when set, else the standard defaults' "MarivoltCloudServer", else empty.
    static std::string defaultServerURL();
};

// A cloud container by identifier, with its public database, the account status and the current
// user. Containers are shared: `container(identifier)` hands every caller of one process the same
// instance (made with the default settings on first use).
class Container : public std::enable_shared_from_this<Container> {
public:
    static constexpr const char* kCurrentUserDefaultName = "__defaultOwner__";
    // Posted on the process's default notification centre (object: the container identifier)
    // whenever the signed-in user changes: a sign-in or sign-out (also by another process, which
    // replaces the token file), or the local engine's user or account status set.
    static constexpr const char* kAccountChangedNotification = "CKAccountChangedNotification";

    // A container with its own settings (tests). Throws std::invalid_argument for an identifier
    // that cannot name a file (1 to 128 letters, digits, "-", "_" and ".", not starting with ".").
    static std::shared_ptr<Container> make(const std::string& identifier, ContainerSettings settings = {});
    // The process-wide container of an identifier.
    static std::shared_ptr<Container> container(const std::string& identifier);
    // The same, made (when this call makes it) with the default settings and a seed folder.
    static std::shared_ptr<Container> container(const std::string& identifier,
                                                const std::filesystem::path& seedFolder);
    // Settings that process-wide containers made from now on use.
    static void setDefaultSettings(ContainerSettings settings);
    // Forgets the process-wide containers (tests).
    static void resetShared();

    ~Container();

    const std::string& containerIdentifier() const { return identifier_; }
    Database& publicCloudDatabase() { return *database_; }

    // The account status; throws when a fault is planted.
    AccountStatus accountStatus(const OperationConfiguration& configuration = {});
    // The signed-in user's record identifier; throws notAuthenticated (9) without an account.
    RecordID userRecordID(const OperationConfiguration& configuration = {});

    // Simulates signing in and out or another user.
    void setAccountStatus(AccountStatus status);
    void setUserRecordName(const std::string& name);
    AccountStatus currentAccountStatus() const;
    RecordID currentUserRecordID() const;

    FaultInjector& faults() { return faults_; }
    const ContainerSettings& settings() const { return settings_; }

    // The folder where containers keep their files when no folder is set.
    static std::filesystem::path defaultFolder();

private:
    friend class Database;
    Container(std::string identifier, ContainerSettings settings);
    // Plants the faults and delays of one call; throws the planted error or a time-out.
    void beginCall(CallKind kind, const OperationConfiguration& configuration);
    // Loads settings_.seedFolder into the local engine's files (CloudSeed::load); a failure is
    // reported on standard error and the container opens without the seed.
    void loadSeed();

    std::string identifier_;
    ContainerSettings settings_;
    FaultInjector faults_;
    mutable std::mutex mutex_; // guards the account fields of settings_
    std::unique_ptr<Database> database_;

    // The record server's sign-in as last seen ("" when signed out), and the watch of its folder.
    void tokenFileChanged();
    std::string signedInIdentity() const;
    void postAccountChanged() const;
    std::filesystem::path tokenFile_;
    std::string signedIn_; // guarded by mutex_
    std::unique_ptr<core::FileWatcher> tokenWatcher_;
};

} // namespace platform::cloud
