// The controller's triggers, the serialisation of its passes, the health-check timer and its
// records, on the manual clock, over real suites (written by another process where the agent or
// the extension would write), a real player manager and a fake session.
#include "ControllerFixtures.hpp"

#include "Marivolt/WallpaperPath/BuildIdentity.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/SessionDictionary.hpp"
#include "Platform/ui/Application.hpp"

#include <sys/stat.h>

using namespace marivolt;
using namespace marivolt::testing;
using platform::foundation::Date;
using platform::system::SystemEvent;

namespace {

// Answers status() from a plain field, so a test can change the approval state between two
// activations without a job registry. Registering and unregistering are only counted and leave the
// status as it is.
class RecordingService final : public WallpaperAgentServicing {
public:
    int status() const override { return currentStatus; }
    void registerService() override { ++registrations; }
    platform::core::Task<void> unregister() override {
        ++unregistrations;
        // Makes the body a coroutine. Without it the function would have to build and return a
        // Task itself.
        co_return;
    }
    int currentStatus = 1;
    int registrations = 0;
    int unregistrations = 0;
};

} // namespace

TEST_F(ControllerTest, RequestsDuringAPassGiveExactlyOneFurtherPassThatIsExplicit) {
    addExtension();
    // Has to be set before the controller is made, because construction starts the first pass.
    // That pass then lasts until the clock has moved 5 s, so the requests below arrive while it
    // runs.
    passSeconds = 5;
    makeController();
    // Construction asks for one background pass.
    ASSERT_EQ(passes, std::vector<bool>{false});
    EXPECT_TRUE(controller->isEvaluating());
    // Five requests in mixed order, the last two in the background. The single follow-up pass must
    // still be explicit, so an explicit request may not be overwritten by a later background one.
    controller->requestEvaluation(true);
    controller->requestEvaluation(false);
    controller->requestEvaluation(true);
    controller->requestEvaluation(false);
    controller->requestEvaluation(false);
    drain();
    // Draining runs whatever is ready but leaves the clock alone, so the first pass is still under
    // way and none of the five requests may have started another.
    EXPECT_EQ(passes.size(), 1u);
    // At 5 s the first pass ends and the follow-up starts. At 10 s that one ends too, and nothing
    // may be left over from the five requests.
    advance(5);
    EXPECT_EQ(passes, (std::vector<bool>{false, true}));
    advance(5);
    EXPECT_EQ(passes, (std::vector<bool>{false, true}));
    // The highest number of passes running at the same time. A value of 2 would mean that the
    // follow-up had overlapped the first pass.
    EXPECT_EQ(maxActive, 1);
    EXPECT_FALSE(controller->isEvaluating());

    // Idle again: a background request starts a background pass at once.
    controller->requestEvaluation(false);
    drain();
    EXPECT_EQ(passes.back(), false);
    EXPECT_EQ(passes.size(), 3u);
}

TEST_F(ControllerTest, TheLatestHealthCheckAloneEvaluatesTwoSecondsAfterItsDelay) {
    addExtension();
    makeController();
    // Forgets the background pass that construction asked for, so that only the health check is
    // counted.
    passes.clear();
    controller->scheduleHealthCheck(10);
    // Replaces the check above. That one would have been due at 10 + 2 = 12 s, this one is due at
    // 0 + 2 = 2 s.
    controller->scheduleHealthCheck(0);
    advance(1.9);
    EXPECT_TRUE(passes.empty());
    advance(0.1);
    EXPECT_EQ(passes, std::vector<bool>{false});
    // Takes the clock to 22 s, well past the 12 s of the replaced check, which would show up here
    // as a second pass if it were still pending.
    advance(20);
    EXPECT_EQ(passes.size(), 1u);
}

TEST_F(ControllerTest, OnlyStartingPlaybackOrANewRequestWhilePlayingIsAnExplicitTrigger) {
    addExtension();
    makeController();
    passes.clear();
    // The steps build on one another: each starts from the playback state that the one before
    // left, so their order matters. An empty list means no pass at all, not even one in the
    // background.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<bool> passes;
    };
    const std::vector<Step> steps{
        {"start playing", [&] { manager->setPlaybackState(PlaybackState::playing); }, {true}},
        {"pause", [&] { manager->setPlaybackState(PlaybackState::paused); }, {}},
        {"resume", [&] { manager->setPlaybackState(PlaybackState::playing); }, {true}},
        {"a new request while playing",
         [&] {
             // Starts from the current configuration, so the commit keeps the playing state and
             // changes the request ID alone.
             auto configuration = manager->freshConfiguration();
             configuration.playbackRequestID = platform::foundation::UUID();
             manager->commit(configuration);
         },
         {true}},
        {"stop", [&] { manager->setPlaybackState(PlaybackState::stopped); }, {}},
        {"a new request while stopped",
         [&] {
             // The same change as above, now after the stop: a new ID by itself must not trigger
             // anything.
             auto configuration = manager->freshConfiguration();
             configuration.playbackRequestID = platform::foundation::UUID();
             manager->commit(configuration);
         },
         {}},
    };
    for (const auto& step : steps) {
        // Emptied for each step, so the comparison sees that step's passes and not the sum of all
        // so far.
        passes.clear();
        step.act();
        drain();
        EXPECT_EQ(passes, step.passes) << step.what;
    }
}

TEST_F(ControllerTest, ReincludingAGivenBackDisplayDropsItFromTheSystemSettingsList) {
    addExtension();
    displays = {{displayUUID(1).uuidString(), 1}, {displayUUID(2).uuidString(), 2}};
    makeController();
    SharedSettings settings(group);
    // Display 1 is entered twice on purpose: including it again has to remove each occurrence, not
    // just the first.
    settings.wallpaperDisplaysChangedInSystemSettings().set(
        {displayUUID(1).uuidString(), displayUUID(2).uuidString(), displayUUID(1).uuidString()});
    passes.clear();

    auto configuration = manager->freshConfiguration();
    configuration.surfaces.excludedDisplays = {displayUUID(1)};
    manager->commit(configuration);
    drain();
    EXPECT_EQ(passes, std::vector<bool>{false});
    // Excluding a display leaves the list alone, duplicates included. Only the way back, from
    // excluded to included, edits it.
    EXPECT_EQ(settings.wallpaperDisplaysChangedInSystemSettings().get().size(), 3u);
    EXPECT_EQ(controller->excludedDisplayIdentifiers(), std::set<std::string>{displayUUID(1).uuidString()});

    configuration = manager->freshConfiguration();
    // Display 1 leaves the excluded set here, which is the change that takes it off the list: {1,
    // 2, 1} becomes {2}.
    configuration.surfaces.excludedDisplays.clear();
    manager->commit(configuration);
    drain();
    // The passes were not cleared in between, so the first entry belongs to the exclusion and the
    // second to the inclusion. Both are background passes.
    EXPECT_EQ(passes, (std::vector<bool>{false, false}));
    EXPECT_EQ(settings.wallpaperDisplaysChangedInSystemSettings().get(),
              std::vector<std::string>{displayUUID(2).uuidString()});
    // Only connected displays count as changed.
    settings.wallpaperDisplaysChangedInSystemSettings().set(
        {displayUUID(2).uuidString(), displayUUID(9).uuidString()});
    EXPECT_EQ(controller->displaysChangedInSystemSettings(),
              std::set<std::string>{displayUUID(2).uuidString()});
}

TEST_F(ControllerTest, ThePreferenceWrittenByAnotherProcessClearsTheFallbackOnlyWhenNotClassic) {
    addExtension();
    // Stored before the controller exists, so that "automatic", the first case below, is a real
    // change of value.
    SharedSettings(group).wallpaperPathPreference().set("classic");
    makeController();
    WallpaperPathPreferences records(standard);
    WallpaperPathGroupKeys keys(group);
    // Puts all four records back before each case, since a case that clears them leaves nothing
    // for the next to check. The drain lets anything these writes set off finish before the
    // counters are emptied.
    auto seed = [&] {
        records.wallpaperExtensionFallback().set(WallpaperPathPreferences::Fallback{{"reason", "r"}});
        records.wallpaperExtensionRepairBuild().set(std::string("7|1"));
        keys.acquireFailures.set(2);
        keys.crashedLogin.set(std::string("login"));
        drain();
    };
    // What the pass finds when it runs.
    struct Seen {
        bool fallback, repairBuild, failures, crashMarker;
    };
    std::vector<Seen> seen;
    // The records are read inside the pass rather than after it. This proves the order: the
    // clearing must be over before the evaluation starts, or the pass would still decide on the
    // old fallback.
    onPass = [&](bool) {
        seen.push_back({records.wallpaperExtensionFallback().get().has_value(),
                        records.wallpaperExtensionRepairBuild().get().has_value(),
                        stored("wallpaperExtensionAcquireFailures"),
                        stored("wallpaperExtensionCrashedLogin")});
    };
    struct Case {
        const char* value;
        bool cleared;
    };
    // Each value differs from the one stored before it, so each write is a change. "anything"
    // stands for an unrecognised value, which clears the records just as "automatic" does.
    for (const auto& c : {Case{"automatic", true}, Case{"classic", false}, Case{"anything", true}}) {
        seed();
        passes.clear();
        seen.clear();
        writeFromAnotherProcess(groupFile, {std::string("wallpaperPathPreference=") + c.value});
        // The write comes from another process and arrives some time later, so the test waits for
        // its effect. The drain that follows gives a surplus second pass the chance to show.
        ASSERT_TRUE(waitFor([&] { return !passes.empty(); })) << c.value;
        drain();
        ASSERT_EQ(passes.size(), 1u) << c.value;
        // A changed preference gives an explicit pass even for "classic", where the records stay.
        EXPECT_TRUE(passes[0]) << c.value;
        EXPECT_EQ(seen[0].fallback, !c.cleared) << c.value;
        EXPECT_EQ(seen[0].repairBuild, !c.cleared) << c.value;
        EXPECT_EQ(seen[0].failures, !c.cleared) << c.value;
        EXPECT_EQ(seen[0].crashMarker, !c.cleared) << c.value;
    }
}

TEST_F(ControllerTest, AcquireFailuresFromAnotherProcessEvaluateOnceWhenThreeHeldForASecond) {
    addExtension();
    makeController();
    WallpaperPathGroupKeys keys(group);
    passes.clear();
    for (int count : {1, 2, 3}) {
        writeFromAnotherProcess(groupFile, {"wallpaperExtensionAcquireFailures=i:" + std::to_string(count)});
        // Waits for the value and not for a pass, because at this point no pass is expected for
        // any of the three counts.
        ASSERT_TRUE(waitFor([&] { return keys.acquireFailures.get() == count; }));
        drain();
        if (count < 3)
            advance(0.5);
    }
    // Three arrives at 1.0 s on the clock, after two steps of 0.5 s. The pass is due at 2.0 s, so
    // nothing may run at 1.9 s. A second counted from the first failure would already be over by
    // now.
    advance(0.9);
    EXPECT_TRUE(passes.empty());
    advance(0.1);
    EXPECT_EQ(passes, std::vector<bool>{false});

    // Falling back below three and settling there evaluates nothing.
    writeFromAnotherProcess(groupFile, {"wallpaperExtensionAcquireFailures=i:1"});
    ASSERT_TRUE(waitFor([&] { return keys.acquireFailures.get() == 1; }));
    drain();
    // Twice the holding time, so a check still pending from the drop to one would have run by now.
    advance(2);
    EXPECT_EQ(passes.size(), 1u);
}

TEST_F(ControllerTest, ACrashMarkerFromAnotherProcessEvaluatesAndItsRemovalDoesNot) {
    addExtension();
    makeController();
    WallpaperPathGroupKeys keys(group);
    passes.clear();
    writeFromAnotherProcess(groupFile, {"wallpaperExtensionCrashedLogin=session-1"});
    // The clock is not moved here: unlike the failure count, a crash marker is evaluated without
    // having to hold for a second.
    ASSERT_TRUE(waitFor([&] { return !passes.empty(); }));
    EXPECT_EQ(passes, std::vector<bool>{false});
    writeFromAnotherProcess(groupFile, {"wallpaperExtensionCrashedLogin=-"});
    // Waits until the key is gone, then drains, so that a pass caused by the removal would be
    // counted below.
    ASSERT_TRUE(waitFor([&] { return !keys.crashedLogin.get(); }));
    drain();
    EXPECT_EQ(passes.size(), 1u);
}

TEST_F(ControllerTest, VisibilityEventsRecheckOnlyWhileAStepWaitsForTheDesktop) {
    addExtension();
    makeController();
    struct Case {
        SystemEvent event;
        bool waiting;
        bool evaluates;
    };
    const std::vector<Case> cases{
        {SystemEvent::screenUnlocked, true, true},         {SystemEvent::screensDidWake, true, true},
        {SystemEvent::sessionDidBecomeActive, true, true}, {SystemEvent::screenUnlocked, false, false},
        {SystemEvent::screenLocked, true, false},          {SystemEvent::didWake, true, false},
    };
    for (const auto& c : cases) {
        passes.clear();
        controller->setWaitingForVisibleDesktop(c.waiting);
        events->send(c.event);
        drain();
        // A visibility event leads to a pass after the same 2 s as a health check with no delay:
        // none at 1.9 s, one at 2.0 s.
        advance(1.9);
        EXPECT_TRUE(passes.empty()) << toString(c.event);
        advance(0.1);
        EXPECT_EQ(passes.size(), c.evaluates ? 1u : 0u) << toString(c.event);
        // The event that evaluates also ends the waiting; other events leave the flag alone. For
        // screenLocked while waiting, true && !false keeps it true; for screenUnlocked, true &&
        // !true gives false.
        EXPECT_EQ(controller->waitingForVisibleDesktop(), c.waiting && !c.evaluates) << toString(c.event);
        controller->scheduleHealthCheck(1e6); // the next case starts without a pending check
    }
}

TEST_F(ControllerTest, BecomingActiveAfterTheApprovalWasGivenRetriesWithoutTheBackOff) {
    addExtension();
    addHelper();
    // Shared between the test and the environment, so a status set in the loop below is what the
    // controller reads at the next activation.
    auto service = std::make_shared<RecordingService>();
    auto env = environment();
    env.rendererService = [service](const WallpaperAgentIdentity& identity) {
        EXPECT_EQ(identity.job, WallpaperAgentIdentity::Job::renderer);
        EXPECT_EQ(identity.helperIdentifier, "com.pelwarn.Marivolt.Wallpaper");
        return service;
    };
    // Made directly from the changed environment, so that the controller gets the service above.
    controller = Controller::make(env);
    drain();
    SharedSettings settings(group);
    // Posts the notification by hand, so no window has to be activated for the controller to
    // believe the application came to the front.
    auto becomeActive = [&] {
        platform::foundation::NotificationCenter::defaultCenter().post(
            platform::ui::Application::didBecomeActiveNotification);
        drain();
    };
    struct Case {
        const char* what;
        bool awaiting;
        int status;
        bool evaluates;
    };
    const std::vector<Case> cases{
        {"still waiting for approval", true, 2, false},
        {"approved meanwhile", true, 1, true},
        {"nothing was awaited", false, 1, false},
    };
    for (const auto& c : cases) {
        settings.wallpaperRendererAwaitingApproval().set(c.awaiting);
        service->currentStatus = c.status;
        // Set afresh for each case, so that a missing retry time afterwards can only come from
        // this activation.
        controller->setTransientRetryAt(Date::fromUnixTime(2e9));
        passes.clear();
        becomeActive();
        EXPECT_EQ(passes, c.evaluates ? std::vector<bool>{false} : std::vector<bool>{}) << c.what;
        // The flag falls only when approval was awaited and has been given: with status 1, true &&
        // !true is false, while with status 2 it stays true for the next activation.
        EXPECT_EQ(settings.wallpaperRendererAwaitingApproval().get(), c.awaiting && !c.evaluates) << c.what;
        EXPECT_EQ(controller->transientRetryAt().has_value(), !c.evaluates) << c.what;
    }
}

TEST_F(ControllerTest, WithoutTheExtensionNoTriggerIsInstalledButOnePassRuns) {
    addHelper();
    makeController();
    EXPECT_EQ(passes, std::vector<bool>{false});
    EXPECT_FALSE(controller->extensionIdentifier());
    // The provider has a value even though extensionIdentifier() is empty, so it cannot be used to
    // tell whether the extension is there.
    EXPECT_EQ(controller->provider(), "com.pelwarn.Marivolt.WallpaperExtension");
    EXPECT_FALSE(controller->isWatchingStore());
    manager->setPlaybackState(PlaybackState::playing);
    // Together with the unlock event this would give a pass after 2 s if the triggers were
    // installed. The 5 s below leave room for it.
    controller->setWaitingForVisibleDesktop(true);
    events->send(SystemEvent::screenUnlocked);
    drain();
    advance(5);
    EXPECT_EQ(passes.size(), 1u);
    EXPECT_EQ(events->subscriberCount(), 0u);
}

TEST_F(ControllerTest, FieldsComeFromTheBundles) {
    addExtension();
    addHelper();
    makeController();
    EXPECT_EQ(controller->extensionURL(), app / "Contents/Extensions/MarivoltWallpaperExtension.appex");
    EXPECT_EQ(controller->extensionIdentifier(),
              std::optional<std::string>("com.pelwarn.Marivolt.WallpaperExtension"));
    EXPECT_EQ(controller->helperIdentifier(), std::optional<std::string>("com.pelwarn.Marivolt.Wallpaper"));
    // Stops the test here if there is no renderer, since the next line dereferences it.
    ASSERT_TRUE(controller->renderer());
    EXPECT_EQ(controller->renderer()->identity().label(), "com.pelwarn.Marivolt.Wallpaper.renderer");
    EXPECT_EQ(controller->priorURL(), platform::foundation::Paths::applicationSupport() /
                                          "com.pelwarn.Marivolt" / "WallpaperExtension" /
                                          "PriorSelection.plist");
    EXPECT_EQ(controller->currentBuild(), std::optional<std::string>("7"));
}

TEST_F(ControllerTest, SetActivePathLogsAndReportsOnlyChanges) {
    addExtension();
    makeController();
    LogLines log;
    EXPECT_TRUE(controller->setActivePath(ActiveWallpaperPath::extension));
    // Setting the same path again returns false and writes no second line, which the count of 1
    // below confirms.
    EXPECT_FALSE(controller->setActivePath(ActiveWallpaperPath::extension));
    EXPECT_EQ(log.count("Active wallpaper path: extension"), 1u);
    EXPECT_EQ(SharedSettings(group).activeWallpaperPath().get(), ActiveWallpaperPath::extension);
    EXPECT_TRUE(controller->setActivePath(ActiveWallpaperPath::classic));
    EXPECT_EQ(log.count("Active wallpaper path: classic"), 1u);
}

TEST_F(ControllerTest, ALastingFallbackHoldsForOneBuildAndOneSystemVersion) {
    addExtension();
    makeController();
    WallpaperPathPreferences records(standard);
    WallpaperPathGroupKeys keys(group);
    using Reason = WallpaperPath::ClassicReason;
    LogLines log;

    // These reasons leave no record, so the classic path they lead to is not remembered as a
    // lasting fallback.
    for (auto reason : {Reason::rendererUnavailable, Reason::notRegistered, Reason::extensionCrashed,
                        Reason::notPlaying, Reason::userChoice}) {
        controller->remember(reason);
        EXPECT_FALSE(records.wallpaperExtensionFallback().get()) << WallpaperPath::rawValue(reason);
    }
    // Each reason overwrites the record of the one before, so the record read after the loop
    // belongs to incompatibleSystem.
    for (auto reason : {Reason::acquireFailures, Reason::neverAcquired, Reason::incompatibleSystem}) {
        controller->remember(reason);
        EXPECT_EQ(controller->rememberedFallback(), reason);
        EXPECT_EQ(log.count("Falling back to the classic wallpaper path: " +
                            std::string(WallpaperPath::rawValue(reason))),
                  1u);
    }
    const auto record = records.wallpaperExtensionFallback().get();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->at("app"), "- (7)");
    EXPECT_EQ(record->at("os"), platform::system::OperatingSystemVersion::currentVersionString());

    // Anything that no longer matches drops the record and the counters with it.
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"another build",
         [&] {
             makeBundle(app, "com.pelwarn.Marivolt", "Marivolt", "/bin/true",
                        {{"CFBundleShortVersionString", "2.0"}});
             pelwarn::Bundle::setMainBundlePathForTesting(app);
         }},
        {"another system", [&] { ::setenv("MARIVOLT_OS_VERSION", "26.3", 1); }},
        {"an unknown reason",
         [&] {
             auto changed = *records.wallpaperExtensionFallback().get();
             changed["reason"] = "it rained";
             records.wallpaperExtensionFallback().set(changed);
         }},
        {"a missing entry",
         [&] {
             auto changed = *records.wallpaperExtensionFallback().get();
             changed.erase("os");
             records.wallpaperExtensionFallback().set(changed);
         }},
    };
    // Earlier changes can last: the first case leaves the bundle at version 2.0. Remembering again
    // at the start of each case ties the new record to the bundle and system as they are then.
    for (const auto& c : cases) {
        controller->remember(Reason::neverAcquired);
        records.wallpaperExtensionRepairBuild().set(std::string("7|1"));
        keys.acquireFailures.set(3);
        keys.crashedLogin.set(std::string("login"));
        // Shows that the record is valid before the change, so the empty result afterwards is due
        // to the change alone.
        ASSERT_EQ(controller->rememberedFallback(), Reason::neverAcquired) << c.what;
        c.change();
        // This call does the comparing and the clearing. The checks below rely on it having run,
        // because changing the bundle or the system version removes nothing by itself.
        EXPECT_EQ(controller->rememberedFallback(), std::nullopt) << c.what;
        EXPECT_FALSE(records.wallpaperExtensionFallback().get()) << c.what;
        EXPECT_FALSE(records.wallpaperExtensionRepairBuild().get()) << c.what;
        EXPECT_FALSE(stored("wallpaperExtensionAcquireFailures")) << c.what;
        EXPECT_FALSE(stored("wallpaperExtensionCrashedLogin")) << c.what;
        ::unsetenv("MARIVOLT_OS_VERSION");
    }
}

TEST_F(ControllerTest, TheDesktopIsVisibleOnlyOnTheConsoleUnlockedWithTheScreensAwake) {
    addExtension();
    makeController();
    using Dictionary = platform::system::SessionDictionary;
    struct Case {
        const char* what;
        std::optional<Dictionary> session;
        std::optional<bool> asleep;
        bool visible;
    };
    // Missing entries count differently: without a lock entry, or with one that is no boolean, the
    // session is taken as unlocked, but without a console entry it is taken as off the console. An
    // unknown sleep state counts as awake.
    const std::vector<Case> cases{
        {"no session", std::nullopt, false, false},
        {"no lock entry", Dictionary{{"kCGSSessionOnConsoleKey", true}}, std::nullopt, true},
        {"unlocked", Dictionary{{"kCGSSessionOnConsoleKey", true}, {"CGSSessionScreenIsLocked", false}},
         false, true},
        {"locked", Dictionary{{"kCGSSessionOnConsoleKey", true}, {"CGSSessionScreenIsLocked", true}}, false,
         false},
        {"a lock entry that is no truth value",
         Dictionary{{"kCGSSessionOnConsoleKey", true}, {"CGSSessionScreenIsLocked", "yes"}}, false, true},
        {"off the console", Dictionary{{"kCGSSessionOnConsoleKey", false}}, false, false},
        {"no console entry", Dictionary{{"CGSSessionScreenIsLocked", false}}, false, false},
        {"screens asleep", Dictionary{{"kCGSSessionOnConsoleKey", true}}, true, false},
    };
    for (const auto& c : cases) {
        // Lasts for one turn of the loop, so each case reads its own session dictionary.
        platform::system::ScopedSessionDictionarySource source([&] { return c.session; });
        events->setScreensAsleep(c.asleep);
        EXPECT_EQ(controller->isDesktopVisible(), c.visible) << c.what;
    }
}

TEST_F(ControllerTest, RestartingTheSystemsWallpaperProcessRecordsTheBuildAndTheTime) {
    addExtension();
    makeController();
    WallpaperPathPreferences records(standard);
    WallpaperPathGroupKeys keys(group);
    run(controller->restartWallpaperAgent());
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0], (app / "Contents/Extensions/MarivoltWallpaperExtension.appex/Contents/MacOS/"
                                  "MarivoltWallpaperExtension")
                               .string());
    EXPECT_EQ(records.wallpaperExtensionAgentRestartBuild().get(),
              std::optional<std::string>(currentBuildIdentity()));
    // Nothing moves the manual clock after the restart, so the recorded time can be compared with
    // now() exactly.
    EXPECT_DOUBLE_EQ(keys.agentRestartedAt.get(), controller->now().timeIntervalSince1970());
    EXPECT_EQ(controller->lastStoreWrite(), controller->now());
}

TEST(BuildIdentityTest, VersionBarAndTheFileNumberOfTheResolvedBundle) {
    platform::foundation::TemporaryDirectory temp;
    const auto bundle = temp.path() / "A.app";
    makeBundle(bundle, "com.test", "", "", {{"CFBundleVersion", "812"}});
    fs::create_directory_symlink(bundle, temp.path() / "Link.app");
    struct stat status {};
    // stat follows links, and the number is that of the bundle directory itself. This is why
    // opening through Link.app must give the same identity.
    ASSERT_EQ(::stat(bundle.c_str(), &status), 0);
    const auto expected = "812|" + std::to_string(status.st_ino);
    EXPECT_EQ(buildIdentity(*pelwarn::Bundle::open(bundle)), expected);
    EXPECT_EQ(buildIdentity(*pelwarn::Bundle::open(temp.path() / "Link.app")), expected);

    // A moved copy has another file number; a version of another type counts as none.
    fs::copy(bundle, temp.path() / "B.app", fs::copy_options::recursive);
    // Writes the version as a number instead of a string. The part before the bar is then empty,
    // and the identity looks like "|" followed by the file number.
    makeBundle(temp.path() / "B.app", "com.test", "", "", {{"CFBundleVersion", 812}});
    const auto moved = buildIdentity(*pelwarn::Bundle::open(temp.path() / "B.app"));
    // Searching backwards from position 0 can only match at the start, so this tests for a leading
    // bar.
    EXPECT_EQ(moved.rfind("|", 0), 0u);
    EXPECT_NE(moved, "|" + std::to_string(status.st_ino));
}

TEST_F(ControllerTest, TheExtensionIsAvailableFromMacOS26WithTheBundleInside) {
    using Version = platform::system::OperatingSystemVersion;
    EXPECT_FALSE(Controller::isExtensionAvailable()) << "no extension in the bundle";
    addExtension();
    {
        // The braces end each override before the next version is set.
        Version::ScopedOverride os({26, 0, 0});
        EXPECT_TRUE(Controller::isExtensionAvailable());
    }
    {
        Version::ScopedOverride os({25, 9, 0});
        EXPECT_FALSE(Controller::isExtensionAvailable());
    }
    // A bundle without an identifier is no extension.
    makeBundle(app / Controller::extensionBundlePath, "", "MarivoltWallpaperExtension", "/bin/true");
    // Leaves the extension's directory in place but without the file an identifier could be read
    // from.
    fs::remove(app / Controller::extensionBundlePath / "Contents/Info.plist");
    // A sufficient system version, so that only the bundle can be the cause of the false result.
    Version::ScopedOverride os({26, 0, 0});
    EXPECT_FALSE(Controller::isExtensionAvailable());
}
