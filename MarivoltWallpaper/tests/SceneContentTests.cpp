// The scene content view: layout and size, binding and attaching, runtime events, mounts,
// teardown and the poster snapshot.
#include "SceneContentFixture.hpp"

using namespace marivolt::wallpaper::testing;

namespace {

// MARK: Layout, binding and attaching

TEST_F(SceneContentTest, AnEmptyLayoutWaitsAndTheAttachSendsResizeStateAndOneTickInOrder) {
    // The delayed answer leaves a gap between "start" and the attach in which the test can change
    // size and look.
    script(R"({"launches": [{"draw": false, "start": "late", "lateMs": 600}]})");
    // A width of 0 counts as no size, although the height is 200.
    auto view = makeView({0, 200});
    settle();
    EXPECT_FALSE(view->lastSize);
    EXPECT_EQ(launches(), 0) << "a view without a size started the engine";

    // A size starts the engine; while "start" is unanswered the view grows and the look changes.
    view->setFrame({0, 0, 320, 200});
    view->layout();
    ASSERT_TRUE(waitFor([&] { return received().find("start 0") != std::string::npos; }));
    EXPECT_EQ(view->engineDisplay, 0u);
    EXPECT_EQ(view->engineSize, (SceneEngineClient::Size{320, 200, 1}));
    view->setFrame({0, 0, 400, 300});
    view->layout();
    system::AppearanceSettings dark;
    dark.dark = true;
    appearance->set(dark);
    // Cleared after the changes, so that the list below holds just what the attach itself adds.
    view->calls.clear();
    ASSERT_TRUE(attached(view));

    // The attach brings the engine up to date: resize, state, then the ticks' turn.
    EXPECT_EQ(view->windowHost()->contextId(), view->contextID);
    EXPECT_EQ(view->calls, (std::vector<std::string>{"link", "tick"}));
    ASSERT_TRUE(waitFor([&] { return received().find("tick 0") != std::string::npos; }));
    // The changes made while "start" was open arrive as one resize and one state, after the answer
    // and in that order, with the tick last so that it meets the new size and look.
    EXPECT_EQ(received(), "start 0\nresize 0\nstate 0\ntick 0\n");
    auto sent = states();
    // The first text travelled with "start" and still has the light look; the second is the state
    // sent by the attach.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find(R"("appearance":"light")"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find(R"("appearance":"dark")"), std::string::npos) << sent[1];
    EXPECT_EQ(view->engineSize, (SceneEngineClient::Size{400, 300, 1}));
    EXPECT_EQ(view->engineOrigin, (SceneEngineClient::Point{100, 50}));

    // The same size and scale again sends nothing.
    view->layout();
    view->viewDidMoveToWindow();
    // Only letting time pass can show that no message follows.
    settle(200ms);
    EXPECT_EQ(received(), "start 0\nresize 0\nstate 0\ntick 0\n");
    // A new size goes out as "resize".
    view->setFrame({0, 0, 200, 100});
    view->layout();
    // One resize came from the attach, so the new size makes two.
    ASSERT_TRUE(waitFor([&] { return count(received(), "resize 0") == 2; }));
}

// MARK: Events

TEST_F(SceneContentTest, FramesFlipTheLiveMountsAndDropTheUnmountedOnes) {
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    // makeRemoteMount returns a more general type; the cast gives access to host() and
    // isInvalidated.
    auto first = std::dynamic_pointer_cast<SceneMount>(view->makeRemoteMount());
    auto second = std::dynamic_pointer_cast<SceneMount>(view->makeRemoteMount());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->host()->contextId(), view->contextID);
    // One tick from the attach and one for each of the two mounts make three.
    EXPECT_EQ(std::count(view->calls.begin(), view->calls.end(), "tick"), 3) << "attach and each mount";
    auto tree = ui::Layer::make();
    tree->addSublayer(first->layer());
    first->layout({10, 20, 300, 200}, 2);
    EXPECT_EQ(first->layer()->frame(), (platform::graphics::Rect{10, 20, 300, 200}));
    EXPECT_EQ(first->contentsScale(), 2);
    first->unmount();
    EXPECT_TRUE(first->isInvalidated);
    EXPECT_TRUE(tree->sublayers().empty());

    // Each frame event switches the live mount's opacity between two nearly equal values. From
    // 1.0, three frames give 0.9999, 1.0 and 0.9999, so the layer changes with every frame without
    // a visible difference.
    std::vector<double> opacities;
    for (int i = 0; i < 3; ++i) {
        view->engineEvent("frame", std::nullopt, std::nullopt);
        opacities.push_back(second->layer()->opacity());
    }
    // The invalidated first mount has left the view's list by the time the frames are through.
    ASSERT_EQ(view->remoteMounts().size(), 1u);
    EXPECT_EQ(view->remoteMounts()[0], second);
    EXPECT_EQ(opacities, (std::vector<double>{0.9999, 1.0, 0.9999}));
    // Progress counts the frames, three here, while the log line comes for the first one alone.
    EXPECT_EQ(view->playbackProgress(), 3.0);
    EXPECT_EQ(logged("Scene wall-1/1: first frame"), 1u);
}

TEST_F(SceneContentTest, ReadinessAndTheEventLogLines) {
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    EXPECT_FALSE(view->isReadyToReveal());
    EXPECT_EQ(view->playbackProgress(), std::nullopt);
    // This event makes isReady true at once and lets progress start at 0.0 where it was empty
    // before. Revealing asks for more.
    view->engineEvent("ready", std::nullopt, std::nullopt);
    EXPECT_TRUE(view->isReady());
    EXPECT_EQ(view->playbackProgress(), 0.0);
    EXPECT_FALSE(view->isReadyToReveal()) << "neither said ready nor 2 s of frames";
    // The two seconds pass on the manual clock, so the test doesn't really wait.
    clock.advance(2s);
    EXPECT_TRUE(view->isReadyToReveal());

    // Without a text the log gets a general line; with one, as in the next event, it gets that
    // text instead.
    view->engineEvent("quality", std::nullopt, std::nullopt);
    view->engineEvent("quality", std::nullopt, std::string("dropped to 0.5x"));
    EXPECT_EQ(logged("Scene wall-1/1: quality changed"), 1u);
    EXPECT_EQ(logged("Scene wall-1/1: dropped to 0.5x"), 1u);
    view->engineEvent("audio", std::nullopt, std::nullopt);
    view->engineEvent("audio", std::nullopt, std::nullopt);
    EXPECT_TRUE(view->wantsAudio());
    EXPECT_EQ(logged("Scene wall-1/1: listens to sound"), 1u);
}

TEST_F(SceneContentTest, MemoryIsStoredThroughTheScenesMemoryAndComesBackInTheNextStart) {
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    view->engineEvent("memory", std::nullopt, std::nullopt); // nothing to store
    view->engineEvent("memory", std::nullopt, std::string("not json"));
    view->engineEvent("memory", std::nullopt, std::string(R"({"values":{"visits":3,"path":"a/b"}})"));
    view->pause(); // saves at once
    // The saved form is the inner "values" object with its keys sorted and its slash escaped:
    // visits and path "a/b" become path "a\/b" and then visits. In a raw string the backslash is
    // part of the text.
    const auto stored = R"({"path":"a\/b","visits":3})";

    // The next run of the scene starts with the memory; the state it then sends leaves it out.
    view->dispose();
    views.clear();
    auto next = makeView();
    ASSERT_TRUE(attached(next));
    // Index 1 is the second launch, because disposing the first view ended its engine's run.
    ASSERT_TRUE(waitFor([&] { return !states(1).empty(); }));
    const auto start = states(1).front();
    EXPECT_EQ(start.rfind("start 0 ", 0), 0u) << start;
    EXPECT_NE(start.find(std::string(R"("memory":)") + stored), std::string::npos) << start;
    // The last state is kept without the memory, as a later state is compared with it. Were the
    // memory kept in it, the unchanged state sent next would look different and go out again.
    EXPECT_EQ(next->lastStateSent()->find("memory"), std::string::npos);
    next->sendState();
    settle(200ms);
    EXPECT_EQ(states(1).size(), 1u) << "the memory alone made a state differ";
}

// MARK: Teardown and snapshots

TEST_F(SceneContentTest, DisposeRunsOnceAndLeavesNothingBehind) {
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    auto mount = view->makeRemoteMount();
    auto tree = ui::Layer::make();
    tree->addSublayer(mount->layer());
    // Holds on to the session so that its client list can still be read after the view is
    // disposed.
    auto joined = view->session;
    EXPECT_EQ(coverage->subscriberCount(), 1);
    EXPECT_EQ(events->subscriberCount(), 1u);

    view->dispose();
    EXPECT_TRUE(view->isDisposed);
    EXPECT_TRUE(tree->sublayers().empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<SceneMount>(mount)->isInvalidated);
    EXPECT_TRUE(view->remoteMounts().empty());
    EXPECT_EQ(coverage->subscriberCount(), 0);
    EXPECT_EQ(events->subscriberCount(), 0u);
    EXPECT_TRUE(joined->clients().empty());
    EXPECT_EQ(view->contextID, 0u);
    // A copy, since the second dispose is judged by whether the recorded calls grow.
    const auto calls = view->calls;
    view->dispose();
    EXPECT_EQ(view->calls, calls) << "a second dispose did something";
    EXPECT_EQ(view->makeRemoteMount(), nullptr);
    EXPECT_FALSE(view->isActivelyPlaying());
    view->play();
    EXPECT_FALSE(view->isPlaying());
}

TEST_F(SceneContentTest, TheSnapshotIsTheDecodedPoster) {
    // The size differs from the view's 320 by 200, so the result's measures show that it comes
    // from the file.
    graphics::Image poster(24, 16, graphics::PixelFormat::RGBA8);
    auto png = graphics::encodePNG(poster);
    std::ofstream(directory.path() / "poster.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    auto view = makeView();
    // Runs the task on the main executor from this thread until it is done. result() passes on an
    // exception from the task, which the missing-poster case below relies on.
    auto run = [](core::Task<graphics::Image> task) {
        auto handle = core::spawn(core::MainExecutor::shared(), std::move(task));
        core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s);
        return handle.result();
    };
    auto image = run(view->getSnapshot());
    EXPECT_EQ(image.width(), 24);
    EXPECT_EQ(image.height(), 16);

    // The same view is asked again, so the failure also shows that the poster is read for each
    // snapshot and not kept from the first.
    fs::remove(directory.path() / "poster.png");
    try {
        run(view->getSnapshot());
        FAIL() << "a missing poster gave a snapshot";
    } catch (const PlayableContentError& error) {
        EXPECT_EQ(error.code(), PlayableContentError::Code::fileReadUnknown);
    }
}

} // namespace

namespace {

TEST_F(SceneContentTest, PlayingPausingAndFailing) {
    script(R"({"launches": [{"draw": false, "start": "error"}]})");
    auto view = makeView();
    EXPECT_EQ(view->kind(), MarivoltType::shader());
    // Drops the calls made by start() and layout() inside makeView.
    view->calls.clear();
    view->play();
    EXPECT_TRUE(view->isActivelyPlaying());
    view->pause();
    EXPECT_FALSE(view->isActivelyPlaying());
    view->stop();
    // Play, pause and stop each update the link once, even though the stop finds the view already
    // paused.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"link", "link", "link"}));
    view->play();
    EXPECT_TRUE(view->isActivelyPlaying());

    // The runtime refuses the scene: the session's failure is the view's.
    ASSERT_TRUE(waitFor([&] { return view->hasFailed(); }));
    // The runtime's own words follow a prefix that names the step that failed.
    EXPECT_EQ(view->failure, "engine start: scripted refusal");
    EXPECT_EQ(view->contextID, 0u);
    EXPECT_FALSE(view->isReadyToReveal());
    view->sendState(); // nothing goes out without an engine
    view->makeRemoteMount();
    settle(100ms);
    // Neither the state nor the new mount's tick reached the runtime after the refusal.
    EXPECT_EQ(received(), "start 0\n");
}

} // namespace

namespace {

TEST_F(SceneContentTest, TheReadyLogComesOncePerEngineRun) {
    // The first engine ends when it gets its first resize, which the test brings about once the
    // scene was ready; the session starts a second one.
    script(R"({"launches": [{"draw": false, "crashAt": "resize"}, {"draw": false}]})");
    auto view = makeView();
    ASSERT_TRUE(attached(view));
    // Kept to tell the second engine from the first, as each attach brings its own contextID.
    const auto first = view->contextID;
    view->engineEvent("sceneReady", std::nullopt, std::nullopt);
    view->engineEvent("sceneReady", std::nullopt, std::nullopt);
    EXPECT_EQ(logged("Scene wall-1/1: ready"), 1u);
    view->setFrame({0, 0, 400, 300});
    view->layout();

    // Both halves are needed: a contextID of 0 between the two engines would already differ from
    // the first one.
    ASSERT_TRUE(waitFor([&] { return view->contextID != 0 && view->contextID != first; }));
    EXPECT_EQ(launches(), 2);
    EXPECT_TRUE(view->sceneSignalledReady()) << "a restart forgets that the scene was ever ready";
    view->engineEvent("sceneReady", std::nullopt, std::nullopt);
    view->engineEvent("sceneReady", std::nullopt, std::nullopt);
    // The flag for readiness survives the restart, but the log's once-only rule starts anew: two
    // events in each run give one line each, two in all.
    EXPECT_EQ(logged("Scene wall-1/1: ready"), 2u);
}

} // namespace
