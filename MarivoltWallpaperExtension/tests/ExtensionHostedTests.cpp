// The built extension bundle hosted by the simulated wallpaper service on an X server of the
// test's own: registered as a plug-in for "com.apple.wallpaper", chosen for the display, it shows
// the display's still, publishes the display as held, and its settings view models list
// "Marivolt" with its thumbnail file in the settings application. Under `marivolt-host run`, with
// the renderer agent of the application launched on demand, it shows the renderer's video of a
// clip over the still and follows the renderer's end, its return, the screen lock and its own crash.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "MarivoltKit/Extension/WallpaperExtensionRegistration.hpp"
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "MarivoltWallpaper/tests/TestPatternClip.hpp"
#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/host/ExtensionProcess.hpp"
#include "Platform/host/HostInstallation.hpp"
#include "Platform/host/JobProcessControl.hpp"
#include "Platform/host/PlugInRegistry.hpp"
#include "Platform/host/SystemSettingsStore.hpp"
#include "Platform/host/WallpaperServiceState.hpp"
#include "Platform/host/tests/HostTestSupport.hpp"
#include "Platform/host/tests/XvfbServer.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace host = platform::host;
namespace fnd = platform::foundation;
using fnd::Json;

constexpr const char* kProvider = "com.pelwarn.Marivolt.WallpaperExtension";
constexpr const char* kRendererJob = "com.pelwarn.Marivolt.Wallpaper.renderer";

class ExtensionHostedTest : public host::testing::HostFixture {
protected:
    void SetUp() override {
        if (x.name().empty()) {
            GTEST_SKIP() << "no Xvfb";
        }
        ASSERT_TRUE(x.isReady());
        // The programs of the simulated system find the group containers under their data home.
        fnd::Paths::setOverride(fnd::Paths::Folder::GroupContainers,
                                fnd::Paths::applicationSupport() / "Marivolt" / "GroupContainers");
        host::HostInstallation::install(tools);
        bundle = fnd::Paths::systemPath(
            "/Applications/Marivolt.app/Contents/Extensions/MarivoltWallpaperExtension.appex");
        fs::create_directories(bundle.parent_path());
        fs::copy(MARIVOLT_EXTENSION_BUNDLE, bundle, fs::copy_options::recursive);
    }
    void TearDown() override {
        if (service) {
            service->terminate();
            service->waitFor(std::chrono::seconds(10));
        }
        // The renderer job outlives the extension that launched it, as a launch agent does: it
        // must not outlive the test (nor be taken for an agent of this build by another test).
        const platform::services::JobRegistry jobs(platform::services::JobRegistry::defaultFolder());
        if (const auto renderer = jobs.runningProcess(kRendererJob)) {
            host::stopJobProcess(*renderer, std::chrono::seconds(2));
        }
    }
    static bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    static Json desktop() {
        try {
            const auto all = fnd::parseJson(fnd::readFile(host::WallpaperServiceState::statusPath()));
            for (const auto& entry : all.value("displays", Json::array())) {
                if (entry.value("surface", "") == "desktop") {
                    return entry;
                }
            }
        } catch (const std::exception&) {
        }
        return Json::object();
    }
    std::array<int, 3> middlePixel() const {
        const auto pixels = x.screenshot();
        if (pixels.size() < 640 * 360 * 4) {
            return {-1, -1, -1};
        }
        const std::size_t at = (180 * 640 + 320) * 4;
        return {pixels[at + 2], pixels[at + 1], pixels[at + 0]};
    }

    // The agent's still of the display: one colour (blue).
    static void writeStill(std::uint32_t displayID) {
        const auto stills = fnd::Paths::groupContainer(marivolt::extension::applicationGroupIdentifier()) /
                            "Library/Caches/WallpaperStills";
        fs::create_directories(stills);
        platform::graphics::Image still(64, 36, platform::graphics::PixelFormat::BGRA8Premultiplied);
        for (int y = 0; y < still.height(); ++y) {
            auto* row = still.mutableRow(y);
            for (int i = 0; i < still.width(); ++i) {
                row[i * 4 + 0] = 200; // blue
                row[i * 4 + 1] = 40;
                row[i * 4 + 2] = 10;
                row[i * 4 + 3] = 255;
            }
        }
        const auto jpeg = platform::graphics::encodeJPEG(still, 0.95);
        fnd::writeFileAtomically(stills / ("display-" + std::to_string(displayID) + ".jpg"), fnd::Data(jpeg));
    }
    bool showsStill() const {
        const auto p = middlePixel();
        return std::abs(p[0] - 10) <= 12 && std::abs(p[1] - 40) <= 12 && std::abs(p[2] - 200) <= 12;
    }

    host::testing::XServer x;
    fs::path bundle;
    std::optional<fnd::Process> service;
};

TEST_F(ExtensionHostedTest, ShowsTheStillHoldsTheDisplayAndListsMarivoltInTheSettings) {
    auto env = environment();
    env["DISPLAY"] = x.name();
    env.erase("QT_QPA_PLATFORM");
    env.erase("WAYLAND_DISPLAY");
    fnd::Process::Configuration configuration;
    configuration.executable = host::wallpaperServiceExecutable();
    configuration.environment = env;
    configuration.standardOutput = fnd::ProcessStream::null();
    host::PlugInRegistry().add(bundle);
    service.emplace(fnd::Process::start(configuration));
    ASSERT_TRUE(waitFor([&] { return !desktop().value("display", "").empty(); }));
    const auto uuid = desktop().value("display", "");
    const auto displayID = desktop().value("displayID", 0u);

    writeStill(displayID);

    host::SystemSettingsStore::chooseExtension(uuid, kProvider);
    ASSERT_TRUE(waitFor([&] {
        const auto entry = desktop();
        return entry.contains("extension") && entry["extension"].value("state", "") == "shown";
    })) << desktop().dump();
    ASSERT_TRUE(waitFor([&] { return showsStill(); }, 10))
        << middlePixel()[0] << "," << middlePixel()[1] << "," << middlePixel()[2];

    fnd::UserDefaults suite(marivolt::extension::applicationGroupIdentifier());
    ASSERT_TRUE(waitFor([&] {
        const auto held = suite.array("wallpaperExtensionHeldDisplays");
        return held && held->size() == 1 && held->front().integer() == std::int64_t(displayID);
    }));

    const auto listed = host({"settings", "list"});
    ASSERT_EQ(listed.termination.status, 0) << listed.output;
    const std::string prefix =
        std::string(kProvider) +
        " pane=desktop group=marivolt-group sort=com.apple.wallpaper.aerials order=-50 "
        "name=Marivolt thumbnail=";
    ASSERT_EQ(listed.output.rfind(prefix, 0), 0u) << listed.output;
    const auto line = listed.output.substr(0, listed.output.find('\n'));
    const fs::path thumbnail = line.substr(prefix.size());
    EXPECT_TRUE(thumbnail.filename().string().starts_with("marivolt-thumbnail-")) << thumbnail;
    EXPECT_TRUE(fs::exists(thumbnail)) << thumbnail;
    EXPECT_NE(listed.output.find(" pane=screenSaver group=marivolt-group"), std::string::npos)
        << listed.output;
}

// The renderer agent is the application's, launched on demand for its service name as the
// system's service manager would; its clip plays in the group suite's configuration.
TEST_F(ExtensionHostedTest, ShowsTheVideoOverTheStillAndFollowsTheRendererTheLockAndACrash) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) {
        GTEST_SKIP() << "ffmpeg is missing (scripts/setup installs it)";
    }
    const auto app = fnd::Paths::systemPath("/Applications/Marivolt.app");
    const fs::path builtAgent =
        fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app/Contents/Resources/MarivoltWallpaper.app";
    const auto agent = app / "Contents/Resources/MarivoltWallpaper.app";
    fs::create_directories(agent / "Contents/MacOS");
    fs::copy_file(builtAgent / "Contents/MacOS/MarivoltWallpaper",
                  agent / "Contents/MacOS/MarivoltWallpaper");
    fs::copy_file(builtAgent / "Contents/Info.plist", agent / "Contents/Info.plist");
    platform::services::JobRegistry(platform::services::JobRegistry::defaultFolder())
        .add({.label = kRendererJob,
              .kind = platform::services::ServiceKind::launchAgent,
              .bundle = app,
              .propertyList =
                  app / "Contents/Library/LaunchAgents/com.pelwarn.Marivolt.Wallpaper.renderer.plist",
              .programArguments = {(agent / "Contents/MacOS/MarivoltWallpaper").string(),
                                   "--wallpaper-renderer"},
              .machServices = {marivolt::extension::rendererServiceName()}});

    const auto clip = temporary.path() / "clip.mp4";
    ASSERT_TRUE(marivolt::wallpaper::testing::makeTestPatternClip(clip));
    fnd::UserDefaults suite(marivolt::extension::applicationGroupIdentifier());
    marivolt::PlayerConfiguration playing;
    playing.mode = marivolt::DisplayMode::mirrored;
    playing.playbackState = marivolt::PlaybackState::playing;
    marivolt::PlaylistItem item;
    item.marivoltId = "clip";
    item.title = "clip";
    item.url = fnd::URL::fileURL(clip).absoluteString();
    item.thumbnailUrl = item.url;
    item.type = marivolt::MarivoltType::video();
    playing.mirrored.items.push_back(item);
    marivolt::PlaybackStore(suite).save(playing);
    suite.set(fnd::PropertyList("extension"), "activeWallpaperPath");

    auto env = environment();
    env["DISPLAY"] = x.name();
    env["XDG_CONFIG_HOME"] = fnd::Paths::configuration().string();
    env["XDG_CACHE_HOME"] = fnd::Paths::caches().string();
    env["MARIVOLT_JOURNAL_SOCKET"] = (temporary.path() / "no-journal").string();
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (temporary.path() / "no-system-bus").string();
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (temporary.path() / "no-session-bus").string();
    env.erase("QT_QPA_PLATFORM");
    env.erase("WAYLAND_DISPLAY");
    env.erase("MARIVOLT_OS_VERSION");
    const auto installed = host({"install"});
    ASSERT_EQ(installed.termination.status, 0) << installed.error;
    const auto log = temporary.path() / "run.log";
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    fnd::Process::Configuration configuration;
    configuration.executable = command;
    configuration.arguments = {"run"};
    configuration.environment = env;
    configuration.standardOutput = fnd::ProcessStream::descriptor(logFd);
    configuration.standardError = fnd::ProcessStream::descriptor(logFd);
    service.emplace(fnd::Process::start(configuration));
    ::close(logFd);
    const auto logText = [&log] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const auto index = marivolt::ExtensionWallpaperSelection::defaultIndexPath();
    ASSERT_TRUE(waitFor([&] { return !desktop().value("display", "").empty() && fs::exists(index); }))
        << logText();
    writeStill(desktop().value("displayID", 0u));

    // Registered and selected as the application does it.
    {
        // The plug-in tool works on the system root its environment names.
        const auto root = fnd::Paths::systemRoot().string();
        ::setenv("MARIVOLT_SYSTEM_ROOT", root.c_str(), 1);
        const auto added = marivolt::WallpaperExtensionRegistration::addPlugIn(bundle);
        const auto listed = marivolt::WallpaperExtensionRegistration::runPluginKit();
        ::unsetenv("MARIVOLT_SYSTEM_ROOT");
        const std::string path = bundle.string();
        ASSERT_TRUE(marivolt::WallpaperExtensionRegistration::parsePluginKitOutput(listed, kProvider, path))
            << added << listed;
    }
    using Selection = marivolt::ExtensionWallpaperSelection;
    Selection::writeIndex(Selection::selecting(Selection::defaultProvider, Selection::defaultConfiguration(),
                                               Selection::readIndex(index), fnd::Date::now()),
                          index);

    // The still first (the renderer agent is only starting), then the renderer's video: pictures
    // that change, and frames the service drew of the renderer's context.
    ASSERT_TRUE(waitFor([&] { return showsStill(); }, 10)) << desktop().dump() << logText();
    EXPECT_TRUE(waitFor([&] { return desktop().value("source", "") == "extension shown"; }));
    const auto moving = [&] {
        const auto first = x.screenshot();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return desktop().value("frames", 0) > 0 && !showsStill() && x.screenshot() != first;
    };
    ASSERT_TRUE(waitFor(moving, 20)) << desktop().dump() << logText();
    const auto held = suite.array("wallpaperExtensionHeldDisplays");
    ASSERT_TRUE(held && held->size() == 1) << "the display is held";

    // The renderer killed: its context's frames stop and the still shows at once; the extension's
    // reconnect launches the renderer again, and its video comes back.
    const auto renderer = suite.integer("wallpaperRendererPID");
    ASSERT_GT(renderer, 0);
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(renderer), 0));
    ASSERT_GE(pidfd, 0);
    ASSERT_EQ(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0), 0);
    ::close(pidfd);
    ASSERT_TRUE(waitFor([&] { return showsStill(); }, 2)) << "the still is back";
    ASSERT_TRUE(waitFor([&] {
        const auto now = suite.integer("wallpaperRendererPID");
        return now > 0 && now != renderer;
    })) << logText();
    ASSERT_TRUE(waitFor(moving, 20)) << desktop().dump() << logText();

    // The lock reaches the renderer's player as the host mode "locked".
    ASSERT_EQ(host({"lock"}).termination.status, 0);
    EXPECT_TRUE(
        waitFor([&] { return logText().find("Host mode changed to: locked") != std::string::npos; }, 10))
        << logText();

    // The extension crashed: the service does not start it again by itself; the renderer's crash
    // recovery restarts the system's WallpaperAgent, whose service starts it anew, and the video
    // comes back.
    ASSERT_EQ(host({"unlock"}).termination.status, 0);
    const int crashed = desktop()["extension"].value("pid", 0);
    ASSERT_GT(crashed, 0);
    const int extensionFd = int(::syscall(SYS_pidfd_open, pid_t(crashed), 0));
    ASSERT_GE(extensionFd, 0);
    ASSERT_EQ(::syscall(SYS_pidfd_send_signal, extensionFd, SIGSEGV, nullptr, 0), 0);
    ::close(extensionFd);
    ASSERT_TRUE(waitFor(
        [&] {
            const int now = desktop()["extension"].value("pid", 0);
            return now > 0 && now != crashed;
        },
        30))
        << desktop().dump() << logText();
    EXPECT_TRUE(waitFor(
        [&] { return logText().find("The wallpaper extension is connected again") != std::string::npos; },
        15));
    EXPECT_TRUE(waitFor(moving, 20)) << desktop().dump() << logText();
}

} // namespace
