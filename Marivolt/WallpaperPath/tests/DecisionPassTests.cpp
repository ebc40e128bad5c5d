// The controller's evaluation pass as scenarios over the simulated system: what the store, the
// player, the records and the extension's keys say before a pass, and the path line, the warnings,
// the records, the store, the renderer job and the next health check after it.
#include "DecisionPassFixtures.hpp"

#include "Marivolt/WallpaperPath/BuildIdentity.hpp"

using namespace marivolt;
using namespace marivolt::testing;
using platform::services::ServiceStatus;
using Rewrite = platform::host::WallpaperAgentStoreRewrite;

namespace {

// The same UUID that DecisionPassTest lists as the connected display, so the store's per-display
// entry belongs to a display the controller sees.
const std::string d1 = displayUUID(1).uuidString();
const std::string classicLine = "Wallpaper path: classic(MarivoltKit.WallpaperPath.ClassicReason.";

// The pass's own warnings; each scenario names the ones it expects, the others must stay silent.
const std::vector<std::string> passWarnings{
    "WallpaperAgent dropped the extension before loading it",
    "WallpaperAgent's store is unreadable; trying the extension path again later",
    "WallpaperAgent's store is unreadable after the hand-off; trying again later",
    "Playback stopped before the extension was selected; staying classic",
};

// What the store file holds before the pass: the user's own choice, the extension on all spaces
// and displays, or text that does not parse as a property list.
enum class StoreKind { user, extension, unreadable };

// One row of the table: the world before a pass and what must hold after it. The defaults describe
// a playing, embedded, supported build that has not selected the extension. A row sets just its
// differences, so an omitted expectation is still checked: no path lines, no warnings, classic
// active, nothing remembered.
struct Scenario {
    const char* name = "";
    // Before the pass.
    std::int64_t osMajor = 26;
    std::string preference = "automatic";
    std::string state = "notSelected";
    bool playing = true;
    bool embedded = true;
    StoreKind store = StoreKind::user;
    bool allGivenBack = false;
    // Left empty, the record is not written at all, which is how a row says that no selection
    // time, or for the next field no acquire, is known.
    std::optional<double> selectedAgo; // seconds before the pass
    std::optional<double> acquiredAgo;
    std::int64_t acquireFailures = 0;
    bool agentDropsExtension = false; // the stand-in agent drops the extension's choice at every start
    bool explicitRequest = false;
    bool preRegistered = true; // the plug-in registry lists the extension
    // After it.
    std::vector<std::string> lines; // the path lines in order
    std::vector<std::string> warnings;
    std::optional<std::string> reason; // "wallpaperClassicPathReason"
    ActiveWallpaperPath active = ActiveWallpaperPath::classic;
    std::string nextState = "notSelected";
    std::optional<std::string> remembered;
    bool storeShowsExtension = false;
    // Every row starts with the job registered, so this default demands that the pass removed it;
    // a row expects `enabled` where the job is to be kept.
    ServiceStatus renderer = ServiceStatus::notRegistered;
    std::optional<double> healthCheckIn; // seconds until the next evaluation, when checked
};

// Googletest finds this by argument-dependent lookup, so it must stay in Scenario's namespace;
// without it a failure prints the struct's raw bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

// Rebuilds the whole logged line. The state is the one the pass found, not the one it leaves: a
// row may expect "selected" here and "yielded" as its next state.
std::string line(const std::string& path, const std::string& preference, const std::string& state,
                 const std::string& selects) {
    return "Wallpaper path: " + path + " (preference " + preference + ", selection " + state +
           ", store selects extension: " + selects + ")";
}
std::string classic(const std::string& reason) {
    return "classic(MarivoltKit.WallpaperPath.ClassicReason." + reason + ")";
}

std::vector<Scenario> scenarios() {
    std::vector<Scenario> all;
    {
        // No path line is expected: with nothing selected and no extension in the bundle, the pass
        // records the reason and leaves the renderer job alone.
        Scenario s;
        s.name = "NotEmbeddedNotSelected";
        s.embedded = false;
        s.reason = "not_embedded";
        s.renderer = ServiceStatus::enabled; // left as it was
        all.push_back(s);
    }
    {
        // Differs from the row above in that the extension is selected and in the store, so there
        // is something to undo: the user's store must come back and the renderer job must go.
        Scenario s;
        s.name = "NotEmbeddedSelectedRestores";
        s.embedded = false;
        s.state = "selected";
        s.store = StoreKind::extension;
        s.lines = {line(classic("notEmbedded"), "automatic", "selected", "true")};
        s.reason = "not_embedded";
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "UnsupportedSystem";
        s.osMajor = 15;
        // Starting with the plug-in unlisted lets the test check that a pass on an unsupported
        // system does not register it.
        s.preRegistered = false;
        s.lines = {line(classic("unsupportedOS"), "automatic", "notSelected", "false")};
        s.reason = "unsupported_os";
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "ClassicChosenWhileSelected";
        s.preference = "classic";
        s.state = "selected";
        s.store = StoreKind::extension;
        s.lines = {line(classic("userChoice"), "classic", "selected", "true")};
        s.reason = "user_choice";
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "NotPlayingEveryDisplayGivenBack";
        s.playing = false;
        // The one connected display is excluded, so no display is left for the extension. Stopped
        // playback then leads to classic, in contrast to the next row.
        s.allGivenBack = true;
        s.state = "selected";
        s.store = StoreKind::user;
        s.lines = {line(classic("notPlaying"), "automatic", "selected", "false")};
        s.reason = "not_playing";
        s.renderer = ServiceStatus::enabled;
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "NotPlayingOneDisplayShownStaysExtension";
        // Playback is stopped here too, but the display is not given back, so the selection and
        // the store stay as they are.
        s.playing = false;
        s.state = "selected";
        s.store = StoreKind::extension;
        s.selectedAgo = 300;
        s.acquiredAgo = 200;
        s.lines = {line("extension", "automatic", "selected", "true")};
        s.active = ActiveWallpaperPath::extension;
        s.nextState = "selected";
        s.storeShowsExtension = true;
        s.renderer = ServiceStatus::enabled;
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "AcquireFailuresAreRemembered";
        s.state = "selected";
        s.store = StoreKind::extension;
        // The acquire came 100 s after the selection (300 - 200), which rules out neverAcquired
        // and leaves the three failures as the cause.
        s.selectedAgo = 300;
        s.acquiredAgo = 200;
        s.acquireFailures = 3;
        s.lines = {line(classic("acquireFailures"), "automatic", "selected", "true")};
        s.reason = "acquire_failures";
        s.remembered = "WallpaperAgent repeatedly failed to load the extension";
        s.renderer = ServiceStatus::enabled; // kept: the path may come back on another build
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "SelectedTwentyNineSecondsAgo";
        s.state = "selected";
        s.store = StoreKind::extension;
        // One second short of the 30 s at which the next row gives up. The check is due 3 s later,
        // at 29 + 3 = 32 s after the selection, so it falls past that limit.
        s.selectedAgo = 29;
        s.lines = {line("extension", "automatic", "selected", "true")};
        s.active = ActiveWallpaperPath::extension;
        s.nextState = "selected";
        s.storeShowsExtension = true;
        s.renderer = ServiceStatus::enabled;
        s.healthCheckIn = 3;
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "SelectedThirtySecondsAgoNeverAcquired";
        s.state = "selected";
        s.store = StoreKind::extension;
        // The limit itself already counts as too late. The acquire 100 s ago predates the
        // selection by 70 s, so it belongs to an earlier one and must not count as a load.
        s.selectedAgo = 30;
        s.acquiredAgo = 100; // before the selection
        s.lines = {line(classic("neverAcquired"), "automatic", "selected", "true")};
        s.reason = "never_acquired";
        s.remembered = "WallpaperAgent never loaded the selected extension";
        s.renderer = ServiceStatus::enabled;
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "DroppedBeforeTheFirstAcquire";
        s.state = "selected";
        s.store = StoreKind::user;
        // Still within the 30 s, yet the pass does not wait: the store no longer names the
        // extension and no acquire is recorded, so this reads as a drop by the agent, not as the
        // user's choice.
        s.selectedAgo = 20;
        s.lines = {line(classic("neverAcquired"), "automatic", "selected", "false")};
        s.warnings = {"WallpaperAgent dropped the extension before loading it"};
        s.reason = "never_acquired";
        s.remembered = "WallpaperAgent never loaded the selected extension";
        s.renderer = ServiceStatus::enabled;
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "UserChoseAnotherWallpaperBackgroundYields";
        s.state = "selected";
        s.store = StoreKind::user;
        // The same store and state as the row above, but an acquire followed the selection. The
        // extension did load, so the change counts as the user's choice: the state becomes
        // "yielded", with no restore and nothing remembered.
        s.selectedAgo = 300;
        s.acquiredAgo = 200;
        s.lines = {line("extension", "automatic", "selected", "false")};
        s.active = ActiveWallpaperPath::extension;
        s.nextState = "yielded";
        s.renderer = ServiceStatus::enabled;
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "YieldedExplicitSelectsAgain";
        s.state = "yielded";
        s.store = StoreKind::user;
        s.selectedAgo = 300;
        s.acquiredAgo = 200;
        // A background pass runs first and must leave "yielded" in place, as the expected line
        // shows; the explicit request then selects the extension again.
        s.explicitRequest = true;
        s.lines = {line("extension", "automatic", "yielded", "false")};
        s.active = ActiveWallpaperPath::extension;
        s.nextState = "selected";
        s.storeShowsExtension = true;
        s.renderer = ServiceStatus::enabled;
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "SelectRejectedRestoresOnTheRerun";
        // Two lines come from one run of the evaluation loop. The first pass selects the
        // extension, the agent drops it when it restarts, and the rerun finds "selected" with a
        // store that does not show it, so it goes classic.
        s.agentDropsExtension = true;
        s.lines = {line("extension", "automatic", "notSelected", "false"),
                   line(classic("neverAcquired"), "automatic", "selected", "false")};
        s.reason = "never_acquired";
        s.remembered = "WallpaperAgent never loaded the selected extension";
        s.renderer = ServiceStatus::enabled;
        all.push_back(s);
    }
    {
        Scenario s;
        s.name = "UnreadableStoreOnTheExtensionPath";
        s.store = StoreKind::unreadable;
        s.warnings = {"WallpaperAgent's store is unreadable; trying the extension path again later"};
        s.reason = "transient";
        s.renderer = ServiceStatus::enabled;
        // The first back-off of 30 s plus the 2 s by which the check follows it;
        // RendererFailuresBackOff shows the same margin with 60 and 62.
        s.healthCheckIn = 32;
        all.push_back(s);
    }
    return all;
}

class PassScenarioTest : public DecisionPassTest, public ::testing::WithParamInterface<Scenario> {};

// Arranges suites, store, player and renderer job from the row, lets the controller run its
// passes, then compares what they left. The arrangement has to be complete before
// makePassController, because making the controller already starts the first background pass.
TEST_P(PassScenarioTest, OnePass) {
    const Scenario& s = GetParam();
    // Set before the records below are written, so that the version stored as the last acquire's
    // system is the pretended one.
    platform::system::OperatingSystemVersion::ScopedOverride os({s.osMajor, 0, 0});
    // The fixture's constructor lays the extension out for each test, so a row without it has to
    // delete the bundle.
    if (!s.embedded)
        fs::remove_all(app / Controller::extensionBundlePath);
    else if (s.preRegistered)
        registerExtension();
    WallpaperPathPreferences records(standard);
    SharedSettings settings(group);
    WallpaperPathGroupKeys keys(group);
    settings.wallpaperPathPreference().set(s.preference);
    records.wallpaperExtensionSelectionState().set(s.state);
    // This build already served and restarted the agent: the update steps have nothing to do.
    records.wallpaperExtensionAgentRestartBuild().set(currentBuildIdentity());
    group.set(PropertyList(std::string("7")), ExtensionHealthKeys::lastAcquireBuild);
    group.set(PropertyList(platform::system::OperatingSystemVersion::currentVersionString()),
              ExtensionHealthKeys::lastAcquireOS);
    // Measured back from the manual clock's wall time, which the controller also runs on, so the
    // ages do not depend on how long the setup takes.
    if (s.selectedAgo)
        records.wallpaperExtensionSelectedAt().set(wallNow().addingTimeInterval(-*s.selectedAgo));
    // Kept as plain seconds since 1970, unlike the selection time above, which is stored as a
    // date.
    if (s.acquiredAgo)
        keys.lastAcquire.set(wallNow().addingTimeInterval(-*s.acquiredAgo).timeIntervalSince1970());
    keys.acquireFailures.set(s.acquireFailures);
    if (s.store == StoreKind::unreadable)
        platform::foundation::writeFileAtomically(storeURL,
                                                  platform::foundation::Data::fromString("not a plist"));
    else
        writeStore(s.store == StoreKind::extension ? extensionStore() : userChosenStore(d1));
    // The prior the restore goes back to, as the selection kept it.
    if (s.store == StoreKind::extension) {
        // Holds the user's store, so after a restore the check further down can expect
        // com.apple.photos again.
        const auto prior = platform::foundation::Paths::applicationSupport() / "com.pelwarn.Marivolt" /
                           "WallpaperExtension" / "PriorSelection.plist";
        fs::create_directories(prior.parent_path());
        ExtensionWallpaperSelection::writeIndex(userChosenStore(d1), prior);
    }
    if (s.allGivenBack) {
        auto configuration = manager->configuration.get();
        configuration.surfaces.excludedDisplays = {displayUUID(1)};
        manager->commit(configuration);
    }
    if (s.agentDropsExtension)
        Rewrite::set(Rewrite::dropProviderAlways, extensionProvider);
    setPlaying(s.playing);
    // The renderer job as an earlier extension path left it.
    platform::services::AppService::agent(std::string(rendererLabel) + ".plist", app, registry)
        .registerService();
    // Fixes the starting point: without it a final `notRegistered` could mean that the job never
    // existed rather than that the pass removed it.
    ASSERT_EQ(rendererStatus(), ServiceStatus::enabled);
    // The extension runs whenever the store shows it.
    if (s.store == StoreKind::extension && s.embedded)
        runExtension();

    // Created after the setup, to keep its messages out of the comparison, and before the
    // controller, whose first pass logs at once.
    LogLines log;
    if (s.explicitRequest) {
        makePassController(); // its first pass is a background one
        log.sink->clear();
        evaluate(true);
    } else {
        makePassController();
    }
    Rewrite::clear();

    // Comparing whole vectors checks the order and also fails on an extra line, such as one from
    // an unexpected rerun.
    EXPECT_EQ(pathLines(log), s.lines);
    // Goes through the full list rather than the row's own, so a warning the row does not name
    // fails the test; an expected one must appear exactly once.
    for (const auto& warning : passWarnings) {
        const bool expected = std::find(s.warnings.begin(), s.warnings.end(), warning) != s.warnings.end();
        EXPECT_EQ(logged(log, warning), expected ? 1u : 0u) << warning;
    }
    EXPECT_EQ(settings.wallpaperClassicPathReason().get(), s.reason);
    EXPECT_EQ(settings.activeWallpaperPath().get(), s.active);
    EXPECT_EQ(state(), s.nextState);
    EXPECT_EQ(rememberedReason(), s.remembered);
    // A file that is not a property list has no entries to summarise, so the unreadable row skips
    // the store checks.
    if (s.store != StoreKind::unreadable) {
        const auto after = summary(storeURL);
        // The contains test must come first: on a const JSON object, operator[] requires the key
        // to exist.
        const bool shows = after.contains("AllSpacesAndDisplays") &&
                           after["AllSpacesAndDisplays"] == nlohmann::json::array({extensionProvider});
        EXPECT_EQ(shows, s.storeShowsExtension) << after.dump();
        // Where the extension was in the store and is expected gone, its absence is not enough:
        // the prior choice has to be back.
        if (!s.storeShowsExtension && s.store == StoreKind::extension) {
            EXPECT_EQ(after["AllSpacesAndDisplays"], nlohmann::json::array({"com.apple.photos"}))
                << after.dump();
        }
    }
    EXPECT_EQ(rendererStatus(), s.renderer);
    if (s.embedded && !s.preRegistered) {
        EXPECT_FALSE(extensionListed());
    }
    // The tolerance of 0.15 s leaves room for one 0.1 s step of the manual clock. Waiting for the
    // check starts another pass, which settle then runs to its end.
    if (s.healthCheckIn) {
        EXPECT_NEAR(healthCheckSeconds(), *s.healthCheckIn, 0.15);
        settle();
    }
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, PassScenarioTest, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// Starting point for tests that write out their own steps: extension listed, the user's store in
// place and playback on, so that a pass heads for the extension path. The controller is not made
// yet, which leaves each test free to change the setup first.
class PassTest : public DecisionPassTest {
protected:
    PassTest() {
        registerExtension();
        writeStore(userChosenStore(d1));
        setPlaying(true);
    }
    // Seconds from the controller's present time to its planned retry, or -1 when none is planned.
    // The value shrinks as the clock advances, so read it right after the pass.
    double retryIn() const {
        const auto at = controller->transientRetryAt();
        return at ? at->timeIntervalSince1970() - controller->now().timeIntervalSince1970() : -1;
    }
    SharedSettings settings{group};
};

// While the renderer job waits for the user's approval, each failed pass backs the next try off
// (30, 60, 120 s); a background pass in between only re-arms the check, an explicit one tries at once.
TEST_F(PassTest, RendererFailuresBackOff) {
    registry->setApprovalRequired(platform::services::ServiceKind::launchAgent, true);
    LogLines log;
    const std::string unavailable = line(classic("rendererUnavailable"), "automatic", "notSelected", "false");
    makePassController();
    EXPECT_EQ(pathLines(log), std::vector<std::string>{unavailable});
    EXPECT_EQ(settings.wallpaperClassicPathReason().get(),
              std::optional<std::string>("renderer_unavailable"));
    EXPECT_EQ(settings.activeWallpaperPath().get(), ActiveWallpaperPath::classic);
    EXPECT_TRUE(settings.wallpaperRendererAwaitingApproval().get());
    EXPECT_EQ(controller->transientFailures(), 1);
    EXPECT_DOUBLE_EQ(retryIn(), 30);

    // Ten seconds into the 30 s back-off, a background request neither logs a path line nor counts
    // as a failure. The check stays due at 32 s, so 32 - 10 = 22 s remain.
    advance(10);
    evaluate(false);
    EXPECT_EQ(pathLines(log).size(), 1u) << "a background pass waits for the back-off";
    EXPECT_EQ(controller->transientFailures(), 1);
    EXPECT_NEAR(healthCheckSeconds(), 22, 0.15);
    // The wait above ended as the next pass began; this runs it to its end, making it the second
    // failure and doubling the back-off to 60 s.
    settle();
    EXPECT_EQ(pathLines(log).size(), 2u);
    EXPECT_EQ(controller->transientFailures(), 2);
    EXPECT_DOUBLE_EQ(retryIn(), 60);

    EXPECT_NEAR(secondsUntilPass(130), 62, 0.15);
    settle();
    EXPECT_EQ(controller->transientFailures(), 3);
    EXPECT_DOUBLE_EQ(retryIn(), 120);

    // The fourth failure, made without waiting for the 120 s to pass. It still counts, so the
    // back-off doubles again to 240 s.
    evaluate(true);
    EXPECT_EQ(pathLines(log).size(), 4u) << "an explicit request tries at once";
    EXPECT_EQ(controller->transientFailures(), 4);
    EXPECT_DOUBLE_EQ(retryIn(), 240);
    EXPECT_EQ(state(), "notSelected");
    EXPECT_EQ(rendererStatus(), ServiceStatus::requiresApproval);
}

// Playback stops while the pass waits for the agent to stand down: nothing is selected.
TEST_F(PassTest, PlaybackStoppedBeforeTheSelection) {
    platform::system::Workspace workspace;
    // Set before the controller is made, since makePassControllerWith copies it into the
    // environment; the filter keeps helpers of tests running alongside out of view.
    runningApplications = [this, &workspace] { return applicationsOfThisTest(workspace); };
    platform::foundation::Process::Configuration run;
    run.executable = app / Controller::helperBundlePath / "Contents" / "MacOS" / "MarivoltWallpaper";
    // The helper's executable is a copy of /bin/sleep, so this argument keeps it running for 60 s,
    // long enough for the hand-off to find it.
    run.arguments = {"60"};
    auto helper = platform::foundation::Process::start(run);
    // The helper must be visible before the pass starts; otherwise there would be nothing to wait
    // for and no poll at which to stop playback.
    ASSERT_TRUE(waitFor([&] { return !applicationsOfThisTest(workspace).empty(); }));

    LogLines log;
    // The first pass runs while the test stops playback at the hand-off's first poll.
    makePassControllerWith([this] { setPlaying(false); });
    helper.kill();
    helper.waitFor(5s);

    // The line still says extension: the path was decided while playback ran, and the stop was
    // noticed later, before anything was selected.
    EXPECT_EQ(pathLines(log),
              std::vector<std::string>{line("extension", "automatic", "notSelected", "false")});
    EXPECT_EQ(logged(log, "Playback stopped before the extension was selected; staying classic"), 1u);
    EXPECT_EQ(settings.activeWallpaperPath().get(), ActiveWallpaperPath::classic);
    EXPECT_EQ(settings.wallpaperClassicPathReason().get(), std::optional<std::string>("transient"));
    EXPECT_EQ(state(), "notSelected");
    EXPECT_EQ(summary(storeURL)["AllSpacesAndDisplays"], nlohmann::json::array({"com.apple.photos"}));
    // No restart was requested either, so together with the unchanged store this shows that the
    // pass turned back before handing the agent a new selection.
    EXPECT_TRUE(restarts.empty());
}

} // namespace
