// The renderer as it runs for the system wallpaper extension: the agent executable in renderer
// mode on a private X server, over a configuration playing a clip, and clients inside (and
// outside) a test extension bundle of the same application.

#include "MarivoltWallpaper/tests/TestPatternClip.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/host/tests/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using platform::foundation::PropertyList;
using platform::foundation::TemporaryDirectory;
using platform::foundation::UserDefaults;
using namespace std::chrono_literals;

// The agent as the build left it. The fixture runs a copy, because the program takes the
// application around it to be its host.
const fs::path builtAgentBundle =
    fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app" / "Contents" / "Resources" / "MarivoltWallpaper.app";
const fs::path helpers = MARIVOLT_TEST_HELPER_DIR;

// A file that does not exist yet reads as an empty string, which lets the polling loops below
// start before another process has written anything.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writePlist(const fs::path& path, PropertyList::Dictionary values) {
    platform::foundation::writeFileAtomically(
        path, platform::foundation::writePropertyList(PropertyList(std::move(values)),
                                                      platform::foundation::PropertyListFormat::XML));
}

// Runs a real renderer process against a private X server, with all its files under one temporary
// folder. The folder is declared first, so it is there for the paths built from it and outlives
// the processes that use it.
class RendererProcess : public ::testing::Test {
protected:
    TemporaryDirectory temp{"renderer-process"};
    std::optional<platform::host::testing::XServer> server;
    std::optional<Process> renderer;
    std::string display;
    fs::path app = temp / "Marivolt.app";
    fs::path extensionClient;
    fs::path rendererLog = temp / "renderer.log";

    // The order matters: environment() needs the display name, and the renderer needs its
    // application folder and configuration in place when it starts. Where a tool is missing, the
    // skip leaves before anything is started, so TearDown must cope with an absent renderer and
    // server.
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/ffmpeg"}) {
            if (::access(tool, X_OK) != 0) {
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
            }
        }
        for (auto folder : {"home", "data", "cache", "config", "run", "root"}) {
            fs::create_directories(temp / folder);
        }
        // A runtime directory must belong to its user alone under the XDG rules, and this one also
        // holds the renderer's service socket.
        fs::permissions(temp / "run", fs::perms::owner_all);
        startServer();
        ASSERT_FALSE(display.empty()) << "Xvfb did not report its display";
        layOutApplication();
        writeConfiguration();
        startRenderer();
    }
    void TearDown() override {
        // The renderer is asked to quit, and given up to five seconds, before the X server goes;
        // otherwise it would lose its display while still running.
        if (renderer) {
            renderer->terminate();
            renderer->waitFor(5s);
        }
        renderer.reset();
        server.reset();
    }

    void startServer() {
        server.emplace();
        display = server->name();
    }

    // The application: the agent (a copy, so its host is this application) and the extension,
    // whose code is the test client.
    void layOutApplication() {
        auto agent = app / "Contents" / "Resources" / "MarivoltWallpaper.app";
        fs::create_directories(agent / "Contents" / "MacOS");
        fs::copy_file(builtAgentBundle / "Contents" / "MacOS" / "MarivoltWallpaper",
                      agent / "Contents" / "MacOS" / "MarivoltWallpaper");
        fs::copy_file(builtAgentBundle / "Contents" / "Info.plist", agent / "Contents" / "Info.plist");
        auto extension = app / "Contents" / "Extensions" / "MarivoltWallpaperExtension.appex";
        fs::create_directories(extension / "Contents" / "MacOS");
        extensionClient = extension / "Contents" / "MacOS" / "MarivoltWallpaperExtension";
        // The same program is later run from the helper folder as a stranger. As the two copies
        // have identical code, what sets them apart is the bundle around this one.
        fs::copy_file(helpers / "renderer_client", extensionClient);
        writePlist(extension / "Contents" / "Info.plist",
                   {{"CFBundleIdentifier", "com.pelwarn.Marivolt.WallpaperExtension"},
                    {"CFBundleExecutable", "MarivoltWallpaperExtension"}});
    }

    // Starts from the test's own environment and turns the home, XDG and Marivolt locations
    // towards the temporary folder, so neither the renderer nor its clients read or change the
    // user's real settings.
    std::map<std::string, std::string> environment() const {
        auto env = Process::currentEnvironment();
        env["HOME"] = (temp / "home").string();
        env["XDG_DATA_HOME"] = (temp / "data").string();
        env["XDG_CACHE_HOME"] = (temp / "cache").string();
        env["XDG_CONFIG_HOME"] = (temp / "config").string();
        env["MARIVOLT_RUNTIME_DIR"] = (temp / "run").string();
        env["XDG_RUNTIME_DIR"] = (temp / "run").string();
        env["MARIVOLT_SYSTEM_ROOT"] = (temp / "root").string();
        // Nothing here creates this path, so there is no journal to connect to; the tests read the
        // renderer's messages from its standard error instead.
        env["MARIVOLT_JOURNAL_SOCKET"] = (temp / "no-journal").string();
        env["DISPLAY"] = display;
        env.erase("QT_QPA_PLATFORM"); // the renderer chooses the X display itself
        env.erase("WAYLAND_DISPLAY");
        // A value inherited from the shell that runs the tests would otherwise reach the renderer
        // and make the result depend on it.
        env.erase("MARIVOLT_OS_VERSION");
        return env;
    }

    // Makes the clip, lets a helper process write a configuration that plays it, and then adds one
    // more setting to the same file. The path follows XDG_DATA_HOME from environment(), so the
    // renderer finds the same settings.
    void writeConfiguration() {
        auto clip = temp / "clip.mp4";
        ASSERT_TRUE(marivolt::wallpaper::testing::makeTestPatternClip(clip));
        std::string group(UserDefaults::appGroupIdentifier);
        auto suiteFile = temp / "data" / "Marivolt" / "GroupContainers" / group / "Library" / "Preferences" /
                         (group + ".plist");
        Process::Configuration configure;
        configure.executable = helpers / "coordinator_configuration";
        configure.arguments = {suiteFile.string(), "playing", clip.string()};
        configure.environment = environment();
        auto written = Process::run(configure);
        ASSERT_TRUE(written.termination.succeeded()) << written.error;
        // Opened after the helper has exited, so two processes never write the settings file at
        // the same time.
        UserDefaults suite(group, suiteFile);
        suite.set(PropertyList("extension"), "activeWallpaperPath");
    }

    // Returns as soon as the process exists, which is before its service can be reached; tests
    // call waitForService first. Standard error goes to the log file, and the test closes its own
    // descriptor once the child has one.
    void startRenderer() {
        int log = ::open(rendererLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Process::Configuration configuration;
        configuration.executable = app / "Contents" / "Resources" / "MarivoltWallpaper.app" / "Contents" /
                                   "MacOS" / "MarivoltWallpaper";
        configuration.arguments = {"--wallpaper-renderer"};
        configuration.environment = environment();
        configuration.standardError = ProcessStream::descriptor(log);
        configuration.standardOutput = ProcessStream::null();
        renderer.emplace(Process::start(configuration));
        ::close(log);
    }

    // Runs a client to its end and returns its output, so it does not suit a client that has to
    // stay alive. The Qt platform is set here because environment() removes it for the renderer.
    Process::Result client(const fs::path& executable, std::vector<std::string> arguments) {
        Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        auto env = environment();
        env["QT_QPA_PLATFORM"] = "xcb";
        configuration.environment = env;
        return Process::run(configuration);
    }

    // Another process writes the log, so a message may come after the event that a test has
    // already seen. The text is looked for at least once, even with a wait of zero, and then every
    // 50 ms until the deadline.
    bool logContains(const std::string& text, std::chrono::milliseconds wait = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        do {
            if (readFile(rendererLog).find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // The renderer's service is up once its socket is there.
    bool waitForService() {
        const auto socket = temp / "run" / "services" / "H8MW3TRV5N.group.com.pelwarn.Marivolt.renderer.sock";
        // Gives up after 15 seconds and returns false instead of failing here, so that the caller
        // can print the renderer's log with the failure.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(socket)) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

// One renderer serves the whole test: a client in the extension, then a stranger, then a client
// that is killed, then a new client. The last check shows that the same process lived through all
// of them.
TEST_F(RendererProcess, TheExtensionSeesTheClipMoveAndStrangersAreRefused) {
    ASSERT_TRUE(waitForService()) << readFile(rendererLog);

    auto shown = client(extensionClient, {"show", "2.5"});
    ASSERT_TRUE(shown.termination.succeeded()) << shown.error << readFile(rendererLog);
    unsigned context = 0, width = 0, height = 0, snapshotWidth = 0, snapshotHeight = 0;
    unsigned long long frames = 0;
    std::size_t distinct = 0;
    // Starts at a value that the range check below rejects, so it cannot pass for a measured
    // result.
    double difference = -1;
    // All eight fields must be read. A client that printed an error or a shorter line stops the
    // test here, with its output shown.
    ASSERT_EQ(std::sscanf(shown.output.c_str(),
                          "context=%u frames=%llu distinct=%zu size=%ux%u snapshot=%ux%u difference=%lf",
                          &context, &frames, &distinct, &width, &height, &snapshotWidth, &snapshotHeight,
                          &difference),
              8)
        << shown.output << shown.error;
    EXPECT_NE(context, 0u);
    EXPECT_GT(frames, 10u) << "the context publishes the clip's pictures";
    EXPECT_GT(distinct, 5u) << "and they change over time";
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 180u);
    EXPECT_GT(snapshotWidth, 0u);
    EXPECT_GT(snapshotHeight, 0u);
    EXPECT_GE(difference, 0.0);
    EXPECT_LT(difference, 12.0) << "the snapshot shows the player's picture";

    // The same program outside the extension bundle is refused before any session exists.
    auto stranger = client(helpers / "renderer_client", {"refused"});
    EXPECT_NE(stranger.output.find("refused=1"), std::string::npos) << stranger.output << stranger.error;
    // Checks the renderer's side as well: the client's own report of a refusal could have another
    // cause, such as a failed connection.
    EXPECT_TRUE(logContains("Refused a client of H8MW3TRV5N.group.com.pelwarn.Marivolt.renderer"))
        << readFile(rendererLog);

    // A client that is killed releases its display: the next acquire makes a new context.
    int out = ::open((temp / "hold.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Process::Configuration holding;
    holding.executable = extensionClient;
    holding.arguments = {"hold"};
    auto env = environment();
    env["QT_QPA_PLATFORM"] = "xcb";
    holding.environment = env;
    holding.standardOutput = ProcessStream::descriptor(out);
    holding.standardError = ProcessStream::null();
    auto holder = Process::start(holding);
    ::close(out);
    unsigned held = 0;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Zero means that nothing has been printed yet: sscanf leaves the variable alone when the text
    // does not match, so the loop goes on until a real identifier appears or 15 seconds have
    // passed.
    while (held == 0 && std::chrono::steady_clock::now() < deadline) {
        std::sscanf(readFile(temp / "hold.out").c_str(), "context=%u", &held);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(held, 0u) << readFile(rendererLog);
    // Killed rather than asked to quit, so the client cannot release its display itself and the
    // renderer has to notice that it is gone.
    holder.kill();
    holder.waitFor(5s);

    auto after = client(extensionClient, {"show", "0.2"});
    unsigned renewed = 0;
    ASSERT_EQ(std::sscanf(after.output.c_str(), "context=%u", &renewed), 1) << after.output << after.error;
    EXPECT_NE(renewed, 0u);
    // The old identifier coming back would mean that the killed client's host was still there and
    // had been reused.
    EXPECT_NE(renewed, held) << "the killed client's display was released and its host torn down";
    // A wait of zero only asks for the state: no result means that the process has not ended.
    EXPECT_EQ(renderer->waitFor(0ms), std::nullopt) << "the renderer still runs";
}

} // namespace
