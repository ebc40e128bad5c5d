/*
 * Runs the software updater and keeps the published state, the two stored entries and the
 * framework's findings in step. The constructor makes the delegate, then the controller that calls
 * it, then restores an update remembered from an earlier run; startUpdater() starts the framework
 * and sets the policy. Findings come back through the delegate, which posts each change to the
 * main executor, where the published values and the stored entries are changed together.
 */
#include "PelwarnProduct/Updater/Updater.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnProduct/ProductAPI/API.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/update/VersionComparison.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace pelwarn {

namespace {

constexpr const char* kLogFile = "PelwarnProduct/Updater";

// A macro, so that __func__ and __LINE__ name the place of the call; level becomes the name of the
// AppLogger function.
#define UPDATER_LOG(level, message) AppLogger::level(message, kLogFile, __func__, __LINE__)

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// 10800 as "10800.0"; other values with the digits they need.
std::string intervalText(double seconds) {
    char text[64];
    // Whole numbers below 1e15 in size get one decimal. For the rest, 17 significant digits are
    // enough to read the same double back, so 10800.5 stays "10800.5" but 0.1 becomes
    // "0.10000000000000001".
    if (std::floor(seconds) == seconds && std::fabs(seconds) < 1e15)
        std::snprintf(text, sizeof text, "%.1f", seconds);
    else
        std::snprintf(text, sizeof text, "%.17g", seconds);
    return text;
}

// "2026-01-01 00:00:00 +0000".
std::string dateDescription(platform::foundation::Date date) {
    // Rounds down rather than towards zero: half a second before 1970 gives -1, which is 23:59:59
    // of the day before, where a bare cast would give 0.
    auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so the caller goes on to its next source.
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

// The framework's delegate: no state of its own; every change is made on the target updater in
// a task on the main executor, after the callback has returned. The abort callback only logs, on
// the thread the framework calls it from.
class UpdaterDelegateImpl final : public platform::update::UpdaterDelegate {
public:
    explicit UpdaterDelegateImpl(std::function<Updater&()> target) : target_(std::move(target)) {}

    void didFindValidUpdate(const platform::update::UpdateItem& item) override {
        auto version = item.displayVersionString;
        auto build = item.versionString;
        // The two strings are copied out first, because the item is only a reference and the task
        // runs after the callback has returned.
        onMain([version, build](Updater& updater) {
            UPDATER_LOG(info, "Update found: " + version + " (" + build + ")");
            updater.isUpdateAvailable.set(true);
            updater.availableVersion.set(version);
            // Both entries are written together, since restore() ignores one without the other.
            updater.defaults_->set(version, Updater::availableUpdateVersionKey);
            updater.defaults_->set(build, Updater::availableUpdateBuildKey);
        });
    }
    void didNotFindUpdate() override {
        onMain([](Updater& updater) {
            UPDATER_LOG(debug, "No update found");
            updater.isUpdateAvailable.set(false);
            updater.availableVersion.set(std::nullopt);
            updater.defaults_->removeObject(Updater::availableUpdateVersionKey);
            updater.defaults_->removeObject(Updater::availableUpdateBuildKey);
        });
    }
    // Published values and stored entries are left alone, so a failed check does not withdraw an
    // update that is already known.
    void didAbortWithError(const platform::update::UpdateError& error) override {
        UPDATER_LOG(warning, std::string("Update check failed: ") + error.localizedDescription());
    }
    void willInstallUpdate(const platform::update::UpdateItem& item) override {
        auto version = item.displayVersionString;
        onMain([version](Updater& updater) {
            UPDATER_LOG(info, "Installing update " + version);
            // Cleared before the installation has finished; if the update is found again later,
            // didFindValidUpdate sets everything anew.
            updater.isUpdateAvailable.set(false);
            updater.availableVersion.set(std::nullopt);
            updater.defaults_->removeObject(Updater::availableUpdateVersionKey);
            updater.defaults_->removeObject(Updater::availableUpdateBuildKey);
        });
    }

private:
    // The task takes its own copy of target_ and so does not need the delegate when it runs. It
    // calls target() only then, which lets the shared updater be looked up after its construction
    // is over.
    void onMain(std::function<void(Updater&)> change) {
        platform::core::MainExecutor::shared().post(
            [target = target_, change = std::move(change)] { change(target()); });
    }

    std::function<Updater&()> target_;
};

Updater& Updater::shared() {
    // Allocated and never deleted, so no destructor runs at process exit. The target calls
    // shared() again and therefore must not be called while this initialiser is still running; the
    // constructor only stores it.
    static Updater* instance = [] {
        Environment environment;
        environment.controller = controllerConfiguration();
        return new Updater(std::move(environment), [] { return std::ref(Updater::shared()); });
    }();
    return *instance;
}

void Updater::start() {
    UPDATER_LOG(info, "Starting updater");
    shared().startUpdater();
}

Updater::Updater(Environment environment) : Updater(std::move(environment), {}) {}

Updater::Updater(Environment environment, std::function<Updater&()> target)
    : defaults_(environment.defaults ? environment.defaults
                                     : &platform::foundation::UserDefaults::standard()),
      running_(environment.running ? *environment.running : Bundle::Info(Bundle::main())) {
    // Without a target the delegate acts on this very object, which must then outlive the tasks
    // the delegate has posted.
    if (!target)
        target = [this]() -> Updater& { return *this; };
    UPDATER_LOG(debug, "Creating the updater controller");
    delegate_ = std::make_unique<UpdaterDelegateImpl>(std::move(target));
    // Has to come before the configuration is moved into the controller. It makes the controller
    // use the same defaults as this class unless the caller chose others.
    if (!environment.controller.defaults)
        environment.controller.defaults = defaults_;
    // The controller gets a bare pointer to the delegate. delegate_ is declared before
    // controller_, so it is destroyed after it and the pointer holds for the controller's whole
    // life.
    controller_ = std::make_unique<platform::update::UpdaterController>(delegate_.get(),
                                                                        std::move(environment.controller));
    UPDATER_LOG(debug, "Updater controller created");
    restore();
}

// Defaulted here and not in the header, because the unique_ptr to UpdaterDelegateImpl needs the
// complete class to delete it.
Updater::~Updater() = default;

platform::update::UpdaterDelegate& Updater::delegate() {
    return *delegate_;
}

void Updater::restore() {
    auto storedVersion = defaults_->string(availableUpdateVersionKey);
    if (!storedVersion)
        return;
    auto storedBuild = defaults_->string(availableUpdateBuildKey);
    if (!storedBuild)
        return;
    auto version = running_.version.value_or("0");
    auto build = running_.build.value_or("0");
    int versionOrder = platform::update::compareVersionStrings(*storedVersion, version);
    // The build decides only between equal versions. With 1.4.0 (210) stored and 1.4.0 (205)
    // running, the versions compare as 0 and the build as greater, so the update is still offered;
    // once 1.4.0 (210) or 1.5.0 runs, the entries are removed below.
    bool newer = versionOrder > 0 ||
                 (versionOrder == 0 && platform::update::compareVersionStrings(*storedBuild, build) > 0);
    if (newer) {
        isUpdateAvailable.set(true);
        availableVersion.set(*storedVersion);
        UPDATER_LOG(info, "Restored available update: " + *storedVersion + " (" + *storedBuild +
                              ") (current: " + version + " (" + build + "))");
        return;
    }
    defaults_->removeObject(availableUpdateVersionKey);
    defaults_->removeObject(availableUpdateBuildKey);
    UPDATER_LOG(debug, "Cleared update notification - already on version " + version + " (" + build +
                           ") (stored: " + *storedVersion + " (" + *storedBuild + "))");
}

void Updater::startUpdater() {
    auto& controller = *controller_;
    controller.startUpdater();
    UPDATER_LOG(info, "Updater started");
    // The policy is set anew at each start, after the framework has been started. The log lines
    // below read the values back from the controller, so they show what is in force, not what was
    // asked for. 10800 seconds are 3 × 3600, three hours.
    controller.setAutomaticallyChecksForUpdates(true);
    controller.setAutomaticallyDownloadsUpdates(false);
    controller.setUpdateCheckInterval(10800);
    UPDATER_LOG(debug, "Automatic checks enabled: " + boolText(controller.automaticallyChecksForUpdates()));
    UPDATER_LOG(debug,
                "Automatic downloads enabled: " + boolText(controller.automaticallyDownloadsUpdates()));
    UPDATER_LOG(debug,
                "Update check interval: " + intervalText(controller.updateCheckInterval()) + " seconds");
    auto* defaults = defaults_;
    // Posted as a task of its own, so the last check is read when the main executor gets to it;
    // this updater must still exist then.
    platform::core::MainExecutor::shared().post([this, defaults] {
        auto last = controller_->lastUpdateCheckDate();
        UPDATER_LOG(debug,
                    "Last update check date: " + (last ? dateDescription(*last) : std::string("never")));
        if (auto entry = defaults->date(platform::update::UpdaterController::lastCheckTimeKey))
            UPDATER_LOG(debug, std::string("Update framework's last-check-time entry (") +
                                   platform::update::UpdaterController::lastCheckTimeKey +
                                   "): " + entry->iso8601String());
    });
}

void Updater::checkForUpdates() {
    UPDATER_LOG(info, "Manual update check requested");
    controller_->checkForUpdates();
}

platform::update::UpdaterConfiguration Updater::controllerConfiguration() {
    platform::update::UpdaterConfiguration configuration;
    // The first source that has a value wins. The last one builds the address from the primary
    // product API host; the fallback host plays no part in it.
    if (auto url = environmentValue("MARIVOLT_UPDATE_FEED_URL"))
        configuration.feedURL = *url;
    else if (auto stored = platform::foundation::UserDefaults::standard().string("PelwarnKit.updateFeedURL"))
        configuration.feedURL = *stored;
    else
        configuration.feedURL =
            "https://" + ProductHosts::current().productAPIHost + "/v1/updates/marivolt.json";
    // Without the variable, publicKey keeps the value the configuration was created with.
    if (auto key = environmentValue("MARIVOLT_UPDATE_PUBLIC_KEY"))
        configuration.publicKey = *key;
    configuration.session.timeoutIntervalForRequest = 30;
    if (auto bundle = environmentValue("MARIVOLT_PRODUCT_CA_BUNDLE"))
        configuration.session.additionalTrustedCertificatesFile = std::filesystem::path(*bundle);
    configuration.bundle = Bundle::main().bundlePath();
    return configuration;
}

} // namespace pelwarn
