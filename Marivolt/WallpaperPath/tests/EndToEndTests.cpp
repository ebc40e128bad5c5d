// The wallpaper path end to end with real processes: the built agent in agent mode (offscreen)
// inside the test's application bundle beside the placeholder extension, the simulated host's
// wallpaper agent and tools in a temporary system root, the renderer job in a job registry of the
// test's own, and the controller with its own pass on the manual clock. The test plays the
// extension's part: it writes the acquire keys and runs a process of the extension's executable.
#include "DecisionPassFixtures.hpp"

#include <fcntl.h>
#include <fstream>
#include <sstream>

using namespace marivolt;
using namespace marivolt::testing;
using platform::foundation::Process;
using platform::services::ServiceStatus;

namespace {

const fs::path builtAgent = builtApplication / "Contents" / "Resources" / "MarivoltWallpaper.app";

// Reads the whole file anew at each call. A file that cannot be opened gives an empty string, so
// callers can poll a log that does not exist yet.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Joins two kinds of time and process: the controller runs in the test on the manual clock, while
// the agent is a real process on real time. They meet in the group suite's file, the runtime
// folder and the system root, so both sides must be given the same paths. Controller steps are
// driven with advance and settleWith, agent reactions are waited for with eventually.
class EndToEndTest : public DecisionPassTest {
protected:
    EndToEndTest() {
        // These become HOME and the XDG folders of the child processes, which keeps their files
        // inside the temporary folder.
        for (const char* folder : {"home", "data", "cache", "config"})
            fs::create_directories(temp.path() / folder);
        // The controller reads the group suite the agent writes.
        const std::string id(platform::foundation::UserDefaults::appGroupIdentifier);
        // Spells out where the agent keeps the group suite when XDG_DATA_HOME is the data folder:
        // data/Marivolt/GroupContainers/<id>/Library/Preferences/<id>.plist. If this path and the
        // agent's differed, neither side would see what the other wrote.
        childGroupFile = temp.path() / "data" / "Marivolt" / "GroupContainers" / id / "Library" /
                         "Preferences" / (id + ".plist");
        // Replaced here, before a test makes its controller, so that the controller and the checks
        // work on the agent's file.
        group = platform::foundation::UserDefaults(id, childGroupFile);
        // The real agent in place of the helper bundle's stand-in.
        const auto agent = app / Controller::helperBundlePath;
        fs::remove_all(agent);
        fs::create_directories(agent / "Contents" / "MacOS");
        std::error_code error;
        // A hard link saves copying the executable and still gives it a path inside the test's
        // bundle. Linking fails when the temporary folder is on another file system, for example,
        // and then the file is copied.
        fs::create_hard_link(builtAgent / "Contents/MacOS/MarivoltWallpaper",
                             agent / "Contents/MacOS/MarivoltWallpaper", error);
        if (error)
            fs::copy_file(builtAgent / "Contents/MacOS/MarivoltWallpaper",
                          agent / "Contents/MacOS/MarivoltWallpaper");
        fs::copy_file(builtAgent / "Contents/Info.plist", agent / "Contents/Info.plist",
                      fs::copy_options::overwrite_existing);
        registerExtension();
        // The applications are looked up at each call, so an agent started later is found as well.
        runningApplications = [this] { return applicationsOfThisTest(workspace); };
    }
    // Ends the agent while the temporary folder still exists, since the base class and its members
    // are destroyed after this body. The agent gets 10 s to end by itself before it is killed. The
    // optional is empty when the test stopped before starting one.
    ~EndToEndTest() override {
        if (agentProcess && agentProcess->isRunning()) {
            agentProcess->terminate();
            if (!agentProcess->waitFor(10s))
                agentProcess->kill();
        }
    }

    // Returns once the agent has both logged its launch and appeared among the running
    // applications. It returns void because the ASSERT macros require that.
    void startAgent() {
        // Starts from the test's own environment, so PATH and the like stay, and overrides what
        // would lead the agent out of the temporary folder.
        auto env = Process::currentEnvironment();
        env["HOME"] = (temp.path() / "home").string();
        env["XDG_DATA_HOME"] = (temp.path() / "data").string();
        env["XDG_CACHE_HOME"] = (temp.path() / "cache").string();
        env["XDG_CONFIG_HOME"] = (temp.path() / "config").string();
        env["MARIVOLT_RUNTIME_DIR"] = platform::foundation::Paths::runtime().string();
        env["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
        env["MARIVOLT_JOURNAL_SOCKET"] = (temp.path() / "no-journal").string();
        // A program that succeeds and does nothing, so no browser opens during the test.
        env["MARIVOLT_URL_OPENER"] = "/bin/true";
        // Qt's offscreen platform needs no display server.
        env["QT_QPA_PLATFORM"] = "offscreen";
        env.erase("MARIVOLT_OS_VERSION");
        // The log is emptied at each start, so a "launched." from an earlier run cannot end the
        // wait below. The child gets the descriptor as its standard error, and the test's own copy
        // is closed after the start.
        const int fd = ::open(agentLog().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Process::Configuration run;
        run.executable = app / Controller::helperBundlePath / "Contents/MacOS/MarivoltWallpaper";
        run.arguments = {"--wallpaper-agent"};
        run.environment = env;
        run.standardError = platform::foundation::ProcessStream::descriptor(fd);
        run.standardOutput = platform::foundation::ProcessStream::null();
        agentProcess.emplace(Process::start(run));
        ::close(fd);
        ASSERT_TRUE(eventually([&] { return readText(agentLog()).find("launched.") != std::string::npos; }))
            << readText(agentLog());
        ASSERT_TRUE(eventually([&] { return !applicationsOfThisTest(workspace).empty(); }));
    }
    fs::path agentLog() const { return temp.path() / "agent.log"; }

    // Polls in real time, not on the manual clock: about every 20 ms, for 20 s unless told
    // otherwise. The main executor runs before each check, because a condition may depend on work
    // queued there. Returns false when the time is up and leaves the reporting to the caller.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = 20000ms) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            platform::core::MainExecutor::shared().runUntilIdle();
            if (condition())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Whether plistlib reads the two files as equal property lists.
    bool samePlists(const fs::path& a, const fs::path& b) const {
        // Python compares the parsed values, so key order and the plist format make no difference.
        Process::Configuration run;
        run.executable = "/usr/bin/env";
        run.arguments = {"python3", "-c",
                         "import plistlib, sys\n"
                         "load = lambda p: plistlib.load(open(p, 'rb'))\n"
                         "print(load(sys.argv[1]) == load(sys.argv[2]))\n",
                         a.string(), b.string()};
        const auto result = Process::run(run);
        EXPECT_EQ(result.termination.status, 0) << result.error;
        // Python's print ends the line, hence the newline. If the script fails, the output does
        // not match and the result is false.
        return result.output == "True\n";
    }

    // Up to the extension selected after playback started.
    void startPlaybackOnTheExtensionPath() {
        // Three different providers, so that a restored store with entries mixed up or lost would
        // not equal the copy.
        writeStoreWithPlistlib({{"AllSpacesAndDisplays", "com.apple.photos"},
                                {"SystemDefault", "com.apple.default"},
                                {"Displays/" + displayUUID(1).uuidString(), "com.apple.photos.one"}});
        // Copied before the agent and the controller start, so this is the user's store as it was
        // before anything could change it.
        fs::copy_file(storeURL, original);
        // An earlier acquire served this build on this system, long before.
        group.set(PropertyList(std::string("7")), ExtensionHealthKeys::lastAcquireBuild);
        group.set(PropertyList(platform::system::OperatingSystemVersion::currentVersionString()),
                  ExtensionHealthKeys::lastAcquireOS);
        // One hour back, so this acquire lies clearly before the coming selection and cannot count
        // as the answer to it. The fallback test relies on that.
        WallpaperPathGroupKeys(group).lastAcquire.set(wallNow().timeIntervalSince1970() - 3600);
        // The agent must be running before playback starts, because the hand-over below expects it
        // to stand down.
        startAgent();
        makePassController();
        ASSERT_EQ(SharedSettings(group).activeWallpaperPath().get(), ActiveWallpaperPath::classic);
        // Taken before playback, so that the later check counts launches caused by the hand-over
        // alone.
        const int launchesBefore = host.launchCount();

        // Read just before playback starts. A stand-down time left from before would be smaller
        // and fail the check below.
        handOffStart = controller->now().timeIntervalSince1970();
        manager->setPlaybackState(PlaybackState::playing);
        drain();
        // The pass is only asked for at this point. settleWith then lets it run, and the checks
        // after it see its result.
        ASSERT_TRUE(controller->isEvaluating()) << "the start of playback asks for a pass";
        settleWith({}, 100ms);

        SharedSettings settings(group);
        EXPECT_EQ(rendererStatus(), ServiceStatus::enabled);
        EXPECT_EQ(settings.activeWallpaperPath().get(), ActiveWallpaperPath::extension);
        EXPECT_GE(settings.wallpaperHelperStoodDownAt().get(), handOffStart) << readText(agentLog());
        EXPECT_EQ(summary(storeURL)["AllSpacesAndDisplays"], nlohmann::json::array({extensionProvider}));
        EXPECT_GT(host.launchCount(), launchesBefore) << "WallpaperAgent restarted";
        EXPECT_EQ(state(), "selected");
        // Standing down does not end the agent's process. It stays to take the desktop back if the
        // path falls back.
        EXPECT_TRUE(agentProcess->isRunning());
    }

    platform::system::Workspace workspace;
    fs::path childGroupFile;
    std::optional<Process> agentProcess;
    // Uses the base class's temporary folder, which exists before this member is set up. The file
    // itself appears when a test copies the store.
    fs::path original = temp.path() / "original.plist";
    double handOffStart = 0;
};

TEST_F(EndToEndTest, WithoutAnAcquireThePathFallsBackAndTheUsersWallpaperReturns) {
    LogLines log;
    startPlaybackOnTheExtensionPath();
    // Kept to show at the end that the agent did not stand down a second time during the fallback.
    const double stoodDownAt = SharedSettings(group).wallpaperHelperStoodDownAt().get();

    // No acquire: the check 30 s after the selection finds it never loaded.
    EXPECT_NEAR(secondsUntilPass(40), 32, 0.15);
    // Runs the pass that was due. It finds no acquire newer than the selection and falls back to
    // the classic path.
    settleWith({}, 100ms);
    SharedSettings settings(group);
    EXPECT_EQ(logged(log, "Wallpaper path: classic(MarivoltKit.WallpaperPath.ClassicReason.neverAcquired) "
                          "(preference automatic, selection selected, store selects extension: true)"),
              1u);
    EXPECT_EQ(settings.activeWallpaperPath().get(), ActiveWallpaperPath::classic);
    // The setting holds a short code, while the remembered reason checked next is a sentence. Both
    // must name the same cause.
    EXPECT_EQ(settings.wallpaperClassicPathReason().get(), std::optional<std::string>("never_acquired"));
    EXPECT_EQ(rememberedReason(),
              std::optional<std::string>("WallpaperAgent never loaded the selected extension"));
    EXPECT_TRUE(samePlists(storeURL, original)) << summary(storeURL).dump();
    EXPECT_EQ(state(), "notSelected");
    // The classic path keeps the renderer job while the extension path may come back on another
    // build or system; the agent takes the desktop back.
    EXPECT_EQ(rendererStatus(), ServiceStatus::enabled);
    EXPECT_TRUE(agentProcess->isRunning());
    EXPECT_EQ(settings.wallpaperHelperStoodDownAt().get(), stoodDownAt);
    // It follows the classic path and reconciles its desktop players again instead of standing down.
    EXPECT_TRUE(eventually([&] {
        // The second search begins at the path change. A "Reconciling with" logged before it, for
        // instance at launch, does not count.
        const auto text = readText(agentLog());
        const auto classic = text.find("Wallpaper path changed: classic");
        return classic != std::string::npos && text.find("Reconciling with", classic) != std::string::npos;
    })) << readText(agentLog());
}

TEST_F(EndToEndTest, AnAcquireInTimeKeepsTheExtensionPath) {
    LogLines log;
    startPlaybackOnTheExtensionPath();
    const double stoodDownAt = SharedSettings(group).wallpaperHelperStoodDownAt().get();

    // The extension loads and acquires 5 s after the selection.
    advance(5);
    runExtension();
    // Waits until the extension's process can be found. Without it the pass could run before the
    // process shows up, so the test stops here on failure.
    ASSERT_TRUE(eventuallyFound(extensionExecutable));
    // The time comes from the test's clock after the step of 5 s, which makes it newer than the
    // selection. The hour-old value set during preparation is overwritten.
    group.set(PropertyList(wallNow().timeIntervalSince1970()), ExtensionHealthKeys::lastAcquire);
    group.set(PropertyList(PropertyList::Array{PropertyList(std::int64_t(1))}),
              ExtensionHealthKeys::heldDisplays);

    // The pass was due 32 s after the start, as the test above measures, and 5 s have gone by: 32
    // - 5 = 27. The acquire did not move it.
    EXPECT_NEAR(secondsUntilPass(40), 27, 0.15);
    settleWith({}, 100ms);
    SharedSettings settings(group);
    EXPECT_EQ(logged(log,
                     "Wallpaper path: extension (preference automatic, selection selected, store selects "
                     "extension: true)"),
              1u);
    EXPECT_EQ(settings.activeWallpaperPath().get(), ActiveWallpaperPath::extension);
    // No reason is left in either place, as the path did not fall back.
    EXPECT_FALSE(settings.wallpaperClassicPathReason().get());
    EXPECT_EQ(rememberedReason(), std::nullopt);
    EXPECT_EQ(state(), "selected");
    EXPECT_EQ(summary(storeURL)["AllSpacesAndDisplays"], nlohmann::json::array({extensionProvider}));
    EXPECT_EQ(settings.wallpaperHelperStoodDownAt().get(), stoodDownAt) << "the agent stays stood down";
    // Real time for the agent to react, since the next check expects a line to be absent. Without
    // the pause it could pass before the agent had a chance to write one.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(readText(agentLog()).find("Wallpaper path changed: classic"), std::string::npos);
    EXPECT_TRUE(agentProcess->isRunning());
}

} // namespace

namespace {

// Reads the lines a child writes until one equals `wanted` (or 90 s pass).
bool readUntil(int fd, const std::string& wanted, std::string& buffer) {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::size_t end;
        // Takes complete lines from the buffer before reading more. Lines that do not match are
        // dropped, and whatever follows the match stays for the next call. If a read brings
        // "ready\ndo", a search for "ready" succeeds and leaves "do", which the next read can
        // complete to "done".
        while ((end = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (line == wanted)
                return true;
        }
        char chunk[256];
        const auto n = ::read(fd, chunk, sizeof chunk);
        // Zero means the child closed its output, usually because it ended, and a negative value
        // is a read error. Neither can bring the wanted line any more.
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return false;
}

// The controller in a program of its own inside the test's application bundle, driven through its
// standard input, beside the real agent: playback starts the extension path, and without an
// acquire the path falls back and the user's store returns.
TEST_F(EndToEndTest, TheControllerInItsOwnProgramFallsBackWithoutAnAcquire) {
    writeStoreWithPlistlib({{"AllSpacesAndDisplays", "com.apple.photos"},
                            {"SystemDefault", "com.apple.default"},
                            {"Displays/" + displayUUID(1).uuidString(), "com.apple.photos.one"}});
    // As in the other tests, the copy is made before any process can touch the store.
    fs::copy_file(storeURL, original);
    group.set(PropertyList(std::string("7")), ExtensionHealthKeys::lastAcquireBuild);
    group.set(PropertyList(platform::system::OperatingSystemVersion::currentVersionString()),
              ExtensionHealthKeys::lastAcquireOS);
    host.start();
    startAgent();
    // The program takes the place of the application's main executable, so it runs from inside the
    // bundle with the agent and the extension beside it.
    const fs::path program = app / "Contents" / "MacOS" / "Marivolt";
    fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/path_controller", program, fs::copy_options::overwrite_existing);
    // The program's own standard preferences. The test opens the same file below to read the
    // selection state.
    const fs::path programStandard = temp.path() / "program-standard.plist";

    // The folders, runtime folder and system root equal those in startAgent, so the agent and the
    // program share one world.
    auto env = Process::currentEnvironment();
    env["HOME"] = (temp.path() / "home").string();
    env["XDG_DATA_HOME"] = (temp.path() / "data").string();
    env["XDG_CACHE_HOME"] = (temp.path() / "cache").string();
    env["XDG_CONFIG_HOME"] = (temp.path() / "config").string();
    env["MARIVOLT_RUNTIME_DIR"] = platform::foundation::Paths::runtime().string();
    env["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
    env["MARIVOLT_JOURNAL_SOCKET"] = (temp.path() / "no-journal").string();
    env.erase("MARIVOLT_OS_VERSION");
    // Errors go to a file, which keeps them out of the replies on standard output and lets a
    // failed check print them.
    const int errors =
        ::open((temp.path() / "program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Process::Configuration run;
    run.executable = program;
    // The first argument is the group file the agent uses as well, which is how the two processes
    // learn of each other's changes.
    run.arguments = {childGroupFile.string(), programStandard.string(), (temp.path() / "registry").string(),
                     storeURL.string(), displayUUID(1).uuidString()};
    run.environment = env;
    run.standardInput = platform::foundation::ProcessStream::pipe();
    run.standardOutput = platform::foundation::ProcessStream::pipe();
    run.standardError = platform::foundation::ProcessStream::descriptor(errors);
    auto controllerProcess = Process::start(run);
    ::close(errors);
    // One buffer serves all the calls of readUntil, because a read may bring bytes that belong to
    // the next reply.
    std::string buffer;
    ASSERT_TRUE(readUntil(controllerProcess.outputFd(), "ready", buffer))
        << readText(temp.path() / "program.log");

    // Opens the suite anew for each check, as the values are written by other processes.
    auto fresh = [&] {
        return SharedSettings(platform::foundation::UserDefaults(group.suiteName(), childGroupFile));
    };
    auto programState = [&] {
        return WallpaperPathPreferences(
                   platform::foundation::UserDefaults("com.pelwarn.Marivolt", programStandard))
            .wallpaperExtensionSelectionState()
            .get();
    };

    // The program answers a command with "done" when it has finished it. The checks wait for that
    // line, or they could look at a half-finished hand-over.
    ASSERT_TRUE(controllerProcess.writeInput("play\n"));
    ASSERT_TRUE(readUntil(controllerProcess.outputFd(), "done", buffer))
        << readText(temp.path() / "program.log");
    EXPECT_EQ(rendererStatus(), ServiceStatus::enabled);
    EXPECT_EQ(fresh().activeWallpaperPath().get(), ActiveWallpaperPath::extension);
    // This test does not set handOffStart, so it checks that a stand-down time exists at all.
    EXPECT_GT(fresh().wallpaperHelperStoodDownAt().get(), 0) << readText(agentLog());
    EXPECT_EQ(summary(storeURL)["AllSpacesAndDisplays"], nlohmann::json::array({extensionProvider}));
    EXPECT_EQ(programState(), "selected");

    // Just past the pass due at about 32 s, so this single step of the program's clock reaches the
    // check that finds no acquire.
    ASSERT_TRUE(controllerProcess.writeInput("advance 33\n"));
    ASSERT_TRUE(readUntil(controllerProcess.outputFd(), "done", buffer))
        << readText(temp.path() / "program.log");
    EXPECT_EQ(fresh().activeWallpaperPath().get(), ActiveWallpaperPath::classic);
    EXPECT_EQ(fresh().wallpaperClassicPathReason().get(), std::optional<std::string>("never_acquired"));
    EXPECT_TRUE(samePlists(storeURL, original)) << summary(storeURL).dump();
    EXPECT_EQ(programState(), "notSelected");
    // The agent reacts in its own time after the program's "done", so its log is polled, again
    // from the path change onwards.
    EXPECT_TRUE(eventually([&] {
        const auto text = readText(agentLog());
        const auto classic = text.find("Wallpaper path changed: classic");
        return classic != std::string::npos && text.find("Reconciling with", classic) != std::string::npos;
    })) << readText(agentLog());

    controllerProcess.writeInput("quit\n");
    // Closing the pipe also gives the program the end of its input. It then has 10 s to end by
    // itself.
    controllerProcess.closeInput();
    EXPECT_TRUE(controllerProcess.waitFor(10s));
}

} // namespace
