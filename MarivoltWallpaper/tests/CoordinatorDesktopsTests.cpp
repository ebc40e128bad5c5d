// The coordinator end to end on the offscreen platform with two screens, in a child process (one
// toolkit application per process): a configuration written into the shared suite by hand, a
// video on one display and a still on the other, real desktop players and windows, and a change
// of the configuration followed within a second.

#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/URL.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace marivolt;
using platform::foundation::Process;
using platform::foundation::UUID;
namespace fs = std::filesystem;

// One parsed line of helper output. Everything defaults to zero or empty, so a shot that was not
// reported cannot pass for an opaque or coloured one.
struct Shot {
    double alpha = 0, r = 0, g = 0, b = 0, change = 0;
    std::string content;
};

// Both tests follow the same path: make clips, save a configuration into a suite file, run the
// helper on it, then compare the parsed shots with thresholds.
class CoordinatorDesktopsTest : public ::testing::Test {
protected:
    platform::foundation::TemporaryDirectory temp{"coordinator-desktops"};

    void SetUp() override {
        if (!fs::exists("/usr/bin/ffmpeg")) {
            GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
        }
        // The second screen starts at x 640, exactly where the first one ends, so the two lie side
        // by side without overlap.
        std::ofstream(temp / "screens.json") << R"({"screens": [
            {"name": "Left", "x": 0, "y": 0, "width": 640, "height": 360, "logicalDpi": 96, "dpr": 1},
            {"name": "Right", "x": 640, "y": 0, "width": 640, "height": 360, "logicalDpi": 96, "dpr": 1}]})";
    }

    // Starts from the current environment so that ordinary variables survive, then points the home
    // and XDG folders into the test's folder, which keeps the helper off the user's own settings
    // and caches. Without DISPLAY the offscreen run has no X server to reach.
    std::map<std::string, std::string> environment() const {
        auto env = Process::currentEnvironment();
        env["QT_QPA_PLATFORM"] = "offscreen:configfile=" + (temp / "screens.json").string();
        env["HOME"] = temp.path().string();
        env["XDG_DATA_HOME"] = (temp / "data").string();
        env["XDG_CONFIG_HOME"] = (temp / "config").string();
        env["XDG_CACHE_HOME"] = (temp / "cache").string();
        env["XDG_RUNTIME_DIR"] = temp.path().string();
        env.erase("DISPLAY");
        return env;
    }

    Process::Result helper(std::vector<std::string> arguments,
                           const std::map<std::string, std::string>& extra = {}) {
        Process::Configuration run;
        run.executable = std::string(MARIVOLT_TEST_HELPER_DIR) + "/coordinator_desktops";
        run.arguments = std::move(arguments);
        run.environment = environment();
        // Applied last so that the caller wins: the X11 test replaces the platform and puts
        // DISPLAY back this way.
        for (const auto& [key, value] : extra)
            (*run.environment)[key] = value;
        return Process::run(run);
    }

    using ShotTable = std::map<std::pair<int, std::string>, Shot>;
    // Keys each shot by index and display. Lines that do not yield all eight fields are skipped,
    // so other output may be mixed in, and a repeated key keeps the later line. The text fields
    // end at white space, so an empty content makes the line drop out, which the size checks in
    // the tests then notice.
    static ShotTable parseShots(const std::string& text) {
        ShotTable shots;
        std::stringstream output(text);
        for (std::string line; std::getline(output, line);) {
            int index = 0;
            // The width 63 in the format leaves one byte of each buffer for the terminating zero.
            char display[64] = {}, content[64] = {};
            Shot shot;
            if (std::sscanf(
                    line.c_str(), "shot=%d display=%63s alpha=%lf r=%lf g=%lf b=%lf change=%lf content=%63s",
                    &index, display, &shot.alpha, &shot.r, &shot.g, &shot.b, &shot.change, content) == 8) {
                shot.content = content;
                shots[std::make_pair(index, std::string(display))] = shot;
            }
        }
        return shots;
    }

    // The lavfi input generates the pictures from a description, so the tests need no media files
    // of their own.
    fs::path clip(const std::string& name, const std::string& source) {
        auto file = temp / (name + ".mp4");
        Process::Configuration make;
        make.executable = "/usr/bin/ffmpeg";
        make.arguments = {"-v",      "error",   "-f",        "lavfi",    "-i",      source,       "-c:v",
                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()};
        EXPECT_TRUE(Process::run(make).termination.succeeded());
        return file;
    }

    // The id matters beyond naming: the tests compare it with the content field of the shots. The
    // thumbnail address is the video file itself.
    static PlaylistItem itemOf(const std::string& id, const fs::path& file) {
        PlaylistItem item;
        item.marivoltId = id;
        item.title = id;
        item.url = platform::foundation::URL::fileURL(file).absoluteString();
        item.thumbnailUrl = item.url;
        item.appVersion = "1";
        return item;
    }

    // Goes through the real store under the app group's name, so the file has the format the store
    // itself writes. Taking the file as a parameter lets a later configuration be prepared without
    // touching the live one.
    void save(const fs::path& suiteFile, const PlayerConfiguration& configuration) {
        std::string group(platform::foundation::UserDefaults::appGroupIdentifier);
        PlaybackStore(platform::foundation::UserDefaults(group, suiteFile)).save(configuration);
    }
};

TEST_F(CoordinatorDesktopsTest, VideoMovesStillStaysAndChangesAreFollowed) {
    // Individual queues are keyed by display id, so the ids are asked from the helper under the
    // same screen layout first. Lines that are not ids are ignored.
    auto screens = helper({"--screens"});
    ASSERT_TRUE(screens.termination.succeeded()) << screens.error;
    std::vector<UUID> displays;
    std::stringstream lines(screens.output);
    for (std::string line; std::getline(lines, line);) {
        if (auto uuid = UUID::fromString(line))
            displays.push_back(*uuid);
    }
    ASSERT_EQ(displays.size(), 2u) << screens.output;

    auto moving = itemOf("moving", clip("moving", "testsrc=size=320x180:rate=24:duration=6"));
    auto still = itemOf("still", clip("still", "testsrc2=size=320x180:rate=24:duration=6"));
    auto red = itemOf("red", clip("red", "color=c=red:size=320x180:rate=24:duration=6"));

    // Individual desktops: the first display plays a video, the second shows a still of its own.
    PlayerConfiguration first;
    first.mode = DisplayMode::individual;
    first.playbackState = PlaybackState::playing;
    first.individual[displays[0]].items = {moving};
    first.individual[displays[1]].items = {still};
    // Only the second display's desktop gets a slot entry, and this entry is what makes it a
    // still.
    first.surfaces.slots[SlotKey{displays[1], SlotRole::desktop}] = SlotSettings{false, std::nullopt};
    auto suiteFile = temp / "group.plist";
    save(suiteFile, first);

    // The change: the first display's video becomes a red one.
    PlayerConfiguration second = first;
    // Copied from the first configuration, so the queue of one display is the only difference and
    // the other display has no reason to change.
    second.individual[displays[0]].items = {red};
    auto nextFile = temp / "next.plist";
    save(nextFile, second);

    // Shots 0 to 3 are taken at 2.5, 4.0, 5.5 and 7.5 s. The change at 4.5 s falls between shots 1
    // and 2.
    auto result = helper(
        {suiteFile.string(), (temp / "media-cache").string(), "2.5,4.0,5.5,7.5", nextFile.string(), "4.5"});
    ASSERT_TRUE(result.termination.succeeded()) << result.error;

    auto shots = parseShots(result.output);
    const auto one = displays[0].uuidString(), two = displays[1].uuidString();
    auto at = [&shots](int index, const std::string& display) {
        // Looking up a missing key inserts an empty shot, so the size has to be checked before the
        // first lookup.
        return shots[std::make_pair(index, display)];
    };
    // Four times on two displays make eight shots.
    ASSERT_EQ(shots.size(), 8u) << result.output << result.error;

    for (int index : {0, 1, 2}) {
        EXPECT_EQ(at(index, one).alpha, 1) << "shot " << index;
        EXPECT_EQ(at(index, two).alpha, 1) << "shot " << index;
    }
    // The gap between above 2.0 for moving and below 0.5 for still leaves room for small
    // differences between pictures. The brightness sum below rules out a black window, which would
    // also count as still.
    EXPECT_GT(at(1, one).change, 2.0) << "the video moves";
    EXPECT_GT(at(0, two).r + at(0, two).g + at(0, two).b, 60.0) << "the still is shown";
    EXPECT_LT(at(1, two).change, 0.5) << "the still stays still";
    EXPECT_EQ(at(1, one).content, "moving");
    EXPECT_EQ(at(1, two).content, "still");
    // Saved at 4.5 s: the player has the new video by 5.5 s, and its window shows it by 7.5 s
    // (the new video fades in once it has its first picture); the still display is untouched.
    EXPECT_EQ(at(2, one).content, "red");
    EXPECT_EQ(at(2, two).content, "still");
    EXPECT_LT(at(3, two).change, 0.5);
    EXPECT_GT(at(3, one).r, 150.0) << result.output
                                   << (std::getenv("COORDINATOR_TEST_LOG") ? result.error : "");
    EXPECT_LT(at(3, one).g, 60.0) << result.output;
}

TEST_F(CoordinatorDesktopsTest, OnARealX11Window) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    // Our own X server, on a display number it picks and reports on its output.
    Process::Configuration serverConfiguration;
    serverConfiguration.executable = "/usr/bin/Xvfb";
    // The server picks a free display number and writes it to descriptor 1, its standard output,
    // which is the pipe read below.
    serverConfiguration.arguments = {"-displayfd", "1", "-screen", "0", "640x360x24", "-nolisten", "tcp", "-noreset"};
    serverConfiguration.standardOutput = platform::foundation::ProcessStream::pipe();
    serverConfiguration.standardError = platform::foundation::ProcessStream::null();
    auto server = Process::start(serverConfiguration);
    std::string number;
    // At most 200 waits of 100 ms, about 20 seconds. The loop goes on until a newline arrives
    // because one read may deliver only part of the number.
    for (int waited = 0; waited < 200 && number.find('\n') == std::string::npos; ++waited) {
        pollfd poll{server.outputFd(), POLLIN, 0};
        if (::poll(&poll, 1, 100) > 0) {
            char buffer[32];
            auto count = ::read(server.outputFd(), buffer, sizeof buffer);
            // End of file or a read error means the server will report nothing more, and the
            // assertion after the loop fails.
            if (count <= 0)
                break;
            number.append(buffer, std::size_t(count));
        }
    }
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not report its display";
    // For example "7" and a newline become "7", and the helper is given ":7".
    number.erase(number.find('\n'));

    auto moving = itemOf("moving", clip("moving", "testsrc=size=320x180:rate=24:duration=6"));
    auto red = itemOf("red", clip("red", "color=c=red:size=320x180:rate=24:duration=6"));
    PlayerConfiguration first;
    first.playbackState = PlaybackState::playing;
    // The mirrored queue is not keyed by display, so this test need not ask for the ids.
    first.mirrored.items = {moving};
    auto suiteFile = temp / "group.plist";
    save(suiteFile, first);
    PlayerConfiguration second = first;
    second.mirrored.items = {red};
    auto nextFile = temp / "next.plist";
    save(nextFile, second);

    auto result =
        helper({suiteFile.string(), (temp / "media-cache").string(), "2.5,4.0,7.5", nextFile.string(), "4.5"},
               {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":" + number}, {"COORDINATOR_DESKTOPS_GRAB", "1"}});
    // Stopped before the checks, since a failed ASSERT returns at once and would skip this.
    server.terminate();
    server.wait();
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    auto shots = parseShots(result.output);
    ASSERT_EQ(shots.size(), 3u) << result.output;
    // The display's id is not known beforehand, so it is taken from the first key. The size check
    // above makes sure there is one.
    const auto display = shots.begin()->first.second;
    auto at = [&shots, &display](int index) { return shots[std::make_pair(index, display)]; };
    EXPECT_GT(at(1).change, 2.0) << "the screenshot of the video moves: " << result.output;
    EXPECT_EQ(at(2).content, "red");
    EXPECT_GT(at(2).r, 150.0) << result.output;
    EXPECT_LT(at(2).g, 60.0) << result.output;
}

} // namespace
