/*
 * Builds a throwaway app bundle with a service inside, points the IPC layer at that bundle, and
 * gives each test a scene view whose surroundings it can steer. SetUp lays down the bundle, the
 * scene package and the process-wide overrides; makeView then wires a view from the fixture's
 * members and puts it into the window. Tests act through the view, the fakes and the script, and
 * read back the files the helper process writes into the bundle folder. Waiting runs the main
 * executor, which lets queued work and replies proceed. TearDown disposes the views first and
 * lifts the overrides last.
 */
#pragma once
// The scene content view in an offscreen window, joined to a real engine session whose runtime
// (tests/helpers/scene_misbehaving_runtime, laid out as MarivoltMetal.xpc) writes down every
// message and state text it receives; the view's surroundings are fakes with fixed values.
#include "AgentUiSupport.hpp"
#include "MarivoltWallpaper/Scenes/SceneContent.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ipc/ServiceInstance.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace platform;
namespace fs = std::filesystem;
using foundation::Json;
using namespace std::chrono_literals;

namespace marivolt::wallpaper::testing {

inline const fs::path runtimeHelper = fs::path(MARIVOLT_TEST_HELPER_DIR) / "scene_misbehaving_runtime";
// SetUp writes the service name into the bundle's Info.plist as its identifier and makeView hands
// the same value to the view, so both sides must keep using this one constant.
inline const SceneSupport::Runtime metal{"com.pelwarn.MarivoltMetal", "MarivoltMetal", {1}, true};

// The view with the pacing seams written down; with `paces` the pacing itself runs too.
class RecordingScene : public SceneContent {
public:
    using SceneContent::SceneContent;
    // The call is noted even when the pacing is off, so a test can check when the link would be
    // updated without having one run.
    void updateDisplayLink() override {
        calls.push_back("link");
        if (paces)
            SceneContent::updateDisplayLink();
    }
    // Forwards whatever `paces` says, unlike its two neighbours, so a one-shot tick really reaches
    // the engine and shows up in the received file.
    void sendOneShotTick() override {
        calls.push_back("tick");
        SceneContent::sendOneShotTick();
    }
    void refreshLimits() override {
        calls.push_back("limits");
        if (paces)
            SceneContent::refreshLimits();
    }
    std::vector<std::string> calls;
    bool paces = false;
};

// A file that can't be opened reads as an empty string. Tests rely on this when they poll for
// output the helper has not written yet.
inline std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class SceneContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        agentTestApplication();
        host = directory.path() / "Host.app";
        const auto service = host / "Contents" / "XPCServices" / "MarivoltMetal.xpc";
        fs::create_directories(service / "Contents" / "MacOS");
        foundation::PropertyList::Dictionary info{{"CFBundleIdentifier", metal.service},
                                                  {"CFBundleExecutable", "MarivoltMetal"}};
        foundation::writeFileAtomically(
            service / "Contents" / "Info.plist",
            foundation::writePropertyList(info, foundation::PropertyListFormat::XML));
        // The copy takes the name that CFBundleExecutable gives above; the two have to match for
        // the bundle's executable to be found.
        fs::copy_file(runtimeHelper, service / "Contents" / "MacOS" / "MarivoltMetal");
        ipc::setServiceInstanceHostBundleForTesting(host);
        source = directory.path() / "scenes" / "wall-1";
        writePackage(source / "1");
        // A default for tests that don't care. The others overwrite it, and do so before makeView,
        // because making a view with a size already starts the engine.
        script(R"({"launches": [{"draw": false}]})");
        SceneEngineSession::Environment sessionEnvironment;
        sessionEnvironment.clock = &clock;
        sessionEnvironment.footprint = [](const ipc::Connection&) { return std::nullopt; };
        SceneEngineSession::setEnvironmentForTesting(sessionEnvironment);
        // The sink is process-wide, so the earlier one is kept for TearDown to put back.
        previousSink = foundation::SystemLog::setSink(sink);

        // The suite lives in the temporary directory. Settings and memory store share it, and the
        // store is shared by all views of a test, so a second view finds what the first one saved.
        defaults.emplace("scene-content-test", directory.path() / "suite.plist");
        settings = SceneSettingsPreferences::make(*defaults);
        memoryStore = std::make_shared<SceneMemoryStore>(*defaults, "helper");
        for (const auto& screen : ui::Screen::screens())
            screens.push_back({screen->displayID(), "UUID-" + screen->localizedName(), screen->frame()});
        // Borderless, so the content view fills the whole frame. A view at 0, 0 then has its
        // screen origin at the window's 100, 50, which the attach test expects as engineOrigin.
        window = ui::Window::make({100, 50, 320, 200}, ui::StyleMask::borderless);
        window->setContentView(std::make_shared<ui::View>(graphics::Rect{0, 0, 320, 200}));
        window->orderFront();
        // This state is static and outlives a test, so a value left by an earlier one would carry
        // over.
        SceneContent::lastLockState() = {};
    }

    void TearDown() override {
        for (auto& view : views)
            view->dispose();
        views.clear();
        window->close();
        SceneEngineSession::sessions().clear();
        // Lets work queued by the disposal run while the manual clock, the test bundle and the
        // memory sink are still in force. Lifting those first would let late work meet the real
        // ones.
        core::MainExecutor::shared().runUntilIdle();
        SceneEngineSession::setEnvironmentForTesting(std::nullopt);
        ipc::setServiceInstanceHostBundleForTesting(std::nullopt);
        foundation::SystemLog::setSink(previousSink);
    }

    // Both files named by the manifest, the entry and the asset, are written beside it. The folder
    // name acts as the version: SetUp writes to wall-1/1, which is how the expected log lines name
    // the scene.
    static void writePackage(const fs::path& at) {
        fs::create_directories(at);
        std::ofstream(at / "manifest.json")
            << R"({"schemaVersion":1,"type":"shader","runtimeABI":1,"entry":"scene.metal",)"
               R"("assets":["scene.frag"],"shader":{"language":"msl"},"settings":[)"
               R"({"name":"tint","type":"color","title":"Tint","default":"#3366ff","accent":true},)"
               R"({"name":"speed","type":"number","title":"Speed","default":1.5,"minimum":0,"maximum":4},)"
               R"({"name":"glow","type":"boolean","title":"Glow","default":true}]})";
        std::ofstream(at / "scene.metal") << "kernel";
        std::ofstream(at / "scene.frag") << "#version 300 es\nprecision highp float;\nout vec4 color;\n"
                                            "void main() { color = vec4(1.0); }\n";
    }

    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is complete on disk when the call returns.
    void script(const std::string& json) { std::ofstream(host / "script.json") << json; }
    // Launches count from 0, so after a restart the second engine's messages are in received-1.
    // Each line is a message name and a number, such as "start 0".
    std::string received(int launch = 0) const {
        return readFile(host / ("received-" + std::to_string(launch)));
    }
    // Holds one line for each message that carried a state, which includes "start" as well as
    // "state".
    std::vector<std::string> states(int launch = 0) const {
        return lines(readFile(host / ("states-" + std::to_string(launch))));
    }
    // Stays 0 while the file does not exist, which is how a test sees that no engine was started.
    int launches() const {
        std::ifstream in(host / "launches");
        int count = 0;
        in >> count;
        return count;
    }
    std::size_t count(const std::string& text, const std::string& what) const {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Counts entries, not occurrences, and matches any part of a message, so a short text also
    // finds longer lines that contain it.
    std::size_t logged(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& entry : sink->entries())
            if (entry.message.find(text) != std::string::npos)
                ++n;
        return n;
    }

    // The lambdas that capture `this` read the members at each call, so a test can change `idle`,
    // `session`, `soundOn` or `screens` after the view is made. The other lambdas return
    // constants.
    SceneContent::Environment environment() {
        SceneContent::Environment env;
        env.appearance = appearance;
        env.thermal = thermal;
        system::TimeChanges::Options time;
        time.clock = &clock;
        time.localtime = directory.path() / "localtime";
        time.watchesClock = false;
        env.timeChanges = system::TimeChanges::make(time);
        env.systemEvents = events;
        env.coverage = coverage;
        env.timeZone = [] { return std::string("Europe/Paris"); };
        env.resetTimeZone = [] {};
        env.locale = [] { return std::string("de-CH"); };
        env.hour24 = [](const std::string& locale) { return locale == "de-CH"; };
        env.userIdle = [this] { return idle; };
        env.session = [this] { return session; };
        env.power = [this] { return powerReading; };
        env.powerChanges = power.eraseToAnyPublisher();
        env.clicks = [] { return true; };
        env.sound = [this] { return soundOn; };
        env.screens = [this] { return screens; };
        env.screenChanges = screenChanges.eraseToAnyPublisher();
        // Wall time is fixed and separate from the manual clock: advancing `clock` does not move
        // it. makeView gives the scene memory the same instant.
        env.now = [] { return foundation::Date::fromUnixTime(1782043200); }; // 2026-06-21 12:00 UTC
        env.clock = &clock;
        env.windowServer = windowServer;
        env.audio = audio;
        return env;
    }

    // `paces` is set before start() so that calls made there already obey it, and the frame is set
    // before the view joins the window. The explicit layout() is what starts the engine, unless
    // the size is empty. The view is also kept in `views` so that TearDown disposes it.
    std::shared_ptr<RecordingScene> makeView(graphics::Size size = {320, 200}) {
        SceneContent::Configuration configuration;
        configuration.kind = MarivoltType::shader();
        configuration.posterURL = (directory.path() / "poster.png").string();
        configuration.sceneID = "scene-1";
        configuration.source = source;
        configuration.runtime = metal;
        configuration.settings = settings;
        configuration.memory = SceneMemory::make(
            memoryStore, [] { return foundation::Date::fromUnixTime(1782043200); }, clock,
            &core::MainExecutor::shared());
        auto view = std::make_shared<RecordingScene>(configuration, environment());
        view->paces = pacedViews;
        view->start();
        view->setFrame({0, 0, size.width, size.height});
        window->contentView()->addSubview(view);
        view->layout();
        views.push_back(view);
        return view;
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return core::MainExecutor::shared().runUntil(done, limit);
    }
    // A nonzero contextID marks the attach. On a timeout the captured log is printed, since the
    // memory sink would otherwise keep the cause out of the test output.
    bool attached(const std::shared_ptr<RecordingScene>& view) {
        if (waitFor([&] { return view->contextID != 0; }))
            return true;
        for (const auto& entry : sink->entries())
            std::fprintf(stderr, "log: %s\n", entry.message.c_str());
        return false;
    }
    // The condition is never true, so this runs for the full time. It serves to show that
    // something does not happen, and each call costs its whole length.
    void settle(std::chrono::milliseconds time = 300ms) {
        core::MainExecutor::shared().runUntil([] { return false; }, time);
    }

    // Declared first and so destroyed last, after the members that keep files in it.
    foundation::TemporaryDirectory directory{"scene-content"};
    fs::path host;
    fs::path source;
    // The thermal state and the audio take its address in their initialisers below, so it has to
    // stay declared before them.
    core::ManualClock clock;
    std::shared_ptr<foundation::MemoryLogSink> sink = std::make_shared<foundation::MemoryLogSink>();
    std::shared_ptr<foundation::LogSink> previousSink;
    std::optional<foundation::UserDefaults> defaults;
    std::shared_ptr<SceneSettingsPreferences> settings;
    std::shared_ptr<SceneMemoryStore> memoryStore;
    std::shared_ptr<system::FakeAppearanceSource> appearance =
        std::make_shared<system::FakeAppearanceSource>();
    std::shared_ptr<system::FakeSystemEvents> events = std::make_shared<system::FakeSystemEvents>();
    std::shared_ptr<SettableCoverageMonitor> coverage = std::make_shared<SettableCoverageMonitor>();
    std::shared_ptr<system::ThermalState> thermal = system::ThermalState::make(
        {directory.path() / "thermal", &clock, nullptr, system::ThermalLevel::nominal});
    // Announces changes, while `powerReading` is what the view gets when it asks. They start equal
    // but are not linked, so a test has to update both.
    reactive::CurrentValueSubject<SceneContent::PowerReading> power{SceneContent::PowerReading{true, false}};
    reactive::PassthroughSubject<reactive::Void> screenChanges;
    std::optional<system::SessionDictionary> session =
        system::SessionDictionary{{"kCGSSessionOnConsoleKey", foundation::PropertyList(true)},
                                  {"CGSSessionScreenIsLocked", foundation::PropertyList(false)}};
    double idle = 42.7;
    SceneContent::PowerReading powerReading{true, false};
    std::shared_ptr<system::WindowServer> windowServer = std::make_shared<system::UnavailableWindowServer>();
    // Copied by makeView, so it must be set before the view is made; later changes don't reach
    // existing views.
    bool pacedViews = false; // views made with their pacing running
    // What the computer plays: a fake capture behind the views' shared tap.
    bool soundOn = false; // "scenesReactToSound"
    std::shared_ptr<system::FakeAudioCapture> audioCapture = system::FakeAudioCapture::make();
    std::vector<std::string> audioLog;
    // Uses the capture and writes to `audioLog`, so both stay declared above it and outlive it.
    std::shared_ptr<SceneAudio> audio =
        SceneAudio::make({audioCapture, &clock, core::SerialExecutor::make("scene-content-test-audio"),
                          nullptr, [this](bool, const std::string& text) { audioLog.push_back(text); }});
    std::vector<SceneContent::Screen> screens;
    std::shared_ptr<ui::Window> window;
    // Declared last, so any views left are destroyed before the fakes they refer to.
    std::vector<std::shared_ptr<RecordingScene>> views;
};

} // namespace marivolt::wallpaper::testing
