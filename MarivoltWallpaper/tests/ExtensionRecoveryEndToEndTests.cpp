// The extension crash recovery with real processes on a private X server: the agent executable in
// renderer mode, `marivolt-host run` (the simulated system's WallpaperAgent and wallpaper
// service) and a test extension inside the application's extension bundle
// (helpers/recovery_extension.cpp), chosen for the display in the system's store. The extension
// dies of SIGSEGV; the service writes its crash report, the renderer's session closes, the
// recovery restarts WallpaperAgent through its pidfd, the service starts the extension again, it
// connects, and the episode settles. The report is then read back as the drain reads it.
#include "MarivoltWallpaper/ExtensionBridge/ExtensionHealthDrain.hpp"
#include "MarivoltWallpaper/tests/TestPatternClip.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/host/tests/SystemRootProcesses.hpp"
#include "Platform/host/tests/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace marivolt::wallpaper::testing {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Json;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;
using namespace std::chrono_literals;

const fs::path built = MARIVOLT_BINARY_DIR;
const fs::path helpers = MARIVOLT_TEST_HELPER_DIR;
constexpr const char* kExtension = "com.pelwarn.Marivolt.WallpaperExtension";

// A file that does not exist yet gives an empty string, so logs can be polled before their process
// has created them.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The condition is tried once more after the deadline, so one that comes true during the last 50
// ms sleep still counts. The steady clock keeps the limit independent of changes to the system
// time.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

void writePlist(const fs::path& path, PropertyList::Dictionary values) {
    // The file is replaced atomically, so a process reading it sees either the old content or the
    // complete new one.
    platform::foundation::writeFileAtomically(
        path, platform::foundation::writePropertyList(PropertyList(std::move(values)),
                                                      platform::foundation::PropertyListFormat::XML));
}

// Each test gets a system root, home and X server of its own. The helpers start processes with
// environment(), and the test then observes them only from outside, through their logs, status
// files and the shared suite.
class ExtensionRecoveryEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing tool skips the test instead of failing it. TearDown still runs after a skip,
        // which is why it has to cope with processes that were never started.
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/ffmpeg"}) {
            if (::access(tool, X_OK) != 0)
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
        }
        for (auto folder : {"home", "data", "cache", "config", "run", "root", "tmp"})
            fs::create_directories(temp / folder);
        // A runtime directory must be accessible to its owner alone; programs that follow the XDG
        // rules may refuse it otherwise.
        fs::permissions(temp / "run", fs::perms::owner_all);
        // The order of these steps matters: environment() needs the display's name, and the
        // application is registered with the pluginkit inside the system root, so the host's
        // install comes before layOutApplication().
        startServer();
        ASSERT_FALSE(display.empty()) << "Xvfb did not report its display";
        ASSERT_TRUE(run(built / "bin" / "marivolt-host", {"install"}).termination.succeeded());
        layOutApplication();
        writeConfiguration();
    }
    void TearDown() override {
        // The host goes first, then the renderer, and the X server only after both, since they
        // depend on its display. The optionals are empty when the test stopped before starting
        // them.
        for (auto* process : {&host, &renderer}) {
            if (*process) {
                (*process)->terminate();
                (*process)->waitFor(5s);
                process->reset();
            }
        }
        server.reset();
    }

    void startServer() {
        server.emplace();
        display = server->name();
    }

    std::map<std::string, std::string> environment() const {
        // Starts from the test's own environment, so PATH and the like survive, and then points
        // every folder the processes use into the temporary directory.
        auto env = Process::currentEnvironment();
        env["HOME"] = (temp / "home").string();
        env["XDG_DATA_HOME"] = (temp / "data").string();
        env["XDG_CACHE_HOME"] = (temp / "cache").string();
        env["XDG_CONFIG_HOME"] = (temp / "config").string();
        env["MARIVOLT_RUNTIME_DIR"] = (temp / "run").string();
        env["XDG_RUNTIME_DIR"] = (temp / "run").string();
        env["MARIVOLT_SYSTEM_ROOT"] = (temp / "root").string();
        env["TMPDIR"] = (temp / "tmp").string();
        env["MARIVOLT_HOST_TOOLS_DIR"] = (built / "host-tools").string();
        env["MARIVOLT_JOURNAL_SOCKET"] = (temp / "no-journal").string();
        // No login manager and no system bus events: the session is the display's (on console).
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (temp / "no-system-bus").string();
        env["DISPLAY"] = display;
        env["MARIVOLT_TEST_EXTENSION_LOG"] = extensionLog.string();
        // Values inherited from the developer's session could send windows to the real desktop or
        // change the simulated system's version, so they are removed and not just overwritten.
        env.erase("QT_QPA_PLATFORM");
        env.erase("WAYLAND_DISPLAY");
        env.erase("MARIVOLT_OS_VERSION");
        return env;
    }

    // Blocks until the program has ended and returns its output; for the long-running processes
    // there is start().
    Process::Result run(const fs::path& executable, std::vector<std::string> arguments) const {
        Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        configuration.environment = environment();
        return Process::run(configuration);
    }

    Process start(const fs::path& executable, std::vector<std::string> arguments, const fs::path& log) const {
        // Both output streams share one open file description and therefore one write position, so
        // their lines follow each other instead of overwriting. The descriptor is closed here only
        // after the child has been started with it.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        configuration.environment = environment();
        configuration.standardOutput = ProcessStream::descriptor(fd);
        configuration.standardError = ProcessStream::descriptor(fd);
        auto process = Process::start(configuration);
        ::close(fd);
        return process;
    }

    // The application: the agent (a copy, so its host is this application) and the extension,
    // whose code is the test extension, registered as the system's wallpaper plug-in.
    void layOutApplication() {
        const auto builtAgent = built / "Marivolt.app/Contents/Resources/MarivoltWallpaper.app";
        const auto agent = app / "Contents/Resources/MarivoltWallpaper.app";
        fs::create_directories(agent / "Contents/MacOS");
        fs::copy_file(builtAgent / "Contents/MacOS/MarivoltWallpaper",
                      agent / "Contents/MacOS/MarivoltWallpaper");
        fs::copy_file(builtAgent / "Contents/Info.plist", agent / "Contents/Info.plist");
        fs::create_directories(extension / "Contents/MacOS");
        // The copied helper takes the name given as CFBundleExecutable below. It is also the
        // process name the crash report is matched against at the end of the test.
        fs::copy_file(helpers / "recovery_extension",
                      extension / "Contents/MacOS/MarivoltWallpaperExtension");
        // The versions 1.4 and 140 come back in the crash report and make up the release name
        // ending in 1.4+140.
        writePlist(
            extension / "Contents/Info.plist",
            {{"CFBundleIdentifier", PropertyList(kExtension)},
             {"CFBundleExecutable", PropertyList("MarivoltWallpaperExtension")},
             {"CFBundleShortVersionString", PropertyList("1.4")},
             {"CFBundleVersion", PropertyList("140")},
             {"NSExtension", PropertyList(PropertyList::Dictionary{
                                 {"NSExtensionPointIdentifier", PropertyList("com.apple.wallpaper")}})}});
        // This is the pluginkit of the temporary system root, so the registration does not touch
        // the machine running the test.
        const auto registered = run(temp / "root/usr/bin/pluginkit", {"-a", extension.string()});
        ASSERT_TRUE(registered.termination.succeeded()) << registered.error;
    }

    void writeConfiguration() {
        const auto clip = temp / "clip.mp4";
        ASSERT_TRUE(marivolt::wallpaper::testing::makeTestPatternClip(clip));
        // The helper fills the suite file with a configuration that plays the clip; the path is
        // then switched to the extension in the same suite.
        const auto written =
            run(helpers / "coordinator_configuration", {suiteFile().string(), "playing", clip.string()});
        ASSERT_TRUE(written.termination.succeeded()) << written.error;
        suite().set(PropertyList("extension"), "activeWallpaperPath");
    }

    // The path lies below the XDG_DATA_HOME set in environment(), so the test and the started
    // processes share one file.
    fs::path suiteFile() const {
        const std::string group(UserDefaults::appGroupIdentifier);
        return temp / "data/Marivolt/GroupContainers" / group / "Library/Preferences" / (group + ".plist");
    }
    UserDefaults suite() const {
        return UserDefaults(std::string(UserDefaults::appGroupIdentifier), suiteFile());
    }

    // The host may not have written the file yet. An empty object then stands for "nothing known",
    // and the polling conditions simply try again.
    Json status() const {
        try {
            return platform::foundation::parseJson(
                platform::foundation::readFile(temp / "root/var/run/marivolt-host/wallpaper-status.json"));
        } catch (const std::exception&) {
            return Json::object();
        }
    }
    // The first entry for the desktop surface, or an empty object, on which value() falls back to
    // its default.
    Json desktop() const {
        for (const auto& entry : status().value("displays", Json::array()))
            if (entry.value("surface", "") == "desktop")
                return entry;
        return Json::object();
    }
    // 0 stands for a service that is not listed or a file that cannot be read; the test asserts a
    // positive number before relying on it.
    int servicePid(const std::string& name) const {
        try {
            return platform::foundation::parseJson(
                       platform::foundation::readFile(temp / "root/var/run/marivolt-host/services.json"))
                .value(name, 0);
        } catch (const std::exception&) {
            return 0;
        }
    }
    // One entry per connection, in the order of the log. The prefix is 14 characters long, so
    // "connected pid=4321 x" yields "4321"; without a following space the rest of the line is
    // taken.
    std::vector<std::string> connections() const {
        std::vector<std::string> found;
        std::istringstream lines(readText(extensionLog));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("connected pid=", 0) == 0)
                found.push_back(line.substr(14, line.find(' ', 14) - 14));
        return found;
    }
    bool rendererSaid(const std::string& text) const {
        return readText(rendererLog).find(text) != std::string::npos;
    }

    // Declared first because the other paths are built from it. Members are destroyed in reverse
    // order, so the guard below ends the system's processes while their root folder still exists.
    platform::foundation::TemporaryDirectory temp{"extension-recovery"};
    // Whatever the host started in the test's system ends with the test, also when it fails.
    platform::host::testing::SystemRootProcessesGuard systemProcesses{temp / "root"};
    fs::path app = temp / "Marivolt.app";
    fs::path extension = app / "Contents/Extensions/MarivoltWallpaperExtension.appex";
    fs::path extensionLog = temp / "extension.log";
    fs::path rendererLog = temp / "renderer.log";
    std::string display;
    std::optional<platform::host::testing::XServer> server;
    std::optional<Process> renderer;
    std::optional<Process> host;
};

TEST_F(ExtensionRecoveryEndToEnd, ASegfaultedExtensionIsBroughtBackByAWallpaperAgentRestart) {
    // The copy inside the temporary application is started, not the built one, so that the agent
    // finds the test extension in its own bundle.
    renderer.emplace(start(app / "Contents/Resources/MarivoltWallpaper.app/Contents/MacOS/MarivoltWallpaper",
                           {"--wallpaper-renderer"}, rendererLog));
    host.emplace(start(built / "bin" / "marivolt-host", {"run"}, temp / "host.log"));
    // The display's identifier is published by the host some time after its start, and the choice
    // below cannot be made without it.
    ASSERT_TRUE(waitFor([&] { return !desktop().value("display", "").empty(); }, 15s))
        << readText(temp / "host.log");
    const auto uuid = desktop().value("display", "");
    const auto chosen =
        run(built / "bin" / "marivolt-host", {"settings", "choose", uuid, "extension", kExtension});
    ASSERT_TRUE(chosen.termination.succeeded()) << chosen.output << chosen.error;

    // Exactly one connection is the starting point; the wait for a second one further down relies
    // on it.
    ASSERT_TRUE(waitFor([&] { return connections().size() == 1; }, 20s))
        << readText(extensionLog) << status().dump() << readText(rendererLog);
    // Remembered so that a different number afterwards proves that the service was really started
    // again.
    const int agentBefore = servicePid("WallpaperAgent");
    const pid_t extensionPid = std::stoi(connections()[0]);
    ASSERT_GT(agentBefore, 0);

    // SIGSEGV through a pidfd of the extension's process.
    const int pidfd = int(::syscall(SYS_pidfd_open, extensionPid, 0));
    ASSERT_GE(pidfd, 0);
    ASSERT_EQ(::syscall(SYS_pidfd_send_signal, pidfd, SIGSEGV, nullptr, 0), 0);
    ::close(pidfd);

    const auto reports = temp / "home/Library/Logs/DiagnosticReports";
    // Waits for the system's side of the crash, the report on disk, before looking at the
    // renderer's reaction.
    ASSERT_TRUE(waitFor(
        [&] {
            // The folder may not exist until the first report is written; the overloads with an
            // error code do not throw in that case.
            std::error_code error;
            return fs::exists(reports, error) && !fs::is_empty(reports, error);
        },
        10s));
    // The renderer's log shows that the restart was decided by the recovery and did not just
    // happen to take place.
    ASSERT_TRUE(waitFor([&] { return rendererSaid("restarting WallpaperAgent to relaunch it"); }, 15s))
        << readText(rendererLog);
    ASSERT_TRUE(waitFor([&] { return connections().size() == 2; }, 20s))
        << readText(extensionLog) << readText(rendererLog);
    EXPECT_NE(connections()[1], connections()[0]) << "a new extension process";
    // A new connection in the extension's log is only its own side; the episode is over when the
    // renderer has noticed it as well.
    ASSERT_TRUE(waitFor([&] { return rendererSaid("The wallpaper extension is connected again"); }, 15s))
        << readText(rendererLog);
    EXPECT_TRUE(rendererSaid("Wallpaper process restart: ")) << readText(rendererLog);
    EXPECT_NE(servicePid("WallpaperAgent"), agentBefore) << "WallpaperAgent was started again";
    // The recovery keeps its history in the shared suite: the time of the restart and a list of
    // restarts, which has a single entry after a single crash.
    EXPECT_GT(suite().real("wallpaperAgentRestartedAt"), 0);
    EXPECT_EQ(suite().array("wallpaperExtensionCrashRestarts")->size(), 1u);
    EXPECT_FALSE(suite().string("wallpaperExtensionCrashedLogin")) << "the recovery did not give up";
    // A zero timeout returns nothing while the process is running, so the extension's crash did
    // not take the renderer down.
    EXPECT_EQ(renderer->waitFor(0ms), std::nullopt) << "the renderer still runs";

    // The report the service wrote, read back as the drain reads it: a fatal event with frames.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(reports))
        found.push_back(entry.path());
    // One crash must leave one report; a second would mean that the restarted extension had died
    // too.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].filename().string().rfind("MarivoltWallpaperExtension-", 0), 0u);
    const auto text = readText(found[0]);
    // The drain's own parser is used on a file written by another program, which checks the format
    // between the two and not just a fixture.
    const auto read = ExtensionHealthDrain::parseCrashReport(text, "MarivoltWallpaperExtension",
                                                             std::chrono::system_clock::now());
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->marker.at("reason"), PropertyList("EXC_BAD_ACCESS_SIGSEGV"));
    EXPECT_EQ(read->marker.at("build"), PropertyList("140"));
    EXPECT_EQ(read->event.level, platform::analytics::CrashLevel::fatal);
    EXPECT_EQ(read->event.releaseName, "com.pelwarn.Marivolt.WallpaperExtension@1.4+140");
    // Fatal, since the stack trace is dereferenced on the next line.
    ASSERT_TRUE(read->event.exceptions.at(0).stacktrace) << text;
    const auto& frames = read->event.exceptions.at(0).stacktrace->frames;
    EXPECT_FALSE(frames.empty()) << text;
    // At least one frame has to lie in the extension's own image; a stack made up of system
    // libraries alone would not be enough.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f.inApp; })) << text;
    EXPECT_FALSE(read->event.debugImages.empty());
}

} // namespace
} // namespace marivolt::wallpaper::testing
