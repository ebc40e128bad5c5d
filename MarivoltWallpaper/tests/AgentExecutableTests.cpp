// The agent executable itself, started as a child process in a private set of folders.
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using platform::foundation::PropertyList;
using platform::foundation::TemporaryDirectory;
using platform::foundation::UserDefaults;
using namespace std::chrono_literals;

// Runs the built agent as a real child process and judges it from outside, by its exit status,
// output, log file, settings and crash reports. The fixture gives each test private folders and
// passes them on through the environment, so the child and the test read the same files. Launches
// that should end by themselves go through run, which waits for them; agents that stay up go
// through start, which sends standard error to a file that waitForLog polls. Tests that need
// changed metadata, an extension or an enclosing application work on a copy of the bundle. What
// the child does happens in real time, so expected changes are polled for up to a limit.
const fs::path builtAgentBundle =
    fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app" / "Contents" / "Resources" / "MarivoltWallpaper.app";

// A file that can't be opened reads as empty text, so a poll that comes too early simply finds
// nothing yet.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AgentExecutableTest : public ::testing::Test {
protected:
    TemporaryDirectory temp{"agent-exe"};

    // A missing build stops the test here with a clear message, before a launch could fail for a
    // less obvious reason.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(builtAgentBundle / "Contents" / "MacOS" / "MarivoltWallpaper"))
            << "the agent bundle is built with the tests";
        for (auto folder : {"home", "data", "cache", "config", "run", "root"})
            fs::create_directories(temp / folder);
        // Replaces the permissions rather than adding to them: the runtime folder ends up open to
        // its owner alone.
        fs::permissions(temp / "run", fs::perms::owner_all);
    }

    // Starts from the test's own environment, so the child keeps variables such as the search
    // path, then points each storage location into the temporary folder. Every launch and helper
    // call in a test must use this same set, or the processes would not see each other's files.
    std::map<std::string, std::string> environment() const {
        auto env = Process::currentEnvironment();
        env["HOME"] = (temp / "home").string();
        env["XDG_DATA_HOME"] = (temp / "data").string();
        env["XDG_CACHE_HOME"] = (temp / "cache").string();
        env["XDG_CONFIG_HOME"] = (temp / "config").string();
        env["MARIVOLT_RUNTIME_DIR"] = (temp / "run").string();
        env["MARIVOLT_SYSTEM_ROOT"] = (temp / "root").string();
        env["MARIVOLT_JOURNAL_SOCKET"] = (temp / "no-journal").string(); // log lines go to stderr
        env["MARIVOLT_URL_OPENER"] = "/bin/true";
        env["QT_QPA_PLATFORM"] = "offscreen";
        // A version override set for the test run itself must not reach the child and change which
        // path it takes.
        env.erase("MARIVOLT_OS_VERSION");
        return env;
    }

    // The application-group suite as the child sees it.
    UserDefaults sharedSuite() const {
        std::string id(UserDefaults::appGroupIdentifier);
        // The path repeats where the child looks below its data folder. If the two differed, the
        // test would write settings the agent never reads and wait for keys that never appear.
        return UserDefaults(id, temp / "data" / "Marivolt" / "GroupContainers" / id / "Library" /
                                    "Preferences" / (id + ".plist"));
    }

    // A copy of the agent bundle inside an application of its own, with `info` entries added
    // to its Info.plist and, optionally, a placeholder extension in the application.
    fs::path makeBundle(const std::string& name, const PropertyList::Dictionary& info, bool withExtension) {
        // The name keeps several copies in one test apart. Each name can be used once per test,
        // because copying a file onto an existing one throws.
        auto app = temp / name / "Marivolt.app";
        auto agent = app / "Contents" / "Resources" / "MarivoltWallpaper.app";
        fs::create_directories(agent / "Contents" / "MacOS");
        fs::copy_file(builtAgentBundle / "Contents" / "MacOS" / "MarivoltWallpaper",
                      agent / "Contents" / "MacOS" / "MarivoltWallpaper");
        auto plist = platform::foundation::readPropertyList(
            platform::foundation::readFile(builtAgentBundle / "Contents" / "Info.plist"));
        // An entry with a key the built property list already has replaces it; the rest of the
        // list is kept. This is how a copy gets another bundle identifier.
        for (const auto& [key, value] : info)
            (*plist.dictionary())[key] = value;
        platform::foundation::writeFileAtomically(
            agent / "Contents" / "Info.plist",
            platform::foundation::writePropertyList(plist, platform::foundation::PropertyListFormat::XML));
        if (withExtension) {
            // An extension with code of its own, so its designated requirement reads.
            auto extension = app / "Contents" / "Extensions" / "MarivoltWallpaperExtension.appex";
            fs::create_directories(extension / "Contents" / "MacOS");
            fs::copy_file("/bin/true", extension / "Contents" / "MacOS" / "MarivoltWallpaperExtension");
            PropertyList::Dictionary extensionInfo{
                {"CFBundleIdentifier", "com.pelwarn.Marivolt.WallpaperExtension"},
                {"CFBundleExecutable", "MarivoltWallpaperExtension"}};
            platform::foundation::writeFileAtomically(
                extension / "Contents" / "Info.plist",
                platform::foundation::writePropertyList(PropertyList(extensionInfo),
                                                        platform::foundation::PropertyListFormat::XML));
        }
        // Returns the agent's bundle, not the application around it; a caller that needs the
        // application climbs three folders up.
        return agent;
    }

    // Blocks until the child has ended, with no limit of its own, so it suits only launches
    // expected to exit. The result holds the exit status and the text of both output streams.
    Process::Result run(const fs::path& bundle, std::vector<std::string> arguments) {
        Process::Configuration configuration;
        configuration.executable = bundle / "Contents" / "MacOS" / "MarivoltWallpaper";
        configuration.arguments = std::move(arguments);
        configuration.environment = environment();
        return Process::run(configuration);
    }

    // A running agent whose standard error goes to a file.
    struct Running {
        Process process;
        fs::path log;
    };

    // Returns as soon as the child is started, before it is ready, so callers wait for a log line
    // before they rely on it. Ending the process is also left to the caller.
    Running start(const fs::path& bundle, std::vector<std::string> arguments, const std::string& logName) {
        auto log = temp / (logName + ".log");
        // Truncates an existing file, so two agents in one test need different log names. The
        // close-on-exec flag keeps this descriptor out of unrelated children, and the test's own
        // copy is closed once the child has started with its standard error on the file.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Process::Configuration configuration;
        configuration.executable = bundle / "Contents" / "MacOS" / "MarivoltWallpaper";
        configuration.arguments = std::move(arguments);
        configuration.environment = environment();
        configuration.standardError = ProcessStream::descriptor(fd);
        configuration.standardOutput = ProcessStream::null();
        auto process = Process::start(configuration);
        ::close(fd);
        return Running{std::move(process), log};
    }

    // Real time: the child is a real process coming up.
    static bool waitForLog(const Running& running, const std::string& text,
                           std::chrono::seconds limit = 30s) {
        // Reads the whole log again on each round, so a line written before the call counts as
        // well. To wait for a repeated line, a caller has to search from a known position instead.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (readFile(running.log).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

// The whole error text is compared, so the refusal must come before the agent logs anything. The
// cases also fix the matching: a video option counts after another option and with any ending, as
// in "--video-fixture-anything=1", and with both panel options given the live message wins over
// the capture one.
TEST_F(AgentExecutableTest, DevelopmentFixtureOptionsAreRefused) {
    const std::string video = "Video fixture options are available only in Debug builds.\n";
    const std::string live = "The menu bar panel fixture is available only in Debug builds.\n";
    const std::string capture = "Menu bar panel capture is available only in Debug builds.\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string text;
    } cases[] = {
        {{"--video-fixture"}, 2, video},
        {{"--wallpaper-renderer", "--video-fixture-anything=1"}, 2, video},
        {{"--menu-bar-panel-capture", "--menu-bar-panel-live"}, 2, live},
        {{"--menu-bar-panel-capture"}, 2, capture},
    };
    for (const auto& c : cases) {
        auto result = run(builtAgentBundle, c.arguments);
        EXPECT_EQ(result.termination.status, c.status) << c.arguments.front();
        EXPECT_EQ(result.error, c.text) << c.arguments.front();
    }
}

// The status tells how far the check got. A fixture identifier with a well-formed ID passes the
// metadata check and is then refused with 2; "nope" or no ID at all stops at the check itself with
// 64. No option is passed, so the property list alone has to trigger this.
TEST_F(AgentExecutableTest, FixtureBundleMetadataIsCheckedThenRefused) {
    const std::string fixture = "com.pelwarn.Marivolt.DockFixture.one";
    auto valid = makeBundle(
        "valid",
        {{"CFBundleIdentifier", fixture}, {"MarivoltAgentFixtureID", "0F0E0D0C-0B0A-0908-0706-050403020100"}},
        false);
    auto invalid =
        makeBundle("invalid", {{"CFBundleIdentifier", fixture}, {"MarivoltAgentFixtureID", "nope"}}, false);
    auto missing = makeBundle("missing", {{"CFBundleIdentifier", fixture}}, false);

    auto result = run(valid, {});
    EXPECT_EQ(result.termination.status, 2);
    EXPECT_EQ(result.error, "Video fixture options are available only in Debug builds.\n");
    for (const auto& bundle : {invalid, missing}) {
        result = run(bundle, {});
        EXPECT_EQ(result.termination.status, 64);
        EXPECT_EQ(result.error, "Invalid isolated wallpaper fixture metadata.\n");
    }
}

TEST_F(AgentExecutableTest, ASecondAgentExitsAtOnceAndARendererStillRuns) {
    auto first = start(builtAgentBundle, {}, "first");
    // Waiting for the launch line keeps the second agent from racing the first one for the lock.
    ASSERT_TRUE(waitForLog(first, "Marivolt Wallpaper 1.0 (1) launched.")) << readFile(first.log);
    EXPECT_TRUE(fs::exists(temp / "data" / "com.pelwarn.Marivolt.Wallpaper" / "instance.lock"));

    auto started = std::chrono::steady_clock::now();
    auto second = run(builtAgentBundle, {});
    EXPECT_EQ(second.termination.status, 0);
    EXPECT_EQ(second.error, "") << "a second agent writes nothing";
    // A generous bound for a slow machine that still catches a second agent waiting for the first
    // to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    // The renderer of the same bundle has a lock of its own: it gets past the lock, launches and
    // exits for its own reason (here the classic path is active, or a build without the extension).
    auto renderer = run(builtAgentBundle, {"--wallpaper-renderer"});
    // Leaving is a normal end for the renderer, so the status is 0 and only the log shows that it
    // got past the lock and why it left.
    EXPECT_EQ(renderer.termination.status, 0);
    EXPECT_NE(renderer.error.find("Marivolt Wallpaper renderer 1.0 (1) launched."), std::string::npos)
        << renderer.error;
    EXPECT_NE(renderer.error.find("; the renderer exits"), std::string::npos) << renderer.error;

    EXPECT_TRUE(first.process.isRunning()) << "the first agent keeps running";
    first.process.terminate();
    // Waits for the process to be gone, not just signalled; the next agent could otherwise meet
    // the first one still running and exit at once.
    first.process.wait();
    // A lock file left behind blocks nothing: the next agent starts.
    auto next = start(builtAgentBundle, {}, "next");
    EXPECT_TRUE(waitForLog(next, "launched.")) << readFile(next.log);
    next.process.terminate();
    next.process.wait();
}

// Two renderers run in turn. The first must remove the keys it wrote, and the second finds other
// values in their place and must keep them. Both halves need the process to handle SIGTERM itself
// instead of being killed by it.
TEST_F(AgentExecutableTest, RendererWithExtensionRecordsItselfAndSigtermClearsOnlyItsOwnKeys) {
    auto bundle = makeBundle("renderer", {}, true);
    auto suite = sharedSuite();
    // Selects the extension path before the launch. Without this setting the renderer would take
    // the classic path and exit, as a later test shows.
    suite.set(PropertyList("extension"), "activeWallpaperPath");

    auto renderer = start(bundle, {"--wallpaper-renderer"}, "renderer");
    ASSERT_TRUE(waitForLog(renderer, "Marivolt Wallpaper renderer 1.0 (1) launched."))
        << readFile(renderer.log);
    // The launch line doesn't prove that the keys are written, so the suite itself is polled. The
    // identifier is the one to wait for: once it is there, the start time is too.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // The start time is written before the process identifier.
    while (suite.integer("wallpaperRendererPID") != renderer.process.pid() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(suite.integer("wallpaperRendererPID"), renderer.process.pid()) << readFile(renderer.log);
    // A time counted from system start would be far below this bound, so the check tells the two
    // kinds of clock apart.
    EXPECT_GT(suite.real("wallpaperRendererLaunchedAt"), 1.7e9) << "the process's start time, since 1970";

    renderer.process.terminate();
    auto end = renderer.process.waitFor(20s);
    ASSERT_TRUE(end);
    // An exit, not a death by signal: the renderer caught SIGTERM and had the chance to clear its
    // keys.
    EXPECT_EQ(end->reason, platform::foundation::ProcessTermination::Reason::Exit);
    EXPECT_EQ(end->status, 0);
    EXPECT_FALSE(suite.object("wallpaperRendererPID"));
    EXPECT_FALSE(suite.object("wallpaperRendererLaunchedAt"));

    // A renderer whose keys were taken over by a newer renderer leaves them alone on SIGTERM.
    auto older = start(bundle, {"--wallpaper-renderer"}, "older");
    deadline = std::chrono::steady_clock::now() + 20s;
    // The takeover may only be staged after the renderer has written its own identifier; a later
    // write of its own would replace the values set below.
    while (suite.integer("wallpaperRendererPID") != older.process.pid() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(suite.integer("wallpaperRendererPID"), older.process.pid()) << readFile(older.log);
    // Any number other than the renderer's own identifier would do, and the offset guarantees
    // that. No process with this number has to exist.
    suite.set(PropertyList(std::int64_t(older.process.pid() + 100000)), "wallpaperRendererPID");
    suite.set(PropertyList(1234.5), "wallpaperRendererLaunchedAt");
    older.process.terminate();
    end = older.process.waitFor(20s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0);
    // Both values must survive, so the identifier that no longer matches has to protect the start
    // time as well.
    EXPECT_EQ(suite.integer("wallpaperRendererPID"), older.process.pid() + 100000);
    EXPECT_EQ(suite.real("wallpaperRendererLaunchedAt"), 1234.5);
}

// The extension is present and the suite is left untouched, so the missing setting is the only
// difference from the renderer that stays up. That pins the exit to the classic path rather than
// to a build without the extension.
TEST_F(AgentExecutableTest, RendererQuitsAtOnceOnTheClassicPath) {
    auto bundle = makeBundle("classic", {}, true);
    auto result = run(bundle, {"--wallpaper-renderer"});
    EXPECT_EQ(result.termination.status, 0);
    EXPECT_NE(result.error.find("The classic wallpaper path is active; the renderer exits"),
              std::string::npos)
        << result.error;
    EXPECT_FALSE(sharedSuite().object("wallpaperRendererPID")) << "its own keys went with it";
}

// The main application's readiness call, made by a client that is the application's own
// executable, is answered with the agent's process identifier, and its termination request ends
// the agent; the same client started from outside the application is refused both times.
TEST_F(AgentExecutableTest, OnlyTheApplicationIsAnsweredAndObeyed) {
    const fs::path client = fs::path(MARIVOLT_TEST_HELPER_DIR) / "agent_ready_client";
    auto agent = makeBundle("ready", {}, false);
    // From MarivoltWallpaper.app up through Resources and Contents to Marivolt.app.
    auto app = agent.parent_path().parent_path().parent_path();
    fs::create_directories(app / "Contents" / "MacOS");
    // The copy takes the name that the property list below gives as the bundle's executable. The
    // file's contents are the same as the outside client's, so only its place can make the answers
    // differ.
    fs::copy_file(client, app / "Contents" / "MacOS" / "Marivolt");
    PropertyList::Dictionary info{{"CFBundleIdentifier", "com.pelwarn.Marivolt"},
                                  {"CFBundleExecutable", "Marivolt"}};
    platform::foundation::writeFileAtomically(
        app / "Contents" / "Info.plist",
        platform::foundation::writePropertyList(PropertyList(info),
                                                platform::foundation::PropertyListFormat::XML));

    auto running = start(agent, {"--wallpaper-agent"}, "ready");
    ASSERT_TRUE(waitForLog(running, "launched.")) << readFile(running.log);
    auto call = [&](const fs::path& executable) {
        Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = {app.string(), agent.string(), "com.pelwarn.Marivolt.Wallpaper"};
        configuration.environment = environment();
        return Process::run(configuration);
    };
    // The listener comes up right after the launch line.
    Process::Result answer;
    // Up to fifty tries, a tenth of a second apart, so at least five seconds before giving up. A
    // refused client prints the same "unavailable", so a lasting refusal also uses up the tries
    // and then fails the comparison with the process identifier.
    for (int attempt = 0; attempt < 50; ++attempt) {
        answer = call(app / "Contents" / "MacOS" / "Marivolt");
        if (answer.output != "unavailable\n")
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(answer.output, std::to_string(running.process.pid()) + "\n")
        << answer.error << readFile(running.log);

    // The output alone can't tell a refusal from an agent that isn't listening, so the log line is
    // checked as well.
    auto refused = call(client);
    EXPECT_EQ(refused.output, "unavailable\n") << refused.error;
    EXPECT_TRUE(waitForLog(running, "Refused a client of com.pelwarn.Marivolt.Wallpaper.agent", 5s))
        << readFile(running.log);

    // A termination request naming the agent counts only when the application sends it.
    auto post = [&](const fs::path& executable) {
        Process::Configuration configuration;
        configuration.executable = executable;
        // The agent's identifier comes second, after 1, so the agent has to look through the whole
        // list and not just its first number.
        configuration.arguments = {"--terminate", "1," + std::to_string(running.process.pid())};
        configuration.environment = environment();
        return Process::run(configuration);
    };
    // Status 0 says only that the client posted its request. Whether the agent obeyed shows in the
    // log and in the process still running.
    EXPECT_EQ(post(client).termination.status, 0);
    EXPECT_TRUE(waitForLog(running, "Refused a termination request", 10s)) << readFile(running.log);
    EXPECT_TRUE(running.process.isRunning());
    EXPECT_EQ(post(app / "Contents" / "MacOS" / "Marivolt").termination.status, 0);
    // The same request from inside the application ends the agent, and it does so by an orderly
    // exit instead of a signal.
    auto end = running.process.waitFor(20s);
    ASSERT_TRUE(end) << readFile(running.log);
    EXPECT_EQ(end->reason, platform::foundation::ProcessTermination::Reason::Exit);
    EXPECT_EQ(end->status, 0);
    EXPECT_NE(readFile(running.log).find("Terminating client on request by main app"), std::string::npos);
}

// A job on the main executor that throws (a timer's work, set off by the test-only setting) is
// reported once in the crash-report folder, and the agent goes on playing its video.
TEST_F(AgentExecutableTest, AThrowingJobIsReportedOnceAndTheAgentKeepsPlaying) {
    // Skipped rather than failed, since the clip can't be made without the tool.
    if (!fs::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
    auto clip = temp / "clip.mp4";
    Process::Configuration make;
    make.executable = "/usr/bin/ffmpeg";
    make.arguments = {
        "-v",         "error",   "-f",      "lavfi",     "-i",       "testsrc=size=160x90:rate=24:duration=1",
        "-c:v",       "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
        clip.string()};
    ASSERT_TRUE(Process::run(make).termination.succeeded());
    std::string id(UserDefaults::appGroupIdentifier);
    auto suite =
        temp / "data" / "Marivolt" / "GroupContainers" / id / "Library" / "Preferences" / (id + ".plist");
    // The agent hasn't run yet in these folders, so the place for the suite has to be made first.
    fs::create_directories(suite.parent_path());
    Process::Configuration write;
    write.executable = fs::path(MARIVOLT_TEST_HELPER_DIR) / "coordinator_configuration";
    // The file must be the suite the agent opens under the same environment; the helper writes it
    // and ends before the launch, so the first read already finds the clip.
    write.arguments = {suite.string(), "playing", clip.string()};
    write.environment = environment();
    ASSERT_TRUE(Process::run(write).termination.succeeded());

    auto log = temp / "throwing.log";
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Process::Configuration configuration;
    configuration.executable = builtAgentBundle / "Contents" / "MacOS" / "MarivoltWallpaper";
    auto env = environment();
    // Set on this launch alone, which is why the steps of start are repeated here: that method
    // takes no extra variables.
    env["MARIVOLT_TEST_THROWING_JOB"] = "1";
    configuration.environment = env;
    configuration.standardError = ProcessStream::descriptor(fd);
    configuration.standardOutput = ProcessStream::null();
    Running running{Process::start(configuration), log};
    ::close(fd);

    const std::string survived = "An exception escaped into the event loop and was survived: "
                                 "std::runtime_error: A test job threw on purpose.";
    ASSERT_TRUE(waitForLog(running, survived)) << readFile(log);
    // Playing goes on: the one-second clip keeps looping, and each loop advances the queue.
    auto after = readFile(log).find(survived);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // The last check of the loop may fall just before the limit, so the expectation after it reads
    // the log once more.
    while (readFile(log).find("Advanced queue", after) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(readFile(log).find("Advanced queue", after), std::string::npos) << readFile(log);
    EXPECT_TRUE(running.process.isRunning());

    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(temp / "data" / "crash-reports"))
        reports.push_back(entry.path());
    // One throw, one file: a second report for the same exception would fail here. The assertion
    // also guards the access to the first entry below.
    ASSERT_EQ(reports.size(), 1u);
    // Text that isn't valid JSON throws here and fails the test. A missing key, by contrast, reads
    // as null and fails only its own comparison.
    auto report = nlohmann::json::parse(readFile(reports.front()));
    EXPECT_EQ(report["exception"]["name"], "std::runtime_error");
    EXPECT_EQ(report["exception"]["reason"], "A test job threw on purpose.");
    // Marks the report as one of an exception the process outlived, which matches the agent still
    // running above.
    EXPECT_EQ(report["scope"]["tags"]["exception.handling"], "survived");
    EXPECT_EQ(report["scope"]["contexts"]["nsexception"]["reason"], "A test job threw on purpose.");

    running.process.terminate();
    running.process.wait();
}

} // namespace
