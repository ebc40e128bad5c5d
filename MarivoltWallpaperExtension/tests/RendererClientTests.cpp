// The renderer client against the agent's real renderer service, served from this process over a
// real connection, with fake players. The client's delays run on a manual continuous clock, the
// service's on a clock of its own.

#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"
#include "MarivoltWallpaperExtension/ExtensionPrincipal.hpp"
#include "MarivoltWallpaperExtension/RendererClient.hpp"
#include "MarivoltWallpaperExtension/tests/ExtensionTestSupport.hpp"
#include "MarivoltWallpaperExtension/tests/FakeRendererPlayer.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/host/ExtensionChannel.hpp"
#include "Platform/host/ExtensionHostConnection.hpp"
#include "Platform/ipc/Listener.hpp"
#include "Platform/reactive/Subjects.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace marivolt::extension::testing {
namespace {

namespace core = platform::core;
namespace ipc = platform::ipc;
namespace reactive = platform::reactive;
namespace ui = platform::ui;
namespace wallpaper = marivolt::wallpaper;
using core::MainExecutor;
using namespace std::chrono_literals;

class RendererClientTest : public ExtensionFixture {
protected:
    core::ManualClock serviceClock;
    std::string serviceName = "com.test.extension-renderer-" + std::to_string(::getpid());
    // Looked up whenever the service asks, so a test may add a player after the service was made.
    // A display without an entry gives the service a null player.
    std::map<std::uint32_t, std::shared_ptr<FakePlayer>> players;
    reactive::PassthroughSubject<reactive::Void> playersChanged;
    std::shared_ptr<wallpaper::WallpaperRendererService> service;
    std::unique_ptr<RendererClient> client;

    void SetUp() override {
        ExtensionFixture::SetUp();
        // Written before any wallpaper is made, so wallpapers of display 7 have this green picture
        // to fall back on.
        writeStill(7, filled(64, 36, {20, 200, 40, 255}));
        service = wallpaper::WallpaperRendererService::create(
            std::make_unique<ipc::Listener>(serviceName, ipc::ServiceScope::user), std::nullopt,
            playersChanged.eraseToAnyPublisher(),
            [this](std::uint32_t display) -> std::shared_ptr<wallpaper::RendererPlayer> {
                auto found = players.find(display);
                return found == players.end() ? nullptr : found->second;
            },
            [this](std::uint32_t display, double width, double height, double scale) {
                wallpaper::RemoteDisplayHost::Environment environment;
                environment.clock = &serviceClock;
                // Hosts in the service store nothing, so the still written above remains the one
                // the tests look for.
                environment.storeStill = [](graphics::Image, std::uint32_t) {};
                return wallpaper::RemoteDisplayHost::make(display, width, height, scale, environment);
            },
            &serviceClock);
        // The service must be listening before a client tries to connect.
        service->listener()->resume();
        RendererClient::Environment environment;
        environment.clock = &clock;
        environment.serviceName = serviceName;
        client = std::make_unique<RendererClient>(environment);
    }
    void TearDown() override {
        hostedWallpapers().clear();
        // The client goes before the service. The queue is run in between, so what its end leaves
        // behind is handled while the service and the players still exist.
        client.reset();
        MainExecutor::shared().runUntilIdle();
        service.reset();
        ExtensionFixture::TearDown();
    }

    std::shared_ptr<FakePlayer> addPlayer(std::uint32_t display) {
        auto player = std::make_shared<FakePlayer>();
        players[display] = player;
        return player;
    }
    // Enters the wallpaper in the shared list, which the client goes by when it combines
    // wallpapers, reconnects or decides on a release. A second call with the same identifier
    // replaces the first wallpaper. Nothing is acquired here.
    std::shared_ptr<HostedWallpaper> host(const std::string& identifier, std::uint32_t display,
                                          bool preview = false) {
        WallpaperRequestInfo info;
        info.size = {160, 90};
        info.scale = 1;
        info.displayID = display;
        info.isPreview = preview;
        auto hosted = std::make_shared<HostedWallpaper>(ui::RemoteLayerContext::make({1, display}), info);
        hostedWallpapers()[identifier] = hosted;
        return hosted;
    }
    bool waitFor(const std::function<bool()>& done) { return MainExecutor::shared().runUntil(done, 10s); }
    // A round trip through the service, so every message sent before has been carried out.
    void flush() {
        ASSERT_TRUE(client->connection());
        auto connection = client->connection();
        bool answered = false;
        ipc::Message message;
        message.body["method"] = WallpaperRendererProtocol::hostDidWakeSelector;
        message.body["arguments"] = foundation::PropertyList::Array{};
        // An error ends the wait as well as a reply does; either shows that the round trip is
        // over.
        connection->sendWithReply(
            std::move(message), [&](ipc::Message) { answered = true; },
            [&](const ipc::IpcError&) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered; }));
        // Runs what the answers have queued on the main thread, so a test can check the result
        // right after this call.
        MainExecutor::shared().runUntilIdle();
    }
    // Seconds from now to the earliest timer on the client's clock, so it is meaningful only while
    // a timer is pending. After a first drop it gives 0.5.
    double nextDelay() const {
        return std::chrono::duration<double>(clock.nextDeadline() - clock.now()).count();
    }
    std::vector<std::string> markerKinds() const {
        std::vector<std::string> kinds;
        for (const auto& marker : markers()) {
            kinds.push_back(kindOf(marker));
        }
        return kinds;
    }
    long countKind(const std::string& kind) const {
        auto kinds = markerKinds();
        return long(std::count(kinds.begin(), kinds.end(), kind));
    }
    // Reports a drop by hand without ending the service. handleDrop ignores reports for a
    // connection that is not the current one, so a connection is opened first if there is none.
    void drop(const std::string& reason = "renderer_interrupted") {
        if (!client->connection()) {
            client->connect();
        }
        client->handleDrop(client->connection(), reason);
    }
};

TEST_F(RendererClientTest, AcquireShowsTheRendererAndADropShowsTheStillInTheSameFrame) {
    addPlayer(7);
    auto desk = host("desk", 7);
    client->acquire(desk);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    const auto context = desk->rendererHost()->contextId();
    // The wallpaper must show the context that the service made for display 7, not merely some
    // context.
    EXPECT_EQ(context, service->hosts().at(7)->contextID());
    EXPECT_FALSE(desk->rendererHost()->isHidden());
    // Cleared by the first context, so later ones are not measured.
    EXPECT_FALSE(desk->awaitingRendererSince);
    EXPECT_TRUE(ui::RemoteLayerContexts::shared().contains(context));
    desk->context()->publishIfChanged(); // unless the display link did already
    ASSERT_EQ(desk->context()->hostedContexts().size(), 1u);
    EXPECT_FALSE(desk->context()->hostedContexts()[0].hidden);

    // The context is removed and the host hidden before anything is published, so no frame can go
    // out that shows an empty host over the still.
    drop();
    EXPECT_EQ(desk->rendererHost()->contextId(), 0u);
    EXPECT_TRUE(desk->rendererHost()->isHidden());
    // One publication after the drop shows the still and no renderer context.
    ASSERT_TRUE(desk->context()->publishIfChanged());
    EXPECT_TRUE(desk->context()->hostedContexts().empty());
    auto reader = ui::RemoteLayerContexts::shared().surface(desk->context()->contextId());
    ASSERT_TRUE(reader);
    graphics::SharedSurfaceReader::Frame frame;
    ASSERT_EQ(reader->read(frame), graphics::SharedSurfaceReader::Outcome::frame);
    // The middle of the 160 x 90 frame has the green of the still that SetUp wrote, about 200.
    EXPECT_NEAR(frame.image.pixel(80, 45).g, 200, 10);
    // A single drop leaves a single marker, whose kind is the reason handed to the drop.
    EXPECT_EQ(markerKinds(), std::vector<std::string>{"renderer_interrupted"});
    auto lines = messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "renderer: connection dropped; showing stills"),
              lines.end());

    // The reconnect half a second later shows the renderer again, without a latency marker.
    clock.advance(500ms);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    EXPECT_FALSE(desk->rendererHost()->isHidden());
    EXPECT_EQ(markerKinds(), std::vector<std::string>{"renderer_interrupted"});
}

// A drop counts once per connection. The second report finds no current connection, and the one
// after the reconnect names an old connection; neither may add a drop, write a marker or close the
// new connection.
TEST_F(RendererClientTest, LateAndRepeatedDropReportsChangeNothing) {
    client->connect();
    auto first = client->connection();
    client->handleDrop(first, "renderer_invalidated");
    client->handleDrop(first, "renderer_invalidated");
    EXPECT_EQ(client->recentDrops().size(), 1u);
    EXPECT_EQ(markers().size(), 1u);
    client->connect();
    ASSERT_NE(client->connection(), first);
    client->handleDrop(first, "renderer_interrupted"); // the old connection's late report
    EXPECT_TRUE(client->connection());
    EXPECT_EQ(client->recentDrops().size(), 1u);
    ASSERT_EQ(markers().size(), 1u);
    // The marker's reason differs from its kind: a drop reported as renderer_invalidated is stored
    // with the reason xpc_invalidated.
    EXPECT_EQ(*markers()[0].dictionary()->at("reason").string(), "xpc_invalidated");
}

// The window is 300 seconds long. Drops at 0, 100 and 250 all lie within it, so the third gives
// up. With 0, 200 and 400 the first is 400 seconds old at the third drop, so two count and the
// client goes on.
TEST_F(RendererClientTest, ThreeDropsWithinFiveMinutesGiveUp) {
    struct Case {
        const char* what;
        std::vector<int> at; // seconds
        bool givesUp;
    };
    const Case cases[] = {{"0, 100, 250", {0, 100, 250}, true}, {"0, 200, 400", {0, 200, 400}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RendererClient::Environment environment;
        environment.clock = &clock;
        environment.serviceName = serviceName;
        // A new client has no drops on record. The clock runs on between the cases, so times are
        // taken from `start`.
        client = std::make_unique<RendererClient>(environment);
        // Markers are stored outside the client and would otherwise carry over from the case
        // before.
        foundation::UserDefaults(applicationGroupIdentifier()).removeObject(std::string(healthMarkersKey));
        auto start = clock.now();
        std::vector<double> delays;
        for (int second : c.at) {
            // Moving the clock also makes the pending reconnect due. No wallpaper is hosted yet,
            // so no acquire reply can reset the back-off between the drops.
            clock.advanceTo(start + std::chrono::seconds(second));
            drop();
            if (client->hasReconnectTask()) {
                delays.push_back(nextDelay());
            }
        }
        EXPECT_EQ(client->gaveUp(), c.givesUp);
        if (c.givesUp) {
            // Two delays for three drops: the third schedules no reconnect, so there is nothing to
            // record for it.
            EXPECT_EQ(delays, (std::vector<double>{0.5, 1.0}));
            EXPECT_FALSE(client->hasReconnectTask());
            EXPECT_EQ(markerKinds().back(), "renderer_gave_up");
            // Given up: updates, releases and snapshots open nothing; the next acquire does.
            client->connect();
            client->sendUpdate(7);
            client->scheduleRelease(7);
            EXPECT_FALSE(client->proxy());
            // The snapshot must end by itself with an empty result, as there is no connection that
            // could answer it.
            auto snapshot = core::spawnOnMain(client->snapshot(7, 2s));
            ASSERT_TRUE(snapshot.wait(5s));
            EXPECT_FALSE(snapshot.result());
            EXPECT_FALSE(client->connection());
            auto desk = host("desk", 7);
            // A new acquire clears the given-up state and connects at once, without waiting for a
            // timer.
            client->acquire(desk);
            EXPECT_FALSE(client->gaveUp());
            EXPECT_TRUE(client->connection());
        } else {
            // The delay still doubles, although the oldest drop has left the window: the back-off
            // and the count of recent drops are kept apart.
            EXPECT_EQ(delays, (std::vector<double>{0.5, 1.0, 2.0}));
            EXPECT_EQ(countKind("renderer_gave_up"), 0);
        }
        // Wallpapers of this case must not be acquired again by the client of the next one.
        hostedWallpapers().clear();
    }
}

// Without the reset the second drop would wait 1 second, as in the test before. A reply that
// brings a context sets the delay back to 0.5.
TEST_F(RendererClientTest, AGoodAcquireReplyResetsTheBackOff) {
    addPlayer(7);
    auto desk = host("desk", 7);
    drop();
    EXPECT_EQ(nextDelay(), 0.5);
    clock.advance(500ms); // reconnects and acquires
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    EXPECT_EQ(client->retryDelay(), 0.5);
    // The first drop is over and answered, so this one starts a new series of delays.
    drop();
    EXPECT_EQ(nextDelay(), 0.5);
}

// The service answers, but without a context, because display 9 has no player. The client asks
// again after 0.5 seconds and doubles the wait up to 8 seconds, while the still stays visible.
TEST_F(RendererClientTest, ARendererWithoutAPlayerIsAskedAgainWithBackOff) {
    auto desk = host("desk", 9); // no player for display 9
    auto preview = host("preview", 7, true);
    addPlayer(7);
    client->acquire(preview);
    client->acquire(desk);
    const std::vector<double> expected{0.5, 1, 2, 4, 8, 8, 8};
    for (std::size_t answer = 1; answer <= expected.size(); ++answer) {
        SCOPED_TRACE(answer);
        // A timer appears once the empty answer has been handled, so this waits for the answer
        // before the delay is read.
        ASSERT_TRUE(waitFor([&] { return clock.pendingTimerCount() == 1; }));
        EXPECT_EQ(client->pendingRetryCount(), 1u) << "the preview is never retried";
        EXPECT_EQ(nextDelay(), expected[answer - 1]);
        auto failed = countKind("acquire_failed");
        // The marker is written at the seventh empty answer, after 0.5 + 1 + 2 + 4 + 8 + 8 = 23.5
        // seconds of waiting, and not before.
        EXPECT_EQ(failed, answer >= 7 ? 1 : 0);
        EXPECT_TRUE(desk->rendererHost()->isHidden());
        // Moves the clock exactly to the deadline, which sends the next request and leaves no
        // remainder to disturb the next delay.
        clock.advance(
            std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(nextDelay())));
    }
    ASSERT_TRUE(waitFor([&] { return clock.pendingTimerCount() == 1; }));
    // This is the eighth empty answer; the marker is not written a second time.
    EXPECT_EQ(countKind("acquire_failed"), 1);
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(*markers()[0].dictionary()->at("reason").string(), "renderer_no_player");
}

// Latency runs from the wallpaper's creation to its first context and is stored when it is above 5
// seconds: 5.2 is stored and exactly 5 is not. Previews write nothing, however late their context
// comes.
TEST_F(RendererClientTest, ASlowFirstContextWritesItsLatencyOnce) {
    struct Case {
        const char* what;
        core::Clock::Duration after;
        bool preview;
        std::optional<double> value;
    };
    const Case cases[] = {{"5.2 s", 5200ms, false, 5200.0},
                          {"exactly 5 s", 5000ms, false, std::nullopt},
                          {"a preview", 9000ms, true, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        foundation::UserDefaults(applicationGroupIdentifier()).removeObject(std::string(healthMarkersKey));
        // The same identifier is used in each case, so the new wallpaper takes the place of the
        // one before and starts its own measurement.
        auto hosted = host("w", 3, c.preview);
        clock.advance(c.after);
        // Attached directly, without the service: the numbers 77 and 78 merely have to differ from
        // zero and from each other.
        hosted->attachRenderer(77);
        hosted->attachRenderer(78); // a second context reports nothing
        auto stored = markers();
        ASSERT_EQ(stored.size(), c.value ? 1u : 0u);
        if (c.value) {
            EXPECT_EQ(kindOf(stored[0]), "first_frame_slow");
            EXPECT_EQ(*stored[0].dictionary()->at("reason").string(), "over_5s");
            // The value is in milliseconds, so 5.2 seconds are stored as 5200.
            EXPECT_EQ(*stored[0].dictionary()->at("value").real(), *c.value);
        }
    }

    // And through the renderer: the context that comes 5.2 s after creation.
    foundation::UserDefaults(applicationGroupIdentifier()).removeObject(std::string(healthMarkersKey));
    addPlayer(7);
    auto desk = host("desk", 7);
    // The time passes before the acquire. That it still counts shows that the measurement starts
    // at creation and not at the request.
    clock.advance(5200ms);
    client->acquire(desk);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    ASSERT_EQ(markers().size(), 1u);
    EXPECT_EQ(*markers()[0].dictionary()->at("value").real(), 5200.0);
}

// A release waits one second and then looks at the list of wallpapers again, so both an acquire in
// the meantime and another wallpaper on the display can keep the renderer.
TEST_F(RendererClientTest, ReleasesWaitASecondAndSkipDisplaysStillShown) {
    addPlayer(7);
    auto desk = host("desk", 7);
    client->acquire(desk);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));

    // Invalidated, then acquired again within the second: the release is cancelled.
    hostedWallpapers().erase("desk");
    client->scheduleRelease(7);
    EXPECT_TRUE(client->hasPendingRelease(7));
    clock.advance(500ms);
    auto again = host("again", 7);
    client->acquire(again);
    EXPECT_FALSE(client->hasPendingRelease(7));
    // Goes well past the second at which the cancelled release was due; the flush then makes sure
    // that a release sent by mistake would have reached the service.
    clock.advance(2s);
    flush();
    EXPECT_EQ(service->owners().count(7), 1u);

    // A display another desktop wallpaper still shows is not released; a preview does not hold it.
    auto other = host("other", 7);
    host("preview", 7, true);
    hostedWallpapers().erase("again");
    client->scheduleRelease(7);
    clock.advance(1s);
    flush();
    // The wait is over even though nothing was sent, so a later release of the same display can be
    // scheduled afresh.
    EXPECT_FALSE(client->hasPendingRelease(7));
    EXPECT_EQ(service->owners().count(7), 1u);
    // Now the preview alone is left on display 7, and it does not keep the display from being
    // released.
    hostedWallpapers().erase("other");
    client->scheduleRelease(7);
    // 999 ms and then 1 ms check the limit from both sides: the display is still owned just before
    // the second is over and given up exactly on it.
    clock.advance(999ms);
    flush();
    EXPECT_EQ(service->owners().count(7), 1u) << "not before the second is over";
    clock.advance(1ms);
    flush();
    EXPECT_EQ(service->owners().count(7), 0u);
}

TEST_F(RendererClientTest, AStopReleasesEveryDisplayAtOnceAndTheRendererTakesItForAStop) {
    using End = wallpaper::WallpaperRendererService::SessionEnd;
    std::vector<End> ends;
    service->onSessionClosed = [&](End end) { ends.push_back(end); };
    addPlayer(7);
    addPlayer(8);
    auto shown = host("shown", 7);
    auto leaving = host("leaving", 8);
    client->acquire(shown);
    client->acquire(leaving);
    // Both contexts must have arrived, so that the service owns two displays before the stop.
    ASSERT_TRUE(waitFor([&] {
        return shown->rendererHost()->contextId() != 0 && leaving->rendererHost()->contextId() != 0;
    }));
    // One display already on its way out (its release waits its second), one still shown.
    hostedWallpapers().erase("leaving");
    client->scheduleRelease(8);

    // Covers the display still shown as well as the one whose release is waiting, and drops that
    // waiting release so it cannot fire later.
    client->releaseAllNow();
    EXPECT_FALSE(client->hasPendingRelease(8));
    // The releases have to reach the service before the connection ends. Then the session closes
    // without owning a display, and the service reports it as stopped.
    flush();
    EXPECT_TRUE(service->owners().empty()) << "both released at once, without waiting";
    client->connection()->invalidate();
    ASSERT_TRUE(waitFor([&] { return !ends.empty(); }));
    EXPECT_EQ(ends, std::vector<End>{End::stopped});
}

// The service keeps one mode, appearance and activity per session and display, so the client has
// to merge its wallpapers first. Here locked wins over default, dark comes from the locked
// wallpaper, and one active wallpaper is enough to keep the display from being suspended.
TEST_F(RendererClientTest, TwoWallpapersOnOneDisplayAreCombined) {
    addPlayer(7);
    auto desk = host("desk", 7);
    auto lock = host("lock", 7);
    desk->info.mode = "default";
    desk->info.activity = "suspended";
    desk->info.appearance = "light";
    lock->info.mode = "locked";
    lock->info.activity = "active";
    lock->info.appearance = "dark";
    // Only one wallpaper asks, yet the other counts too, because it is in the list with the same
    // display.
    client->acquire(desk);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    flush();
    // One client is one session, so the first owner of the display is the one to look up.
    const auto session = *service->owners().at(7).begin();
    EXPECT_EQ(service->modeBy().at(7).at(session), "locked");
    EXPECT_EQ(service->appearanceBy().at(7).at(session), "dark");
    // The count is tested first because at() throws for a display without an entry.
    EXPECT_FALSE(service->suspendedBy().count(7) && service->suspendedBy().at(7).count(session));

    lock->info.activity = "suspended";
    // Changing the info alone tells the renderer nothing; the update sends the merged state again.
    client->sendUpdate(7);
    flush();
    EXPECT_TRUE(service->suspendedBy().at(7).count(session)) << "suspended only once both are";
}

// Rebinding removes the context, publishes, and puts the same context back. Without the
// publication in between, the removal and the return would cancel out and no published frame would
// show a change.
TEST_F(RendererClientTest, RebindDetachesAndAttachesTheSameContext) {
    addPlayer(7);
    auto desk = host("desk", 7);
    auto idle = host("idle", 0); // no context: left alone
    client->acquire(desk);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    const auto context = desk->rendererHost()->contextId();
    // Publishes whatever is still waiting, so the count taken next includes no earlier change.
    desk->context()->publishIfChanged();
    const auto frames = desk->context()->framesPublished();
    const auto idleFrames = idle->context()->framesPublished();

    client->rebindAll();
    // One more frame, not two: the tree with the context back in place has not been published by
    // the time the call returns.
    EXPECT_EQ(desk->context()->framesPublished(), frames + 1) << "the detached tree went out first";
    EXPECT_EQ(desk->rendererHost()->contextId(), context);
    EXPECT_FALSE(desk->rendererHost()->isHidden());
    EXPECT_EQ(idle->context()->framesPublished(), idleFrames);
    EXPECT_EQ(idle->rendererHost()->contextId(), 0u);
    EXPECT_TRUE(markers().empty()) << "a rebind reports no latency";
}

TEST_F(RendererClientTest, SnapshotsComeFromTheRendererAndALateReplyIsDropped) {
    auto player = addPlayer(7);
    // Converted to premultiplied BGRA, the format in which the surfaces in these tests are read
    // back.
    player->picture = filled(40, 30, {10, 20, 250, 255}).converted(graphics::PixelFormat::BGRA8Premultiplied);
    auto desk = host("desk", 7);

    // Asked before any acquire, so there is no connection. The result is empty, and no connection
    // is opened for it.
    auto disconnected = core::spawnOnMain(client->snapshot(7, 2s));
    ASSERT_TRUE(disconnected.wait(5s));
    EXPECT_FALSE(disconnected.result()) << "a snapshot never connects";

    client->acquire(desk);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    auto answered = core::spawnOnMain(client->snapshot(7, 2s));
    ASSERT_TRUE(waitFor([&] { return answered.isDone(); }));
    auto surface = answered.result();
    ASSERT_TRUE(surface);
    graphics::SharedSurfaceReader reader(surface->descriptor());
    graphics::SharedSurfaceReader::Frame frame;
    ASSERT_EQ(reader.read(frame), graphics::SharedSurfaceReader::Outcome::frame);
    EXPECT_EQ(frame.image.width(), 40);
    EXPECT_NEAR(frame.image.pixel(20, 15).b, 250, 2);
    // Passes the two-second limit of the snapshot already answered, to show that its late time-out
    // does no harm.
    clock.advance(2s); // the time-out after the reply changes nothing

    player->captureClock = &serviceClock;
    // The capture now takes ten seconds on the service's clock, while the limit of two seconds
    // runs on the client's, so the test decides which ends first.
    player->captureTime = 10s;
    auto late = core::spawnOnMain(client->snapshot(7, 2s));
    // The count includes the snapshot answered before, hence 2. The clocks may move only after
    // this, or the time-out could pass before the request was on its way.
    ASSERT_TRUE(waitFor([&] { return player->capturesStarted == 2; })) << "the request reached the renderer";
    clock.advance(2s);
    ASSERT_TRUE(waitFor([&] { return late.isDone(); }));
    EXPECT_FALSE(late.result());
    // The snapshot's task is already done with an empty result. The flush lets the late reply
    // arrive, which must neither crash nor disturb the connection.
    serviceClock.advance(10s); // the renderer answers now; the reply is dropped
    flush();
    EXPECT_EQ(player->capturesAnswered, 2) << "the renderer's capture ended";
}

// The system host gets the wallpaper's context with the acquire's reply, before any renderer
// context is attached to it, and holds only the contexts it was sent: each renderer context
// attached later (the first one, and the new one after a reconnect) must be sent to it again,
// with the wallpaper's context as the root.
TEST_F(RendererClientTest, EachAttachedRendererContextIsSentToTheSystemHost) {
    PrincipalEnvironment principal;
    // This test process plays the wallpaper service: a socket pair's peer is this process.
    principal.serviceExecutable = std::filesystem::read_symlink("/proc/self/exe");
    setPrincipalEnvironment(std::move(principal));
    int pair[2];
    // SOCK_SEQPACKET keeps the bounds of each message, which a stream socket would not.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    // The sockets are adopted, not accepted by a listener, so the peer's identity is handed over
    // by the test.
    const ipc::PeerCredentials self{::getpid(), ::geteuid(), ::getegid()};
    auto system = platform::host::ExtensionChannel::make(ipc::Connection::adopt(pair[0], self));
    // Guards `exports`, so the test does not depend on the thread on which the channel calls the
    // handler.
    std::mutex lock;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> exports; // root, every context
    system->setContextsHandler([&](ipc::Message exported) {
        std::pair<std::uint32_t, std::vector<std::uint32_t>> entry;
        if (const auto* rootId = exported.find("root"); rootId && rootId->integer()) {
            entry.first = std::uint32_t(*rootId->integer());
        }
        if (const auto* contexts = exported.find("contexts"); contexts && contexts->array()) {
            for (const auto& context : *contexts->array()) {
                if (const auto* fields = context.dictionary()) {
                    // An entry without a whole number as its id is left out, so a malformed export
                    // shows up as a missing context.
                    if (auto id = fields->find("id"); id != fields->end() && id->second.integer()) {
                        entry.second.push_back(std::uint32_t(*id->second.integer()));
                    }
                }
            }
        }
        std::lock_guard guard(lock);
        exports.push_back(std::move(entry));
    });
    // As the service does, the check-in is exported before the channel is resumed.
    system->exportMethod(
        platform::host::ExtensionHostConnection::checkInSelector,
        [](std::vector<platform::host::objc::Value>, platform::host::ExtensionChannel::Responder) {}, {});
    system->resume();
    auto extension = platform::host::ExtensionChannel::make(ipc::Connection::adopt(pair[1], self));
    ASSERT_TRUE(WallpaperXPCConfiguration::accept(extension));
    MainExecutor::shared().runUntilIdle();
    auto exportCount = [&] {
        std::lock_guard guard(lock);
        return exports.size();
    };
    // Looks for the root and the renderer context in the same export; finding them in two
    // different ones would not prove that they were sent together.
    auto sentWith = [&](std::uint32_t root, std::uint32_t renderer) {
        std::lock_guard guard(lock);
        return std::any_of(exports.begin(), exports.end(), [&](const auto& entry) {
            return entry.first == root &&
                   std::find(entry.second.begin(), entry.second.end(), renderer) != entry.second.end();
        });
    };

    addPlayer(7);
    auto desk = host("desk", 7);
    const auto wallpaperContext = desk->context()->contextId();
    client->acquire(desk);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    const auto first = desk->rendererHost()->contextId();
    // Waited for, since the export travels over the socket after the context has been attached
    // here.
    EXPECT_TRUE(waitFor([&] { return sentWith(wallpaperContext, first); }));

    // The renderer may answer the reconnected acquire with the same context as before (it still
    // holds the display for the dropped session until it has seen that connection end): the
    // context is attached anew all the same, so it is sent again.
    drop();
    clock.advance(500ms);
    ASSERT_TRUE(waitFor([&] { return desk->rendererHost()->contextId() != 0; }));
    const auto second = desk->rendererHost()->contextId();
    // Counts exports instead of looking for the id, because an unchanged id would already be found
    // in the first export.
    EXPECT_TRUE(waitFor([&] { return exportCount() >= 2; })) << "the reattached context was not sent";
    // Gives a surplus export time to arrive before the exact count is checked.
    flush();
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(exports.size(), 2u) << "one export per attached renderer context";
        EXPECT_EQ(exports[1].first, wallpaperContext);
        EXPECT_NE(std::find(exports[1].second.begin(), exports[1].second.end(), second),
                  exports[1].second.end());
    }

    // Both channels are closed before `lock` and `exports`, which the handler refers to, go out of
    // scope.
    system->invalidate();
    extension->invalidate();
    MainExecutor::shared().runUntilIdle();
    // The principal's state belongs to the process, so the connection and handlers of this test
    // are removed and the environment is set back for the tests that follow.
    principalState().hostConnections.clear();
    principalState().handlers.clear();
    setPrincipalEnvironment({});
}

} // namespace
} // namespace marivolt::extension::testing
