// The renderer service's bookkeeping with fake players and sessions made by hand (real remote
// display hosts over real contexts, on a manual clock), and its sessions over real connections
// from this process, which counts as the extension.

#include "Marivolt/AgentControl/CodeRequirement.hpp"
#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ipc/Listener.hpp"
#include "Platform/reactive/Subjects.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace marivolt::wallpaper::testing {
namespace {

namespace core = platform::core;
namespace fs = std::filesystem;
namespace graphics = platform::graphics;
namespace ipc = platform::ipc;
namespace reactive = platform::reactive;
using core::MainExecutor;
using platform::foundation::PropertyList;
using namespace std::chrono_literals;

// Checks how a renderer service shares one remote host per display among the sessions that hold
// it, and what it passes on to that display's player. The fake player records the calls made on
// it, while hosts, contexts and surfaces are real. The first group of tests calls the service or
// two hand-made sessions directly; the second reaches it through a listener and connections inside
// this process. Both take players from a map that the test edits, and a change signal tells
// existing hosts about an edit. Queued work runs when a test drives the shared main executor, so
// that has to happen before a queued effect is checked.
class FakeRendererPlayer final : public RendererPlayer {
public:
    // The three subjects start empty and no test here sends on them, so hosts over this fake see
    // no video, content or ramp time.
    reactive::CurrentValueSubject<VideoPlayer> video{nullptr};
    reactive::CurrentValueSubject<std::shared_ptr<WallpaperContent>> content{nullptr};
    reactive::CurrentValueSubject<std::optional<platform::foundation::Date>> ramp{std::nullopt};
    bool destroyed = false;
    bool suspended = false;
    // Nothing sets this back to false, so a test first checks that it is still false and then
    // triggers the event it is about.
    bool needsVerification = false;
    // Counts calls from the start of the player's life; tests compare it with a reading taken just
    // before the step they check.
    int pauseUpdates = 0;
    // Counters rather than a flag, so that a doubled begin or end shows up as well as a missing
    // one.
    int hostingBegun = 0, hostingEnded = 0;
    // Kept in call order: the last entry is what the player shows now, and an empty list means
    // nothing was presented yet.
    std::vector<std::pair<std::string, std::optional<std::string>>> presentations;
    std::optional<graphics::Image> picture;
    // When set, a capture takes this long on that clock.
    core::Clock* captureClock = nullptr;
    // Has no effect while captureClock is null.
    core::Clock::Duration captureTime{};

    reactive::AnyPublisher<VideoPlayer> visiblePlayer() const override { return video.eraseToAnyPublisher(); }
    reactive::AnyPublisher<std::shared_ptr<WallpaperContent>> visibleContent() const override {
        return content.eraseToAnyPublisher();
    }
    reactive::AnyPublisher<std::optional<platform::foundation::Date>> lockRampSettledAt() const override {
        return ramp.eraseToAnyPublisher();
    }
    bool revealIsSurfaceSwitch() const override { return false; }
    // Reads back the last mode that was set, so a caller asking for it gets an answer consistent
    // with the recorded calls.
    std::string hostMode() const override {
        return presentations.empty() ? "default" : presentations.back().first;
    }
    void beginRemoteHosting() override { ++hostingBegun; }
    void endRemoteHosting() override { ++hostingEnded; }

    bool isDestroyed() const override { return destroyed; }
    bool isHostSuspended() const override { return suspended; }
    void setHostSuspended(bool value) override { suspended = value; }
    void setNeedsPlaybackVerification() override { needsVerification = true; }
    void updatePausedState(bool) override { ++pauseUpdates; }
    void setHostPresentation(const std::string& mode, const std::optional<std::string>& appearance) override {
        presentations.emplace_back(mode, appearance);
    }
    // The requested size is ignored and the picture returned as it is, or nullopt if the test set
    // none. With a capture clock the coroutine stays suspended until the test advances that clock
    // by captureTime.
    core::Task<std::optional<graphics::Image>> snapshotImage(int, int) override {
        if (captureClock) {
            co_await core::sleepFor(captureTime, *captureClock);
        }
        co_return picture;
    }
};

// A BGRA picture of one colour.
graphics::Image filled(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    graphics::Image image(width, height, graphics::PixelFormat::BGRA8Premultiplied);
    for (int y = 0; y < height; ++y) {
        // Steps by bytesPerRow because a row may be longer than width * 4. The cast comes before
        // the multiplication so that the offset is computed in std::size_t, not int.
        auto* row = image.mutableData() + std::size_t(y) * image.bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = blue;
            row[x * 4 + 1] = green;
            row[x * 4 + 2] = red;
            // Full opacity makes the premultiplied values equal to the plain ones, so a test can
            // compare the bytes it passed in unchanged.
            row[x * 4 + 3] = 255;
        }
    }
    return image;
}

// Puts what the service depends on under the test's control: the players, the host factory and the
// clock. Sessions are identified to the service by their raw pointers, which is why the helpers
// pass session.get().
class RendererServiceFixture : public ::testing::Test {
protected:
    using Service = WallpaperRendererService;

    // Declared before the service and the sessions and so destroyed after them, since the service
    // and its hosts are given its address.
    core::ManualClock clock;
    // The service's lookup reads this map at the time of each call. Editing it notifies nobody; a
    // host that already exists learns of the edit through playersChanged.
    std::map<std::uint32_t, std::shared_ptr<FakeRendererPlayer>> players;
    reactive::PassthroughSubject<reactive::Void> playersChanged;
    // Makes the host factory return null, which stands for a remote context that could not be
    // made.
    bool hostsFail = false;
    std::shared_ptr<Service> service;
    std::shared_ptr<WallpaperRendererSession> first, second;

    // No listener and no requirement: nothing arrives from outside, and the two sessions are
    // driven by direct calls.
    void SetUp() override {
        service = makeService(nullptr, std::nullopt);
        first = std::make_shared<WallpaperRendererSession>(service);
        second = std::make_shared<WallpaperRendererSession>(service);
    }
    void TearDown() override {
        service.reset();
        // The executor is shared by the whole process. Work left queued here would run during a
        // later test, when this fixture's members are gone, so it is run now, after the service
        // was let go.
        MainExecutor::shared().runUntilIdle();
    }

    // The lambdas capture this fixture, so a service made here must not outlive it.
    std::shared_ptr<Service> makeService(std::unique_ptr<ipc::Listener> listener,
                                         std::optional<std::string> requirement) {
        return Service::create(
            std::move(listener), std::move(requirement), playersChanged.eraseToAnyPublisher(),
            [this](std::uint32_t display) -> std::shared_ptr<RendererPlayer> {
                auto found = players.find(display);
                // Null is the answer for a display without a player, and it is what makes the
                // service refuse an acquire.
                return found == players.end() ? nullptr : found->second;
            },
            [this](std::uint32_t display, double width, double height, double scale) {
                if (hostsFail) {
                    return std::shared_ptr<RemoteDisplayHost>();
                }
                RemoteDisplayHost::Environment environment;
                environment.clock = &clock;
                // Stills are dropped, so the tests store no pictures.
                environment.storeStill = [](graphics::Image, std::uint32_t) {};
                return RemoteDisplayHost::make(display, width, height, scale, environment);
            },
            &clock);
    }

    // Replaces a player already entered under that number and does not signal the change.
    std::shared_ptr<FakeRendererPlayer> addPlayer(std::uint32_t display) {
        auto player = std::make_shared<FakeRendererPlayer>();
        players[display] = player;
        return player;
    }

    // The defaults ask for 1920 by 1080 points at scale 2, which is 3840 by 2160 pixels and well
    // within one surface.
    std::uint32_t acquire(const std::shared_ptr<WallpaperRendererSession>& session, std::uint32_t display,
                          double width = 1920, double height = 1080, double scale = 2, bool preview = false) {
        return service->acquire(display, width, height, scale, preview, session.get());
    }
    void update(const std::shared_ptr<WallpaperRendererSession>& session, std::uint32_t display,
                const std::string& mode, const std::string& activity, const std::string& appearance) {
        service->update(display, mode, activity, appearance, session.get());
    }
};

// A refusal has to leave no trace: no host, no owner, and no effect on a display that someone else
// holds.
TEST_F(RendererServiceFixture, RefusedAcquiresAnswerZeroAndRecordNothing) {
    auto player = addPlayer(7);
    // Display 7 is held by the first session, so the preview and resize cases meet an existing
    // host and not an empty service.
    const std::uint32_t held = acquire(first, 7);
    ASSERT_NE(held, 0u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::uint32_t display;
        double width, height, scale;
        bool preview;
    };
    // The limit applies to pixels and to points. 8193 * 2 and 5462 * 3 are both 16,386, just over
    // 16,384. 20,000 points at scale 0.5 would be 10,000 pixels, which fits, yet the request is
    // refused for its points.
    const Case cases[] = {
        {"a preview of a held display", 7, 1920, 1080, 2, true},
        {"width 0", 8, 0, 1080, 2, false},
        {"a negative height", 8, 1920, -1, 2, false},
        {"a scale that is not a number", 8, 1920, 1080, nan, false},
        {"an infinite width", 8, inf, 1080, 2, false},
        {"no player for the display", 9, 1920, 1080, 2, false},
        // Past what one surface holds (16,384 pixels a side): refused before anything is allocated.
        {"a million points a side", 8, 1e6, 1e6, 1, false},
        {"a width past a surface at its scale", 8, 8193, 1080, 2, false},
        {"a height past a surface at its scale", 8, 1920, 5462, 3, false},
        {"more points than a surface at a small scale", 8, 20000, 1080, 0.5, false},
        {"a held display resized past a surface", 7, 1920, 1e6, 1, false},
    };
    // With a player present, the cases on display 8 can fail only through their sizes; display 9
    // stays without one.
    addPlayer(8);
    for (const auto& c : cases) {
        EXPECT_EQ(service->acquire(c.display, c.width, c.height, c.scale, c.preview, second.get()), 0u)
            << c.name;
    }
    EXPECT_EQ(service->hosts().size(), 1u) << "only the held display has a host";
    // The second session made the refused requests on display 7 and must not have become an owner
    // through them.
    EXPECT_EQ(service->owners().at(7), std::set<Service::SessionID>{first.get()});
    EXPECT_EQ(service->owners().count(8), 0u);

    // 8192 * 2 is 16,384, so the limit itself is allowed. It also shows that the earlier refusals
    // did not block display 8.
    EXPECT_NE(acquire(second, 8, 8192, 8192, 2), 0u) << "exactly a surface a side is served";
    service->release(8, second.get());

    // Display 8 was released just above, so the next acquire has to build a host and runs into the
    // failing factory with a valid size and a player present.
    hostsFail = true;
    EXPECT_EQ(acquire(second, 8), 0u) << "no remote context";
    EXPECT_EQ(service->hosts().count(8), 0u);
    EXPECT_EQ(service->owners().count(8), 0u);
}

TEST_F(RendererServiceFixture, AnAcquireRefusedForWantOfAPlayerSucceedsOnceTheCoordinatorMadeOne) {
    EXPECT_EQ(acquire(first, 3), 0u);
    auto player = addPlayer(3);
    const auto context = acquire(first, 3);
    EXPECT_NE(context, 0u);
    // Compares addresses, because the host must use the very player from the map.
    EXPECT_EQ(service->hosts().at(3)->player().get(), player.get());
    EXPECT_EQ(player->hostingBegun, 1);

    // The coordinator replaces the player: the host follows the new one after the change.
    auto replacement = std::make_shared<FakeRendererPlayer>();
    players[3] = replacement;
    playersChanged.send(reactive::Void{});
    // The service reacts on the main executor, so the host still has the old player until this has
    // run.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(service->hosts().at(3)->player().get(), replacement.get());
    // The old player gets its end and the new one its begin, once each, so hosting stays balanced
    // on both.
    EXPECT_EQ(player->hostingEnded, 1);
    EXPECT_EQ(replacement->hostingBegun, 1);
    // No owner reported a mode, so the new player is told the default one.
    EXPECT_EQ(replacement->presentations.back().first, "default");

    // Gone altogether: the host shows nothing but stays held.
    players.erase(3);
    playersChanged.send(reactive::Void{});
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(service->hosts().at(3)->player(), nullptr);
    EXPECT_EQ(replacement->hostingEnded, 1);
    // The context ID outlives the loss of the player, so the session that acquired it keeps a
    // valid ID.
    EXPECT_EQ(service->hosts().at(3)->contextID(), context);
}

TEST_F(RendererServiceFixture, TwoSessionsShareOneContextAtTheLaterSize) {
    addPlayer(5);
    const auto a = acquire(first, 5, 1920, 1080, 2);
    // The second acquire finds the host of the first and resizes it instead of making another.
    const auto b = acquire(second, 5, 1280, 800, 1);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b);
    const auto& host = service->hosts().at(5);
    // The later request wins as a whole, even though it is smaller in both directions: 1280 by 800
    // at scale 1 replaces 1920 by 1080 at scale 2.
    EXPECT_EQ(host->root()->bounds().size, graphics::Size(1280, 800));
    EXPECT_EQ(host->scale(), 1.0);
    EXPECT_EQ(service->owners().at(5).size(), 2u);
}

TEST_F(RendererServiceFixture, OnlyOwnersReportThePresentation) {
    auto player = addPlayer(4);
    ASSERT_NE(acquire(first, 4), 0u);
    // A copy, because the acquire itself may already have presented something.
    const auto before = player->presentations;
    update(second, 4, "locked", "suspended", "dark");
    EXPECT_EQ(player->presentations, before) << "a session that does not hold the display changes nothing";
    EXPECT_EQ(service->modeBy().count(4), 0u);
    EXPECT_FALSE(player->suspended);

    // The same session's report counts once it is an owner, though the first owner has reported
    // nothing.
    ASSERT_NE(acquire(second, 4), 0u);
    update(second, 4, "locked", "active", "dark");
    ASSERT_FALSE(player->presentations.empty());
    EXPECT_EQ(player->presentations.back(),
              (std::pair<std::string, std::optional<std::string>>{"locked", "dark"}));
}

TEST_F(RendererServiceFixture, TheOwnersReportsCombineIntoOnePresentation) {
    struct Report {
        std::string mode, appearance;
    };
    struct Case {
        const char* name;
        Report a, b;
        std::string state;
        std::optional<std::string> appearance;
    };
    // Locked ranks over idle and idle over default. The appearance comes from the owner whose mode
    // won, not from the last report: in the second case the light report arrives last and dim
    // still stands. If no owner reported the winning mode itself, there is no appearance.
    const Case cases[] = {
        {"locked wins over default", {"default", "light"}, {"locked", "dark"}, "locked", "dark"},
        {"idle wins over default", {"idle", "dim"}, {"default", "light"}, "idle", "dim"},
        {"locked wins over idle", {"idle", "dim"}, {"locked", "dark"}, "locked", "dark"},
        {"another mode counts as default",
         {"lockscreen-preview", "x"},
         {"default", "light"},
         "default",
         "light"},
        {"no owner said default itself",
         {"lockscreen-preview", "x"},
         {"other", "y"},
         "default",
         std::nullopt},
    };
    std::uint32_t display = 100;
    for (const auto& c : cases) {
        // A new display for each case, from 101 up, so that reports from an earlier case cannot
        // take part in the next.
        auto player = addPlayer(++display);
        ASSERT_NE(acquire(first, display), 0u) << c.name;
        ASSERT_NE(acquire(second, display), 0u) << c.name;
        update(first, display, c.a.mode, "active", c.a.appearance);
        update(second, display, c.b.mode, "active", c.b.appearance);
        ASSERT_FALSE(player->presentations.empty()) << c.name;
        EXPECT_EQ(player->presentations.back().first, c.state) << c.name;
        EXPECT_EQ(player->presentations.back().second, c.appearance) << c.name;
    }
}

TEST_F(RendererServiceFixture, SuspendedOnlyWhenEveryOwnerIsAndVerifiedWhenResumed) {
    auto player = addPlayer(2);
    ASSERT_NE(acquire(first, 2), 0u);
    ASSERT_NE(acquire(second, 2), 0u);
    update(first, 2, "default", "suspended", "light");
    update(second, 2, "default", "active", "light");
    EXPECT_FALSE(player->suspended) << "one of two owners suspended";

    // Releasing drops the second session's active report. Only the suspended one is left, so the
    // display is suspended without a new report.
    service->release(2, second.get());
    EXPECT_TRUE(player->suspended) << "the remaining owner alone decides";
    EXPECT_FALSE(player->needsVerification);
    // Read after the suspension, so that the later comparison counts the resume alone.
    const int updates = player->pauseUpdates;

    update(first, 2, "default", "active", "light");
    EXPECT_FALSE(player->suspended);
    EXPECT_TRUE(player->needsVerification) << "playback is verified when the display resumes";
    EXPECT_EQ(player->pauseUpdates, updates + 1);
}

TEST_F(RendererServiceFixture, TheLastReleaseTearsTheHostDownAndALaterAcquireGetsANewContext) {
    auto player = addPlayer(6);
    const auto context = acquire(first, 6);
    ASSERT_EQ(acquire(second, 6), context);
    // Only the first session reports, so its release must take both the locked mode and the
    // suspension away again.
    update(first, 6, "locked", "suspended", "dark");

    service->release(6, first.get());
    ASSERT_EQ(service->hosts().count(6), 1u) << "another session still holds it";
    EXPECT_EQ(service->hosts().at(6)->contextID(), context);
    EXPECT_EQ(service->modeBy().at(6).count(first.get()), 0u) << "the released session's reports are dropped";
    // The remaining owner never reported, which counts as the default mode.
    EXPECT_EQ(player->presentations.back().first, "default");
    EXPECT_EQ(player->hostingEnded, 0);

    // Weak, so that the test does not itself keep the host alive when it checks that the host is
    // gone.
    std::weak_ptr<RemoteDisplayHost> oldHost = service->hosts().at(6);
    service->release(6, second.get());
    EXPECT_TRUE(service->hosts().empty());
    EXPECT_TRUE(service->owners().empty());
    // The per-session reports go with the last owner; otherwise an old report could affect the
    // next holder of the display.
    EXPECT_TRUE(service->modeBy().empty());
    EXPECT_TRUE(service->suspendedBy().empty());
    EXPECT_EQ(player->hostingEnded, 1) << "the host let go of the player";
    EXPECT_TRUE(oldHost.expired());
    EXPECT_FALSE(platform::ui::RemoteLayerContexts::shared().contains(context)) << "its context ended";

    const auto renewed = acquire(first, 6);
    EXPECT_NE(renewed, 0u);
    // A fresh ID, so whoever still has the old one does not reach the new host through it.
    EXPECT_NE(renewed, context);
}

TEST_F(RendererServiceFixture, SnapshotsOfHeldDisplaysOnly) {
    auto player = addPlayer(11);
    player->picture = filled(40, 30, 10, 200, 30);
    // A snapshot is a coroutine, so it is started on the main executor and waited for. Nobody
    // holds display 11 yet.
    auto unheld = core::spawnOnMain([this] { return service->snapshot(11); });
    ASSERT_TRUE(unheld.wait(5s));
    EXPECT_EQ(unheld.result(), nullptr) << "no session holds the display, though it has a player";

    ASSERT_NE(acquire(first, 11), 0u);
    auto held = core::spawnOnMain([this] { return service->snapshot(11); });
    ASSERT_TRUE(held.wait(5s));
    auto surface = held.result();
    ASSERT_NE(surface, nullptr);
    graphics::SharedSurfaceReader reader(surface->descriptor());
    graphics::SharedSurfaceReader::Frame frame;
    ASSERT_EQ(reader.read(frame), graphics::SharedSurfaceReader::Outcome::frame);
    EXPECT_EQ(frame.image.width(), 40);
    EXPECT_EQ(frame.image.height(), 30);
    // The last pixel, row 29 and column 39, sits 39 * 4 = 156 bytes into its row. Reading the far
    // corner shows a wrong row length or size that the first pixel would hide.
    const std::uint8_t* pixel = frame.image.row(29) + 39 * 4;
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}),
              (std::vector<int>{10, 200, 30, 255}))
        << "BGRA bytes in memory";

    // A picture without any area gives no surface, whether it has a height or is empty altogether.
    EXPECT_EQ(Service::ioSurface(graphics::Image(0, 8, graphics::PixelFormat::BGRA8Premultiplied)), nullptr);
    EXPECT_EQ(Service::ioSurface(graphics::Image()), nullptr);
}

TEST_F(RendererServiceFixture, ASnapshotWaitsForItsCaptureWithoutHoldingLaterRequests) {
    auto player = addPlayer(15);
    player->picture = filled(8, 8, 1, 2, 3);
    player->captureClock = &clock;
    player->captureTime = 1s;
    std::optional<std::uint32_t> context;
    // Goes through the session's own entry points, which queue their work. That puts the acquire,
    // the snapshot and the release in line one behind the other before anything runs.
    first->acquire(15, 100, 100, 1, false,
                   [&](WallpaperRendererProtocol::AcquireReply reply) { context = reply.contextID; });
    bool answered = false;
    WallpaperRendererProtocol::SnapshotSurface surface;
    first->snapshot(15, [&](WallpaperRendererProtocol::SnapshotSurface reply) {
        answered = true;
        surface = std::move(reply);
    });
    first->release(15);
    // Runs all three requests up to the point where the capture waits for the clock, which has not
    // moved.
    MainExecutor::shared().runUntilIdle();
    ASSERT_NE(context.value_or(0), 0u);
    EXPECT_FALSE(answered) << "the capture still runs";
    EXPECT_TRUE(service->hosts().empty()) << "the release behind it ran meanwhile";

    // Exactly the capture time, so the waiting capture becomes due. Its display is no longer held
    // by then, and the reply still carries a picture.
    clock.advance(1s);
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(answered);
    EXPECT_NE(surface, nullptr) << "it answers with what the capture produced";
}

TEST_F(RendererServiceFixture, HostDidWakeVerifiesTheHeldDisplaysOnly) {
    // This player exists but no session holds its display, so the service has no reason to touch
    // it.
    auto idle = addPlayer(12);
    service->hostDidWake();
    EXPECT_FALSE(idle->needsVerification) << "nothing held, nothing done";
    EXPECT_EQ(idle->pauseUpdates, 0);

    auto held = addPlayer(13);
    ASSERT_NE(acquire(first, 13), 0u);
    const int updates = held->pauseUpdates;
    service->hostDidWake();
    EXPECT_TRUE(held->needsVerification);
    EXPECT_EQ(held->pauseUpdates, updates + 1);
    EXPECT_FALSE(idle->needsVerification);
}

TEST_F(RendererServiceFixture, RequestsAfterTheServiceWentAreRefused) {
    addPlayer(14);
    // The sessions stay alive without the service, and their requests must still be answered, so
    // that a caller does not wait for a reply forever.
    service.reset();
    // Starts without a value, which keeps an answer of 0 apart from no answer.
    std::optional<std::uint32_t> context;
    bool snapshotAnswered = false;
    // Starts as a real surface, so the null at the end can only have come from the reply.
    WallpaperRendererProtocol::SnapshotSurface surface =
        std::make_shared<graphics::SharedSurfaceWriter>(1, 1);
    first->acquire(14, 100, 100, 1, false,
                   [&](WallpaperRendererProtocol::AcquireReply reply) { context = reply.contextID; });
    first->snapshot(14, [&](WallpaperRendererProtocol::SnapshotSurface reply) {
        snapshotAnswered = true;
        surface = std::move(reply);
    });
    // These three have no reply to check; they have to pass without effect when there is no
    // service.
    first->update(14, "locked", "active", "dark");
    first->release(14);
    first->hostDidWake();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(context, 0u);
    EXPECT_TRUE(snapshotAnswered);
    EXPECT_EQ(surface, nullptr);
}

// ---- sessions over connections ----

class RendererSessionsTest : public RendererServiceFixture {
protected:
    platform::foundation::TemporaryDirectory temp{"renderer-sessions"};
    // Built from the temporary directory's path and declared after it, so the override ends before
    // the directory goes.
    platform::foundation::Paths::ScopedOverride paths{temp.path()};
    std::shared_ptr<platform::foundation::MemoryLogSink> log =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;
    int idles = 0;

    // Does not call the base SetUp, so first and second stay null here: sessions come into being
    // through connections.
    void SetUp() override {
        previousSink = platform::foundation::SystemLog::setSink(log);
        // An extension bundle whose code is this test executable.
        auto extension =
            temp / "Marivolt.app" / "Contents" / "Extensions" / "MarivoltWallpaperExtension.appex";
        fs::create_directories(extension / "Contents");
        const auto self = fs::read_symlink("/proc/self/exe");
        // A link to the directory of the running binary. Contents/MacOS plus the executable name
        // then leads to this process's own code, and a requirement taken from the bundle fits this
        // process as a peer.
        fs::create_directory_symlink(self.parent_path(), extension / "Contents" / "MacOS");
        PropertyList::Dictionary info{{"CFBundleIdentifier", "com.pelwarn.Marivolt.WallpaperExtension"},
                                      {"CFBundleExecutable", self.filename().string()}};
        platform::foundation::writeFileAtomically(
            extension / "Contents" / "Info.plist",
            platform::foundation::writePropertyList(PropertyList(info),
                                                    platform::foundation::PropertyListFormat::XML));
        // Taken once the bundle has its Info.plist and its executable. The listener and the
        // service both get it, so a peer is checked in two places.
        requirement = designatedRequirement(extension);
        service = makeService(std::make_unique<ipc::Listener>("com.test.renderer", ipc::ServiceScope::user,
                                                              peerRequirementForText(requirement)),
                              requirement);
        // Set before the listener resumes, so the handler is in place before the first connection
        // can arrive.
        service->onIdle = [this] { ++idles; };
        service->listener()->resume();
    }
    void TearDown() override {
        // The service goes first, so that what it logs while shutting down still lands in this
        // test's sink; then the earlier sink is put back for later tests.
        RendererServiceFixture::TearDown();
        platform::foundation::SystemLog::setSink(previousSink);
    }

    std::shared_ptr<ipc::Connection> connect() {
        auto connection = ipc::Connection::toService("com.test.renderer", ipc::ServiceScope::user);
        connection->resume();
        return connection;
    }
    // Drives the main executor until the condition holds and gives up after ten seconds with
    // false, hence the ASSERT_TRUE around its uses.
    bool waitFor(const std::function<bool()>& done) { return MainExecutor::shared().runUntil(done, 10s); }
    template <class T> T await(core::Task<T> task) {
        auto handle = core::spawnOnMain(std::move(task));
        EXPECT_TRUE(handle.wait(10s));
        return handle.result();
    }
    // Looks for a part of the message in everything logged since SetUp.
    bool logged(const std::string& text) const {
        for (const auto& entry : log->entries()) {
            if (entry.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string requirement;
};

TEST_F(RendererSessionsTest, AConnectionIsASessionUntilItsEndReleasesEverything) {
    auto player = addPlayer(21);
    addPlayer(22);
    WallpaperRendererRemote remote(connect());
    auto acquired = await(remote.acquire(21, 800, 600, 1, false));
    ASSERT_NE(acquired.contextID, 0u);
    EXPECT_EQ(service->sessionCount(), 1);
    // The reply carries the context's surfaces, as an importer reads them.
    ASSERT_NE(acquired.reply.find("root"), nullptr);
    EXPECT_EQ(acquired.reply.find("root")->integer(), std::int64_t(acquired.contextID));
    EXPECT_GE(acquired.reply.descriptors.size(), 2u) << "a surface and its eventfd";
    graphics::SharedSurfaceReader reader(acquired.reply.descriptors[0].get());

    EXPECT_NE(await(remote.acquire(22, 800, 600, 1, false)).contextID, 0u);
    // Display 23 has no player, and the refusal reaches the client as context 0, not as a broken
    // connection.
    EXPECT_EQ(await(remote.acquire(23, 800, 600, 1, false)).contextID, 0u) << "no player";
    EXPECT_EQ(await(remote.snapshot(23)), std::nullopt);

    // Requests run in arrival order: the update that follows the acquire counts.
    remote.update(21, "locked", "suspended", "dark");
    // An update has no reply, so the test waits for its effect on the player instead.
    ASSERT_TRUE(waitFor([&] { return player->suspended; }));
    EXPECT_EQ(player->presentations.back().first, "locked");

    // Ends the connection without releasing displays 21 and 22, which leaves the clean-up to the
    // service.
    remote.connection()->invalidate();
    ASSERT_TRUE(waitFor([&] { return service->sessionCount() == 0; }));
    EXPECT_TRUE(service->hosts().empty()) << "closing the connection released both displays";
    EXPECT_TRUE(service->owners().empty());
    EXPECT_EQ(player->hostingEnded, 1);
}

TEST_F(RendererSessionsTest, OnlyASessionThatReleasedAllItHeldEndsAsAStop) {
    using End = WallpaperRendererService::SessionEnd;
    addPlayer(26);
    addPlayer(27);
    std::vector<End> ends;
    service->onSessionClosed = [&](End end) { ends.push_back(end); };
    // Waits until the session has gone before the next block connects, so there is one session at
    // a time and the ends arrive in the order of the blocks.
    auto close = [&](WallpaperRendererRemote& remote) {
        remote.connection()->invalidate();
        ASSERT_TRUE(waitFor([&] { return service->sessionCount() == 0; }));
    };
    {
        // Gone while holding a display: a crash or a kill.
        WallpaperRendererRemote remote(connect());
        ASSERT_NE(await(remote.acquire(26, 10, 10, 1, false)).contextID, 0u);
        close(remote);
    }
    {
        // Released both displays before it went, as an extension asked to end does.
        WallpaperRendererRemote remote(connect());
        ASSERT_NE(await(remote.acquire(26, 10, 10, 1, false)).contextID, 0u);
        ASSERT_NE(await(remote.acquire(27, 10, 10, 1, false)).contextID, 0u);
        // Neither release has a reply, and the connection ends right after them. Both must be
        // handled before the end of the session is judged, or it would count as lost.
        remote.release(26);
        remote.release(27);
        close(remote);
    }
    {
        // Released one of two.
        WallpaperRendererRemote remote(connect());
        ASSERT_NE(await(remote.acquire(26, 10, 10, 1, false)).contextID, 0u);
        ASSERT_NE(await(remote.acquire(27, 10, 10, 1, false)).contextID, 0u);
        remote.release(27);
        close(remote);
    }
    {
        // Never held a display: nothing tells it ended in order.
        WallpaperRendererRemote remote(connect());
        remote.hostDidWake();
        // Connecting alone may not have produced a session yet. Without this wait the count could
        // still be 0, and close would return before the session had existed.
        ASSERT_TRUE(waitFor([&] { return service->sessionCount() == 1; }));
        close(remote);
    }
    // One entry for each block above, in order; a single display still held, as in the third, is
    // enough to count as lost.
    EXPECT_EQ(ends, (std::vector<End>{End::lost, End::stopped, End::lost, End::lost}));
    EXPECT_TRUE(service->hosts().empty());
}

TEST_F(RendererSessionsTest, ArgumentsThatDoNotReadAreRefused) {
    addPlayer(24);
    auto connection = connect();
    // Builds the message by hand, because the typed remote would not let a test send arguments of
    // the wrong type or number.
    auto call = [&](const char* method, PropertyList::Array arguments) {
        ipc::Message message;
        message.body["method"] = method;
        message.body["arguments"] = std::move(arguments);
        return await(connection->sendWithReply(std::move(message)));
    };
    auto result = [](const ipc::Message& reply) {
        // A reply without a result reads as an empty value, which is different from the 0 of a
        // refused acquire.
        return reply.find("result") ? *reply.find("result") : PropertyList();
    };
    // The refused calls are a display given as text, a negative display number, and four arguments
    // where five are expected.
    EXPECT_EQ(result(call(WallpaperRendererProtocol::acquireSelector, {"24", 1.0, 1.0, 1.0, false})),
              PropertyList(0));
    EXPECT_EQ(
        result(call(WallpaperRendererProtocol::acquireSelector, {std::int64_t(-1), 1.0, 1.0, 1.0, false})),
        PropertyList(0));
    EXPECT_EQ(result(call(WallpaperRendererProtocol::acquireSelector, {std::int64_t(24), 1.0, 1.0, 1.0})),
              PropertyList(0));
    EXPECT_TRUE(service->hosts().empty());
    // Whole numbers as integers are sizes too.
    EXPECT_NE(result(call(WallpaperRendererProtocol::acquireSelector,
                          {std::int64_t(24), std::int64_t(640), std::int64_t(480), std::int64_t(1), false})),
              PropertyList(0));
    // A refused snapshot has no number to answer with, so its result is empty.
    EXPECT_EQ(result(call(WallpaperRendererProtocol::snapshotSelector, {"24"})), PropertyList());
}

TEST_F(RendererSessionsTest, ThePeerMustBeTheExtensionsCode) {
    // A requirement for another bundle: this process is no longer the extension.
    auto other = temp / "Other.appex";
    fs::create_directories(other / "Contents" / "MacOS");
    // Another program's code under another identifier, so the requirement made from this bundle
    // cannot fit the running test.
    fs::copy_file("/bin/true", other / "Contents" / "MacOS" / "true");
    PropertyList::Dictionary info{{"CFBundleIdentifier", "com.test.other"}, {"CFBundleExecutable", "true"}};
    platform::foundation::writeFileAtomically(
        other / "Contents" / "Info.plist",
        platform::foundation::writePropertyList(PropertyList(info),
                                                platform::foundation::PropertyListFormat::XML));
    // Has no listener, so its check is called directly below; the connection itself goes to the
    // fixture's own service.
    auto strict = makeService(nullptr, designatedRequirement(other));
    auto connection = connect();
    // Sends one message so that the connection is really established, and shows that the service
    // with the matching requirement takes the same process.
    WallpaperRendererRemote(connection).hostDidWake();
    ASSERT_TRUE(waitFor([&] { return service->sessionCount() == 1; }));
    // The client's side of the connection: its peer is this process as well.
    EXPECT_FALSE(strict->shouldAcceptNewConnection(connection)) << "refused by the service's own check";
    EXPECT_EQ(strict->sessionCount(), 0);
    EXPECT_TRUE(logged("Refused renderer client"));
}

TEST_F(RendererSessionsTest, TheRendererGoesIdleSixtySecondsAfterTheLastSessionUnlessOneOpens) {
    auto connection = connect();
    WallpaperRendererRemote remote(connection);
    addPlayer(25);
    ASSERT_NE(await(remote.acquire(25, 10, 10, 1, false)).contextID, 0u);
    connection->invalidate();
    // The countdown starts when the service sees the session end, so the clock may not move before
    // that.
    ASSERT_TRUE(waitFor([&] { return service->sessionCount() == 0; }));
    EXPECT_TRUE(service->hasPendingIdleCheck());

    // One second short of the sixty, so the check is still pending when the next connection opens.
    clock.advance(59s);
    auto next = connect();
    WallpaperRendererRemote nextRemote(next);
    nextRemote.hostDidWake();
    ASSERT_TRUE(waitFor([&] { return service->sessionCount() == 1; }));
    // In total 179 seconds since the first session ended, so a check that was not cancelled would
    // have fired.
    clock.advance(120s);
    EXPECT_EQ(idles, 0) << "a session that opened at second 59 cancels the exit";

    next->invalidate();
    ASSERT_TRUE(waitFor([&] { return service->sessionCount() == 0; }));
    // The countdown begins anew with the second session's end: nothing at 59 seconds, and one idle
    // call at 60.
    clock.advance(59s);
    EXPECT_EQ(idles, 0);
    clock.advance(1s);
    EXPECT_EQ(idles, 1);
    EXPECT_TRUE(logged("No wallpaper extension connected for 60.0 seconds; the renderer exits"));
}

} // namespace
} // namespace marivolt::wallpaper::testing
