// The hand-off between the agent's own windows and the renderer with real processes: the built
// agent in agent mode (which stands down when the path turns to the extension) and in renderer
// mode, and plain bundle processes standing for a helper that never answers or a process that
// reuses the renderer's identifier; the renderer job prepared and removed in a job registry.
#include "ControllerFixtures.hpp"

#include "Marivolt/AgentControl/ProcessStartTime.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/services/AppService.hpp"
#include "Platform/services/JobRegistry.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Application.hpp"

#include <fcntl.h>
#include <fstream>
#include <list>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace marivolt;
using namespace marivolt::testing;
using platform::foundation::Date;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using platform::foundation::UserDefaults;

namespace {

const fs::path builtApp = fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app";
// The agent and the renderer are one executable in this bundle; the argument at start decides the
// mode.
const fs::path builtAgent = builtApp / "Contents" / "Resources" / "MarivoltWallpaper.app";
constexpr const char* helperID = "com.pelwarn.Marivolt.Wallpaper";

// Gives an empty string when the file cannot be opened, so a poll may ask for a log before it
// exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file at `to`, linked when both are on one file system (the agent's executable is large).
void linkOrCopy(const fs::path& from, const fs::path& to) {
    // Neither a link nor a copy creates missing folders.
    fs::create_directories(to.parent_path());
    std::error_code error;
    // A link shares its contents with the built file, so a test must not write through it. An
    // existing target makes the link fail, and the copy then throws, so the target has to be new.
    fs::create_hard_link(from, to, error);
    if (error)
        fs::copy_file(from, to);
}

// Children write the group suite from their own processes, and the controller under test reads the
// same file. Two times run side by side: the children live in real time, which eventually() waits
// for, while the controller's polling runs on the manual clock, which handOffSeconds() measures.
class HandOffTest : public ControllerTest {
protected:
    HandOffTest() {
        // The children stamp their records with the real time. The manual clock has to start there
        // too, or comparing a stand-down with a time taken from the controller would mean nothing.
        clock.setWallTime(std::chrono::system_clock::now());
        for (const char* folder : {"home", "data", "cache", "config"})
            fs::create_directories(temp.path() / folder);
        // The controller reads the group suite the children write.
        const std::string id(UserDefaults::appGroupIdentifier);
        // Has to be the path the children derive from the XDG_DATA_HOME they are given below; with
        // any other path the test would wait for values that never arrive.
        childGroupFile = temp.path() / "data" / "Marivolt" / "GroupContainers" / id / "Library" /
                         "Preferences" / (id + ".plist");
        // Replaces the suite before a test builds its controller, settings or keys from it.
        group = UserDefaults(id, childGroupFile);
    }
    // Runs before the base fixture is torn down, so the children end while their folders still
    // exist. Each gets 10 s to quit by itself before it is killed.
    ~HandOffTest() override {
        for (auto& process : processes) {
            if (process.isRunning()) {
                process.terminate();
                if (!process.waitFor(10s))
                    process.kill();
            }
        }
    }

    // The built agent inside the test's application, with the placeholder extension.
    void layOutAgent() {
        ASSERT_TRUE(fs::exists(builtAgent / "Contents" / "MacOS" / "MarivoltWallpaper"))
            << "the agent bundle is built with the tests";
        const auto agent = app / Controller::helperBundlePath;
        // Comes first because it also creates the Contents folder that the copy of Info.plist
        // needs.
        linkOrCopy(builtAgent / "Contents" / "MacOS" / "MarivoltWallpaper",
                   agent / "Contents" / "MacOS" / "MarivoltWallpaper");
        // The property list carries the bundle identifier by which listed() knows the process, so
        // the built one replaces any that is already there.
        fs::copy_file(builtAgent / "Contents" / "Info.plist", agent / "Contents" / "Info.plist",
                      fs::copy_options::overwrite_existing);
        fs::create_directories(app / "Contents" / "Library");
        // Brings the launch agent lists along; the renderer job is registered from the one named
        // after its label.
        fs::copy(builtApp / "Contents" / "Library", app / "Contents" / "Library",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        addExtension();
    }

    // Personal folders are redirected into the temporary folder, so a child neither reads nor
    // changes the data of whoever runs the tests. The runtime folder and the system root are the
    // test's own, because both sides have to see the same ones.
    std::map<std::string, std::string> childEnvironment() const {
        auto env = Process::currentEnvironment();
        env["HOME"] = (temp.path() / "home").string();
        env["XDG_DATA_HOME"] = (temp.path() / "data").string();
        env["XDG_CACHE_HOME"] = (temp.path() / "cache").string();
        env["XDG_CONFIG_HOME"] = (temp.path() / "config").string();
        env["MARIVOLT_RUNTIME_DIR"] = platform::foundation::Paths::runtime().string();
        env["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
        env["MARIVOLT_JOURNAL_SOCKET"] = (temp.path() / "no-journal").string();
        env["MARIVOLT_URL_OPENER"] = "/bin/true";
        env["QT_QPA_PLATFORM"] = "offscreen";
        // An operating system version set for the test process must not be inherited by the
        // children.
        env.erase("MARIVOLT_OS_VERSION");
        return env;
    }

    // Starts a child whose error output goes to a log named after it, which the tests poll and
    // print on failure. The reference stays valid when more children are started, since they are
    // kept in a list.
    Process& start(const fs::path& executable, std::vector<std::string> arguments, const std::string& name) {
        const auto log = temp.path() / (name + ".log");
        // Close-on-exec keeps this descriptor from leaking into other programs. The parent closes
        // its own copy once the child has been started.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        configuration.environment = childEnvironment();
        configuration.standardError = ProcessStream::descriptor(fd);
        configuration.standardOutput = ProcessStream::null();
        processes.push_back(Process::start(configuration));
        ::close(fd);
        return processes.back();
    }

    // Real time: the children are real processes.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = 20000ms) {
        // Uses the steady clock, because the manual one stands still while a child works and a
        // deadline on it would never come.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Work queued for the main executor would otherwise wait as long as this loop blocks
            // the thread, and a condition that depends on it could not come true.
            platform::core::MainExecutor::shared().runUntilIdle();
            if (condition())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Both the identifier and the bundle have to match. Without a policy any will do; with one, a
    // process listed under another policy counts as not listed yet, which suits polling.
    bool listed(pid_t pid, std::optional<platform::system::ActivationPolicy> policy = std::nullopt) {
        for (const auto& application : workspace.runningApplications()) {
            if (application->processIdentifier() == pid &&
                application->bundleIdentifier() == std::string(helperID))
                return !policy || application->activationPolicy() == *policy;
        }
        return false;
    }

    // A test that wants the renderer job in its own registry has to set the registry first; when
    // it is null the service from the environment stays. Calling this again gives a controller
    // that looks at the bundle as it is now.
    void makeController() {
        auto env = environment();
        env.runningApplications = [this] { return applicationsOfThisTest(workspace); };
        if (registry) {
            // The job's property list is found by its label inside the application, so the
            // identity supplies both the label and the bundle.
            env.rendererService = [this](const WallpaperAgentIdentity& identity) {
                return std::make_shared<AppServiceAgentServicing>(platform::services::AppService::agent(
                    identity.label() + ".plist", identity.appURL, registry));
            };
        }
        controller = Controller::make(env);
        drain();
    }

    // The seconds of the manual clock the hand-off spent polling.
    double handOffSeconds(Date since) {
        // The wait polls on the manual clock, so its length is exact and costs no real time: 0
        // means it returned at once, 12 that it ran to its limit without a confirmation.
        const auto before = clock.now();
        run(controller->waitForHelperHandOff(since));
        return std::chrono::duration<double>(clock.now() - before).count();
    }

    fs::path childGroupFile;
    platform::system::Workspace workspace;
    std::shared_ptr<platform::services::JobRegistry> registry;
    // A list and not a vector: start() hands out references, and growing a vector would move the
    // elements.
    std::list<Process> processes;
};

} // namespace

TEST_F(HandOffTest, TheAgentStandsDownWhenThePathTurnsToTheExtension) {
    layOutAgent();
    auto& agent = start(app / Controller::helperBundlePath / "Contents/MacOS/MarivoltWallpaper",
                        {"--wallpaper-agent"}, "agent");
    // The path may only turn once the agent is up, so that it meets the change while running and
    // not as a setting found at launch.
    ASSERT_TRUE(eventually([&] {
        return readFile(temp.path() / "agent.log").find("launched.") != std::string::npos;
    })) << readFile(temp.path() / "agent.log");
    // The accessory policy is what tells the agent from the renderer, which the next test expects
    // as prohibited.
    ASSERT_TRUE(
        eventually([&] { return listed(agent.pid(), platform::system::ActivationPolicy::accessory); }));
    makeController();
    LogLines log;
    SharedSettings settings(group);

    // Taken before the path turns, so a stand-down caused by the turn cannot be older than it.
    const auto since = controller->now();
    ASSERT_TRUE(controller->setActivePath(ActiveWallpaperPath::extension));
    // The agent writes its stand-down from its own process.
    ASSERT_TRUE(eventually([&] { return settings.wallpaperHelperStoodDownAt().get() > 0; }))
        << readFile(temp.path() / "agent.log");
    const double stoodDownAt = settings.wallpaperHelperStoodDownAt().get();
    // The manual clock has not run ahead of the real one, so the child's real time stamp is at or
    // after this value.
    EXPECT_GE(stoodDownAt, since.timeIntervalSince1970());

    struct Case {
        const char* what;
        Date since;
        double seconds;
    };
    // The boundary belongs to the confirmed side: a stand-down recorded at exactly the asked time
    // ends the wait at once, while asking from 1 s later makes the same record too old and costs
    // the full 12 s.
    const std::vector<Case> cases{
        {"recorded after since", since, 0},
        {"recorded at exactly since", Date::fromUnixTime(stoodDownAt), 0},
        {"recorded before since", Date::fromUnixTime(stoodDownAt + 1), 12},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the count of 0 or 1 belongs to this wait alone.
        log.sink->clear();
        EXPECT_NEAR(handOffSeconds(c.since), c.seconds, 1e-6) << c.what;
        EXPECT_EQ(
            log.count("The wallpaper helper didn't confirm it stood down; selecting the extension anyway"),
            c.seconds > 0 ? 1u : 0u)
            << c.what;
    }
    // Standing down means giving up the windows, not quitting.
    EXPECT_TRUE(agent.isRunning());
}

TEST_F(HandOffTest, TheRendererIsNeverTakenForTheHelper) {
    layOutAgent();
    SharedSettings(group).activeWallpaperPath().set(ActiveWallpaperPath::extension);
    auto& renderer = start(app / Controller::helperBundlePath / "Contents/MacOS/MarivoltWallpaper",
                           {"--wallpaper-renderer"}, "renderer");
    WallpaperPathGroupKeys keys(group);
    // Waits for both marks, the recorded identifier and the prohibited policy, because the checks
    // below rely first on the two together and then on the policy alone.
    ASSERT_TRUE(eventually([&] {
        return keys.rendererPID.get() == renderer.pid() &&
               listed(renderer.pid(), platform::system::ActivationPolicy::prohibited);
    })) << readFile(temp.path() / "renderer.log");
    makeController();
    LogLines log;
    // Only the renderer runs: nobody needs to stand down, although nothing recorded a stand-down.
    EXPECT_EQ(handOffSeconds(controller->now()), 0);
    // Its activation policy alone marks it, without the keys it recorded.
    keys.rendererPID.set(0);
    EXPECT_EQ(handOffSeconds(controller->now()), 0);
    // A wait of 0 s and the missing warning belong together: the hand-off was not cut short, there
    // was nobody to wait for.
    EXPECT_EQ(log.count("didn't confirm"), 0u);
}

TEST_F(HandOffTest, AProcessOfTheHelpersBundleIsTheHelperUnlessItIsTheRecordedRenderer) {
    // A bundle process that never records a stand-down, listed with the policy of its Info.plist.
    addExtension();
    // This bundle's process is not listed as prohibited, so unlike the real renderer it can only
    // be recognised by the recorded keys.
    makeBundle(app / Controller::helperBundlePath, helperID, "MarivoltWallpaper");
    makeController();
    WallpaperPathGroupKeys keys(group);
    LogLines log;
    EXPECT_EQ(handOffSeconds(controller->now()), 0) << "no helper running";

    auto& helper =
        start(app / Controller::helperBundlePath / "Contents/MacOS/MarivoltWallpaper", {"30"}, "sleeper");
    // Any policy will do here; the process only has to be in the list before the controller looks
    // for a helper.
    ASSERT_TRUE(eventually([&] { return listed(helper.pid()); }));
    // The real start time is the reference for the cases, which record it unchanged, 5 s too early
    // or not at all.
    const auto started = processStartTime(helper.pid());
    ASSERT_TRUE(started);
    struct Case {
        const char* what;
        std::int64_t pid;
        double launchedAt;
        double seconds;
    };
    // A process is the renderer when its identifier matches and its start time does not contradict
    // the record. With the right identifier but a start 5 s after the recorded launch it is a
    // newcomer, so the wait is 12 s; a recorded time of 0 says nothing, and the identifier decides
    // alone.
    const std::vector<Case> cases{
        {"no renderer recorded", 0, 0, 12},
        {"another process is the renderer", helper.pid() + 100000, *started, 12},
        {"the recorded renderer", helper.pid(), *started, 0},
        {"the renderer's identifier reused by a later process", helper.pid(), *started - 5, 12},
        {"a recorded renderer without a start time", helper.pid(), 0, 0},
    };
    for (const auto& c : cases) {
        // Both keys are written in each case, so no half of an earlier pair is left behind.
        keys.rendererPID.set(c.pid);
        keys.rendererLaunchedAt.set(c.launchedAt);
        log.sink->clear();
        EXPECT_NEAR(handOffSeconds(controller->now()), c.seconds, 1e-6) << c.what;
        EXPECT_EQ(
            log.count("The wallpaper helper didn't confirm it stood down; selecting the extension anyway"),
            c.seconds > 0 ? 1u : 0u)
            << c.what;
    }

    // Without the agent in the bundle there is nothing to wait for.
    fs::remove_all(app / Controller::helperBundlePath);
    makeController();
    // The last case recorded this process as the renderer. Clearing that leaves the missing bundle
    // as the reason for the 0 s, although the process itself still runs.
    keys.rendererPID.set(0);
    EXPECT_EQ(handOffSeconds(controller->now()), 0);
}

TEST_F(HandOffTest, TheRendererJobIsPreparedAndRemovedInTheJobRegistry) {
    layOutAgent();
    // Has to exist before makeController(), which routes the renderer service to it only when it
    // is set.
    registry = std::make_shared<platform::services::JobRegistry>(temp.path() / "registry");
    const std::string label = std::string(helperID) + ".renderer";
    makeController();
    SharedSettings settings(group);
    LogLines log;

    // Prepared: registered and enabled.
    settings.wallpaperRendererAwaitingApproval().set(true);
    EXPECT_TRUE(run(controller->prepareRenderer()));
    EXPECT_EQ(registry->status(label), platform::services::ServiceStatus::enabled);
    // Was set to true just before, so this shows that a successful preparation clears an old wait.
    EXPECT_FALSE(settings.wallpaperRendererAwaitingApproval().get());

    // The classic path keeps the job while the extension path may come back soon, and drops it
    // otherwise; a recorded reason stays.
    struct Case {
        const char* what;
        std::string preference;
        std::int64_t osMajor;
        std::optional<std::string> reason;
        bool keeps;
    };
    // Only the automatic preference on 26 keeps the job; choosing classic or running 15 drops it.
    // A reason of nullopt is filled in as "transient", while "user_choice" comes through
    // unchanged.
    const std::vector<Case> cases{
        {"automatic on 26", "automatic", 26, std::nullopt, true},
        {"classic chosen", "classic", 26, std::string("user_choice"), false},
        {"macOS 15", "automatic", 15, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // An earlier case may have dropped the job, so each one begins with it registered.
        ASSERT_TRUE(run(controller->prepareRenderer())) << c.what;
        settings.wallpaperPathPreference().set(c.preference);
        settings.wallpaperClassicPathReason().set(c.reason);
        // Makes entering the classic path a real change, which the check of the active path below
        // depends on.
        settings.activeWallpaperPath().set(ActiveWallpaperPath::extension);
        // Holds until the end of this round, so the switch and its checks see the same system
        // version.
        platform::system::OperatingSystemVersion::ScopedOverride os({c.osMajor, 0, 0});
        run(controller->enterClassicPath());
        EXPECT_EQ(settings.activeWallpaperPath().get(), ActiveWallpaperPath::classic) << c.what;
        EXPECT_EQ(settings.wallpaperClassicPathReason().get(), c.reason.value_or("transient")) << c.what;
        EXPECT_EQ(registry->status(label), c.keeps ? platform::services::ServiceStatus::enabled
                                                   : platform::services::ServiceStatus::notRegistered)
            << c.what;
    }
    settings.wallpaperPathPreference().set("automatic");

    // Waiting for the user's approval: recorded, and cleared once the approval was given and the
    // user comes back to the application.
    registry->remove(label);
    // The job was removed first, because the requirement has to meet a new registration and not
    // one that is already enabled.
    registry->setApprovalRequired(platform::services::ServiceKind::launchAgent, true);
    // The preparation reports failure, yet the registration stays in the registry, where the
    // approval can reach it.
    EXPECT_FALSE(run(controller->prepareRenderer()));
    EXPECT_EQ(registry->status(label), platform::services::ServiceStatus::requiresApproval);
    EXPECT_TRUE(settings.wallpaperRendererAwaitingApproval().get());
    EXPECT_EQ(log.count("Wallpaper renderer job unavailable: "), 1u);
    // Passes from the steps above must not be mistaken for one caused by coming back to the
    // application.
    passes.clear();
    platform::foundation::NotificationCenter::defaultCenter().post(
        platform::ui::Application::didBecomeActiveNotification);
    drain();
    // Coming back without having approved changes nothing: no evaluation runs and the wait stays
    // recorded, so the next return is looked at again.
    EXPECT_TRUE(passes.empty());
    EXPECT_TRUE(settings.wallpaperRendererAwaitingApproval().get());
    registry->setApproved(label, true);
    platform::foundation::NotificationCenter::defaultCenter().post(
        platform::ui::Application::didBecomeActiveNotification);
    drain();
    // Exactly one pass, so one return after the approval does not evaluate twice.
    EXPECT_EQ(passes, std::vector<bool>{false});
    EXPECT_FALSE(settings.wallpaperRendererAwaitingApproval().get());
    EXPECT_TRUE(run(controller->prepareRenderer()));

    // Any other failure (the job list is gone) is no wait for approval.
    fs::remove(app / "Contents/Library/LaunchAgents" / (label + ".plist"));
    // With the old registration gone, the preparation has to register again and so needs the list
    // that was just deleted.
    registry->remove(label);
    settings.wallpaperRendererAwaitingApproval().set(true);
    EXPECT_FALSE(run(controller->prepareRenderer()));
    // The flag was true before the call. Clearing it on this failure matters, since otherwise each
    // return to the application would go on looking for an approval nobody was asked for.
    EXPECT_FALSE(settings.wallpaperRendererAwaitingApproval().get());

    // Without the extension in the bundle the job goes with the classic path.
    fs::copy(builtApp / "Contents/Library", app / "Contents/Library",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The job list is back, so the job is registered again and its removal below can be told from
    // its never having been there.
    ASSERT_TRUE(run(controller->prepareRenderer()));
    fs::remove_all(app / Controller::extensionBundlePath);
    // Made anew after the extension was deleted, so that the controller judges the changed bundle.
    makeController();
    run(controller->enterClassicPath());
    EXPECT_EQ(registry->status(label), platform::services::ServiceStatus::notRegistered);

    // Without the agent in the bundle there is no renderer job: nothing is prepared or recorded.
    fs::remove_all(app / Controller::helperBundlePath);
    makeController();
    EXPECT_FALSE(controller->renderer());
    settings.wallpaperRendererAwaitingApproval().set(true);
    EXPECT_FALSE(run(controller->prepareRenderer()));
    // The flag keeps the value set above: with no renderer the preparation ends before it touches
    // the record.
    EXPECT_TRUE(settings.wallpaperRendererAwaitingApproval().get());
}

// The application's own did-become-active, from Platform/ui's application object on the offscreen
// platform, takes the approval given meanwhile into account.
TEST_F(HandOffTest, BecomingActiveAfterTheApprovalWasGivenEvaluatesAgain) {
    layOutAgent();
    registry = std::make_shared<platform::services::JobRegistry>(temp.path() / "registry");
    const std::string label = std::string(helperID) + ".renderer";
    // Set before the registration, which therefore ends up waiting and not enabled.
    registry->setApprovalRequired(platform::services::ServiceKind::launchAgent, true);
    auto service = platform::services::AppService::agent(label + ".plist", app, registry);
    service.registerService();
    ASSERT_EQ(registry->status(label), platform::services::ServiceStatus::requiresApproval);
    SharedSettings settings(group);
    settings.wallpaperRendererAwaitingApproval().set(true);
    // The approval is in the registry before the child starts, while the recorded wait still says
    // true; that is the state the activation has to resolve.
    registry->setApproved(label, true);

    platform::foundation::Process::Configuration run;
    // A separate process, because it needs an application object of its own. Everything it shares
    // with this test goes through the files named in its arguments: the bundle, both defaults
    // files and the registry folder.
    run.executable = MARIVOLT_TEST_HELPER_DIR "/approval_app";
    run.arguments = {app.string(), childGroupFile.string(), standardFile.string(),
                     (temp.path() / "registry").string()};
    auto environment = Process::currentEnvironment();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["MARIVOLT_RUNTIME_DIR"] = platform::foundation::Paths::runtime().string();
    run.environment = environment;
    const auto result = Process::run(run);
    EXPECT_EQ(result.termination.status, 0) << result.error;
    // The whole output is compared, so an additional pass or a wait still recorded at the end
    // would fail the test.
    EXPECT_EQ(result.output, "pass background\npass background\nawaiting false\n") << result.error;
    // Read in this process, which shows that the child's change reached the group file and not
    // only its own memory.
    EXPECT_FALSE(settings.wallpaperRendererAwaitingApproval().get());
}
