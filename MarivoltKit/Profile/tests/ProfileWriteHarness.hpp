/*
 * Connects a profile manager to a cloud container in a temporary folder, with a store in between
 * that tests can steer. A test starts writes with mutate, queue or run, then releases fetches or
 * advances the clock, and reads the end of a write with errorOf or outcomeOf. Tasks are spawned on
 * the shared main executor, and the harness runs that executor while it waits. The container and
 * its default settings are shared by the whole process, so only one harness may live at a time.
 */
#pragma once

#include "HeldProfileStore.hpp"
#include "ProfileTestSupport.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace profiletest {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;

// The profile's record name is "profile-" followed by the user's name, so these two constants must
// change together.
inline constexpr const char* kUser = "_localUser";
inline constexpr const char* kProfile = "profile-_localUser";

inline std::vector<cloud::Reference> references(const std::vector<std::string>& names) {
    std::vector<cloud::Reference> result;
    for (const auto& name : names)
        result.emplace_back(cloud::RecordID(name));
    return result;
}

// The names a record's reference list holds, in order.
inline std::vector<std::string> namesIn(const cloud::RecordPtr& record, const char* key) {
    std::vector<std::string> names;
    // A null record, a missing key and a value that is not a list all read as no names, so a test
    // can pass the result of stored() directly.
    if (!record)
        return names;
    const auto* value = record->valueForKey(key);
    if (!value || !value->list())
        return names;
    for (const auto& element : *value->list()) {
        if (element.reference())
            names.push_back(element.reference()->recordID.recordName);
    }
    return names;
}

// Wraps the pointer in an Outcome only to reuse its rethrow and typed catch; the int is arbitrary.
// A null pointer or an error of another type gives nothing.
template <class E> std::optional<E> errorAs(std::exception_ptr error) {
    Outcome<int> outcome{std::nullopt, error};
    return outcome.template errorAs<E>();
}

// False for no error, for another error type and for another case, so one expectation checks all
// three.
inline bool isStoreError(std::exception_ptr error, marivolt::UserProfileStoreError::Case kind) {
    auto typed = errorAs<marivolt::UserProfileStoreError>(error);
    return typed && typed->kind() == kind;
}

inline bool isKitError(std::exception_ptr error, marivolt::CloudKitError::Kind kind) {
    auto typed = errorAs<marivolt::CloudKitError>(error);
    return typed && typed->kind() == kind;
}

// A profile manager over the local engine in a temporary folder, through a store that can hold
// fetches back, forge fetched records and intercept saves; the write deadline runs on a manual
// clock.
struct WriteHarness {
    explicit WriteHarness(const char* name = "kit-profile-writes")
        : folder(name), defaults("com.pelwarn.marivolt.tests", folder.path() / "outbox.plist") {
        // The settings come before the reset and before the cloud manager, so a container made
        // from then on uses this folder.
        cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        // Waits that go through this hook return at once and cost the tests no time.
        settings.sleep = [](double) {};
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        cloudManager = std::make_unique<marivolt::CloudKitManager>();
        runOnMain<bool>([this]() -> core::Task<bool> {
            co_await cloudManager->checkAvailability(1);
            co_return true;
        });
        store = std::make_shared<HeldProfileStore>(
            std::make_shared<marivolt::LiveUserProfileCloudStore>(*cloudManager));
        store->holdsUsers = false;
        outbox = std::make_shared<marivolt::ProfileSyncOutbox>(defaults);
        manager = std::make_unique<marivolt::ProfileManager>(store, outbox, false);
        // Advancing the clock must not run tasks by itself: the deadline test moves time between
        // two requests and lets them run only after the release.
        clock.setDrainsMainExecutor(false);
        manager->setClock(clock);
    }
    ~WriteHarness() {
        // A task suspended on a held fetch could not end, so all held fetches are released first.
        while (store && !store->heldFetches.empty())
            store->releaseFetch();
        // The condition is never true, so this simply runs the executor for 20 ms to let the
        // released tasks finish.
        core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(20));
        core::MainExecutor::shared().runUntilIdle();
        // Users go before what they use: the manager holds the store, and the store was built on a
        // reference to the cloud manager. The shared container is dropped while its folder still
        // exists, because members are destroyed after this body.
        manager.reset();
        store.reset();
        cloudManager.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    cloud::Container& container() { return cloudManager->container(); }
    cloud::Database& database() { return container().publicCloudDatabase(); }
    cloud::FaultInjector& faults() { return container().faults(); }

    // The user's profile on the server, made by the user.
    cloud::RecordPtr plant(std::function<void(cloud::Record&)> edit = {}) {
        auto record = cloud::Record::make("UserProfile", cloud::RecordID(kProfile));
        record->setValue("user", cloud::Reference(cloud::RecordID(kUser)));
        // The edit comes after the user reference is set, so it can replace it, as the case with a
        // foreign user does.
        if (edit)
            edit(*record);
        return database().save(*record);
    }
    // Changes the server's record behind the manager's back.
    void editOnServer(const std::function<void(cloud::Record&)>& edit) {
        // Fetched fresh, so the save builds on the server's current version and leaves the
        // manager's cached copy stale.
        auto record = stored();
        ASSERT_NE(record, nullptr);
        edit(*record);
        database().save(*record);
    }
    cloud::RecordPtr stored() {
        try {
            return database().record(cloud::RecordID(kProfile));
        } catch (const cloud::Error&) {
            return nullptr;
        }
    }

    // Starts a task on the main executor and runs until it is done or a fetch is newly held;
    // `queued`: only until the main executor is idle (the task waits for an earlier write).
    template <class T> core::TaskHandle<T> start(std::function<core::Task<T>()> body, bool queued = false) {
        auto handle = core::spawnOnMain(std::move(body));
        // Counted before the wait, so fetches that were already held do not end it.
        const auto held = store->heldFetches.size();
        if (queued)
            core::MainExecutor::shared().runUntilIdle();
        else
            runUntil([&] { return handle.isDone() || store->heldFetches.size() > held; });
        return handle;
    }
    core::TaskHandle<bool> mutate(marivolt::ProfileMutation mutation,
                                  std::optional<marivolt::UserProfileIdentity> identity = std::nullopt) {
        return startMutation(std::move(mutation), std::move(identity), false);
    }
    // A write requested behind one that is held.
    core::TaskHandle<bool> queue(marivolt::ProfileMutation mutation,
                                 std::optional<marivolt::UserProfileIdentity> identity = std::nullopt) {
        // The other kind of wait would run into its time limit here: a write behind a held one
        // neither ends nor fetches.
        return startMutation(std::move(mutation), std::move(identity), true);
    }
    core::TaskHandle<bool> startMutation(marivolt::ProfileMutation mutation,
                                         std::optional<marivolt::UserProfileIdentity> identity, bool queued) {
        // Captured by value, because the task may still be suspended after this function has
        // returned.
        return start<bool>(
            [this, mutation, identity]() -> core::Task<bool> {
                // Ignores the record it is given, so a write that is built again on a newer record
                // applies the same change.
                marivolt::ProfileManager::MutationBuilder build = [mutation](const cloud::Record&) {
                    return mutation;
                };
                co_return co_await manager->performMutation(identity, build);
            },
            queued);
    }
    core::TaskHandle<void> run(std::function<core::Task<void>(marivolt::ProfileManager&)> operation) {
        return start<void>([this, operation]() -> core::Task<void> { co_await operation(*manager); });
    }
    void load() {
        // Leaves the profile cached, so a later write can start without a fetch. It adds one to
        // the store's fetch count.
        auto handle = run([](marivolt::ProfileManager& m) -> core::Task<void> { co_await m.loadProfile(); });
        ASSERT_EQ(errorOf(handle), nullptr) << marivolt::CloudKitError::describe(errorOf(handle));
    }

    static void runUntil(const std::function<bool()>& done) {
        EXPECT_TRUE(core::MainExecutor::shared().runUntil(done, std::chrono::seconds(10)));
        // Runs the remaining ready tasks too, so counters and published values have settled before
        // a test reads them.
        core::MainExecutor::shared().runUntilIdle();
    }
    // Waits for the task's end, so a held fetch it depends on must be released first. Null means
    // it succeeded.
    template <class T> std::exception_ptr errorOf(const core::TaskHandle<T>& handle) {
        runUntil([&] { return handle.isDone(); });
        try {
            handle.result();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    template <class T> Outcome<T> outcomeOf(const core::TaskHandle<T>& handle) {
        runUntil([&] { return handle.isDone(); });
        Outcome<T> outcome;
        try {
            outcome.value = handle.result();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }

    // The defaults are built from this folder's path, so it must stay declared before them; being
    // first, it is also removed last.
    foundation::TemporaryDirectory folder;
    foundation::UserDefaults defaults;
    core::ManualClock clock;
    std::unique_ptr<marivolt::CloudKitManager> cloudManager;
    std::shared_ptr<HeldProfileStore> store;
    std::shared_ptr<marivolt::ProfileSyncOutbox> outbox;
    std::unique_ptr<marivolt::ProfileManager> manager;
};

} // namespace profiletest
