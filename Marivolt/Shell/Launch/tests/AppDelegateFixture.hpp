/*
 * Builds an AppDelegate whose surroundings are either real objects on temporary storage or
 * closures that write down what they were asked to do. A test makes a DelegateHarness, sets its
 * flags, calls `launch` or `open`, and then reads the public counters and lists. Work posted to
 * the main executor runs when the harness drains it, and time moves when the test advances
 * `clock_`. Path overrides and cloud settings are shared by the whole process, so the constructor
 * sets them, the destructor clears them, and two harnesses must not be alive at once.
 */
#pragma once

// The delegate in this process on Qt's offscreen platform: a services container over a router, a
// library on a store in memory and a CloudKit manager on the local cloud engine in a temporary
// folder (cloud calls given a delay wait at a gate the test opens), a real main window, a manual
// clock for the recovery quit, real Platform/ui alerts that the test answers, and recording fakes
// for activation, termination, crash reporting, analytics and the library removal.
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Launch/AppDelegate.hpp"
#include "Marivolt/Shell/MarivoltWindow.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/FaultInjector.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace marivolt::testing {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;
using platform::ui::Alert;

// Where delayed cloud calls wait while closed.
struct CallGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    // Calls now inside `pass`, guarded by `mutex` like `open`; a test can poll it to learn that a
    // call has really reached the gate.
    int waiting = 0;
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        // The condition is checked before the first wait, so an open gate lets a call through at
        // once, and a wake-up while it is still closed goes back to waiting.
        changed.wait(lock, [this] { return open; });
        --waiting;
    }
    void setOpen(bool value) {
        {
            // The lock ends with this block, so the woken calls do not run straight into a mutex
            // still held here.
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

// Makes the one application object the process may have. Later harnesses find it and reuse it, so
// the platform choice and the arguments of the first call hold for the whole test run.
inline void makeApplication() {
    if (!platform::ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because Qt keeps using argc and argv for as long as the application object lives,
        // well after this function has returned.
        static int argc = 1;
        static char name[] = "MarivoltLaunchTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
        platform::ui::test::endApplicationAfterTests();
    }
}

// One delegate with everything around it, made fresh for a test. Members that depend on others are
// declared after them, since C++ initializes in declaration order and destroys in reverse; moving
// a declaration can break construction or teardown.
class DelegateHarness {
public:
    // The default for the first argument, as a launch from inside an application bundle would give
    // it. Tests that add an argument must repeat it in front.
    static constexpr const char* program = "/opt/Marivolt.app/Contents/MacOS/Marivolt";

    explicit DelegateHarness(std::vector<std::string> arguments = {program}) {
        makeApplication();
        using Folder = foundation::Paths::Folder;
        // The folders are redirected before any store, manager or service is made, so whatever
        // these look up at construction already lands in the temporary folder.
        for (auto [which, name] : {std::pair{Folder::Home, "home"},
                                   {Folder::ApplicationSupport, "data"},
                                   {Folder::Caches, "cache"},
                                   {Folder::Configuration, "config"},
                                   {Folder::GroupContainers, "groups"},
                                   {Folder::SystemRoot, "root"}})
            foundation::Paths::setOverride(which, folder_.path() / name);
        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "cloud";
        // The closure holds its own share of the gate, so a call still waiting there does not
        // depend on the harness. The requested delay is ignored: a call waits until the gate is
        // open, however long or short that is.
        settings.sleep = [gate = gate_](double) { gate->pass(); };
        // Set before the CloudKitManager below is made, so that no container is created with the
        // ordinary settings first.
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        cloudManager_ = std::make_unique<CloudKitManager>();
        // A transient store gives each harness an empty library that leaves nothing behind for the
        // next test.
        store_ = std::make_shared<DataStore>(DataStore::StorageOption::transient(), "Marivolt");
        library_ = std::make_shared<Library>(store_);

        AppServices::Managers managers;
        managers.router = router_;
        managers.library = library_;
        AppServices::Environment environment;
        environment.cloudKitManager = cloudManager_.get();
        environment.preferences = &preferences_;
        environment.standardDefaults = &defaults_;
        services_ = AppServices::make(std::move(managers), std::move(environment));

        AppDelegate::Environment e;
        e.arguments = std::move(arguments);
        e.clock = &clock_;
        // The count shows whether and how often the delegate asked for its services; the container
        // itself was made above and is the same each time.
        e.services = [this] {
            ++servicesMade;
            return services_;
        };
        e.makeWindowController = [this](AppServices& services) {
            return std::make_shared<MarivoltWindowController>(services.router(), preferences_, clock_);
        };
        e.setActivationPolicy = [this](AppDelegate::ActivationPolicy policy) { policies.push_back(policy); };
        e.activate = [this] { ++activations; };
        e.terminate = [this] { ++terminations; };
        // Reads the flag when the delegate asks, not now, so a test can set `offersMove` after
        // construction and before `launch`.
        e.offerMoveToApplications = [this] { return offersMove; };
        e.moveToApplicationsWasOffered = [this] { return moveWasOffered; };
        // Shows the alert for real and keeps it in `alerts`, so the test can find it with
        // `shownAlert` and answer it. The completion may be empty, which is why it is checked
        // before the call.
        e.presentAlert = [this](std::shared_ptr<Alert> alert, std::function<void(long)> completion) {
            alerts.push_back(alert);
            alert->show([alert, completion = std::move(completion)](long response) {
                if (completion)
                    completion(response);
            });
        };
        e.sharedSettings = &sharedSettings_;
        e.startCrashReporting = [this](const std::string& dsn) { crashReportDSNs.push_back(dsn); };
        e.configureAnalytics = [this](bool share) { analyticsConfigured.push_back(share); };
        e.setShareUsageData = [this](bool share) { shareUsageChanges.push_back(share); };
        e.track = [this](const std::string& event) { tracked.push_back(event); };
        // Records the id before it may throw, so a test of a failed removal still sees the
        // attempt. The id is taken by value because a coroutine must own its parameters if it
        // outlives the caller's arguments.
        e.deleteFromLibrary = [this](std::string id,
                                     std::optional<UserProfileAccountSession>) -> core::Task<void> {
            deleted.push_back(id);
            if (failDeletion)
                throw std::runtime_error("The store is read-only.");
            co_return;
        };
        e.removeFromPlaybackQueues = [this](const std::string& id) { removedFromQueues.push_back(id); };
        // Like the library removal, it notes the choice first and then fails when `failChoice` is
        // set, inside the task and not at the call.
        e.chooseCatalogWallpaper = [this](std::string recordName) -> core::Task<void> {
            chosenWallpapers.push_back(recordName);
            if (failChoice)
                throw std::runtime_error("The wallpaper could not be played.");
            co_return;
        };
        e.showComponentGallery = [this](const ComponentGalleryLink& link) {
            galleryPages.push_back(link.page);
        };
        e.seams.startUpdater = [this] { ++updaterStarts; };
        e.seams.configureFeatureRequestBoard = [this](const std::string& key) { boardKeys.push_back(key); };
        e.seams.installMainMenu = [this] { ++menusInstalled; };
        e.seams.startICloudNotice = [this]() -> core::Task<void> {
            ++noticeStarts;
            co_return;
        };
        // The environment is moved in last, once each closure is set; replacing one in `e` after
        // this line has no effect on the delegate.
        delegate = AppDelegate::make(std::move(e));
    }

    // Takes things down in an order that lets pending work finish while the objects it uses still
    // exist: alerts and delegate first, then the held cloud calls, then the main executor's queue,
    // and the process-wide settings at the end.
    ~DelegateHarness() {
        for (auto& alert : alerts)
            alert.reset();
        delegate.reset();
        // Calls held at a closed gate would otherwise keep waiting, and their threads with them.
        gate_->setOpen(true);
        main().runUntilIdle();
        // The default wallpaper's small thumbnail may still be encoding on the thread pool.
        BundledDefaultMarivoltSeeder::waitForThumbnailEncodes();
        // Back to the defaults, so that a later test does not get a container that points into
        // this harness's folder or sleeps at its gate.
        cloud::Container::setDefaultSettings({});
        cloud::Container::resetShared();
        foundation::Paths::clearOverrides();
    }

    static core::MainExecutor& main() { return core::MainExecutor::shared(); }
    void runUntilIdle() { main().runUntilIdle(); }
    // Runs the main executor until the condition holds, with a limit of ten seconds so that a
    // condition that never comes true fails the test and does not hang it. Meant for work finished
    // on other threads, which `runUntilIdle` does not wait for.
    bool runUntil(const std::function<bool()>& done) {
        return main().runUntil(done, std::chrono::seconds(10));
    }

    // Sends the two launch callbacks in the order a real start does, then drains the work they
    // posted. Flags such as `offersMove` have to be set before this call.
    void launch() {
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        runUntilIdle();
    }
    void open(std::vector<std::string> urls) {
        delegate->applicationOpenURLs(urls);
        runUntilIdle();
    }

    // The start-up's seeding of the default wallpaper, on a later turn (the container made here
    // starts none of its own).
    void seedDefaultWallpaperLater() { services_->seedBundledDefaultMarivoltLocallyLater(); }

    // ---- The cloud ----
    cloud::Database& database() { return cloudManager_->container().publicCloudDatabase(); }
    cloud::FaultInjector& faults() { return cloudManager_->container().faults(); }
    // Puts a wallpaper straight into the public database, for the delegate to find by its record
    // name. Passing another `type` plants a record that is not a wallpaper under that name.
    void plantWallpaper(const std::string& recordName, const std::string& title,
                        const std::string& type = "Marivolt") {
        auto record = cloud::Record::make(type, cloud::RecordID(recordName));
        record->setValue("title", cloud::FieldValue(title));
        database().save(*record);
    }
    CallGate& gate() { return *gate_; }

    // ---- The library ----
    std::shared_ptr<Marivolt> addToLibrary(const std::optional<std::string>& identifier,
                                           const std::optional<std::string>& title,
                                           const std::optional<std::string>& recordID) {
        // The object is made in the store's own context and saved there, so the library on the
        // same store can find it. An identifier, title or record id passed as nullopt is set as
        // absent.
        auto marivolt = Marivolt::make(*store_->context());
        marivolt->setIdentifier(identifier);
        marivolt->setTitle(title);
        marivolt->setRecordID(recordID);
        store_->context()->save();
        return marivolt;
    }

    // ---- State ----
    Router& router() { return *router_; }
    // The record name of the wallpaper detail now shown, taken from the route's id: "marivolt:abc"
    // gives "abc", the prefix being nine characters long. Any other route gives nullopt.
    std::optional<std::string> detailRecordName() {
        const auto id = router_->currentBaseRoute.get().id();
        if (id.rfind("marivolt:", 0) != 0)
            return std::nullopt;
        return id.substr(9);
    }
    // The latest alert still on screen, searched from the newest back because answered alerts stay
    // in the list. Null when none is shown.
    std::shared_ptr<Alert> shownAlert() {
        for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
            if ((*it)->isShown())
                return *it;
        }
        return nullptr;
    }

    std::shared_ptr<AppDelegate> delegate;
    int servicesMade = 0;
    std::vector<AppDelegate::ActivationPolicy> policies;
    int activations = 0;
    int terminations = 0;
    // The answer to the offer made during the launch: true means that the offer takes over and the
    // launch must stop.
    bool offersMove = false;
    // Whether an offer was made earlier, which the delegate asks about separately; tests set the
    // two flags independently.
    bool moveWasOffered = false;
    std::vector<std::shared_ptr<Alert>> alerts;
    std::vector<std::string> crashReportDSNs;
    std::vector<bool> analyticsConfigured;
    std::vector<bool> shareUsageChanges;
    std::vector<std::string> tracked;
    std::vector<std::string> deleted;
    bool failDeletion = false;
    std::vector<std::string> removedFromQueues;
    std::vector<std::string> chosenWallpapers; // what a catalog wallpaper's link chose
    bool failChoice = false;
    std::vector<std::string> galleryPages; // the component gallery pages shown, in order
    int updaterStarts = 0;
    std::vector<std::string> boardKeys;
    int menusInstalled = 0;
    int noticeStarts = 0;
    // Time stands still until a test advances it, so a wait of ninety seconds costs nothing and
    // its exact end can be tested.
    core::ManualClock clock_;

private:
    // Declared ahead of the defaults suites, whose files lie in it, so it exists before them and
    // is removed after them.
    foundation::TemporaryDirectory folder_{"app-delegate"};
    std::shared_ptr<CallGate> gate_ = std::make_shared<CallGate>();
    foundation::UserDefaults defaults_{"com.pelwarn.marivolt.launch-tests",
                                       folder_.path() / "standard.plist"};
    foundation::UserDefaults groupSuite_{"group.com.pelwarn.marivolt.launch-tests",
                                         folder_.path() / "group.plist"};
    AppPreferences preferences_{defaults_};

public:
    // Public for the tests but declared down here, because it is built on `groupSuite_` and must
    // be initialized after it.
    SharedSettings sharedSettings_{groupSuite_};

private:
    // The services get a plain pointer to this manager, so it stands before `services_` and is
    // destroyed after it.
    std::unique_ptr<CloudKitManager> cloudManager_;
    std::shared_ptr<DataStore> store_;
    std::shared_ptr<Library> library_;
    std::shared_ptr<Router> router_ = std::make_shared<Router>(false);
    std::shared_ptr<AppServices> services_;
};

} // namespace marivolt::testing
