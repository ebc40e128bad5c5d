// A scene view's ticks: when they run, the display link and its rate, the limits, the watchdog,
// the one-shot tick and the once-a-second housekeeping, and the pointer's "covered" flag.
#include "MarivoltWallpaper/Scenes/ScenePointerCache.hpp"
#include "SceneContentFixture.hpp"

using namespace marivolt::wallpaper::testing;

namespace {

class ScenePacingTest : public SceneContentTest {
protected:
    void SetUp() override {
        SceneContentTest::SetUp();
        pacedViews = true;
        powerReading = {false, false};
        ScenePointerCache::shared().reset();
    }

    std::size_t ticks() const { return count(received(), "tick 0"); }
    // Waits until the runtime has written down at least `n` ticks.
    bool ticksReach(std::size_t n) {
        return waitFor([&] { return ticks() >= n; }, 5s);
    }
    std::shared_ptr<RecordingScene> attachedView() {
        auto view = makeView();
        EXPECT_TRUE(attached(view));
        return view;
    }
};

// MARK: When ticks run

TEST_F(ScenePacingTest, TheTickRules) {
    auto view = attachedView();
    const auto context = view->contextID;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool ticks;
    };
    const Case cases[] = {
        {"not attached", [&] { view->contextID = 0; }, false},
        {"failed", [&] { view->failure = "engine: broken"; }, false},
        {"playing", [&] { view->play(); }, true},
        {"playing after it loaded",
         [&] {
             view->play();
             view->engineEvent("sceneReady", std::nullopt, std::nullopt);
         },
         true},
        {"paused before the first frame", [&] { view->pause(); }, true},
        {"paused after sceneReady",
         [&] {
             view->pause();
             view->engineEvent("sceneReady", std::nullopt, std::nullopt);
         },
         false},
        {"paused, first frame 1.9 s ago",
         [&] {
             view->pause();
             view->engineEvent("frame", 1, std::nullopt);
             clock.advance(1900ms);
         },
         true},
        {"paused, first frame 2 s ago",
         [&] {
             view->pause();
             view->engineEvent("frame", 1, std::nullopt);
             clock.advance(2s);
         },
         false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh engine run of the attached view.
        view->contextID = context;
        view->failure.reset();
        view->bindEngine(0, false, false);
        view->pause();
        view->updateDisplayLink();
        c.arrange();
        EXPECT_EQ(view->shouldTick(), c.ticks) << c.name;
        view->updateDisplayLink();
        EXPECT_EQ(view->displayLink() != nullptr, c.ticks) << c.name;
    }
    view->contextID = context;
    view->failure.reset();
    view->play();
    ASSERT_TRUE(view->displayLink());
    view->dispose();
    EXPECT_FALSE(view->shouldTick()) << "disposed";
    EXPECT_FALSE(view->displayLink()) << "disposed";
}

TEST_F(ScenePacingTest, APlayingSceneTicks30TimesASecondAndAPausedOneStopsOnceLoaded) {
    auto view = attachedView();
    view->play();
    ASSERT_TRUE(view->displayLink());
    EXPECT_EQ(view->linkRate(), 30);
    EXPECT_EQ(view->displayLink()->preferredFrameRateRange(),
              (ui::ScreenDisplayLink::FrameRateRange{30, 30, 30}));
    // The link came with the attach (a scene ticks until it has loaded); playing keeps it.
    EXPECT_EQ(logged("Scene wall-1/1: ticks start on Display-A (playing false)"), 1u);
    EXPECT_EQ(logged("ticks start"), 1u);
    const auto before = ticks();
    clock.advance(1s);
    ASSERT_TRUE(ticksReach(before + 30));
    settle(100ms);
    EXPECT_EQ(ticks(), before + 30);

    // Paused: the scene has not loaded yet, so it keeps ticking until it says it has.
    view->pause();
    ASSERT_TRUE(view->displayLink());
    view->engineEvent("sceneReady", std::nullopt, std::nullopt);
    clock.advance(40ms); // the next tick finds it should not run
    EXPECT_FALSE(view->displayLink());
    EXPECT_EQ(logged("Scene wall-1/1: ticks stop (playing false, loaded true)"), 1u);
    settle(100ms);
    const auto stopped = ticks();
    clock.advance(2s);
    settle(100ms);
    EXPECT_EQ(ticks(), stopped);
    // A paused, loaded scene does not even watch the heat (its reading wakes the agent every
    // 10 s); playing again first takes the heat as it is now.
    EXPECT_EQ(thermal->observerCount(), 0u);
    thermal->setFixed(system::ThermalLevel::serious);
    EXPECT_EQ(view->linkRate(), 30) << "the stopped link's rate";
    view->play();
    EXPECT_EQ(thermal->observerCount(), 1u);
    EXPECT_EQ(view->linkRate(), 20);
    EXPECT_EQ(logged("ticks start"), 2u) << "a link started before the heat was taken";
}

// MARK: Limits

TEST_F(ScenePacingTest, HeatLowersTheRateAndTooMuchHeatPausesALoadedScene) {
    auto view = attachedView();
    view->play();
    view->engineEvent("sceneReady", std::nullopt, std::nullopt);

    thermal->setFixed(system::ThermalLevel::serious);
    EXPECT_EQ(logged("Scene wall-1/1: limited, the Mac is hot: 20 fps, render scale \u00d70.6"), 1u);
    ASSERT_TRUE(view->displayLink());
    EXPECT_EQ(view->linkRate(), 20);
    EXPECT_EQ(view->displayLink()->preferredFrameRateRange(),
              (ui::ScreenDisplayLink::FrameRateRange{20, 20, 20}));
    settle(100ms);
    auto before = ticks();
    clock.advance(1s);
    ASSERT_TRUE(ticksReach(before + 20));
    settle(100ms);
    EXPECT_EQ(ticks(), before + 20);
    auto state = foundation::parseJson(*view->lastStateSent());
    EXPECT_EQ(state["limits"]["framesPerSecond"], 20.0);
    EXPECT_EQ(state["limits"]["renderScale"], 0.6);

    thermal->setFixed(system::ThermalLevel::critical);
    EXPECT_EQ(logged("Scene wall-1/1: limited, the Mac is too hot: 20 fps, render scale \u00d70.6, paused"),
              1u);
    EXPECT_FALSE(view->displayLink());
    EXPECT_FALSE(view->isActivelyPlaying());
    settle(100ms);
    before = ticks();
    clock.advance(1s);
    settle(100ms);
    EXPECT_EQ(ticks(), before);

    // Paused by the heat, it still watches the heat: it resumes when the machine cools.
    EXPECT_EQ(thermal->observerCount(), 1u);
    // The same reading again changes nothing; a cool machine plays at full rate again.
    view->refreshLimits();
    EXPECT_EQ(logged("limited, the Mac is too hot"), 1u);
    thermal->setFixed(system::ThermalLevel::nominal);
    EXPECT_EQ(logged("Scene wall-1/1: no longer limited"), 1u);
    ASSERT_TRUE(view->displayLink());
    EXPECT_EQ(view->linkRate(), 30);
}

TEST_F(ScenePacingTest, AMostlyCoveredDesktopAndBatteryPowerLimitTheScene) {
    auto view = attachedView();
    view->play();
    const auto display = *view->hostDisplayID();
    coverage->setCoveredFractions({{display, 0.95}});
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(view->limits().framesPerSecond, 15);
    EXPECT_EQ(view->linkRate(), 15);
    // On the lock screen the desktop's coverage does not count.
    view->setHostEnvironment("locked", std::nullopt);
    EXPECT_EQ(view->linkRate(), 30);
    view->setHostEnvironment("default", std::nullopt);
    EXPECT_EQ(view->linkRate(), 15);
    coverage->setCoveredFractions({{display, 0.5}});
    core::MainExecutor::shared().runUntilIdle();
    powerReading = {true, false};
    view->refreshLimits();
    EXPECT_EQ(logged("Scene wall-1/1: limited, on battery: 20 fps, render scale \u00d70.7"), 1u);
    EXPECT_EQ(view->linkRate(), 20);
}

// MARK: Screens

TEST_F(ScenePacingTest, MovingToAnotherScreenMakesTheNextTickStartALinkThere) {
    auto view = attachedView();
    view->play();
    const auto screens = ui::Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(view->linkDisplayID(), screens[0]->displayID());
    auto first = view->displayLink();

    window->setFrame({-500, 50, 320, 200});
    EXPECT_EQ(view->displayLink(), first) << "the move alone re-creates nothing";
    clock.advance(40ms);
    EXPECT_EQ(logged("Scene wall-1/1: ticks start on Display-B (playing true)"), 1u);
    EXPECT_EQ(view->linkDisplayID(), screens[1]->displayID());
    ASSERT_TRUE(view->displayLink());
    EXPECT_NE(view->displayLink(), first);
    EXPECT_FALSE(first->isValid());
    EXPECT_EQ(view->displayLink()->displayID(), screens[1]->displayID());
    // The new origin reaches the engine with the new link.
    ASSERT_TRUE(waitFor([&] { return count(received(), "resize 0") >= 1; }));
    EXPECT_EQ(view->engineOrigin, (SceneEngineClient::Point{-500, 50}));
}

// MARK: The watchdog

TEST_F(ScenePacingTest, AnEngineThatNeverDrawsIsStoppedAfter20sAndComesBack) {
    auto view = attachedView();
    const auto first = view->contextID;
    view->play();
    clock.advance(19900ms);
    EXPECT_EQ(logged("stopping its engine"), 0u);
    clock.advance(200ms);
    EXPECT_EQ(logged("Scene wall-1/1: stopping its engine: wall-1/1: no first frame within 20 s"), 1u);
    // The session starts the engine again and the view ticks on the new one.
    ASSERT_TRUE(waitFor([&] { return view->contextID != 0 && view->contextID != first; }));
    EXPECT_EQ(launches(), 2);
    clock.advance(100ms);
    EXPECT_TRUE(view->displayLink());
    ASSERT_TRUE(waitFor([&] { return count(received(1), "tick 0") >= 2; }));
}

TEST_F(ScenePacingTest, AStalledEngineIsStoppedAfter3sAndASleepDoesNotCount) {
    auto view = attachedView();
    view->play();
    view->engineEvent("frame", 1, std::nullopt);
    clock.advance(2500ms);
    // The machine sleeps for 1.5 s: the first tick afterwards restarts the count.
    clock.setDrainsMainExecutor(false);
    clock.advance(1500ms);
    clock.setDrainsMainExecutor(true);
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(logged("stopping its engine"), 0u) << "4 s since the last frame, 1.5 s of them asleep";
    clock.advance(2900ms);
    EXPECT_EQ(logged("stopping its engine"), 0u);
    clock.advance(200ms);
    EXPECT_EQ(logged("Scene wall-1/1: stopping its engine: wall-1/1: no frame for 3 s"), 1u);
}

TEST_F(ScenePacingTest, WhileAnotherDisplayAttachesAStalledEngineGets20s) {
    script(R"({"launches": [{"draw": false, "attach": "never"}]})");
    auto view = attachedView();
    view->play();
    view->engineEvent("frame", 1, std::nullopt);
    auto other = makeView();
    ASSERT_TRUE(waitFor([&] { return !view->session->attaching().empty(); }));
    clock.advance(9s);
    EXPECT_EQ(logged("stopping its engine"), 0u) << "stopped while display 1 was attaching";
    // The attach is given up after 10 s; from then on 3 s without a frame are too many.
    clock.advance(1100ms);
    EXPECT_TRUE(view->session->attaching().empty());
    EXPECT_EQ(logged("Scene wall-1/1: stopping its engine: wall-1/1: no frame for 3 s"), 1u);
}

// MARK: The one-shot tick and the housekeeping

TEST_F(ScenePacingTest, AOneShotTickGoesOutOnlyWhenNoLinkRuns) {
    auto view = attachedView();
    ASSERT_TRUE(view->displayLink()) << "a paused scene ticks until it has loaded";
    view->engineEvent("sceneReady", std::nullopt, std::nullopt);
    clock.advance(40ms);
    ASSERT_FALSE(view->displayLink());
    settle(100ms);
    const auto before = ticks();
    view->makeRemoteMount();
    ASSERT_TRUE(ticksReach(before + 1));
    settle(100ms);
    EXPECT_EQ(ticks(), before + 1);

    // While the link runs, a mount adds no tick of its own.
    view->play();
    settle(100ms);
    const auto running = ticks();
    view->makeRemoteMount();
    settle(200ms);
    EXPECT_EQ(ticks(), running);
}

TEST_F(ScenePacingTest, TheHousekeepingRunsOnceASecond) {
    std::atomic<int> footprints{0};
    SceneEngineSession::Environment sessionEnvironment;
    sessionEnvironment.clock = &clock;
    sessionEnvironment.footprint = [&](const ipc::Connection&) -> std::optional<std::uint64_t> {
        ++footprints;
        return 1 << 20;
    };
    SceneEngineSession::setEnvironmentForTesting(sessionEnvironment);
    auto view = attachedView();
    view->play();
    view->calls.clear();
    footprints = 0;
    clock.advance(3s);
    EXPECT_EQ(std::count(view->calls.begin(), view->calls.end(), "limits"), 3);
    EXPECT_EQ(footprints.load(), 3);
    EXPECT_EQ(view->watchdogCounter(), 90u);
}

// MARK: The pointer's "covered" flag

class FakeWindowServer final : public system::WindowServer {
public:
    struct Window {
        std::int64_t number;
        int layer;
        graphics::Rect bounds;
    };
    std::optional<foundation::PropertyList::Array> windowList(std::uint32_t options, std::uint32_t) override {
        (options & system::windowListOptionOnScreenOnly ? pointLists : windowLists)++;
        foundation::PropertyList::Array list;
        for (const auto& window : windows)
            list.emplace_back(foundation::PropertyList::Dictionary{
                {system::windowNumberKey, window.number},
                {system::windowLayerKey, window.layer},
                {system::windowBoundsKey, system::boundsDictionary(window.bounds)}});
        return list;
    }
    std::vector<std::uint32_t> activeDisplayList() override { return {}; }
    std::optional<graphics::Rect> displayBounds(std::uint32_t) override { return std::nullopt; }
    std::optional<graphics::Point> pointerLocation() override { return pointer; }

    std::vector<Window> windows; // frontmost first
    std::optional<graphics::Point> pointer;
    int pointLists = 0;
    int windowLists = 0;
};

TEST(ScenePointerCache, CoveredOverWindowsAboveTheDesktopIcons) {
    const int desktop = system::desktopWindowLayer;
    struct Case {
        const char* name;
        std::optional<graphics::Point> pointer;
        bool covered;
    };
    FakeWindowServer server;
    server.windows = {
        {11, system::normalWindowLayer, {0, 0, 100, 100}},
        {12, system::dockWindowLayer, {0, 500, 800, 100}},
        {13, desktop + 20, {200, 0, 100, 100}}, // the desktop icons' own level
        {14, desktop + 1, {0, 0, 800, 600}},    // a wallpaper window
        {15, desktop, {0, 0, 1600, 600}},       // the desktop
    };
    const Case cases[] = {
        {"an application's window", graphics::Point{50, 50}, true},
        {"the dock", graphics::Point{400, 550}, true},
        {"a window at the desktop icons' level", graphics::Point{250, 50}, false},
        {"the wallpaper window", graphics::Point{400, 300}, false},
        {"the desktop", graphics::Point{1000, 300}, false},
        {"no window", graphics::Point{2000, 300}, false},
        {"no pointer (no X server)", std::nullopt, false},
    };
    core::ManualClock clock;
    for (const auto& c : cases) {
        ScenePointerCache cache;
        server.pointer = c.pointer;
        EXPECT_EQ(cache.covered(server, clock.now()), c.covered) << c.name;
    }
}

TEST(ScenePointerCache, LookupsAreCachedForAQuarterSecondAndLevelsForTwo) {
    FakeWindowServer server;
    server.windows = {{11, system::normalWindowLayer, {0, 0, 100, 100}}};
    server.pointer = graphics::Point{50, 50};
    core::ManualClock clock;
    ScenePointerCache cache;
    EXPECT_TRUE(cache.covered(server, clock.now()));
    EXPECT_EQ(server.pointLists, 1);
    EXPECT_EQ(server.windowLists, 1);

    // The pointer rests: no lookup within 0.25 s, one at 0.25 s; the level stays in the map.
    clock.advance(240ms);
    EXPECT_TRUE(cache.covered(server, clock.now()));
    EXPECT_EQ(server.pointLists, 1);
    clock.advance(10ms);
    EXPECT_TRUE(cache.covered(server, clock.now()));
    EXPECT_EQ(server.pointLists, 2);
    EXPECT_EQ(server.windowLists, 1);
    // A moved pointer is looked up at once.
    server.pointer = graphics::Point{51, 50};
    cache.covered(server, clock.now());
    EXPECT_EQ(server.pointLists, 3);

    // The window drops to the desktop's level: the cached level holds until the map is 2 s old.
    server.windows[0].layer = system::desktopWindowLayer;
    clock.advance(1700ms);
    EXPECT_TRUE(cache.covered(server, clock.now()));
    clock.advance(50ms);
    EXPECT_FALSE(cache.covered(server, clock.now()));
    EXPECT_EQ(server.windowLists, 2);
}

} // namespace
