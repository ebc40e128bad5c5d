// Selecting the extension in the system wallpaper store with the prior wallpaper kept, restoring
// it, and the extension's registration, against the simulated system: the stand-in wallpaper
// agent really restarted (and, when the test says so, dropping the extension's choice at start),
// the plug-in registry's tool, store files written by the test or by plistlib and read back by
// plistlib.
#include "SystemStoreFixtures.hpp"

#include "Marivolt/WallpaperPath/BuildIdentity.hpp"

using namespace marivolt;
using namespace marivolt::testing;
using json = nlohmann::json;
using Rewrite = platform::host::WallpaperAgentStoreRewrite;

namespace {

const std::string d1 = displayUUID(1).uuidString();
const std::string d2 = displayUUID(2).uuidString();

// Each slot has a provider of its own, so a summary shows for each slot which file its contents
// came from.
Store userStore() {
    return Store{{"AllSpacesAndDisplays", entry("com.apple.photos")},
                 {"SystemDefault", entry("com.apple.default")},
                 {"Displays", PropertyList::Dictionary{{d1, entry("com.apple.photos.one")}}}};
}

// Each test selects or restores through the controller, lets the restarted agent act on the store,
// then compares three things: the store as plistlib reads it, the prior file beside it and the
// number of agent restarts.
class SelectionTest : public SystemStoreTest {
protected:
    SelectionTest() { makeSystemController(); }
    fs::path prior() const { return controller->priorURL(); }
};

} // namespace

TEST_F(SelectionTest, SelectKeepsThePriorAndWritesTheChoice) {
    WallpaperPathPreferences records(standard);
    WallpaperPathGroupKeys keys(group);
    struct Case {
        const char* what;
        std::function<void()> setUp;
        json prior; // what plistlib reads from the prior file afterwards
    };
    // The nested display entries appear under a joined key, "Displays/" and the identifier, each
    // slot with the list of its providers.
    const json userSummary = {{"AllSpacesAndDisplays", {"com.apple.photos"}},
                              {"Displays/" + d1, {"com.apple.photos.one"}},
                              {"SystemDefault", {"com.apple.default"}}};
    const std::vector<Case> cases{
        {"a store without the extension (plistlib XML) is copied whole",
         [&] {
             writeStoreWithPlistlib({{"AllSpacesAndDisplays", "com.apple.photos"},
                                     {"SystemDefault", "com.apple.default"},
                                     {"Displays/" + d1, "com.apple.photos.one"}});
         },
         userSummary},
        {"a store that already shows the extension leaves the prior as it was",
         [&] {
             // The extension is in the store already, so copying the store would overwrite the
             // user's choice in the prior with the extension itself.
             writeStore(Store{{"AllSpacesAndDisplays", entry(extensionProvider)}},
                        platform::foundation::PropertyListFormat::XML);
             fs::create_directories(prior().parent_path());
             ExtensionWallpaperSelection::writeIndex(userStore(), prior());
         },
         userSummary},
        {"the extension on one display takes that display from the old prior, the rest from the store",
         [&] {
             auto store = userStore();
             // Differs from the old prior on purpose. The store wins for this slot because the
             // user changed it since, while the display shows the extension and can only be taken
             // from the old prior.
             store["AllSpacesAndDisplays"] = entry("com.apple.photos.new");
             (*store["Displays"].dictionary())[d1] = entry(extensionProvider);
             writeStore(store);
             fs::create_directories(prior().parent_path());
             ExtensionWallpaperSelection::writeIndex(userStore(), prior());
         },
         {{"AllSpacesAndDisplays", {"com.apple.photos.new"}},
          {"Displays/" + d1, {"com.apple.photos.one"}},
          {"SystemDefault", {"com.apple.default"}}}},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        // Removed before setUp, which writes a prior of its own in two of the cases.
        fs::remove(prior(), ignored);
        // Left-overs of earlier trouble, put there so that the checks below can show a selection
        // clearing them.
        keys.acquireFailures.set(3);
        keys.crashedLogin.set(std::string("login"));
        c.setUp();
        LogLines log;
        const int before = restartsSoFar();
        EXPECT_EQ(finish(controller->select(extensionProvider)), ExtensionSelectionOutcome::selected)
            << c.what;
        EXPECT_EQ(restartsSoFar() - before, 1) << c.what;
        EXPECT_EQ(log.count("Selected the wallpaper extension (attempt 1)"), 1u) << c.what;
        EXPECT_EQ(summary(prior()), c.prior) << c.what;
        const auto written = summary(storeURL);
        // Both common slots must show the extension, even in the second case, whose store had no
        // SystemDefault at all.
        EXPECT_EQ(written["AllSpacesAndDisplays"], json({extensionProvider})) << c.what;
        EXPECT_EQ(written["SystemDefault"], json({extensionProvider})) << c.what;
        EXPECT_EQ(records.wallpaperExtensionSelectedAt().get(), controller->now()) << c.what;
        EXPECT_FALSE(stored("wallpaperExtensionAcquireFailures")) << c.what;
        EXPECT_FALSE(stored("wallpaperExtensionCrashedLogin")) << c.what;
        EXPECT_EQ(controller->lastStoreWrite(), controller->now()) << c.what;
        // A selection is not taken as final: a health check follows 32 s later to see whether the
        // extension came up.
        EXPECT_NEAR(healthCheckSeconds(), 32, 1e-6) << c.what;
    }
}

// After the restart the choice is looked for in the store again. If the agent dropped it, it is
// written and the agent restarted a second time, and that result decides.
TEST_F(SelectionTest, TheSecondAttemptDecidesWhenTheAgentDropsTheChoice) {
    struct Case {
        const char* what;
        std::string_view mode;
        ExtensionSelectionOutcome outcome;
        const char* message;
    };
    const std::vector<Case> cases{
        {"dropped once", Rewrite::dropProviderOnce, ExtensionSelectionOutcome::selected,
         "Selected the wallpaper extension (attempt 2)"},
        {"dropped every time", Rewrite::dropProviderAlways, ExtensionSelectionOutcome::rejected,
         "WallpaperAgent did not keep the wallpaper extension selected"},
    };
    for (const auto& c : cases) {
        writeStore(userStore());
        // Set after the store is written and before the selection, because the agent applies the
        // mode when it starts.
        Rewrite::set(c.mode, extensionProvider);
        LogLines log;
        const int before = restartsSoFar();
        EXPECT_EQ(finish(controller->select(extensionProvider)), c.outcome) << c.what;
        // Two in both cases: a second failure is final, and no third attempt follows.
        EXPECT_EQ(restartsSoFar() - before, 2) << c.what;
        EXPECT_EQ(log.count(c.message), 1u) << c.what;
        EXPECT_EQ(log.count("(attempt 1)"), 0u) << c.what;
        // Ends the mode here, so that it does not outlast its case.
        Rewrite::clear();
    }
}

TEST_F(SelectionTest, FailuresOfTheFirstAttemptFailAndOfTheSecondStillSelect) {
    LogLines log;
    // An unreadable store: nothing is written, nothing restarted, no check scheduled.
    platform::foundation::writeFileAtomically(storeURL, platform::foundation::Data::fromString("not a list"));
    const int before = restartsSoFar();
    // "Failed" and not "rejected": the store could not be read, so the agent was never asked.
    EXPECT_EQ(finish(controller->select(extensionProvider)), ExtensionSelectionOutcome::failed);
    EXPECT_EQ(restartsSoFar(), before);
    // -1 stands for no check at all; nothing was selected that could be checked.
    EXPECT_EQ(healthCheckSeconds(), -1);
    EXPECT_EQ(log.count("Could not select the wallpaper extension: "), 1u);
    // Contents that cannot be read must not be kept as the prior either, or a later restore would
    // have nothing usable.
    EXPECT_FALSE(fs::exists(controller->priorURL()));

    // The store already shows the extension, so the first attempt keeps no prior; the agent drops
    // the choice, and the second attempt cannot keep the prior (its folder is taken by a file).
    writeStore(Store{{"AllSpacesAndDisplays", entry(extensionProvider)}});
    // Only the folder above the prior's own is created. The file written next takes the place of
    // the prior's folder, so any attempt to keep a prior fails.
    fs::create_directories(controller->priorURL().parent_path().parent_path());
    platform::foundation::writeFileAtomically(controller->priorURL().parent_path(),
                                              platform::foundation::Data::fromString("a file"));
    Rewrite::set(Rewrite::dropProviderOnce, extensionProvider);
    log.sink->clear();
    // The first attempt had already written the choice and restarted the agent, so an error in the
    // second does not turn the result into a failure. The scheduled check follows up on it.
    EXPECT_EQ(finish(controller->select(extensionProvider)), ExtensionSelectionOutcome::selected);
    // Counted from the start of the test: the unreadable store added none, the first attempt one,
    // and the second stopped before its restart.
    EXPECT_EQ(restartsSoFar() - before, 1);
    EXPECT_EQ(log.count("Could not select the wallpaper extension: "), 1u);
    EXPECT_NEAR(healthCheckSeconds(), 32, 1e-6);
}

TEST_F(SelectionTest, RestorePutsThePriorOrTheDefaultBack) {
    WallpaperPathPreferences records(standard);
    SharedSettings settings(group);
    struct Case {
        const char* what;
        bool withPrior;
        json store;
    };
    // Without a prior, the common slot becomes null and SystemDefault holds no provider at all, so
    // the system's own default shows.
    const std::vector<Case> cases{
        {"from the prior",
         true,
         {{"AllSpacesAndDisplays", {"com.apple.photos"}},
          {"Displays/" + d1, {"com.apple.photos.one"}},
          {"SystemDefault", {"com.apple.default"}}}},
        {"without a prior the slots fall back to the default",
         false,
         {{"AllSpacesAndDisplays", nullptr}, {"SystemDefault", json::array()}}},
    };
    for (const auto& c : cases) {
        writeStore(userStore());
        std::error_code ignored;
        fs::remove(controller->priorURL(), ignored);
        // A real selection and not a store written by hand, so the prior and the records are what
        // a restore meets in use.
        ASSERT_EQ(finish(controller->select(extensionProvider)), ExtensionSelectionOutcome::selected);
        if (!c.withPrior)
            fs::remove(controller->priorURL());
        // The select gave every display the extension; a restore takes it back everywhere.
        auto store = readStore();
        // Leaves just the two common slots, which is what the second case's expected store lists.
        if (!c.withPrior)
            store.erase("Displays");
        writeStore(store);
        // Set beforehand, so that the empty list below shows the restore clearing it.
        settings.wallpaperDisplaysChangedInSystemSettings().set({d1});
        LogLines log;
        const int before = restartsSoFar();
        EXPECT_TRUE(finish(controller->restore(extensionProvider))) << c.what;
        EXPECT_EQ(restartsSoFar() - before, 1) << c.what;
        EXPECT_EQ(log.count("Restored the wallpaper chosen before the extension (attempt 1)"), 1u) << c.what;
        EXPECT_EQ(summary(storeURL), c.store) << c.what;
        // A prior that has been used must go; kept, it could later bring back a wallpaper the user
        // has since replaced.
        EXPECT_FALSE(fs::exists(controller->priorURL())) << c.what;
        EXPECT_TRUE(settings.wallpaperDisplaysChangedInSystemSettings().get().empty()) << c.what;
        EXPECT_FALSE(records.wallpaperExtensionSelectedAt().get()) << c.what;
    }

    // Nothing of the extension left: nothing is written or restarted, the prior goes.
    writeStore(userStore(), platform::foundation::PropertyListFormat::XML);
    fs::create_directories(controller->priorURL().parent_path());
    ExtensionWallpaperSelection::writeIndex(userStore(), controller->priorURL());
    settings.wallpaperDisplaysChangedInSystemSettings().set({d1});
    // Whole bytes and not a summary, so that even a rewrite with equal contents in another format
    // would be noticed.
    const auto bytes = platform::foundation::readFile(storeURL);
    const int before = restartsSoFar();
    EXPECT_TRUE(finish(controller->restore(extensionProvider)));
    EXPECT_EQ(restartsSoFar(), before);
    EXPECT_EQ(platform::foundation::readFile(storeURL), bytes);
    EXPECT_FALSE(fs::exists(controller->priorURL()));
    EXPECT_TRUE(settings.wallpaperDisplaysChangedInSystemSettings().get().empty());
}

TEST_F(SelectionTest, AnUnreadablePriorIsRetriedTwiceThenGivenUp) {
    // Only the common slot shows the extension; the display keeps the user's own entry, which must
    // survive the reset at the end.
    auto selected = userStore();
    selected["AllSpacesAndDisplays"] = entry(extensionProvider);
    writeStore(selected);
    fs::create_directories(controller->priorURL().parent_path());
    platform::foundation::writeFileAtomically(controller->priorURL(),
                                              platform::foundation::Data::fromString("garbage"));
    LogLines log;
    const int before = restartsSoFar();
    // The first two failures change nothing in the store and report false, each with a new check
    // 32 s on, in case the file can be read later.
    for (int failure = 1; failure <= 2; ++failure) {
        EXPECT_FALSE(finish(controller->restore(extensionProvider))) << failure;
        // The log runs on over both rounds. The number in the message keeps the lines apart, so
        // each one must appear exactly once.
        EXPECT_EQ(log.count("Could not read the prior wallpaper (" + std::to_string(failure) + "): "), 1u);
        EXPECT_NEAR(healthCheckSeconds(), 32, 1e-6) << failure;
    }
    EXPECT_EQ(restartsSoFar(), before);
    // The third failure ends the retries and counts as done: the slots are reset and the agent is
    // restarted once, so the extension does not stay selected for good.
    EXPECT_TRUE(finish(controller->restore(extensionProvider)));
    EXPECT_EQ(log.count("Could not read the prior wallpaper (3): "), 1u);
    EXPECT_EQ(log.count("Giving up on the prior wallpaper; Marivolt's slots return to the default"), 1u);
    EXPECT_EQ(restartsSoFar() - before, 1);
    const auto restored = summary(storeURL);
    EXPECT_EQ(restored["AllSpacesAndDisplays"], nullptr); // "$null": the system's default
    // Only slots that show the extension are reset; the display's entry was never the extension's
    // and remains.
    EXPECT_EQ(restored["Displays/" + d1], json({"com.apple.photos.one"}));
}

TEST_F(SelectionTest, AMissingRegistrationIsReAddedOncePerBuildIdentity) {
    // A plug-in of the system wallpaper extension point, as the registry tool lists it.
    makeBundle(
        app / Controller::extensionBundlePath, extensionProvider, "MarivoltWallpaperExtension", "/bin/true",
        {{"NSExtension", PropertyList::Dictionary{{"NSExtensionPointIdentifier", "com.apple.wallpaper"}}}});
    // The fixture's constructor made its controller before this bundle was laid out, so it is made
    // again.
    makeSystemController();
    WallpaperPathPreferences records(standard);
    LogLines log;
    const std::string path = controller->extensionURL().string();
    // Runs the registry's own command-line tool, so a registration can be removed or listed
    // without going through the controller.
    auto pluginkit = [&](std::vector<std::string> arguments) {
        platform::foundation::Process::Configuration run;
        run.executable = platform::foundation::Paths::systemPath("/usr/bin/pluginkit");
        run.arguments = std::move(arguments);
        return platform::foundation::Process::run(run);
    };
    struct Step {
        const char* what;
        std::function<void()> before;
        bool restartIfSelected;
        bool registered;
        std::size_t reAdds; // log lines so far
        int restarts;
    };
    // The identity recorded at a re-add limits it to one per build. The third step therefore
    // returns false without trying, and the fourth tries again because "7|1" is not the current
    // identity. Restarts follow a re-add only when asked for: 1 in the first step, 0 in the
    // fourth.
    const std::vector<Step> steps{
        {"missing: re-added, and the agent restarted", [] {}, true, true, 1, 1},
        {"registered: nothing to do", [] {}, true, true, 1, 0},
        {"missing again in the same build: not re-added",
         [&] {
             pluginkit({"-r", path});
         },
         false, false, 1, 0},
        {"moved (another identity): one more try",
         [&] { records.wallpaperExtensionRepairBuild().set(std::string("7|1")); }, false, true, 2, 0},
    };
    for (const auto& step : steps) {
        step.before();
        const int before = restartsSoFar();
        // The clock moves in steps of 0.5 s, the same distance at which the registration is
        // checked.
        EXPECT_EQ(finish(controller->ensureRegistered(extensionProvider, step.restartIfSelected), 0.5),
                  step.registered)
            << step.what;
        EXPECT_EQ(log.count("Wallpaper extension not registered; re-adding it"), step.reAdds) << step.what;
        EXPECT_EQ(restartsSoFar() - before, step.restarts) << step.what;
        // Holds after the fourth step too, where the re-add has replaced "7|1" with the current
        // identity.
        EXPECT_EQ(records.wallpaperExtensionRepairBuild().get(),
                  std::optional<std::string>(currentBuildIdentity()))
            << step.what;
    }
    // Asks the tool itself, so the controller's answer is confirmed by the registry.
    EXPECT_NE(pluginkit({"-m", "-v", "-p", "com.apple.wallpaper"}).output.find(path), std::string::npos);

    // A bundle the registry refuses is checked six times, 0.5 s apart, then given up.
    pluginkit({"-r", path});
    // The same bundle without its extension point entry, which the registry does not take as a
    // wallpaper plug-in.
    makeBundle(app / Controller::extensionBundlePath, extensionProvider, "MarivoltWallpaperExtension",
               "/bin/true");
    // Without this the re-add would be skipped as already tried, as in the third step, and no
    // waiting would be measured.
    records.wallpaperExtensionRepairBuild().reset();
    const auto start = clock.now();
    EXPECT_FALSE(finish(controller->ensureRegistered(extensionProvider, true), 0.5));
    // Six checks of 0.5 s each make the 3 s on the manual clock.
    EXPECT_NEAR(std::chrono::duration<double>(clock.now() - start).count(), 3, 1e-6);
}
