// The simulated wallpaper service hosting a wallpaper extension, on an X server of the test's
// own: the test extension (helpers/test_wallpaper_extension.cpp) registered as a plug-in for
// "com.apple.wallpaper", chosen for the display in the store, shown, locked, snapshotted,
// invalidated, crashed, refused; read back through the service's status, the extension's own
// log, screenshots of the root window and the crash report.
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/host/ExtensionProcess.hpp"
#include "Platform/host/HostInstallation.hpp"
#include "Platform/host/PlugInRegistry.hpp"
#include "Platform/host/SystemSettingsStore.hpp"
#include "Platform/host/WallpaperServiceState.hpp"
#include "Platform/host/tests/HostTestSupport.hpp"
#include "Platform/host/tests/XvfbServer.hpp"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace platform::host {
namespace {

namespace fs = std::filesystem;
using foundation::Json;

// Starts the wallpaper service as a child process and drives it from outside, by changing the
// store and the lock state and by running the host command. SetUp installs the tools and registers
// the plug-in. startService has to come before a test asks for a display, because display
// identifiers are read from the status the service writes. The service reacts in its own time, so
// tests poll with waitFor and assert afterwards. A small crash report reader further down turns
// the written file into plain fields for the crash test.
constexpr const char* kProvider = "com.marivolt.tests.wallpaper-extension";
constexpr const char* kExecutable = "TestWallpaperExtension";
// The extension's colour, and where the service's window shows it (BGRX in screenshots).
constexpr int kRed = 0, kGreen = 160, kBlue = 80;

class ExtensionHostingTest : public testing::HostFixture {
protected:
    void SetUp() override {
        // Without an X server the tests are skipped; a server that has a name but takes no clients
        // is a failure.
        if (x.name().empty()) {
            GTEST_SKIP() << "no Xvfb";
        }
        ASSERT_TRUE(x.isReady()) << "the X server " << x.name() << " takes no clients";
        HostInstallation::install(tools);
        bundle = foundation::Paths::systemPath("/Applications/Test Wallpaper.app/Contents/PlugIns/"
                                               "TestWallpaperExtension.appex");
        fs::create_directories(bundle / "Contents/MacOS");
        // The file name has to match CFBundleExecutable in the plist below. The crash test also
        // looks for it at the start of the report's name.
        fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/test_wallpaper_extension",
                      bundle / "Contents/MacOS" / kExecutable);
        // The versions 1.4 and 140 are read back from the crash report later, so a change here has
        // to be made there too.
        const std::string info = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<plist version=\"1.0\"><dict>"
                                             "<key>CFBundleIdentifier</key><string>") +
                                 kProvider + "</string><key>CFBundleExecutable</key><string>" + kExecutable +
                                 "</string><key>CFBundleShortVersionString</key><string>1.4</string>"
                                 "<key>CFBundleVersion</key><string>140</string>"
                                 "<key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key>"
                                 "<string>com.apple.wallpaper</string></dict></dict></plist>\n";
        foundation::writeFileAtomically(bundle / "Contents/Info.plist",
                                        foundation::Data(info.data(), info.size()));
        // Registered only once the executable and Info.plist are both in place.
        PlugInRegistry().add(bundle);
        log = temporary.path() / "extension.log";
    }
    // GoogleTest calls this after a failed or skipped test as well, so no service is left running
    // and it must cope with none having started.
    void TearDown() override { stopService(); }

    // Starts the service with the fixture's environment adjusted for the X server, and returns
    // once a desktop is in the status. Entries in extra are applied last and win over the values
    // set here. The test extension's settings travel the same way, through the service's
    // environment.
    void startService(std::map<std::string, std::string> extra = {}) {
        auto env = environment();
        env["DISPLAY"] = x.name();
        env.erase("QT_QPA_PLATFORM");
        env.erase("WAYLAND_DISPLAY");
        // A test that names its own Qt platform does not use the X server, so its display name is
        // withdrawn.
        if (extra.contains("QT_QPA_PLATFORM")) {
            env.erase("DISPLAY");
        }
        env["MARIVOLT_TEST_EXTENSION_LOG"] = log.string();
        // Gives "0,160,80", the colour showsColour looks for.
        env["MARIVOLT_TEST_EXTENSION_COLOR"] =
            std::to_string(kRed) + "," + std::to_string(kGreen) + "," + std::to_string(kBlue);
        for (auto& [name, value] : extra) {
            env[name] = value;
        }
        foundation::Process::Configuration configuration;
        configuration.executable = wallpaperServiceExecutable();
        configuration.environment = env;
        configuration.standardOutput = foundation::ProcessStream::null();
        service.emplace(foundation::Process::start(configuration));
        // A non-empty display means that the status file exists, parses and has a desktop entry,
        // so tests can call display() straight away.
        ASSERT_TRUE(waitFor([&] { return !display().empty(); })) << "the service wrote no status";
    }
    // Can be called with no service running: the process part is skipped and only the status file
    // is removed.
    void stopService() {
        if (service) {
            service->terminate();
            service->waitFor(std::chrono::seconds(10));
            service.reset();
        }
        std::error_code ignored;
        // A status file left behind would satisfy the wait in the next startService before the new
        // service had written anything. The error_code form keeps a failed removal from throwing
        // during TearDown.
        fs::remove(WallpaperServiceState::statusPath(), ignored);
    }

    // Polls every 50 ms until the condition holds or the time is up. The steady clock keeps
    // changes to the system time from shortening or stretching the wait.
    static bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Asked once more after the deadline, so a condition that came true during the last sleep
        // still counts.
        return done();
    }
    static Json status() {
        try {
            return foundation::parseJson(foundation::readFile(WallpaperServiceState::statusPath()));
        } catch (const std::exception&) {
            // A file that is missing or cannot be parsed reads as an empty object, so a polling
            // caller simply tries again.
            return Json::object();
        }
    }
    // Returns the first desktop entry only. With several displays, use desktops() and pick by
    // identifier.
    static Json desktop() {
        const auto all = status();
        if (all.contains("displays")) {
            for (const auto& entry : all["displays"]) {
                if (entry.value("surface", "") == "desktop") {
                    return entry;
                }
            }
        }
        // An empty object lets callers use value() with a default, so display() becomes "" when
        // there is no desktop.
        return Json::object();
    }
    static std::string display() { return desktop().value("display", ""); }
    static std::vector<Json> desktops() {
        std::vector<Json> found;
        for (const auto& entry : status().value("displays", Json::array())) {
            if (entry.value("surface", "") == "desktop") {
                found.push_back(entry);
            }
        }
        return found;
    }
    // Gives "" both when there is no desktop entry and when the desktop shows no extension. The
    // tests wait for "shown", "ended" and "failed".
    static std::string extensionState() {
        const auto entry = desktop();
        return entry.contains("extension") ? entry["extension"].value("state", "") : "";
    }
    std::string logText() const { return testing::fileText(log); }
    bool logHas(const std::string& text) const { return logText().find(text) != std::string::npos; }

    // The root window's pixel at the middle of the screen, as {red, green, blue}.
    std::array<int, 3> middlePixel() const {
        const auto pixels = x.screenshot();
        // A full 640 by 360 screenshot takes 921600 bytes. With less, the result is -1 in each
        // channel, which matches neither the extension's colour nor black.
        if (pixels.size() < 640 * 360 * 4) {
            return {-1, -1, -1};
        }
        // Row 180, column 320: (180 * 640 + 320) * 4 = 462080. Bytes are stored blue first, so red
        // is read at offset 2.
        const std::size_t at = (180 * 640 + 320) * 4;
        return {pixels[at + 2], pixels[at + 1], pixels[at + 0]};
    }
    // Allows a difference of 2 per channel, so green passes from 158 to 162.
    bool showsColour() const {
        const auto p = middlePixel();
        return std::abs(p[0] - kRed) <= 2 && std::abs(p[1] - kGreen) <= 2 && std::abs(p[2] - kBlue) <= 2;
    }

    // TearDown stops the service before the members are destroyed, so the X server outlives its
    // client.
    testing::XServer x;
    fs::path bundle;
    fs::path log;
    // Empty while no service runs; a test that restarts the service fills it a second time.
    std::optional<foundation::Process> service;
};

TEST_F(ExtensionHostingTest, ShowsTheContextFollowsLockAndSnapshotsAndIsInvalidatedWhenTheChoiceChanges) {
    startService();
    const auto uuid = display();
    const auto displayID = desktop().value("displayID", 0u);
    // The baseline: the colour is absent before the choice, so seeing it later is the work of the
    // extension.
    ASSERT_FALSE(showsColour());

    // Nothing is sent to the service. The store is changed, and the service has to notice that by
    // itself.
    SystemSettingsStore::chooseExtension(uuid, kProvider);
    ASSERT_TRUE(waitFor([&] { return extensionState() == "shown"; })) << status().dump() << logText();
    // The status and the screen are waited for separately, since "shown" in the status does not
    // prove that the pixels have arrived.
    ASSERT_TRUE(waitFor([&] { return showsColour(); }, 10)) << middlePixel()[1];
    // The acquire: an upper-case UUID, the display's number and size, the presentation at rest.
    EXPECT_TRUE(logHas(" display=" + std::to_string(displayID) +
                       " size=640.0x360.0 scale=1.0 mode=default "
                       "activity=active appearance="))
        << logText();
    EXPECT_TRUE(logHas("init pid=")) << logText();
    // The extension logs this line when the private framework is absent, as the last test in this
    // file provokes.
    EXPECT_FALSE(logHas("missing payload classes")) << logText();
    // The extension asked once to drop the snapshots: counted by the service.
    ASSERT_TRUE(waitFor([&] { return status().value("snapshotInvalidations", 0) >= 1; })) << status().dump();

    // Locked: an update with "locked" and "suspended", and the lock window shows the context too.
    WallpaperServiceState::setLocked(true);
    ASSERT_TRUE(waitFor([&] { return logHas("mode=locked activity=suspended"); })) << logText();
    EXPECT_TRUE(logHas("update ")) << logText();
    // The lock window has an entry of its own with the surface "idle". The helpers above look only
    // at desktops, so the list is searched here.
    ASSERT_TRUE(waitFor([&] {
        const auto all = status();
        for (const auto& entry : all.value("displays", Json::array())) {
            if (entry.value("surface", "") == "idle" && entry.value("source", "") == "extension shown") {
                return true;
            }
        }
        return false;
    })) << status().dump();
    EXPECT_TRUE(showsColour());
    WallpaperServiceState::setLocked(false);
    ASSERT_TRUE(waitFor([&] {
        const auto text = logText();
        // The log keeps its earlier lines, and "mode=default" is there from the acquire, so
        // finding it proves nothing. The last default has to come after the last locked.
        return text.rfind("mode=default activity=active") > text.rfind("mode=locked");
    })) << logText();

    // The snapshot, written as PNG by `marivolt-host snapshot`, is the extension's colour.
    const auto png = temporary.path() / "snapshot.png";
    const auto result = host({"snapshot", uuid, png.string()});
    ASSERT_EQ(result.termination.status, 0) << result.output;
    const auto bytes = foundation::readFile(png);
    const auto image = graphics::decodeImage(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    // 64 by 36 is a tenth of the 640 by 360 screen in each direction.
    ASSERT_EQ(image.width(), 64);
    ASSERT_EQ(image.height(), 36);
    // The decoder may return blue or red first. Green is at offset 1 either way, and red and blue
    // swap between 0 and 2.
    const bool bgra = image.format() == graphics::PixelFormat::BGRA8 ||
                      image.format() == graphics::PixelFormat::BGRA8Premultiplied;
    // Nine points, from the edges and the middle, so an image filled only in part would not pass.
    for (int y : {0, 18, 35}) {
        const auto* row = image.row(y);
        // This x is a column and hides the fixture's X server of the same name inside the loop.
        for (int x : {0, 32, 63}) {
            EXPECT_EQ(row[x * 4 + (bgra ? 2 : 0)], kRed);
            EXPECT_EQ(row[x * 4 + 1], kGreen);
            EXPECT_EQ(row[x * 4 + (bgra ? 0 : 2)], kBlue);
        }
    }
    EXPECT_TRUE(logHas("snapshot ")) << logText();
    // Only the exit status counts here, because the file from the earlier snapshot is still at
    // this path.
    EXPECT_NE(host({"snapshot", "no-such-display", png.string()}).termination.status, 0);

    // The settings application lists the extension's wallpapers from its settings view models;
    // the test extension answers with an object that holds none.
    const auto listed = host({"settings", "list"});
    ASSERT_EQ(listed.termination.status, 0) << listed.output;
    // rfind with position 0 tests that the output starts with this text.
    EXPECT_EQ(listed.output.rfind(std::string(kProvider) + " no view models", 0), 0u) << listed.output;
    EXPECT_TRUE(logHas("settings\n")) << logText();

    // The store changed away: the extension's wallpaper is invalidated and the default shows.
    SystemSettingsStore::chooseDefault(uuid);
    // The change is followed through in three places: the extension is told, the status names the
    // default, and the colour leaves the screen.
    ASSERT_TRUE(waitFor([&] { return logHas("invalidate "); })) << logText();
    ASSERT_TRUE(waitFor([&] { return desktop().value("provider", "") == "default"; })) << status().dump();
    ASSERT_TRUE(waitFor([&] { return !showsColour(); }, 10));
}

// Two displays (the offscreen platform's, as the X server here has one screen): only the display
// whose choice names the extension is acquired and shows its frames; the other keeps the default.
TEST_F(ExtensionHostingTest, OnlyTheDisplayWhoseChoiceNamesTheExtensionShowsIt) {
    // The displays differ in size and scale, so the size in the acquire line tells which one was
    // asked for. Display-B is 640 by 480 with a scale of 2.
    const auto screens = temporary.path() / "screens.json";
    std::ofstream(screens) << R"({"windowFrameMargins": false, "screens": [
        {"name": "Display-A", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1},
        {"name": "Display-B", "x": 800, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "dpr": 2}]})";
    startService({{"QT_QPA_PLATFORM", "offscreen:configfile=" + screens.string()}});
    // startService returns as soon as one desktop is listed, so the second has to be waited for.
    ASSERT_TRUE(waitFor([&] { return desktops().size() == 2; })) << status().dump();
    auto second = desktops()[1];
    for (const auto& entry : desktops()) {
        // Picks a display whose number differs from the first one's. The acquire check at the end
        // expects it to be Display-B.
        if (entry.value("displayID", 0u) != desktops()[0].value("displayID", 0u)) {
            second = entry;
        }
    }
    const std::string chosen = second.value("display", "");
    SystemSettingsStore::chooseExtension(chosen, kProvider);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& entry : desktops()) {
            // A frame count above 0 shows that the extension's content arrived, not just that it
            // was started. The X screenshots are no help here, as the service runs on the
            // offscreen platform.
            if (entry.value("display", "") == chosen && entry.contains("extension") &&
                entry["extension"].value("frame", 0) > 0) {
                return true;
            }
        }
        return false;
    })) << status().dump()
        << logText();
    for (const auto& entry : desktops()) {
        if (entry.value("display", "") != chosen) {
            // The other display must keep the default and have no extension entry at all, not even
            // one in a waiting state.
            EXPECT_EQ(entry.value("provider", ""), "default") << entry.dump();
            EXPECT_FALSE(entry.contains("extension")) << entry.dump();
        }
    }
    // One acquire, for that display, at its size in points and its scale.
    const auto text = logText();
    // The first and last match being the same means that the text does not occur twice; the check
    // below looks for the acquire's details.
    EXPECT_EQ(text.find("acquire "), text.rfind("acquire ")) << text;
    EXPECT_TRUE(logHas(" display=" + std::to_string(second.value("displayID", 0u)) +
                       " size=640.0x480.0 scale=2.0 mode=default"))
        << text;
}

// What the system's crash report reader expects of the file: the header line's "bug_type",
// "name" and versions; the body's exception and termination; the crashed thread by
// "faultingThread", its frames resolved against "usedImages" by index and offset.
struct ReadCrashReport {
    std::string name;
    std::string bugType;
    // Either "killed" or "crash"; reason is filled only for a crash.
    std::string kind;
    std::string reason;
    std::string build;
    std::string version;
    // Counts only frames that can be resolved to an image, so it can be lower than the number of
    // frames in the file.
    std::size_t frames = 0;
    // The part of frames that lies in images named after the test extension's executable.
    std::size_t inAppFrames = 0;
    std::size_t images = 0;
};

// Splits the text at the first newline and parses each part. Gives nothing if there is no newline
// or if either part is not a JSON object.
std::optional<ReadCrashReport> readCrashReport(const std::string& text) {
    const auto newline = text.find('\n');
    if (newline == std::string::npos) {
        return std::nullopt;
    }
    Json header, body;
    try {
        header = foundation::parseJson(text.substr(0, newline));
        body = foundation::parseJson(text.substr(newline + 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Valid JSON can still be an array or a number, and value() below throws on those.
    if (!header.is_object() || !body.is_object()) {
        return std::nullopt;
    }
    ReadCrashReport report;
    report.name = header.value("name", header.value("app_name", ""));
    report.bugType = header.contains("bug_type") && header["bug_type"].is_string()
                         ? header["bug_type"].get<std::string>()
                         : "";
    const auto exception = body.value("exception", Json::object());
    const auto termination = body.value("termination", Json::object());
    const std::string type = exception.value("type", "unknown");
    const std::string signal = exception.value("signal", "");
    // Keeps the text up to the first space. Without a space, find gives npos and substr returns
    // the whole string.
    const std::string firstWord = signal.substr(0, signal.find(' '));
    const std::string ns = termination.value("namespace", "");
    // A SIGKILL counts as "killed" only if the termination names a namespace other than SIGNAL; a
    // plain SIGKILL is still a crash.
    if (firstWord == "SIGKILL" && !ns.empty() && ns != "SIGNAL") {
        report.kind = "killed";
    } else {
        report.kind = "crash";
        // EXC_BAD_ACCESS with SIGSEGV gives "EXC_BAD_ACCESS_SIGSEGV"; without a signal the type
        // stands alone.
        report.reason = type + (firstWord.empty() ? "" : "_" + firstWord);
    }
    const auto info = body.value("bundleInfo", Json::object());
    // The body's version is preferred, then the header's, and "unknown" if neither has one.
    report.build = info.value("CFBundleVersion", header.value("build_version", "unknown"));
    report.version = info.value("CFBundleShortVersionString", header.value("app_version", "unknown"));
    const auto threads = body.value("threads", Json::array());
    const auto images = body.value("usedImages", Json::array());
    report.images = images.size();
    Json crashed;
    if (body.contains("faultingThread") && body["faultingThread"].is_number_integer() &&
        body["faultingThread"].get<std::size_t>() < threads.size()) {
        crashed = threads[body["faultingThread"].get<std::size_t>()];
    }
    for (const auto& frame : crashed.value("frames", Json::array())) {
        // A frame needs a valid image index, an offset and an image with a base, since its address
        // is the base plus the offset. Others are passed over and not counted.
        if (!frame.contains("imageIndex") || !frame.contains("imageOffset") ||
            frame["imageIndex"].get<std::size_t>() >= images.size() ||
            !images[frame["imageIndex"].get<std::size_t>()].contains("base")) {
            continue;
        }
        ++report.frames;
        const auto& image = images[frame["imageIndex"].get<std::size_t>()];
        report.inAppFrames += image.value("name", "").rfind(kExecutable, 0) == 0 ? 1 : 0;
    }
    return report;
}

TEST_F(ExtensionHostingTest, ACrashEmptiesTheDisplayWritesOneReportAndARestartedServiceStartsItAgain) {
    // In this mode the extension shows its wallpaper normally and crashes only when asked for a
    // snapshot, so the display is filled before it is emptied.
    startService({{"MARIVOLT_TEST_EXTENSION_MODE", "crash-on-snapshot"}});
    const auto uuid = display();
    SystemSettingsStore::chooseExtension(uuid, kProvider);
    ASSERT_TRUE(waitFor([&] { return extensionState() == "shown"; })) << status().dump() << logText();
    ASSERT_TRUE(waitFor([&] { return showsColour(); }, 10));
    // Kept to prove later that the restarted service runs a new process. A missing entry gives 0
    // and stops the test at the next line.
    const pid_t pid = desktop()["extension"].value("pid", 0);
    ASSERT_GT(pid, 0);

    // Asked for a snapshot, the extension writes through a bad pointer.
    EXPECT_NE(host({"snapshot", uuid, (temporary.path() / "none.png").string()}).termination.status, 0);
    ASSERT_TRUE(waitFor([&] { return extensionState() == "ended"; })) << status().dump();
    ASSERT_TRUE(waitFor(
        [&] {
            // Black means that the last frame was taken down and that the default wallpaper did
            // not replace it.
            return middlePixel() == std::array<int, 3>{0, 0, 0};
        },
        10))
        << middlePixel()[1];
    // Not started again by this service.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // That something does not happen cannot be polled for, so the state is looked at again after a
    // fixed pause.
    EXPECT_EQ(extensionState(), "ended");

    const auto reports = foundation::Paths::home() / "Library/Logs/DiagnosticReports";
    std::vector<fs::path> found;
    // Read without polling, so the report has to be on disk by now; a missing folder makes the
    // iterator throw.
    for (const auto& entry : fs::directory_iterator(reports)) {
        found.push_back(entry.path());
    }
    ASSERT_EQ(found.size(), 1u);
    const auto name = found[0].filename().string();
    EXPECT_EQ(name.rfind(std::string(kExecutable) + "-", 0), 0u) << name;
    EXPECT_EQ(found[0].extension(), ".ips");
    // The report can be read and written by its owner and by nobody else.
    EXPECT_EQ(fs::status(found[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const auto text = testing::fileText(found[0]);
    const auto read = readCrashReport(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->name, kExecutable);
    EXPECT_EQ(read->bugType, "309");
    EXPECT_EQ(read->kind, "crash");
    EXPECT_EQ(read->reason, "EXC_BAD_ACCESS_SIGSEGV");
    // The build and version are those of the Info.plist written in SetUp.
    EXPECT_EQ(read->build, "140");
    EXPECT_EQ(read->version, "1.4");
    EXPECT_GE(read->images, 3u) << text;
    EXPECT_GE(read->frames, 1u) << text; // the extension's crash handler wrote them
    EXPECT_GE(read->inAppFrames, 1u) << text;
    // Python's json reads both parts as objects.
    const auto python = this->python(
        "import json,sys\n"
        "head,body=open(sys.argv[1]).read().split('\\n',1)\n"
        "h=json.loads(head); b=json.loads(body)\n"
        "print(h['bug_type'], h['name'], b['exception']['signal'], b['termination']['namespace'], "
        "b['termination']['code'], len(b['threads'][b['faultingThread']]['frames'])>0)\n",
        {found[0].string()});
    // The final "True" is Python's answer to whether the faulting thread has any frames.
    EXPECT_EQ(python.output,
              std::string("309 ") + kExecutable + " SIGSEGV SIGNAL " + std::to_string(SIGSEGV) + " True\n");

    // A new service starts the extension again, the store still naming it.
    stopService();
    // Started without the crash mode. stopService removed the old status, so the "shown" awaited
    // next was written by the new service.
    startService();
    ASSERT_TRUE(waitFor([&] { return extensionState() == "shown"; })) << status().dump() << logText();
    EXPECT_NE(desktop()["extension"].value("pid", 0), pid);
    ASSERT_TRUE(waitFor([&] { return showsColour(); }, 10));
}

// Refusals: a peer that is not the executable the service started, a payload of a class outside
// what the service allows, and an extension without the private framework, whose classes are
// missing. None shows anything.
TEST_F(ExtensionHostingTest, RefusesAnImpostorAForeignPayloadClassAndRunsWithoutTheFramework) {
    // A copy of the same program at another path, so its contents cannot be the reason it is
    // refused.
    const auto impostor = temporary.path() / "impostor";
    fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/test_wallpaper_extension", impostor);
    const auto framework = foundation::Paths::systemPath(
        "/System/Library/PrivateFrameworks/WallpaperExtensionKit.framework/WallpaperExtensionKit");
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        // Deletes the framework's file before the service starts, so the extension finds none of
        // its payload classes.
        bool withoutFramework;
        // The state to wait for: "ended" for the impostor, "failed" for the other two cases.
        const char* state;
        // Text the log must hold, which proves that the extension got as far as the case intends.
        const char* logged;
    };
    const Case cases[] = {
        {"impostor",
         {{"MARIVOLT_TEST_EXTENSION_MODE", "impostor"},
          {"MARIVOLT_TEST_EXTENSION_IMPOSTOR", impostor.string()}},
         false,
         "ended",
         "init pid="}, // the impostor ran; the service refused it at its check-in
        {"foreign class", {{"MARIVOLT_TEST_EXTENSION_MODE", "wrong-class"}}, false, "failed", "acquire "},
        {"no framework",
         {},
         true,
         "failed",
         "missing payload classes WallpaperIDXPC, WallpaperCreationRequestXPC, WallpaperUpdateRequestXPC, "
         "WallpaperRemoteContextXPC, WallpaperSnapshotXPC, WallpaperContentTypeSetXPC, WallpaperChoiceIDXPC, "
         "WallpaperChoiceIDsXPC, WallpaperExtensionChoiceRequestXPC, "
         "WallpaperChoiceRequestAdditionResultXPC, "
         "WallpaperDebugRequestXPC, WallpaperDebugResponseXPC, WallpaperMigrationVersionXPC, "
         "WallpaperSettingsViewModelsXPC, AuditTokenXPC\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Each case starts with no log, so a match cannot come from the case before.
        fs::remove(log, ignored);
        if (c.withoutFramework) {
            fs::remove(framework, ignored);
        }
        startService(c.environment);
        const auto uuid = display();
        SystemSettingsStore::chooseExtension(uuid, kProvider);
        ASSERT_TRUE(waitFor([&] { return extensionState() == c.state; })) << status().dump() << logText();
        EXPECT_TRUE(logHas(c.logged)) << logText();
        // Checked after the final state is reached, so the missing colour is not just a matter of
        // looking too early.
        EXPECT_FALSE(showsColour());
        if (c.withoutFramework) {
            EXPECT_TRUE(logHas("init: WallpaperExtensionKit unavailable")) << logText();
        }
        // A refused peer is ended by the service: no crash of its own, no report.
        EXPECT_FALSE(fs::exists(foundation::Paths::home() / "Library/Logs/DiagnosticReports"));
        // The choice is reset before the service stops; otherwise the next case's service would
        // find the extension already chosen at its start.
        SystemSettingsStore::chooseDefault(uuid);
        stopService();
        // Installs again after each case, since a case may have deleted the framework's file.
        HostInstallation::install(tools);
    }
}

} // namespace
} // namespace platform::host
