#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/net/URLSession.hpp"
#include "Platform/update/BundleArchive.hpp"
#include "Platform/update/UpdaterDelegate.hpp"
#include "Platform/update/UserDriver.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class UserDefaults;
}

namespace platform::update {

// Where an updater finds its feed and its key, and what it works with. Every field left empty is
// the process's own.
struct UpdaterConfiguration {
    // The running application's bundle folder ("Marivolt.app"); empty: the one holding the
    // executable (/proc/self/exe's Contents/MacOS/..).
    std::filesystem::path bundle;
    // The feed's https URL.
    std::string feedURL;
    // The Ed25519 public key in base64; empty: the bundle's Info.plist "MarivoltUpdatePublicKey".
    std::string publicKey;
    net::URLSessionConfiguration session;
    foundation::UserDefaults* defaults = nullptr; // the standard defaults
    core::Clock* clock = nullptr;                 // the real clock
    // Where downloads are kept while they are checked; empty: the caches folder's "Updates".
    std::filesystem::path downloadFolder;
    std::uint64_t maximumFeedBytes = 1024 * 1024;
    BundleArchiveLimits archiveLimits;
    // Releases needing a newer system are not offered; absent: no such check.
    std::optional<std::string> systemVersion;
    // The dialogs; null: StandardUserDriver with the bundle's "CFBundleName".
    std::shared_ptr<UserDriver> userDriver;
    // Starts the new bundle's executable and ends this process; empty: that, with this process's
    // arguments, through Platform/ui's Application.
    std::function<void(const std::filesystem::path& executable)> relaunch;
    // Opens a release page; empty: xdg-open.
    std::function<void(const std::string& url)> openURL;
};

// The software updater: scheduled checks on the clock, user-initiated checks with dialogs, and
// a found update downloaded, verified (length, SHA-256, Ed25519), staged and exchanged for the
// running bundle, then relaunched. Made not started: nothing is scheduled before startUpdater().
// Main thread only; the network and disk work runs on a worker thread of its own.
class UpdaterController {
public:
    // The defaults entries the updater keeps.
    static constexpr const char* lastCheckTimeKey = "PlatformUpdate.lastCheckTime";
    static constexpr const char* skippedReleaseKey = "PlatformUpdate.skippedRelease";

    UpdaterController(UpdaterDelegate* delegate, UpdaterConfiguration configuration = {});
    ~UpdaterController();
    UpdaterController(const UpdaterController&) = delete;
    UpdaterController& operator=(const UpdaterController&) = delete;

    // Begins the schedule, and removes the bundle an earlier update kept (this bundle has now
    // started). A second call does nothing.
    void startUpdater();
    bool isStarted() const;

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool checks);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool downloads);
    // Seconds between scheduled checks (at least 60).
    double updateCheckInterval() const;
    void setUpdateCheckInterval(double seconds);
    std::optional<foundation::Date> lastUpdateCheckDate() const;

    // A check the user asked for, with the dialogs; ignored while a session runs.
    void checkForUpdates();
    // A scheduled check: dialogs only when an update is found.
    void checkForUpdatesInBackground();
    // Whether a check, download or installation is under way.
    bool sessionInProgress() const;

    const UpdaterConfiguration& configuration() const;

    struct State;

private:
    std::shared_ptr<State> s_;
};

} // namespace platform::update
