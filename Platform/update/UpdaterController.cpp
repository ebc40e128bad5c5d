/*
 * Runs update sessions for an application bundle: check the feed, offer the release, download and
 * verify it, exchange the bundle, relaunch. The controller's methods forward to one shared State,
 * which belongs to the main thread and hands slow work to a single worker thread. Results come
 * back through onMain(), and timer and dialog callbacks hold weak references, so they do nothing
 * once State is gone. check() opens a session by setting inSession and cancelling the timer;
 * endSession() closes it and arms the next timer.
 */
#include "Platform/update/UpdaterController.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/update/BundleInstaller.hpp"
#include "Platform/update/SignatureVerifier.hpp"
#include "Platform/update/StandardUserDriver.hpp"
#include "Platform/update/UpdateFeed.hpp"
#include "Platform/update/UpdateStrings.hpp"
#include "Platform/update/UpdateTransport.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

namespace platform::update {

namespace fs = std::filesystem;

namespace {

// Goes up three levels from the executable: /opt/App.app/Contents/MacOS/app gives /opt/App.app. If
// the link cannot be read, the path and its parents are empty and the current folder is used.
fs::path runningBundle() {
    std::error_code error;
    auto exe = fs::read_symlink("/proc/self/exe", error);
    // <bundle>/Contents/MacOS/<executable>
    auto bundle = exe.parent_path().parent_path().parent_path();
    return bundle.empty() ? fs::current_path() : bundle;
}

// The kernel ends each argument with a zero byte, so an empty argument is kept as an empty string
// instead of vanishing.
std::vector<std::string> processArguments() {
    auto text = foundation::readFile("/proc/self/cmdline", 1024 * 1024);
    std::vector<std::string> arguments;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = static_cast<char>(text.data()[i]);
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!arguments.empty())
        arguments.erase(arguments.begin()); // argv[0]
    return arguments;
}

// The default for config.relaunch. The new process gets this one's arguments and a session of its
// own, and is detached so that it goes on after terminate() ends this process.
void relaunchProcess(const fs::path& executable) {
    foundation::Process::Configuration configuration;
    configuration.executable = executable;
    configuration.arguments = processArguments();
    configuration.newSession = true;
    // The new process must become the application's one instance, so this one lets go first.
    ui::Application::resignSingleInstance();
    auto process = foundation::Process::start(configuration);
    process.detach();
    ui::Application::shared().terminate(0);
}

// A failed start is swallowed: the page does not open, and the caller still goes on to end its
// session.
void openWithDefaultHandler(const std::string& url) {
    foundation::Process::Configuration configuration;
    configuration.executable = "/usr/bin/xdg-open";
    configuration.arguments = {url};
    configuration.newSession = true;
    try {
        foundation::Process::start(configuration).detach();
    } catch (const std::exception&) {
    }
}

} // namespace

// Held by shared_ptr because callbacks keep weak_from_this() and lock it when they run. Apart from
// `cancelled`, the session's fields change on the main thread; the worker gets copies of most
// inputs and posts its results back.
struct UpdaterController::State : std::enable_shared_from_this<State> {
    UpdaterDelegate* delegate = nullptr;
    UpdaterConfiguration config;
    foundation::UserDefaults* defaults = nullptr;
    core::Clock* clock = nullptr;
    std::shared_ptr<UserDriver> driver;
    BundleInstaller installer{fs::path{}};
    std::string appName, runningVersion, runningBuild;

    bool started = false;
    bool checks = true;
    bool downloads = false;
    double interval = 86400;
    core::WorkHandle timer;

    bool inSession = false;
    std::atomic<bool> cancelled{false};
    std::thread worker;
    std::optional<BundleInstaller::Staged> staged;
    fs::path download;

    // The worker uses a plain `this`, so it must have ended before the fields are destroyed.
    // Setting `cancelled` first lets a running transfer stop early instead of holding up the join.
    ~State() {
        cancelled = true;
        if (worker.joinable())
            worker.join();
    }

    // Runs `work` on the worker thread (one at a time; the previous one has ended by now).
    void runInBackground(std::function<void()> work) {
        if (worker.joinable())
            worker.join();
        // Cleared only after the join, so a cancel meant for the previous work is not lifted while
        // that work still runs.
        cancelled = false;
        worker = std::thread(std::move(work));
    }
    // Posts `work` to the main thread while the controller lives.
    void onMain(std::function<void(State&)> work) {
        core::MainExecutor::shared().post([weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock())
                work(*self);
        });
    }

    // Arms one timer for the next check, replacing a pending one. With no recorded check the delay
    // stays 0 and the check is due at once.
    void schedule() {
        timer.cancel();
        timer = {};
        if (!started || !checks)
            return;
        double delay = 0;
        if (auto last = lastCheck()) {
            auto now = foundation::Date::fromUnixTime(
                std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count());
            // With an interval of 86400 and a check 72000 seconds ago, 14400 remain. An overdue
            // check gives a negative number, raised to 0; a last check dated in the future, as
            // after the clock was set back, waits one interval at most.
            delay = std::clamp(last->addingTimeInterval(interval).timeIntervalSince(now), 0.0, interval);
        }
        timer = clock->callAfter(
            std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(delay)),
            [weak = weak_from_this()] {
                core::MainExecutor::shared().post([weak] {
                    if (auto self = weak.lock())
                        self->check(false);
                });
            });
    }

    std::optional<foundation::Date> lastCheck() const { return defaults->date(lastCheckTimeKey); }

    // Version 1.2 with build 120 gives "1.2 (120)", so skipping it does not hide a later build of
    // the same version.
    std::string releaseTag(const UpdateItem& item) const {
        return item.displayVersionString + " (" + item.versionString + ")";
    }

    void endSession() {
        inSession = false;
        schedule();
    }

    // Runs on the caller's thread: the worker for a check or download, the main thread for a
    // failed exchange. The delegate hears at once; dialogs, files and session state wait for the
    // posted part.
    void abort(const UpdateError& error, bool userInitiated) {
        // On the worker thread, as the failure happened.
        if (delegate)
            delegate->didAbortWithError(error);
        onMain([error, userInitiated](State& self) {
            self.driver->dismissChecking();
            self.removeDownload();
            // A scheduled check fails quietly; the user sees what they asked for.
            if (userInitiated && error.kind() != UpdateError::Kind::cancelled)
                self.driver->showError(error);
            self.endSession();
        });
    }

    // The inSession guard is what lets runInBackground() count on the previous worker being done:
    // a session ends only after the worker has posted its last result.
    void check(bool userInitiated) {
        if (inSession)
            return;
        inSession = true;
        timer.cancel();
        auto now = foundation::Date::fromUnixTime(
            std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count());
        // Recorded before the result is known, so a failed or cancelled check counts too, and the
        // next scheduled one comes a full interval later.
        defaults->set(now, lastCheckTimeKey);
        if (userInitiated)
            driver->showChecking([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->cancelled = true;
            });
        auto feedURL = config.feedURL;
        auto limit = config.maximumFeedBytes;
        auto session = config.session;
        auto version = runningVersion, build = runningBuild;
        auto system = config.systemVersion;
        runInBackground([this, feedURL, limit, session, version, build, system, userInitiated] {
            try {
                UpdateTransport transport(session);
                auto feed = UpdateFeed::parse(transport.fetchFeed(feedURL, limit, &cancelled));
                auto found = feed.newestUpdate(version, build, system);
                onMain([found, userInitiated](State& self) { self.finishCheck(found, userInitiated); });
            } catch (const UpdateError& error) {
                abort(error, userInitiated);
            } catch (const std::exception& error) {
                // Other standard exceptions are turned into an UpdateError here, since one that
                // left the thread's function would end the process.
                abort(UpdateError(UpdateError::Kind::feedUnreachable, strings::feedUnreachable(error.what())),
                      userInitiated);
            }
        });
    }

    void finishCheck(const std::optional<UpdateItem>& found, bool userInitiated) {
        driver->dismissChecking();
        // A skipped release is held back only from scheduled checks, and the delegate is then told
        // that nothing was found. A check the user asks for offers it again.
        if (found && !userInitiated && defaults->string(skippedReleaseKey) == releaseTag(*found))
            return notFound(false);
        if (!found)
            return notFound(userInitiated);
        if (delegate)
            delegate->didFindValidUpdate(*found);
        // The session stays open while the dialog waits. Install carries it on; skip and later
        // both end it, skip after storing the release's tag.
        driver->showUpdateFound(*found, runningVersion,
                                [weak = weak_from_this(), item = *found](UserDriver::Choice choice) {
                                    auto self = weak.lock();
                                    if (!self)
                                        return;
                                    if (choice == UserDriver::Choice::install)
                                        return self->install(item);
                                    if (choice == UserDriver::Choice::skip)
                                        self->defaults->set(self->releaseTag(item), skippedReleaseKey);
                                    self->endSession();
                                });
    }

    void notFound(bool userInitiated) {
        if (delegate)
            delegate->didNotFindUpdate();
        if (userInitiated)
            driver->showUpToDate(runningVersion);
        endSession();
    }

    // Handles whatever the session got as far as making, so abort() can call it even when nothing
    // was downloaded. Both fields are emptied, and a second call finds nothing to do.
    void removeDownload() {
        if (staged) {
            BundleInstaller::discard(*staged);
            staged.reset();
        }
        if (!download.empty()) {
            std::error_code ignored;
            fs::remove(download, ignored);
            download.clear();
        }
    }

    void install(const UpdateItem& item) {
        // Asked before downloading, since an archive is of no use where the bundle cannot be
        // replaced.
        if (!installer.canReplaceBundle()) {
            driver->showPackageManaged(item, [weak = weak_from_this(), item](bool openPage) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (openPage && item.releasePageURL)
                    self->config.openURL(*item.releasePageURL);
                self->endSession();
            });
            return;
        }
        std::error_code error;
        fs::create_directories(config.downloadFolder, error);
        // The feed's build names the file, reduced to characters that cannot make a path.
        std::string name = "update-";
        // Version "1.3 b/2" gives "update-1.3_b_2.tar.xz". The cast is needed because isalnum is
        // undefined for negative char values.
        for (char c : item.versionString)
            name.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_');
        download = config.downloadFolder / (name + ".tar.xz");
        // The transport creates the file exclusively, so one left from an earlier attempt would
        // make the download fail.
        fs::remove(download, error);
        driver->showDownloading(item, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->cancelled = true;
        });
        auto file = download;
        auto session = config.session;
        auto key = config.publicKey;
        runInBackground([this, item, file, session, key] {
            try {
                // The key first: without one nothing is downloaded.
                SignatureVerifier verifier(key);
                UpdateTransport(session).downloadArchive(
                    item, file, &cancelled, [this](std::uint64_t done, std::uint64_t total) {
                        onMain(
                            [done, total](State& self) { self.driver->showDownloadProgress(done, total); });
                    });
                // The transfer has already checked length and digest against the feed's item. The
                // signature comes before stage(), so an archive that fails it is never staged.
                verifier.verifyFile(item.signature, file);
                auto stagedBundle = installer.stage(file, item);
                onMain([item, stagedBundle](State& self) {
                    self.staged = stagedBundle;
                    self.readyToInstall(item);
                });
            } catch (const UpdateError& error) {
                abort(error, true);
            } catch (const std::exception& error) {
                abort(UpdateError(UpdateError::Kind::installFailed, strings::installFailed(error.what())),
                      true);
            }
        });
    }

    void readyToInstall(const UpdateItem& item) {
        driver->dismissDownloading();
        driver->showReadyToInstall(item, [weak = weak_from_this(), item](bool install) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!install) {
                self->removeDownload();
                return self->endSession();
            }
            self->exchangeAndRelaunch(item);
        });
    }

    void exchangeAndRelaunch(const UpdateItem& item) {
        if (delegate)
            delegate->willInstallUpdate(item);
        try {
            // After the exchange there is no staged bundle left to discard, so the record is
            // cleared before removeDownload(), which then deletes only the archive. The failure
            // path clears it too, ahead of the cleanup that abort() posts.
            installer.exchange(*staged);
            staged.reset();
            removeDownload();
        } catch (const UpdateError& error) {
            staged.reset();
            abort(error, true);
            return;
        }
        // Cleared directly, as endSession() would also arm a timer in a process about to be
        // replaced.
        inSession = false;
        if (auto executable = installer.executable())
            config.relaunch(*executable);
    }
};

// The bundle is settled first, because the key, name and versions are read from it, and the
// configuration is moved into State last, after those reads. A key found in neither place stays
// empty.
UpdaterController::UpdaterController(UpdaterDelegate* delegate, UpdaterConfiguration configuration)
    : s_(std::make_shared<State>()) {
    auto& s = *s_;
    s.delegate = delegate;
    if (configuration.bundle.empty())
        configuration.bundle = runningBundle();
    if (configuration.publicKey.empty())
        configuration.publicKey =
            bundleInfoString(configuration.bundle, "MarivoltUpdatePublicKey").value_or("");
    if (configuration.downloadFolder.empty())
        configuration.downloadFolder = foundation::Paths::caches() / "Updates";
    if (!configuration.relaunch)
        configuration.relaunch = relaunchProcess;
    if (!configuration.openURL)
        configuration.openURL = openWithDefaultHandler;
    s.defaults = configuration.defaults ? configuration.defaults : &foundation::UserDefaults::standard();
    s.clock = configuration.clock ? configuration.clock : &core::RealClock::shared();
    s.appName = bundleInfoString(configuration.bundle, "CFBundleName").value_or("The application");
    s.runningVersion = bundleInfoString(configuration.bundle, "CFBundleShortVersionString").value_or("0");
    s.runningBuild = bundleInfoString(configuration.bundle, "CFBundleVersion").value_or("0");
    s.driver =
        configuration.userDriver ? configuration.userDriver : std::make_shared<StandardUserDriver>(s.appName);
    s.installer = BundleInstaller(configuration.bundle, configuration.archiveLimits);
    s.config = std::move(configuration);
}

// Stops the timer. Releasing State then cancels and joins the worker, so destruction can wait for
// work in progress.
UpdaterController::~UpdaterController() {
    s_->timer.cancel();
}

void UpdaterController::startUpdater() {
    if (s_->started)
        return;
    s_->started = true;
    s_->installer.removePrevious();
    s_->schedule();
}

bool UpdaterController::isStarted() const {
    return s_->started;
}

bool UpdaterController::automaticallyChecksForUpdates() const {
    return s_->checks;
}
void UpdaterController::setAutomaticallyChecksForUpdates(bool checks) {
    s_->checks = checks;
    // No timer is armed during a session; endSession() picks up the new value.
    if (!s_->inSession)
        s_->schedule();
}
bool UpdaterController::automaticallyDownloadsUpdates() const {
    return s_->downloads;
}
void UpdaterController::setAutomaticallyDownloadsUpdates(bool downloads) {
    s_->downloads = downloads;
}
double UpdaterController::updateCheckInterval() const {
    return s_->interval;
}
void UpdaterController::setUpdateCheckInterval(double seconds) {
    // A value of 10 becomes 60. The new interval counts from the last check, not from this call.
    s_->interval = std::max(seconds, 60.0);
    if (!s_->inSession)
        s_->schedule();
}
std::optional<foundation::Date> UpdaterController::lastUpdateCheckDate() const {
    return s_->lastCheck();
}

void UpdaterController::checkForUpdates() {
    s_->check(true);
}
void UpdaterController::checkForUpdatesInBackground() {
    s_->check(false);
}
bool UpdaterController::sessionInProgress() const {
    return s_->inSession;
}
const UpdaterConfiguration& UpdaterController::configuration() const {
    return s_->config;
}

} // namespace platform::update
