/*
 * Runs ProfileManager's profile loading through a table of cases, each with a fresh harness that
 * puts a holding store between the manager and a local cloud container. A case plants a record,
 * starts a load on the main executor, and may hold its fetch while it changes the published
 * profile or the user. It then checks what was published, the revision, the error and the exact
 * lines printed. Waiting means running the main executor, since the engine finishes its calls on a
 * worker thread. The container and its settings are shared by the process, so only one harness may
 * exist at a time.
 */
#include "HeldProfileStore.hpp"
#include "ProfileTestSupport.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace profiletest;
namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;
using cloud::Record;
using cloud::RecordID;
using cloud::RecordPtr;
using cloud::Reference;
using State = ProfileManager::FavoritesState;

namespace {

// The user the container reports until a case calls setUserRecordName.
constexpr const char* kUser = "_localUser";
// Must stay "profile-" followed by kUser, since this is the record name the manager fetches and
// creates for that user.
constexpr const char* kProfile = "profile-_localUser";
const std::string kLoaded = ProfileManager::kLoadedLinePrefix;
const std::string kStale = std::string(ProfileManager::kStaleRefreshLine) + "\n";

UserProfileIdentity identity(const std::string& user = kUser) {
    return ProfileManager::identityForUser(user);
}

// Keeps order and duplicates, which the overlay case relies on when it lists w2 twice.
std::vector<Reference> references(const std::vector<std::string>& names) {
    std::vector<Reference> result;
    for (const auto& name : names)
        result.emplace_back(RecordID(name));
    return result;
}

// Each string must be a known interest, because the optional from fromRawValue is dereferenced
// unchecked. Unknown strings belong in the planted record, not here.
std::unordered_set<MarivoltInterest> interestSet(const std::vector<std::string>& raw) {
    std::unordered_set<MarivoltInterest> result;
    for (const auto& value : raw)
        result.insert(*MarivoltInterest::fromRawValue(value));
    return result;
}

// The Outcome carries no value; it is built only to use its typed error lookup.
bool isIdentityChanged(std::exception_ptr error) {
    Outcome<int> outcome{std::nullopt, error};
    auto typed = outcome.errorAs<UserProfileStoreError>();
    return typed && typed->kind() == UserProfileStoreError::Case::identityChanged;
}

// A profile manager over the local engine in a temporary folder; the store in between holds
// fetches back when asked to, and lets the user lookups through.
struct Harness {
    // The outbox file's path comes from folder, so folder has to be declared before defaults.
    Harness() : defaults("com.pelwarn.marivolt.tests", folder.path() / "outbox.plist") {
        cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        // Delays that go through this hook take no real time, so they do not slow the cases.
        settings.sleep = [](double) {};
        // Settings first, then the reset, then the manager, so that the manager works with a
        // container in this harness's folder.
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        cloudManager = std::make_unique<CloudKitManager>();
        // Runs to its end before the store and the profile manager are made, so no case overlaps
        // with the availability check.
        runOnMain<bool>([this]() -> core::Task<bool> {
            co_await cloudManager->checkAvailability(1);
            co_return true;
        });
        store =
            std::make_shared<HeldProfileStore>(std::make_shared<LiveUserProfileCloudStore>(*cloudManager));
        // User lookups go straight to the live store, so a load stops only at its profile fetch,
        // and only when a case sets holdsFetches.
        store->holdsUsers = false;
        outbox = std::make_shared<ProfileSyncOutbox>(defaults);
        manager = std::make_unique<ProfileManager>(store, outbox, false);
    }
    ~Harness() {
        // Let loads still held back run to their end while the manager exists.
        while (store && !store->heldFetches.empty())
            store->releaseFetch();
        // The condition is never true, so this runs the executor for the full 50 ms. Draining
        // alone returns as soon as the queue is empty, even if the worker thread has yet to post a
        // result.
        core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
        drain();
        // Users go before what they use: the profile manager, then the store, then the cloud
        // manager the live store was built over.
        manager.reset();
        store.reset();
        cloudManager.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    cloud::Container& container() { return cloudManager->container(); }
    cloud::Database& database() { return container().publicCloudDatabase(); }

    // The user's profile on the server, made by the user.
    RecordPtr plant(std::function<void(Record&)> edit = {}) {
        auto record = Record::make("UserProfile", RecordID(kProfile));
        // Set before the edit runs, so a case can replace or remove the reference.
        record->setValue("user", Reference(RecordID(kUser)));
        if (edit)
            edit(*record);
        // Writes directly to the database, so the holding store's request counters and hooks are
        // not involved.
        return database().save(*record);
    }
    // Reads the server's copy past the store, leaving fetchRequests unchanged. A cloud error of
    // any kind gives null; other exceptions pass through.
    RecordPtr stored() {
        try {
            return database().record(RecordID(kProfile));
        } catch (const cloud::Error&) {
            return nullptr;
        }
    }

    static void drain() { core::MainExecutor::shared().runUntilIdle(); }
    // Returns once the load is done or its fetch is held, so a case can act in between. A held
    // fetch has already read its record, so later changes on the server do not alter what it
    // delivers.
    core::TaskHandle<void> load(std::optional<UserProfileIdentity> expected = std::nullopt) {
        auto handle = core::spawnOnMain(
            [this, expected]() -> core::Task<void> { co_await manager->loadProfile(expected); });
        const auto held = store->heldFetches.size();
        // Waits for one more held fetch than before: with one load already held, the second call
        // returns when the count reaches 2.
        runUntil([&] { return handle.isDone() || store->heldFetches.size() > held; });
        return handle;
    }
    // Runs the main executor until `done` (local engine calls finish on its worker thread).
    static void runUntil(const std::function<bool()>& done) {
        // A wait that exceeds ten seconds records a failure but does not stop the case, so the
        // lines after it still run.
        EXPECT_TRUE(core::MainExecutor::shared().runUntil(done, std::chrono::seconds(10)));
        drain();
    }
    void finish(const core::TaskHandle<void>& handle) {
        runUntil([&] { return handle.isDone(); });
    }
    // Finishes the load first, then turns its thrown error into a value; null means success.
    // Calling it on a load that is already done is fine, as the two-load case does.
    std::exception_ptr errorOf(const core::TaskHandle<void>& handle) {
        finish(handle);
        try {
            handle.result();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // Throws std::logic_error when no fetch is held, so a case has to start its load with
    // holdsFetches set.
    void releaseFetch() {
        store->releaseFetch();
        // The rest of the load may still wait for the engine.
        drain();
    }

    // Declared first and so destroyed last, after everything that keeps files in it.
    foundation::TemporaryDirectory folder{"kit-profile-loading"};
    foundation::UserDefaults defaults;
    std::unique_ptr<CloudKitManager> cloudManager;
    std::shared_ptr<HeldProfileStore> store;
    std::shared_ptr<ProfileSyncOutbox> outbox;
    std::unique_ptr<ProfileManager> manager;
};

// The body returns void, which ASSERT macros need. A failed ASSERT leaves only that case, and the
// loop goes on with the next.
struct LoadCase {
    const char* title;
    std::function<void(Harness&)> run;
};

TEST(ProfileLoading, LoadsCreatesOverlaysAndDiscards) {
    const std::vector<LoadCase> cases = {
        {"without an expected identity the resolved user's profile is published",
         [](Harness& h) {
             h.plant([](Record& r) {
                 r.setValue("favorites", references({"w1", "w2"}));
                 r.setValue("interests", std::vector<std::string>{"anime"});
             });
             // Capturing starts after planting, and the whole text is compared, so an extra line
             // from the load would fail the case.
             testing::internal::CaptureStdout();
             auto error = h.errorOf(h.load());
             EXPECT_EQ(testing::internal::GetCapturedStdout(), kLoaded + "2 favorites\n");
             ASSERT_EQ(error, nullptr) << CloudKitError::describe(error);
             ASSERT_TRUE(h.manager->profile());
             EXPECT_EQ(h.manager->profile()->userRecordName(), kUser);
             EXPECT_EQ(h.manager->favorites(), (std::vector<std::string>{"w1", "w2"}));
             EXPECT_EQ(h.manager->favoritesState(), State::available);
             EXPECT_EQ(h.manager->interests(), interestSet({"anime"}));
             EXPECT_EQ(h.manager->profileRevision(), 1u);
             EXPECT_FALSE(h.manager->isLoading());
             ASSERT_TRUE(h.manager->cachedProfile());
             EXPECT_EQ(h.manager->cachedProfile()->identity, identity());
         }},
        {"another expected identity fails before anything is fetched",
         [](Harness& h) {
             h.plant();
             // The container resolves _localUser, which differs from the expected _someoneElse.
             // The zero fetch count below shows that the identities are compared before the
             // profile is requested.
             EXPECT_TRUE(isIdentityChanged(h.errorOf(h.load(identity("_someoneElse")))));
             EXPECT_EQ(h.store->fetchRequests, 0);
             EXPECT_FALSE(h.manager->profile());
             EXPECT_FALSE(h.manager->isLoading());
         }},
        {"a missing profile is created, from the last published record when there is one",
         [](Harness& h) {
             h.plant([](Record& r) {
                 r.setValue("displayName", "Ada");
                 r.setValue("favorites", references({"w1"}));
             });
             ASSERT_EQ(h.errorOf(h.load()), nullptr);
             // Only the server's copy goes; the manager still holds the record published by the
             // first load, which seeds the new one.
             h.database().deleteRecord(RecordID(kProfile));
             ASSERT_EQ(h.stored(), nullptr);
             testing::internal::CaptureStdout();
             auto error = h.errorOf(h.load());
             EXPECT_EQ(testing::internal::GetCapturedStdout(),
                       "✅ UserProfile: created missing profile profile-_localUser\n" + kLoaded +
                           "1 favorites\n");
             ASSERT_EQ(error, nullptr) << CloudKitError::describe(error);
             auto remade = h.stored();
             ASSERT_NE(remade, nullptr);
             EXPECT_EQ(*remade->valueForKey("displayName")->string(), "Ada");
             EXPECT_EQ(h.manager->favorites(), std::vector<std::string>{"w1"});
             // Creating and publishing the missing profile counts as one publication: 1 after the
             // first load, 2 after this one.
             EXPECT_EQ(h.manager->profileRevision(), 2u);
         }},
        {"a missing profile without a published record is created plain",
         [](Harness& h) {
             testing::internal::CaptureStdout();
             auto error = h.errorOf(h.load());
             // Ends the capture and drops the text; this case checks only the record and the
             // manager's state.
             testing::internal::GetCapturedStdout();
             ASSERT_EQ(error, nullptr) << CloudKitError::describe(error);
             auto made = h.stored();
             ASSERT_NE(made, nullptr);
             // Nothing had been published, so there was no record to take a display name from.
             EXPECT_EQ(made->valueForKey("displayName"), nullptr);
             EXPECT_EQ(h.manager->favoritesState(), State::available);
             EXPECT_TRUE(h.manager->favorites().empty());
         }},
        {"pending favourite states are laid over the record's favourites",
         [](Harness& h) {
             // From w1, w2, w3, w2 both w2 entries go, w1 is not doubled and w9 is added at the
             // end, leaving w1, w3, w9. The scene adds nothing.
             h.plant([](Record& r) { r.setValue("favorites", references({"w1", "w2", "w3", "w2"})); });
             h.outbox->enqueueFavoriteState(true, "w1", identity());      // present already
             h.outbox->enqueueFavoriteState(true, "scene-x", identity()); // scenes never count
             h.outbox->enqueueFavoriteState(false, "w2", identity());     // every occurrence goes
             h.outbox->enqueueFavoriteState(true, "w9", identity());      // appended
             // Queued under another identity, so w3 stays in this user's favourites.
             h.outbox->enqueueFavoriteState(false, "w3", identity("_someoneElse"));
             testing::internal::CaptureStdout();
             auto error = h.errorOf(h.load());
             EXPECT_EQ(testing::internal::GetCapturedStdout(), kLoaded + "3 favorites\n");
             ASSERT_EQ(error, nullptr) << CloudKitError::describe(error);
             EXPECT_EQ(h.manager->favorites(), (std::vector<std::string>{"w1", "w3", "w9"}));
         }},
        {"interests: unknown strings dropped, an absent field empty",
         [](Harness& h) {
             h.plant([](Record& r) {
                 // Matching is case-sensitive: "Anime" is dropped along with "cooking", and two of
                 // the four strings remain.
                 r.setValue("interests", std::vector<std::string>{"anime", "Anime", "cooking", "sci-fi"});
             });
             ASSERT_EQ(h.errorOf(h.load()), nullptr);
             EXPECT_EQ(h.manager->interests(), interestSet({"anime", "sci-fi"}));
             auto stored = h.stored();
             // The first load left two interests published, so the empty set afterwards shows that
             // an absent field clears them rather than keeping the old ones.
             stored->removeValue("interests");
             h.database().save(*stored);
             ASSERT_EQ(h.errorOf(h.load()), nullptr);
             EXPECT_TRUE(h.manager->interests().empty());
         }},
        {"of two loads with one revision the first publishes, the other is discarded",
         [](Harness& h) {
             h.plant([](Record& r) { r.setValue("favorites", references({"w1"})); });
             h.store->holdsFetches = true;
             // Both loads start at revision 0. The first to be released publishes and moves it to
             // 1, so the second finds the revision changed and prints the stale line instead.
             auto first = h.load();
             auto second = h.load();
             ASSERT_EQ(h.store->heldFetches.size(), 2u);
             EXPECT_TRUE(h.manager->isLoading());
             testing::internal::CaptureStdout();
             h.releaseFetch();
             h.finish(first);
             // Kept from before the second release, so the later comparison shows that the
             // discarded load did not replace the published record.
             auto published = h.manager->profile()->record();
             h.releaseFetch();
             h.finish(second);
             EXPECT_EQ(testing::internal::GetCapturedStdout(), kLoaded + "1 favorites\n" + kStale);
             EXPECT_EQ(h.errorOf(first), nullptr);
             EXPECT_EQ(h.errorOf(second), nullptr);
             EXPECT_EQ(h.manager->profile()->record(), published);
             EXPECT_EQ(h.manager->profileRevision(), 1u);
             EXPECT_FALSE(h.manager->isLoading());
         }},
        {"a load overtaken by a publication publishes nothing",
         [](Harness& h) {
             h.plant([](Record& r) { r.setValue("favorites", references({"w1"})); });
             ASSERT_EQ(h.errorOf(h.load()), nullptr);
             h.store->holdsFetches = true;
             auto load = h.load();
             // A profile write publishes its saved record meanwhile.
             auto written = Record::make("UserProfile", RecordID(kProfile));
             written->setValue("favorites", references({"w7"}));
             // Uses the current identity generation, so this counts as a valid publication for the
             // same user. The load began before it and therefore must not put w1 back over w7.
             h.manager->applyLoadedProfile(written, identity(), h.manager->identityGeneration());
             testing::internal::CaptureStdout();
             h.releaseFetch();
             auto error = h.errorOf(load);
             EXPECT_EQ(testing::internal::GetCapturedStdout(), kStale);
             EXPECT_EQ(error, nullptr);
             EXPECT_EQ(h.manager->favorites(), std::vector<std::string>{"w7"});
             EXPECT_EQ(h.manager->profile()->record(), written);
         }},
        {"currentProfile returns the user's profile, and fails when another user's is published",
         [](Harness& h) {
             h.plant();
             auto current = runOnMain<UserProfileRecord>(
                 [&h]() -> core::Task<UserProfileRecord> { co_return co_await h.manager->currentProfile(); });
             ASSERT_TRUE(current.value) << CloudKitError::describe(current.error);
             EXPECT_EQ(current.value->userRecordName(), kUser);

             h.store->holdsFetches = true;
             // Spawned directly because Harness::load runs only loadProfile, and the value of
             // currentProfile is needed here.
             auto handle = core::spawnOnMain(
                 [&h]() -> core::Task<UserProfileRecord> { co_return co_await h.manager->currentProfile(); });
             Harness::runUntil([&] { return !h.store->heldFetches.empty(); });
             auto foreign = Record::make("UserProfile", RecordID("profile-_mallory"));
             // Another user's record is published under the current identity while the fetch is
             // held. The load itself then ends as merely stale, so the failure has to come from
             // currentProfile checking whose profile is published.
             h.manager->applyLoadedProfile(foreign, identity(), h.manager->identityGeneration());
             testing::internal::CaptureStdout();
             h.releaseFetch();
             Harness::runUntil([&] { return handle.isDone(); });
             EXPECT_EQ(testing::internal::GetCapturedStdout(), kStale);
             std::exception_ptr error;
             try {
                 handle.result();
             } catch (...) {
                 error = std::current_exception();
             }
             EXPECT_TRUE(isIdentityChanged(error));
         }},
        {"the user changing during the fetch is adopted and the load fails",
         [](Harness& h) {
             h.plant([](Record& r) { r.setValue("favorites", references({"w1"})); });
             h.store->holdsFetches = true;
             auto load = h.load();
             // The held record was read for _localUser, so the load has to notice the switch after
             // its fetch returns.
             h.container().setUserRecordName("_bob");
             testing::internal::CaptureStdout();
             h.releaseFetch();
             auto error = h.errorOf(load);
             // Neither the loaded nor the stale line is printed, as the load ends with an error.
             EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
             EXPECT_TRUE(isIdentityChanged(error));
             // The new user is kept as the active identity although the load failed, while the old
             // user's profile and cache entry are gone.
             EXPECT_EQ(h.manager->activeIdentity(), identity("_bob"));
             EXPECT_EQ(h.manager->favoritesState(), State::invalidated);
             EXPECT_FALSE(h.manager->profile());
             EXPECT_FALSE(h.manager->cachedProfile());
             EXPECT_FALSE(h.manager->isLoading());
         }},
        {"other fetch failures pass unchanged and publish nothing",
         [](Harness& h) {
             h.plant();
             // Set after planting and limited to one fetch call, so the load's own fetch is what
             // fails.
             h.container().faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::fetch);
             auto error = h.errorOf(h.load());
             Outcome<int> outcome{std::nullopt, error};
             auto typed = outcome.errorAs<cloud::Error>();
             ASSERT_TRUE(typed) << CloudKitError::describe(error);
             EXPECT_EQ(typed->code(), cloud::Error::Code::networkFailure);
             EXPECT_FALSE(h.manager->profile());
             EXPECT_EQ(h.manager->profileRevision(), 0u);
             EXPECT_FALSE(h.manager->isLoading());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Made anew for each case, so records, pending changes, counters and revisions all start
        // fresh.
        Harness harness;
        c.run(harness);
        Harness::drain();
    }
}

} // namespace
