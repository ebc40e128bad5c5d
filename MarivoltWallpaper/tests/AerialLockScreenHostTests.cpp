// The real agent beside the simulated system on an X server of the test's own: it stages the
// playing video as an aerial and selects it, the service's lock window shows it, a choice made in
// the settings application is left alone until a new request re-selects the clip, and a service
// that rewrites the display's choice at every start gets two repairs and then the paused repair,
// and no more. The two stories are separate tests so that the wait for the agent's own write to
// stop being recent (which the yield needs) runs beside the repair story rather than before it.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/host/tests/HostTestSupport.hpp"
#include "Platform/host/tests/XvfbServer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace marivolt;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using platform::foundation::UUID;
using namespace std::chrono_literals;

const fs::path builtAgent = fs::path(MARIVOLT_BINARY_DIR) /
                            "Marivolt.app/Contents/Resources/MarivoltWallpaper.app" /
                            "Contents/MacOS/MarivoltWallpaper";
const std::string aerialsProvider = "com.apple.wallpaper.choice.aerials";
const std::string clipID = "A11CE000-0000-4000-8000-00000000C11B";
const std::string systemAerial = "B2A1C3D4-0001-4000-8000-00000000A001";
const std::string yieldMessage =
    "Lock Screen keeps the wallpaper chosen in System Settings; apply a wallpaper or "
    "playlist in Marivolt, or turn Lock Screen Support off and on, to resume";

class AerialLockScreenHostTest : public platform::host::testing::HostFixture {
protected:
    platform::host::testing::XServer x;
    fs::path agentLog;
    std::optional<Process> services;
    std::optional<Process> agent;
    std::string display;

    void TearDown() override {
        for (auto* process : {&agent, &services}) {
            if (*process) {
                (*process)->terminate();
                (*process)->waitFor(10s);
            }
        }
    }

    std::map<std::string, std::string> onDisplay() const {
        auto env = environment();
        env["DISPLAY"] = x.name();
        env.erase("QT_QPA_PLATFORM");
        env.erase("WAYLAND_DISPLAY");
        env["MARIVOLT_OS_VERSION"] = "27.0.0";
        return env;
    }

    fs::path suiteFile() const {
        const std::string group(platform::foundation::UserDefaults::appGroupIdentifier);
        return temporary.path() / "agent-data/Marivolt/GroupContainers" / group / "Library/Preferences" /
               (group + ".plist");
    }

    void save(const PlayerConfiguration& configuration) const {
        const std::string group(platform::foundation::UserDefaults::appGroupIdentifier);
        fs::create_directories(suiteFile().parent_path());
        PlaybackStore(platform::foundation::UserDefaults(group, suiteFile())).save(configuration);
    }

    std::string status() const { return host({"status"}).output; }
    std::string log() const { return platform::host::testing::fileText(agentLog); }
    std::size_t logCount(const std::string& text) const {
        const std::string all = log();
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) {
            ++count;
        }
        return count;
    }
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return done();
    }
    // The status line of `surface` ("desktop" or "idle") of the display, or "".
    std::string surfaceLine(const std::string& surface) const {
        std::istringstream lines(status());
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(display + " ") &&
                line.find(" " + surface + " provider=") != std::string::npos) {
                return line;
            }
        }
        return "";
    }
    bool shows(const std::string& surface, const std::string& choice) const {
        const auto line = surfaceLine(surface);
        return line.find("provider=" + aerialsProvider + " ") != std::string::npos &&
               line.find("choice=" + choice + " ") != std::string::npos;
    }

    fs::path make(const std::string& name, std::vector<std::string> arguments) const {
        const fs::path file = temporary.path() / "media" / name;
        fs::create_directories(file.parent_path());
        arguments.insert(arguments.begin(), {"-v", "error", "-y"});
        arguments.push_back(file.string());
        Process::Configuration configuration;
        configuration.executable = "/usr/bin/ffmpeg";
        configuration.arguments = std::move(arguments);
        EXPECT_TRUE(Process::run(configuration).termination.succeeded()) << name;
        return file;
    }

    PlayerConfiguration playing(const PlaylistItem& item) const {
        PlayerConfiguration configuration;
        configuration.mode = DisplayMode::individual;
        configuration.playbackState = PlaybackState::playing;
        configuration.individual[*UUID::fromString(display)].items = {item};
        configuration.playbackRequestID = UUID();
        return configuration;
    }

    void startServices() {
        ASSERT_EQ(host({"install"}).termination.status, 0);
        Process::Configuration configuration;
        configuration.executable = command;
        configuration.arguments = {"run"};
        configuration.environment = onDisplay();
        configuration.standardOutput = ProcessStream::null();
        services.emplace(Process::start(configuration));
        ASSERT_TRUE(waitFor([&] { return status().find(" desktop provider=default ") != std::string::npos; }))
            << status();
        const auto line = status();
        display = line.substr(0, line.find(' '));
        ASSERT_TRUE(UUID::fromString(display)) << line;
    }

    void startAgent() {
        agentLog = temporary.path() / "agent.log";
        const int fd = ::open(agentLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Process::Configuration configuration;
        configuration.executable = builtAgent;
        auto env = onDisplay();
        env["XDG_DATA_HOME"] = (temporary.path() / "agent-data").string();
        env["XDG_CACHE_HOME"] = (temporary.path() / "agent-cache").string();
        env["XDG_CONFIG_HOME"] = (temporary.path() / "agent-config").string();
        env["MARIVOLT_JOURNAL_SOCKET"] = (temporary.path() / "no-journal").string(); // lines go to stderr
        env["MARIVOLT_URL_OPENER"] = "/bin/true";
        configuration.environment = env;
        configuration.standardError = ProcessStream::descriptor(fd);
        configuration.standardOutput = ProcessStream::null();
        agent.emplace(Process::start(configuration));
        ::close(fd);
    }

    // The service rewrites the display's choice to the default one at every start from now on.
    void rewriteDisplayAtEveryStart() const {
        using platform::foundation::PropertyList;
        PropertyList::Dictionary rewrite{{"Mode", PropertyList(std::string("defaultDisplayAlways"))},
                                         {"Display", PropertyList(display)}};
        PropertyList::Dictionary root{{"StoreRewriteAtStart", PropertyList(rewrite)}};
        const fs::path file =
            platform::foundation::Paths::systemPath("/Library/Preferences/marivolt-wallpaper-agent.plist");
        fs::create_directories(file.parent_path());
        platform::foundation::writeFileAtomically(
            file, platform::foundation::writePropertyList(PropertyList(root),
                                                          platform::foundation::PropertyListFormat::XML));
    }

    // Services and agent started over a configuration playing a fresh clip, and the clip staged,
    // selected and shown by the service.
    void stageAndSelect() {
        startServices();
        ASSERT_FALSE(display.empty());
        clip.marivoltId = clipID;
        clip.title = "Moving";
        clip.url = platform::foundation::URL::fileURL(
                       make("moving.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=24:duration=4",
                                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}))
                       .absoluteString();
        clip.thumbnailUrl =
            platform::foundation::URL::fileURL(
                make("moving.png", {"-f", "lavfi", "-i", "testsrc=size=320x180", "-frames:v", "1"}))
                .absoluteString();
        clip.appVersion = "1";
        save(playing(clip));
        startAgent();
        ASSERT_TRUE(waitFor([&] { return shows("desktop", clipID); }, 30s)) << status() << log();
        EXPECT_EQ(logCount("No aerial staging in this build"), 0u);
        // The service shows the store as soon as it is written; the agent's reconciliation ends
        // after it has restarted the service and checked the store again.
        ASSERT_TRUE(waitFor([&] { return logCount("Wallpaper reconcile result:") >= 1; })) << log();
        staged = std::chrono::steady_clock::now();
    }

    PlaylistItem clip;
    // When the staging's reconciliation was seen to end: its last store write lies before it.
    std::chrono::steady_clock::time_point staged;

    void SetUp() override {
        HostFixture::SetUp();
        if (::access("/usr/bin/ffmpeg", X_OK) != 0) {
            GTEST_SKIP() << "the ffmpeg tool is not installed";
        }
        if (x.name().empty()) {
            GTEST_SKIP() << "no Xvfb";
        }
    }

    pid_t servicePid() const {
        try {
            const auto services = platform::foundation::parseJson(platform::foundation::readFile(
                platform::foundation::Paths::systemPath("/var/run/marivolt-host/services.json")));
            return services.at("WallpaperAgent").get<pid_t>();
        } catch (const std::exception&) {
            return -1;
        }
    }
};

TEST_F(AerialLockScreenHostTest, StagesSelectsAndYieldsToASettingsChoiceUntilANewRequest) {
    ASSERT_NO_FATAL_FAILURE(stageAndSelect());

    // Locked, the lock window shows the clip and moves.
    ASSERT_EQ(host({"lock"}).termination.status, 0);
    ASSERT_TRUE(waitFor([&] { return shows("idle", clipID); })) << status();
    const auto first = x.screenshot();
    EXPECT_TRUE(waitFor([&] { return x.screenshot() != first; }, 10s)) << "the lock window plays the clip";
    ASSERT_EQ(host({"unlock"}).termination.status, 0);

    // The settings application chooses a system aerial for the display once Marivolt's own write
    // is no longer recent (15 s, counted from before the staging was seen to end, so the lock
    // steps above run inside that wait): the agent yields and leaves it.
    ASSERT_TRUE(host({"settings", "open"}).termination.succeeded());
    std::this_thread::sleep_until(staged + 15500ms);
    ASSERT_EQ(host({"settings", "choose", display, "aerial", systemAerial}).termination.status, 0);
    ASSERT_TRUE(waitFor([&] { return logCount("paused=true, message=" + yieldMessage) >= 1; })) << log();
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(shows("desktop", systemAerial)) << status();

    // A new request (a wallpaper applied) resumes: its reconciliation is no longer held back and
    // selects the clip on the display again.
    const std::size_t resultsBefore = logCount("Wallpaper reconcile result:");
    save(playing(clip));
    ASSERT_TRUE(waitFor([&] { return logCount("Wallpaper reconcile result:") > resultsBefore; })) << log();
    const std::string afterRequest = log().substr(log().rfind("Wallpaper reconcile result:"));
    EXPECT_NE(afterRequest.find("paused=false"), std::string::npos) << afterRequest;
    EXPECT_TRUE(waitFor([&] { return shows("desktop", clipID); })) << status() << log();
}

TEST_F(AerialLockScreenHostTest, RepairsAServiceThatRewritesTheDisplayTwiceThenPauses) {
    ASSERT_NO_FATAL_FAILURE(stageAndSelect());

    // Started again, the service rewrites the display's choice to the default one; two repairs
    // follow, then the paused repair, and never more.
    rewriteDisplayAtEveryStart();
    const std::size_t repairsBefore = logCount("Repairing external wallpaper change");
    ASSERT_TRUE(waitFor([&] { return servicePid() > 0; }));
    const pid_t service = servicePid();
    ASSERT_EQ(::kill(service, SIGTERM), 0);
    const std::string paused = "Automatic wallpaper repair paused after two attempts";
    ASSERT_TRUE(waitFor([&] { return logCount(paused) >= 1; }, 40s)) << log();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(logCount("Repairing external wallpaper change") - repairsBefore, 2u) << log();
    EXPECT_EQ(logCount("Wallpaper repair attempt limit reached"), 1u) << log();
    EXPECT_FALSE(shows("desktop", clipID)) << status();
}

} // namespace
