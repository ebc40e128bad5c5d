/*
 * Drives a ProfileManager through user lookups whose answers the test holds back, and checks which
 * identity it ends with, when its identity generation rises and when published profile data is
 * emptied. A call starts as a main-executor task and is drained until it ends or waits on the
 * store; the test then answers or fails the held user request and reads the result or error from
 * the task's handle. The lookup, session and verification rules are rows of one table, run over a
 * new harness per row. Separate tests cover the order in which a reset publishes, the constructors
 * that take no store, and the environment read from the main bundle.
 */
#include "HeldProfileStore.hpp"
#include "ProfileTestSupport.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace marivolt;
using namespace profiletest;
namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;
using State = ProfileManager::FavoritesState;

namespace {

// A manager over a held store and an outbox in a temporary defaults file, with helpers to start
// calls as main-executor tasks and read how they ended.
struct Harness {
    // The flag goes on to the manager and decides whether it observes account changes. It is off
    // by default, so in those rows a reset comes from a lookup or a direct call.
    explicit Harness(bool observes = false)
        : defaults("com.pelwarn.marivolt.tests", folder.path() / "outbox.plist"),
          outbox(std::make_shared<ProfileSyncOutbox>(defaults)),
          manager(std::make_unique<ProfileManager>(store, outbox, observes)) {}
    ~Harness() {
        // Calls still waiting end while the manager exists.
        while (!store->heldUsers.empty())
            store->failUser(
                std::make_exception_ptr(cloud::Error(cloud::Error::Code::networkFailure, "ended")));
        // The started tasks capture this harness, so they have to run to their end before its
        // members are destroyed.
        drain();
    }

    template <class T> using Handle = core::TaskHandle<T>;

    // Returns when nothing is ready to run, which is also the case while a call is suspended on a
    // held store request. It is static because the executor is shared by the whole process.
    static void drain() { core::MainExecutor::shared().runUntilIdle(); }
    // On return the task has either ended or is waiting for the store, so the test can count
    // requests or answer at once without draining first.
    Handle<UserProfileIdentity> refresh() {
        auto handle = core::spawnOnMain(
            [this]() -> core::Task<UserProfileIdentity> { co_return co_await manager->refreshProfile(); });
        drain();
        return handle;
    }
    // The session is taken by value and captured by copy, because the task can still be waiting
    // after this function has returned.
    Handle<UserProfileIdentity> resolve(UserProfileAccountSession session) {
        auto handle = core::spawnOnMain([this, session]() -> core::Task<UserProfileIdentity> {
            co_return co_await manager->resolvedIdentity(session);
        });
        drain();
        return handle;
    }
    // Success carries no value, so callers tell it from failure by whether errorOf gives null.
    Handle<void> verify(std::string name, std::uint64_t generation) {
        auto handle = core::spawnOnMain([this, name, generation]() -> core::Task<void> {
            co_await manager->verifyIdentity(name, generation);
        });
        drain();
        return handle;
    }
    // Resolves `name` as the signed-in user (the lookup answered at once).
    void signIn(const std::string& name) {
        // The lookup has to start first, since there is no held request to answer until it has
        // reached the store.
        auto handle = refresh();
        store->answerUser(name);
        // A fatal assertion in a helper leaves the helper and not the calling test.
        ASSERT_TRUE(handle.isDone());
        // Rethrows the error of a failed lookup, so a test does not go on without the identity it
        // relies on.
        handle.result();
    }
    // Publishes a record of the active user with favourites and interests.
    void publishSomething() {
        // Needs a signIn before it, because the active identity is dereferenced here and again
        // below.
        auto record = cloud::Record::make("UserProfile",
                                          cloud::RecordID(manager->activeIdentity()->profileRecordName()));
        record->setValue("favorites", std::vector<cloud::Reference>{cloud::Reference(cloud::RecordID("w1"))});
        record->setValue("interests", std::vector<std::string>{"anime"});
        // Passing the manager's present identity and generation marks the record as the current
        // user's. The record is applied directly, so the count of user requests stays as it was.
        manager->applyLoadedProfile(record, *manager->activeIdentity(), manager->identityGeneration());
        ASSERT_TRUE(manager->profile());
        ASSERT_EQ(manager->favorites(), std::vector<std::string>{"w1"});
    }
    void expectEmptied(State state) {
        EXPECT_FALSE(manager->profile());
        EXPECT_TRUE(manager->favorites().empty());
        EXPECT_TRUE(manager->interests().empty());
        EXPECT_EQ(manager->favoritesState(), state) << toString(manager->favoritesState());
        // The cache is checked together with the published values, because a profile left in it
        // would still belong to the former user.
        EXPECT_FALSE(manager->cachedProfile());
    }

    // Members are built in this order: the folder gives the defaults their path, and the store and
    // outbox exist before the manager takes them. Destruction runs the other way, so the manager
    // goes first and the folder last.
    foundation::TemporaryDirectory folder{"kit-profile-manager"};
    foundation::UserDefaults defaults;
    std::shared_ptr<HeldProfileStore> store = std::make_shared<HeldProfileStore>();
    std::shared_ptr<ProfileSyncOutbox> outbox;
    std::unique_ptr<ProfileManager> manager;
};

// Gives null when the task ended without an exception, so a caller can compare the result with
// nullptr to check for success.
template <class T> std::exception_ptr errorOf(const core::TaskHandle<T>& handle) {
    EXPECT_TRUE(handle.isDone());
    try {
        handle.result();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Outcome serves here just for its typed error access and its value stays unset. An error of
// another type gives false, as does another case of UserProfileStoreError.
bool isIdentityChanged(std::exception_ptr error) {
    Outcome<int> outcome;
    outcome.error = error;
    auto typed = outcome.errorAs<UserProfileStoreError>();
    return typed && typed->kind() == UserProfileStoreError::Case::identityChanged;
}

// The middle part is the environment a session reports while the test process has no main bundle
// identifier, so this helper does not fit the test that installs a bundle.
UserProfileIdentity identity(const std::string& user) {
    return {"iCloud.com.pelwarn.Marivolt", "unknown-client", user};
}

// Posts to the process-wide centre, so it reaches whichever managers observe at that moment. The
// manager handles it as queued work on the main executor, and callers drain before they look at
// the effect.
void postAccountChanged() {
    foundation::NotificationCenter::defaultCenter().post(cloud::Container::kAccountChangedNotification,
                                                         std::string("iCloud.com.pelwarn.Marivolt"));
}

struct IdentityCase {
    const char* title;
    bool observes = false;
    std::function<void(Harness&)> run;
};

TEST(ProfileManagerIdentity, SharedLookupAccountChangesSessionsAndVerification) {
    const std::vector<IdentityCase> cases = {
        {"callers during one lookup share one request and one identity", false,
         [](Harness& h) {
             std::vector<core::TaskHandle<UserProfileIdentity>> callers;
             for (int index = 0; index < 3; ++index)
                 callers.push_back(h.refresh());
             EXPECT_EQ(h.store->userRequests, 1);
             ASSERT_TRUE(h.manager->identityLookup());
             h.store->answerUser("_ada");
             for (auto& caller : callers)
                 EXPECT_EQ(caller.result(), identity("_ada"));
             EXPECT_FALSE(h.manager->identityLookup());
         }},
        {"the first resolution sets the identity and nothing else", false,
         [](Harness& h) {
             h.signIn("_ada");
             EXPECT_EQ(h.manager->activeIdentity(), identity("_ada"));
             EXPECT_EQ(h.manager->favoritesState(), State::unresolved);
             // The generation counts resets and not resolutions. With no earlier user to replace
             // there is nothing to reset, so it stays at 0.
             EXPECT_EQ(h.manager->identityGeneration(), 0u);
             EXPECT_EQ(h.manager->profileRevision(), 0u);
             // The same user again changes nothing either.
             h.signIn("_ada");
             EXPECT_EQ(h.manager->identityGeneration(), 0u);
         }},
        {"a failed lookup is dropped and the next call starts a new one", false,
         [](Harness& h) {
             auto first = h.refresh();
             auto joined = h.refresh();
             h.store->failUser(
                 std::make_exception_ptr(cloud::Error(cloud::Error::Code::networkFailure, "down")));
             for (auto* caller : {&first, &joined}) {
                 // The caught exception is put in an Outcome without a value, so that errorAs can
                 // give it back with its type. Both the caller that started the lookup and the one
                 // that joined it must see the store's own error.
                 Outcome<int> outcome{std::nullopt, errorOf(*caller)};
                 auto error = outcome.errorAs<cloud::Error>();
                 ASSERT_TRUE(error);
                 EXPECT_EQ(error->code(), cloud::Error::Code::networkFailure);
             }
             EXPECT_FALSE(h.manager->identityLookup());
             auto second = h.refresh();
             // Had the failed lookup been kept, this call would have joined it, and the count
             // would still be 1.
             EXPECT_EQ(h.store->userRequests, 2);
             h.store->answerUser("_ada");
             EXPECT_EQ(second.result(), identity("_ada"));
         }},
        {"an account change cancels the lookup; the old owner leaves the new lookup alone", true,
         [](Harness& h) {
             auto owner = h.refresh();
             auto joiner = h.refresh();
             // The task and token are copied now because the reset clears identityLookup, and the
             // copies are what can still be compared afterwards.
             auto oldTask = h.manager->identityLookup()->task;
             auto oldToken = h.manager->identityLookup()->token;
             postAccountChanged();
             Harness::drain();
             EXPECT_TRUE(oldTask.isCancelled());
             EXPECT_FALSE(h.manager->identityLookup());
             // The reset counts even though no user had been resolved yet, so the generation goes
             // from 0 to 1.
             EXPECT_EQ(h.manager->identityGeneration(), 1u);
             h.expectEmptied(State::invalidated);

             auto fresh = h.refresh();
             EXPECT_EQ(h.store->userRequests, 2);
             ASSERT_TRUE(h.manager->identityLookup());
             EXPECT_NE(h.manager->identityLookup()->token, oldToken);
             // The cancelled lookup's request finally answers: its waiters fail, the new lookup
             // stays, and a later caller still joins it.
             h.store->answerUser("_ada");
             EXPECT_TRUE(isIdentityChanged(errorOf(owner)));
             EXPECT_TRUE(isIdentityChanged(errorOf(joiner)));
             ASSERT_TRUE(h.manager->identityLookup());
             auto late = h.refresh();
             EXPECT_EQ(h.store->userRequests, 2);
             // Requests are answered oldest first: the earlier answer went to the cancelled
             // lookup, and this one goes to the lookup that `fresh` started and `late` joined.
             h.store->answerUser("_ada");
             EXPECT_EQ(fresh.result(), identity("_ada"));
             EXPECT_EQ(late.result(), identity("_ada"));
             // The first resolution after a reset sets the identity without another reset.
             EXPECT_EQ(h.manager->activeIdentity(), identity("_ada"));
             EXPECT_EQ(h.manager->identityGeneration(), 1u);
             EXPECT_EQ(h.manager->favoritesState(), State::invalidated);
         }},
        {"each notification is one reset, and the callback is awaited", true,
         [](Harness& h) {
             int calls = 0;
             h.manager->setOnAccountChange([&calls]() -> core::Task<void> {
                 ++calls;
                 co_return;
             });
             h.signIn("_ada");
             h.publishSomething();
             postAccountChanged();
             // There is no drain between the two posts, so this also shows that waiting
             // notifications are not merged into one reset.
             postAccountChanged();
             Harness::drain();
             EXPECT_EQ(calls, 2);
             EXPECT_EQ(h.manager->identityGeneration(), 2u);
             EXPECT_EQ(h.manager->profileRevision(), 3u); // one publication, two resets
             EXPECT_FALSE(h.manager->activeIdentity());
             h.expectEmptied(State::invalidated);
         }},
        {"another user than the active one is adopted", false,
         [](Harness& h) {
             h.signIn("_ada");
             h.publishSomething();
             ASSERT_TRUE(h.manager->cachedProfile());
             // Taken after the publication, so the single step expected below belongs to the reset
             // alone.
             const auto revision = h.manager->profileRevision();
             // No notification is involved: the reset comes from the lookup finding a user other
             // than the active one, which takes the generation from 0 to 1.
             h.signIn("_bob");
             EXPECT_EQ(h.manager->activeIdentity(), identity("_bob"));
             EXPECT_EQ(h.manager->identityGeneration(), 1u);
             EXPECT_EQ(h.manager->profileRevision(), revision + 1);
             h.expectEmptied(State::invalidated);
         }},
        {"stale sessions are refused without a request", false,
         [](Harness& h) {
             h.signIn("_ada");
             const auto current = h.manager->accountSession();
             EXPECT_EQ(current.environmentIdentifier, "unknown-client");
             EXPECT_EQ(current.previouslyConfirmedUserRecordName, "_ada");
             // Each copy differs from the valid session in one field, so a refusal can be traced
             // to that field. The manager is still at generation 0, which makes 1 a mismatch.
             auto container = current, environment = current, generation = current;
             container.containerIdentifier = "iCloud.com.pelwarn.Other";
             environment.environmentIdentifier = "com.pelwarn.Marivolt";
             generation.generation = 1;
             for (const auto& session : {container, environment, generation})
                 EXPECT_TRUE(isIdentityChanged(errorOf(h.resolve(session))));
             // The one request is the sign-in's, so the three sessions were refused before any
             // lookup.
             EXPECT_EQ(h.store->userRequests, 1);

             // Taken before an account change: refused even when the same user is back.
             auto reset = core::spawnOnMain(
                 [&h]() -> core::Task<void> { co_await h.manager->resetForAccountChange(); });
             Harness::drain();
             h.signIn("_ada");
             // The name matches again, but the session carries generation 0 and the reset moved
             // the manager to 1. The two requests counted next are the two sign-ins.
             EXPECT_TRUE(isIdentityChanged(errorOf(h.resolve(current))));
             EXPECT_EQ(h.store->userRequests, 2);
             EXPECT_TRUE(reset.isDone());
         }},
        {"a confirmed name accepts only its user; none accepts anyone", false,
         [](Harness& h) {
             auto anyone = h.manager->accountSession();
             EXPECT_FALSE(anyone.previouslyConfirmedUserRecordName);
             auto first = h.resolve(anyone);
             h.store->answerUser("_ada");
             EXPECT_EQ(first.result(), identity("_ada"));

             auto ada = h.manager->accountSession();
             auto same = h.resolve(ada);
             h.store->answerUser("_ada");
             EXPECT_EQ(same.result(), identity("_ada"));
             // Container, environment and generation still match, so this session passes the first
             // checks and a request goes out. The name can be compared only once the answer is in.
             auto other = h.resolve(ada);
             h.store->answerUser("_bob");
             EXPECT_TRUE(isIdentityChanged(errorOf(other)));
             // The lookup itself still adopted the user it found.
             EXPECT_EQ(h.manager->activeIdentity(), identity("_bob"));
         }},
        {"verification: an old generation fails at once, another user is adopted", false,
         [](Harness& h) {
             h.signIn("_ada");
             h.publishSomething();
             // The manager is at generation 0, so 7 is refused before the store is asked, and the
             // count stays at the sign-in's single request.
             EXPECT_TRUE(isIdentityChanged(errorOf(h.verify("_ada", 7))));
             EXPECT_EQ(h.store->userRequests, 1);

             auto same = h.verify("_ada", 0);
             h.store->answerUser("_ada");
             EXPECT_EQ(errorOf(same), nullptr);
             // Confirming the same user must leave the published profile in place.
             EXPECT_TRUE(h.manager->profile());

             // The generation is right, so the lookup runs. Its answer replaces the active user
             // and raises the generation to 1, and the verification then fails because the name it
             // was given is not the one found.
             auto other = h.verify("_ada", 0);
             h.store->answerUser("_bob");
             EXPECT_TRUE(isIdentityChanged(errorOf(other)));
             EXPECT_EQ(h.manager->activeIdentity(), identity("_bob"));
             EXPECT_EQ(h.manager->identityGeneration(), 1u);
             h.expectEmptied(State::invalidated);
         }},
        {"without write permission a call fails even with a lookup in flight", false,
         [](Harness& h) {
             auto running = h.refresh();
             // Permission is withdrawn after the first request went out. The second call must be
             // refused before it joins that lookup, while the first still gets its answer.
             h.store->canWrite = false;
             auto refused = h.refresh();
             Outcome<int> outcome{std::nullopt, errorOf(refused)};
             auto error = outcome.errorAs<CloudKitError>();
             ASSERT_TRUE(error);
             EXPECT_EQ(error->kind(), CloudKitError::Kind::accountNotAvailable);
             EXPECT_EQ(h.store->userRequests, 1);
             h.store->answerUser("_ada");
             EXPECT_EQ(running.result(), identity("_ada"));
         }},
        {"a cancelled caller fails alone; the lookup completes for the others", false,
         [](Harness& h) {
             auto cancelled = h.refresh();
             auto other = h.refresh();
             // This caller started the lookup, yet cancelling it must not cancel the shared work
             // that the other caller waits for.
             cancelled.cancel();
             h.store->answerUser("_ada");
             Outcome<int> outcome{std::nullopt, errorOf(cancelled)};
             EXPECT_TRUE(outcome.errorAs<core::CancellationError>());
             EXPECT_EQ(other.result(), identity("_ada"));
         }},
        {"a notification after the manager is gone does nothing", true,
         [](Harness& h) {
             // Captured by reference in the callback, so it has to outlive both drains below.
             bool called = false;
             h.manager->setOnAccountChange([&called]() -> core::Task<void> {
                 called = true;
                 co_return;
             });
             postAccountChanged(); // queued, then the manager goes before it runs
             // The harness destructor copes with the missing manager, since it uses just the store
             // and the executor.
             h.manager.reset();
             Harness::drain();
             // The first post tests work already queued when the manager went; this one tests that
             // its observation ended with it.
             postAccountChanged();
             Harness::drain();
             EXPECT_FALSE(called);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new harness per row starts generations and request counts at zero. A fatal assertion
        // in a row leaves that row's function only, so the rows after it still run.
        Harness harness(c.observes);
        c.run(harness);
        Harness::drain();
    }
}

TEST(ProfileManagerIdentity, AResetAnnouncesEachChangeAndPublishesInOrder) {
    Harness h(true);
    h.signIn("_ada");
    h.publishSomething();
    std::vector<std::string> events;
    // Holds the subscriptions for the length of the test. It is declared after `events`, so they
    // end before the vector their sinks write to is destroyed.
    std::vector<platform::reactive::AnyCancellable> bag;
    h.manager->objectWillChange.sink([&](const auto&) { events.push_back("will change"); }).store(bag);
    // The value publishers give their current value on subscription, and dropFirst removes it so
    // that the list holds changes alone. objectWillChange has no current value to drop.
    h.manager->profilePublisher()
        .dropFirst()
        .sink([&](const auto&) { events.push_back("profile"); })
        .store(bag);
    h.manager->favoritesPublisher()
        .dropFirst()
        .sink([&](const auto&) { events.push_back("favorites"); })
        .store(bag);
    h.manager->favoritesStatePublisher()
        .dropFirst()
        .sink([&](State state) { events.push_back(std::string("state ") + toString(state)); })
        .store(bag);
    h.manager->interestsPublisher()
        .dropFirst()
        .sink([&](const auto&) { events.push_back("interests"); })
        .store(bag);
    postAccountChanged();
    Harness::drain();
    // Four values change and each is announced just before it is published, which gives eight
    // entries. An observer woken by one announcement can therefore still see later values
    // unchanged, such as old interests beside an invalidated state.
    EXPECT_EQ(events,
              (std::vector<std::string>{"will change", "profile", "will change", "favorites", "will change",
                                        "state invalidated", "will change", "interests"}));
}

TEST(ProfileManagerIdentity, TheApplicationsConstructorsObserveOverTheSharedManager) {
    foundation::TemporaryDirectory folder{"kit-profile-constructors"};
    foundation::UserDefaults defaults("com.pelwarn.marivolt.tests", folder.path() / "outbox.plist");
    auto outbox = std::make_shared<ProfileSyncOutbox>(defaults);
    ProfileManager withOutbox(outbox);
    ProfileManager own;
    for (ProfileManager* manager : {&withOutbox, &own}) {
        EXPECT_TRUE(manager->observesAccountChanges());
        // The store is reached through its base type, so the cast proves which kind was made, and
        // the address comparison proves that it uses the shared cloud manager and not one of its
        // own.
        auto* live = dynamic_cast<LiveUserProfileCloudStore*>(&manager->store());
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(&live->manager(), &CloudKitManager::shared());
    }
    EXPECT_EQ(&withOutbox.profileSyncOutbox(), outbox.get());
    EXPECT_EQ(own.profileSyncOutbox().storageKey(), "com.pelwarn.marivolt.profileSyncOutbox.v1");
    EXPECT_EQ(&own.profileSyncOutbox().defaults(), &foundation::UserDefaults::standard());
    // The constructor that takes a store follows its flag instead, which lets the other tests run
    // without observing.
    EXPECT_FALSE(Harness(false).manager->observesAccountChanges());
}

TEST(ProfileManagerIdentity, TheEnvironmentIsTheMainBundlesIdentifier) {
    foundation::TemporaryDirectory folder{"kit-profile-bundle"};
    auto app = folder.path() / "Marivolt.app";
    std::filesystem::create_directories(app / "Contents");
    foundation::PropertyList::Dictionary info;
    info["CFBundleIdentifier"] = std::string("com.pelwarn.Marivolt");
    auto bytes =
        foundation::writePropertyList(foundation::PropertyList(info), foundation::PropertyListFormat::XML);
    // The temporary stream closes at the end of this statement, so the complete file is on disk
    // before the bundle path is set.
    std::ofstream(app / "Contents" / "Info.plist", std::ios::binary) << bytes.toString();
    pelwarn::Bundle::setMainBundlePathForTesting(app);

    Harness h;
    auto session = h.manager->accountSession();
    EXPECT_EQ(session.containerIdentifier, "iCloud.com.pelwarn.Marivolt");
    EXPECT_EQ(session.environmentIdentifier, "com.pelwarn.Marivolt");
    auto resolved = h.resolve(session);
    h.store->answerUser("_ada");
    EXPECT_EQ(resolved.result(),
              (UserProfileIdentity{"iCloud.com.pelwarn.Marivolt", "com.pelwarn.Marivolt", "_ada"}));
    // A session of a process without a bundle identifier is another environment.
    session.environmentIdentifier = "unknown-client";
    EXPECT_TRUE(isIdentityChanged(errorOf(h.resolve(session))));
    // The single request belongs to the accepted session, so the session with the other
    // environment was refused without a lookup.
    EXPECT_EQ(h.store->userRequests, 1);
    // The override holds for the whole process. Left in place, it would change the environment
    // that the other tests expect in their identities.
    pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
}

} // namespace
