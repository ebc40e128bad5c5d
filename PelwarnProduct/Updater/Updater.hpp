#pragma once

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/update/UpdaterController.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class UserDefaults;
}

namespace pelwarn {

class UpdaterDelegateImpl;

// The application's software updater: it owns the update framework's controller, fixes the
// update policy at launch (automatic checks every three hours, no automatic downloads), offers
// the check the user asks for, and publishes whether a newer version is known and which. What
// is known survives relaunches in two standard-defaults entries and is dropped at launch once the
// running version has caught up. Main thread only.
//
// Callers: the application delegate's launch calls start(); the application menu's "Check for
// Updates..." item and the sidebar's update item call shared().checkForUpdates() and the
// sidebar observes isUpdateAvailable and availableVersion.
class Updater : public platform::reactive::ObservableObject {
public:
    static constexpr const char* availableUpdateVersionKey = "PelwarnKit.availableUpdateVersion";
    static constexpr const char* availableUpdateBuildKey = "PelwarnKit.availableUpdateBuild";

    // What an updater works with; shared() uses the standard defaults, the main bundle and
    // controllerConfiguration()'s feed, key and session.
    struct Environment {
        platform::foundation::UserDefaults* defaults = nullptr; // the standard defaults
        std::optional<Bundle::Info> running;                    // the main bundle's
        platform::update::UpdaterConfiguration controller;
    };

    // The one instance, made on first use and kept for the life of the process.
    static Updater& shared();
    // Starts shared(): restores what is known first (on first use), then the framework, then the
    // policy, and logs the settings in force.
    static void start();

    // A separate updater (tests); its delegate acts on this instance.
    explicit Updater(Environment environment);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // start() for this instance.
    void startUpdater();
    // The check the user asks for, with the framework's dialogs.
    void checkForUpdates();

    platform::reactive::Published<bool> isUpdateAvailable{*this, false};
    platform::reactive::Published<std::optional<std::string>> availableVersion{*this, std::nullopt};

    platform::update::UpdaterController& controller() { return *controller_; }
    // The delegate the controller calls back.
    platform::update::UpdaterDelegate& delegate();

    // The framework's configuration of the shipped application: the feed at
    // $MARIVOLT_UPDATE_FEED_URL, else the standard defaults' "PelwarnKit.updateFeedURL", else
    // https://<product API host>/v1/updates/marivolt.json; the bundle's key, or
    // $MARIVOLT_UPDATE_PUBLIC_KEY; $MARIVOLT_PRODUCT_CA_BUNDLE trusted besides the system's.
    static platform::update::UpdaterConfiguration controllerConfiguration();

private:
    friend class UpdaterDelegateImpl;
    Updater(Environment environment, std::function<Updater&()> target);
    void restore();

    platform::foundation::UserDefaults* defaults_;
    Bundle::Info running_;
    std::unique_ptr<UpdaterDelegateImpl> delegate_;
    std::unique_ptr<platform::update::UpdaterController> controller_;
};

} // namespace pelwarn
