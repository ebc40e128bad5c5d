/*
 * Builds the stack beneath the library screen for each test and takes it down again in a fixed
 * order. The constructor points the shared cloud container at a temporary folder, then makes the
 * cloud manager, the profile manager and the store. Tests seed records and local wallpapers, call
 * makeModel, and drive the main executor through settlesOn until the expected items appear. The
 * container and its default settings are shared by the process, so the destructor resets both.
 */
#pragma once

// A library view model over a data store in a temporary folder, the real profile manager on the
// local cloud engine (its container seeded by the test) and preferences in a suite of the test's
// own. The engine's waits block on a gate the test opens, so a fetch can be held in flight.

#include "Marivolt/Library/tests/LibraryFixtures.hpp"
#include "Marivolt/LibraryScreen/State/LibraryInspectorState.hpp"
#include "Marivolt/LibraryScreen/State/LibrarySelectionState.hpp"
#include "Marivolt/LibraryScreen/State/LibraryViewModel.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <condition_variable>
#include <mutex>

namespace marivolt::testing {

namespace cloud = platform::cloud;
namespace core = platform::core;
using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

// The calling thread runs the main executor itself while it waits, so the task can make progress
// although the test is blocked here.
template <class T> T runOnMain(core::Task<T> task) {
    auto handle = core::spawnOnMain(std::move(task));
    core::MainExecutor::shared().runUntil([&handle] { return handle.isDone(); }, 30s);
    return handle.result();
}

// Blocks the engine's waits until opened.
struct Gate {
    // Guards both `open` and `waiting`.
    std::mutex mutex;
    std::condition_variable opened;
    // Open from the start, so the constructor's own cloud calls are not held; a test closes the
    // gate when it wants a fetch to stay in flight.
    bool open = true;
    int waiting = 0;
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        // Waiting releases the mutex, so set and waiters can still get in. The condition lets an
        // open gate through at once and sends a spurious wake-up back to waiting.
        opened.wait(lock, [this] { return open; });
        --waiting;
    }
    void set(bool value) {
        std::lock_guard lock(mutex);
        open = value;
        opened.notify_all();
    }
    // Lets a test confirm that a wait has really reached the closed gate before it acts on the
    // fetch in flight.
    int waiters() {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

// Keeps the order of the items, so comparing the result checks the sorting as well as the
// membership.
inline Ids idsOf(const std::vector<LibraryItem>& items) {
    Ids out;
    for (const auto& item : items)
        out.push_back(item.id());
    return out;
}

class LibraryStateTest : public LibraryTest {
protected:
    LibraryStateTest() {
        cloud::ContainerSettings settings;
        settings.folder = temporary_ / "cloud";
        fs::create_directories(settings.folder);
        // Holds its own share of the gate, so a wait that outlasts the fixture still has a valid
        // gate.
        settings.sleep = [gate = gate_](double) { gate->pass(); };
        // The settings must be in place before the shared container is dropped and the manager
        // made, so that the test's folder and gate are the ones in use.
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        cloudManager_ = std::make_unique<CloudKitManager>();
        // The coroutine reads `this` from the lambda object, a temporary that lives until the end
        // of this statement. That is long enough because runOnMain waits for the task.
        runOnMain([this]() -> core::Task<bool> {
            co_await cloudManager_->checkAvailability(1);
            co_return true;
        }());
        outbox_ = std::make_shared<ProfileSyncOutbox>(outboxDefaults_);
        profileManager_ = std::make_shared<ProfileManager>(
            std::make_shared<LiveUserProfileCloudStore>(*cloudManager_), outbox_, false);
        store_ = std::make_shared<DataStore>(DataStore::StorageOption::custom(storeFolder()), "Marivolt");
    }
    ~LibraryStateTest() override {
        // Opened first: a wait still held at the gate would otherwise never end.
        gate_->set(true);
        model_.reset();
        // The condition is never true, so this runs the executor for the full 20 ms, giving
        // released waits time to post their results while the managers still exist.
        core::MainExecutor::shared().runUntil([] { return false; }, 20ms);
        core::MainExecutor::shared().runUntilIdle();
        // Goes before the cloud manager, to which its profile store was given a reference.
        profileManager_.reset();
        cloudManager_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    cloud::Database& database() { return cloudManager_->database(); }

    // The user's profile with these favourites, loaded.
    void loadProfile(const Ids& favorites) {
        auto record = cloud::Record::make("UserProfile", cloud::RecordID("profile-_localUser"));
        record->setValue("user", cloud::Reference(cloud::RecordID("_localUser")));
        std::vector<cloud::Reference> references;
        for (const auto& id : favorites)
            references.emplace_back(cloud::RecordID(id));
        // Without favourites the field is left off the record, and the profile must then load as
        // an empty list.
        if (!references.empty())
            record->setValue("favorites", references);
        database().save(*record);
        runOnMain([this]() -> core::Task<bool> {
            co_await profileManager_->loadProfile();
            co_return true;
        }());
        // A failed assertion leaves just this helper; the calling test carries on. The order of
        // the favourites counts too.
        ASSERT_EQ(profileManager_->favorites(), favorites);
    }
    // A public wallpaper record ("Marivolt", or "MarivoltScene").
    void publishRecord(const std::string& id, const std::string& recordType = "Marivolt") {
        auto record = cloud::Record::make(recordType, cloud::RecordID(id));
        record->setValue("title", std::string("Remote ") + id);
        record->setValue("type", std::string(recordType == "Marivolt" ? "video" : "shader"));
        database().save(*record);
    }
    // A library wallpaper, saved; `inserted` orders them (newest first in the store's order).
    std::shared_ptr<Marivolt> addLocal(const std::optional<std::string>& identifier, double inserted,
                                       const std::string& title = "Local", std::int64_t width = 1920,
                                       std::int64_t height = 1080) {
        auto m = Marivolt::make(*store_->context());
        m->setIdentifier(identifier);
        m->setTitle(title);
        m->setType(std::string("video"));
        m->setWidth(width);
        m->setHeight(height);
        m->setInsertedAt(platform::foundation::Date(inserted));
        // Saved at once, so a model made afterwards finds the wallpaper in the store.
        store_->context()->save();
        return m;
    }
    std::shared_ptr<LibraryViewModel> makeModel() {
        LibraryViewModel::Environment environment;
        environment.context = store_->context();
        environment.profileManager = profileManager_;
        environment.database = &database();
        environment.preferences = &preferences_;
        // Read at each call, so a test can change installed_ after the model is made.
        environment.installedSceneCapabilities = [this] { return installed_; };
        model_ = LibraryViewModel::make(environment);
        return model_;
    }
    // Runs the main executor until the model is not loading and its items are `expected`.
    bool settlesOn(const Ids& expected) {
        // Needs makeModel to have been called. Both conditions must hold at once, so a matching
        // list during a load does not yet count.
        return core::MainExecutor::shared().runUntil(
            [&] { return !model_->isLoading() && idsOf(model_->items()) == expected; }, 10s);
    }
    bool loggedContaining(const std::string& text) const {
        for (const auto& entry : sink_->entries())
            if (entry.message.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    platform::foundation::UserDefaults outboxDefaults_{"library-state-outbox", temporary_ / "outbox.plist"};
    platform::foundation::UserDefaults suite_{"library-state-prefs", temporary_ / "prefs.plist"};
    // Built from suite_, which therefore has to be declared before it.
    AppPreferences preferences_{suite_};
    std::unique_ptr<CloudKitManager> cloudManager_;
    std::shared_ptr<ProfileSyncOutbox> outbox_;
    std::shared_ptr<ProfileManager> profileManager_;
    std::shared_ptr<DataStore> store_;
    LibraryViewModel::Capabilities installed_;
    std::shared_ptr<LibraryViewModel> model_;
};

} // namespace marivolt::testing
