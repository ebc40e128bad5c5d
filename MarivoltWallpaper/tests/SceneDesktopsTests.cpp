// Scenes on the desktop end to end, on the offscreen platform with two screens, in a child process
// (tests/helpers/coordinator_desktops, one toolkit application per process): a shader scene
// package installed into a temporary library by the package installer, named by the
// configuration, plays on both displays from one runtime process; pausing after it loaded stops
// the ticks; a runtime that stops drawing is stopped by the watchdog and comes back.
#ifdef MARIVOLT_METAL_EXECUTABLE
#include "Marivolt/Model/PlaybackStore.hpp"
#include "MarivoltKit/Packages/PackageInstaller.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/URL.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace marivolt;
using platform::foundation::Process;
namespace fs = std::filesystem;

struct Shot {
    double alpha = 0, r = 0, g = 0, b = 0, change = 0;
    std::string content;
    int ticking = -1;
    int engine = 0;
};
using ShotTable = std::map<int, std::vector<Shot>>; // shot index -> one per display

class SceneDesktopsTest : public ::testing::Test {
protected:
    platform::foundation::TemporaryDirectory temp{"scene-desktops"};

    void SetUp() override {
        std::ofstream(temp / "screens.json") << R"({"screens": [
            {"name": "Left", "x": 0, "y": 0, "width": 480, "height": 270, "logicalDpi": 96, "dpr": 1},
            {"name": "Right", "x": 480, "y": 0, "width": 480, "height": 270, "logicalDpi": 96, "dpr": 1}]})";
    }

    // A host bundle whose scene runtime is `executable`.
    fs::path host(const fs::path& executable, bool realInfo) {
        const auto bundle = temp / "Host.app";
        const auto service = bundle / "Contents" / "XPCServices" / "MarivoltMetal.xpc";
        fs::create_directories(service / "Contents" / "MacOS");
        if (realInfo) {
            fs::copy_file(MARIVOLT_METAL_INFO_TEMPLATE, service / "Contents" / "Info.plist");
        } else {
            platform::foundation::PropertyList::Dictionary info{
                {"CFBundleIdentifier", std::string("com.pelwarn.MarivoltMetal")},
                {"CFBundleExecutable", std::string("MarivoltMetal")}};
            platform::foundation::writeFileAtomically(
                service / "Contents" / "Info.plist",
                platform::foundation::writePropertyList(info, platform::foundation::PropertyListFormat::XML));
        }
        fs::copy_file(executable, service / "Contents" / "MacOS" / "MarivoltMetal");
        return bundle;
    }

    // The scene, installed as the library installs a scene: one read-only folder per version.
    PlaylistItem installScene() {
        const auto package = temp / "glow";
        fs::create_directories(package);
        std::ofstream(package / "manifest.json")
            << R"({"schemaVersion":1,"type":"shader","runtimeABI":1,"entry":"scene.metal",)"
               R"("assets":["scene.frag"],"shader":{"language":"msl"}})";
        std::ofstream(package / "scene.metal") << "kernel";
        // Red to orange: the green channel rises with the scene's time (by 0.15 a second, from
        // 0 again after 6.7 s).
        std::ofstream(package / "scene.frag")
            << "#version 300 es\nprecision highp float;\nuniform float u_time;\nout vec4 color;\n"
               "void main() { color = vec4(0.9, fract(u_time * 0.15), 0.1, 1.0); }\n";
        MarivoltPackageInstaller installer(temp / "Library" / "Scenes");
        installer.installDirectory(package, "scene-glow", 1);
        PlaylistItem item;
        item.marivoltId = "scene-glow";
        item.title = "Glow";
        item.type = MarivoltType::shader();
        item.url = platform::foundation::URL::fileURL(installer.root / "scene-glow").absoluteString();
        item.thumbnailUrl = item.url;
        item.appVersion = "1";
        return item;
    }

    fs::path configuration(const std::string& name, const PlaylistItem& item, PlaybackState state) {
        PlayerConfiguration configuration;
        configuration.mode = DisplayMode::mirrored;
        configuration.playbackState = state;
        configuration.mirrored.items.push_back(item);
        const auto file = temp / (name + ".plist");
        std::string group(platform::foundation::UserDefaults::appGroupIdentifier);
        PlaybackStore(platform::foundation::UserDefaults(group, file)).save(configuration);
        return file;
    }

    Process::Result run(const fs::path& bundle, std::vector<std::string> arguments) {
        Process::Configuration run;
        run.executable = std::string(MARIVOLT_TEST_HELPER_DIR) + "/coordinator_desktops";
        run.arguments = std::move(arguments);
        auto env = Process::currentEnvironment();
        env["QT_QPA_PLATFORM"] = "offscreen:configfile=" + (temp / "screens.json").string();
        env["HOME"] = temp.path().string();
        env["XDG_DATA_HOME"] = (temp / "data").string();
        env["XDG_CONFIG_HOME"] = (temp / "config").string();
        env["XDG_CACHE_HOME"] = (temp / "cache").string();
        env["XDG_RUNTIME_DIR"] = temp.path().string();
        env["COORDINATOR_DESKTOPS_SCENE_HOST"] = bundle.string();
        env.erase("DISPLAY");
        run.environment = env;
        return Process::run(run);
    }

    static ShotTable parse(const std::string& text) {
        ShotTable shots;
        std::stringstream output(text);
        for (std::string line; std::getline(output, line);) {
            int index = 0;
            char display[64] = {}, content[64] = {};
            Shot shot;
            if (std::sscanf(line.c_str(),
                            "shot=%d display=%63s alpha=%lf r=%lf g=%lf b=%lf change=%lf content=%63s "
                            "ticking=%d engine=%d",
                            &index, display, &shot.alpha, &shot.r, &shot.g, &shot.b, &shot.change, content,
                            &shot.ticking, &shot.engine) == 10) {
                shot.content = content;
                shots[index].push_back(shot);
            }
        }
        return shots;
    }
};

TEST_F(SceneDesktopsTest, AnInstalledShaderScenePlaysOnBothDisplaysFromOneProcessAndPausingStopsTheTicks) {
    const auto bundle = host(MARIVOLT_METAL_EXECUTABLE, true);
    const auto item = installScene();
    const auto playing = configuration("playing", item, PlaybackState::playing);
    const auto paused = configuration("paused", item, PlaybackState::paused);
    // Shots 0-2 while it plays; the paused configuration is saved at 4.2 s; shots 3-4 after it.
    auto result = run(
        bundle, {playing.string(), (temp / "cache").string(), "3.0,3.5,4.0,5.5,6.0", paused.string(), "4.2"});
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    auto shots = parse(result.output);
    ASSERT_EQ(shots.size(), 5u) << result.output << result.error;
    std::set<int> engines;
    for (int index = 0; index < 5; ++index) {
        ASSERT_EQ(shots[index].size(), 2u) << result.output;
        for (const auto& shot : shots[index]) {
            EXPECT_EQ(shot.content, "scene-glow") << result.output;
            engines.insert(shot.engine);
            // The shader's colour: strong red, little blue.
            EXPECT_GT(shot.r, 200) << "shot " << index << "\n" << result.output;
            EXPECT_LT(shot.b, 60) << "shot " << index << "\n" << result.output;
            if (index == 1 || index == 2) {
                EXPECT_EQ(shot.ticking, 1) << result.output;
                // Half a second moves the green by about 19 levels (6.4 in the mean of the three
                // channels); a frame drawn late under load shows less, a scene standing still none.
                EXPECT_GT(shot.change, 2) << "the scene stood still while playing\n" << result.output;
            }
            if (index == 4) {
                EXPECT_EQ(shot.ticking, 0) << "a paused scene that loaded still ticks\n" << result.output;
                EXPECT_LT(shot.change, 0.01) << "a paused scene still moves\n" << result.output;
            }
        }
    }
    EXPECT_EQ(engines.size(), 1u) << "the displays did not share one runtime\n" << result.output;
    EXPECT_GT(*engines.begin(), 0) << result.output;
}

TEST_F(SceneDesktopsTest, ARuntimeThatStopsDrawingIsStoppedAndComesBack) {
    const auto bundle = host(fs::path(MARIVOLT_TEST_HELPER_DIR) / "scene_misbehaving_runtime", false);
    // The first runtime draws one frame per display and then nothing; the second draws for every tick.
    std::ofstream(bundle / "script.json")
        << R"({"launches": [{"draw": false, "events": [{"op": "frame", "display": 0}],)"
           R"( "attachEvents": [{"op": "frame", "display": -1}]}, {}]})";
    const auto playing = configuration("playing", installScene(), PlaybackState::playing);
    auto result = run(bundle, {playing.string(), (temp / "cache").string(), "1.0,5.5,6.0"});
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    auto shots = parse(result.output);
    ASSERT_EQ(shots.size(), 3u) << result.output << result.error;
    ASSERT_EQ(shots[0].size(), 2u);
    ASSERT_EQ(shots[2].size(), 2u);
    const int first = shots[0][0].engine;
    const int second = shots[2][0].engine;
    EXPECT_GT(first, 0) << result.output;
    EXPECT_GT(second, 0) << result.output;
    EXPECT_NE(first, second) << "the stalled runtime was not stopped\n" << result.output;
    EXPECT_EQ(shots[1][0].engine, second) << "the new runtime was stopped too\n" << result.output;
    for (const auto& shot : shots[2])
        EXPECT_EQ(shot.ticking, 1) << result.output;
    std::ifstream launches(bundle / "launches");
    int count = 0;
    launches >> count;
    EXPECT_EQ(count, 2);
}

} // namespace
#endif
