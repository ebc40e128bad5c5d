// The remote display host's state machines with a fake player, fake contents and the video
// layers' readiness in the test's hands, all on a manual clock.

#include "MarivoltWallpaper/ExtensionBridge/RemoteDisplayHost.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/media/QueuePlayer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace std::chrono_literals;
namespace core = platform::core;
namespace graphics = platform::graphics;
namespace media = platform::media;
namespace reactive = platform::reactive;
namespace ui = platform::ui;
using graphics::Rect;
using platform::foundation::Date;
using VideoLayer = ui::VideoLayer;

namespace {

// Stands in for a mounted piece of content: it hands the host one layer to place, and keeps the
// last layout and the unmount call for a test to read. Unmounting takes the layer out of whatever
// holds it, so a test can check the flag and the tree separately.
class FakeMount final : public ContentMount {
public:
    std::shared_ptr<ui::Layer> shown = ui::Layer::make();
    // Empty until the host lays the mount out, so comparing it with an expected pair also fails
    // when no layout came at all.
    std::optional<std::pair<Rect, double>> lastLayout;
    bool unmounted = false;

    std::shared_ptr<ui::Layer> layer() const override { return shown; }
    void layout(Rect frame, double scale) override {
        shown->setFrame(frame);
        lastLayout = {frame, scale};
    }
    void unmount() override {
        unmounted = true;
        shown->removeFromSuperlayer();
    }
};

// Content whose playback does nothing. What the host reacts to is its kind: the default, an
// unsupported one, gets a container and a mount, while MarivoltType::video() gets neither.
class FakeContent final : public WallpaperContent {
public:
    explicit FakeContent(MarivoltType kind = MarivoltType::unsupported("marivolt.stillImage"))
        : contentKind(std::move(kind)) {}
    MarivoltType contentKind;
    // One entry is added per makeRemoteMount call and none is dropped, so the size tells how often
    // the host asked for a mount, and a mount stays readable after the host has let go of it.
    std::vector<std::shared_ptr<FakeMount>> mounts;

    // The newest mount, or null when the host never asked for one.
    std::shared_ptr<FakeMount> mountShown() const { return mounts.empty() ? nullptr : mounts.back(); }

    void play() override {}
    void pause() override {}
    void stop() override {}
    void dispose() override {}
    // A tiny blank picture is enough, because the tests look at when a still is stored and for
    // which display, not at its pixels.
    core::Task<graphics::Image> getSnapshot() override {
        co_return graphics::Image(4, 4, graphics::PixelFormat::RGBA8);
    }
    MarivoltType kind() const override { return contentKind; }
    bool isReadyToReveal() const override { return true; }
    bool isActivelyPlaying() const override { return false; }
    bool hasFailed() const override { return false; }
    std::optional<double> playbackProgress() const override { return std::nullopt; }
    void setLocallyVisible(bool) override {}
    std::shared_ptr<ContentMount> makeRemoteMount() override {
        mounts.push_back(std::make_shared<FakeMount>());
        return mounts.back();
    }
    void setHostEnvironment(const std::string&, const std::optional<std::string>&) override {}
};

// A player driven by hand. Its three publishers are current-value subjects, so a new subscriber
// receives the present value first; that is why tests may send a video or content before attaching
// as well as after it.
class FakePlayer final : public HostedPlayer {
public:
    reactive::CurrentValueSubject<VideoPlayer> video{nullptr};
    reactive::CurrentValueSubject<std::shared_ptr<WallpaperContent>> content{nullptr};
    reactive::CurrentValueSubject<std::optional<Date>> ramp{std::nullopt};
    bool surfaceSwitch = false;
    std::string mode = "default";
    // Setting this makes the host treat the player as having gone away: host->player() then
    // returns null, and a later detach does not count in `ends`.
    bool gone = false;
    // Hosting must be balanced: one begin per real attachment and one end when it is given up,
    // with repeated attach calls adding to neither.
    int begins = 0, ends = 0;

    bool isGone() const override { return gone; }
    reactive::AnyPublisher<VideoPlayer> visiblePlayer() const override { return video.eraseToAnyPublisher(); }
    reactive::AnyPublisher<std::shared_ptr<WallpaperContent>> visibleContent() const override {
        return content.eraseToAnyPublisher();
    }
    reactive::AnyPublisher<std::optional<Date>> lockRampSettledAt() const override {
        return ramp.eraseToAnyPublisher();
    }
    bool revealIsSurfaceSwitch() const override { return surfaceSwitch; }
    std::string hostMode() const override { return mode; }
    void beginRemoteHosting() override { ++begins; }
    void endRemoteHosting() override { ++ends; }
};

// True for a direct child of `root`; a layer nested deeper counts as outside. A null layer is
// never in the tree.
bool inTree(const std::shared_ptr<ui::Layer>& layer, const std::shared_ptr<ui::Layer>& root) {
    return layer && layer->superlayer() == root;
}

// Sublayers are ordered back to front, so a larger index is drawn above a smaller one. A layer
// that is not a child gives the number of children, which is larger than any real index.
std::size_t indexIn(const std::shared_ptr<ui::Layer>& layer, const std::shared_ptr<ui::Layer>& root) {
    const auto& all = root->sublayers();
    return std::size_t(std::find(all.begin(), all.end(), layer) - all.begin());
}

// Tells whether the animation under `key` is still attached. A finished or removed animation no
// longer has its key, so this marks both the beginning and the end of a fade.
bool fading(const std::shared_ptr<ui::Layer>& layer, const char* key) {
    auto keys = layer->animationKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Holds one host and one fake player on a manual clock. Nothing timed happens until a test
// advances the clock, so delays can be checked to the millisecond. The member order matters: the
// clock is built before the members that refer to it and destroyed after them.
class RemoteDisplayHostTest : public ::testing::Test {
protected:
    core::ManualClock clock;
    core::ScopedDefaultClock scopedClock{clock};
    // Layers the test has declared ready, known by address. A layer the host has just made is
    // absent and therefore not ready.
    std::set<const VideoLayer*> ready;
    // The host's readiness observers by layer. An entry lives as long as the observation handed
    // out in environment().
    std::map<const VideoLayer*, std::function<void(bool)>> readyCallbacks;
    std::vector<std::pair<std::uint32_t, core::Clock::TimePoint>> stills;
    // The zero point for elapsed() and for the still times. Tests that measure from a later event
    // assign it again.
    core::Clock::TimePoint start = clock.now();
    std::shared_ptr<RemoteDisplayHost> host;
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();

    // Connects the host to this fixture: the clock, both ways of learning readiness (asking and
    // being told) and the place stills go. The closures capture `this`, so the host must be gone
    // before the fixture is, which TearDown sees to.
    RemoteDisplayHost::Environment environment() {
        RemoteDisplayHost::Environment env;
        env.clock = &clock;
        env.isReadyForDisplay = [this](const VideoLayer& layer) { return ready.count(&layer) != 0; };
        env.observeReadyForDisplay = [this](VideoLayer& layer, std::function<void(bool)> callback) {
            const VideoLayer* key = &layer;
            readyCallbacks[key] = std::move(callback);
            // Ending the observation takes the callback out of the map, so markReady cannot call
            // into a host that has stopped listening to that layer.
            return media::Observation([this, key] { readyCallbacks.erase(key); });
        };
        // Notes the manual time at which the still arrives, which lets the tests check the exact
        // delay rather than just that a still came.
        env.storeStill = [this](graphics::Image, std::uint32_t display) {
            stills.emplace_back(display, clock.now());
        };
        return env;
    }

    void SetUp() override {
        // Display 9, 64 by 36 at scale 1; the tests look for that 9 in the context and in the
        // stored stills.
        host = RemoteDisplayHost::make(9, 64, 36, 1.0, environment());
        ASSERT_TRUE(host);
    }
    // Tests that loop over cases also call this by hand, followed by SetUp, to get a fresh host
    // within one test. The host is torn down and released first, and the last settle() then runs
    // work that was already queued.
    void TearDown() override {
        if (host) {
            host->teardown();
            host.reset();
        }
        settle();
    }

    // Runs whatever is due at the present moment without moving time on. Tests need it where the
    // host finishes a step in queued work instead of inside the call itself.
    void settle() { clock.advance(0ms); }
    void advance(double seconds) {
        // The cast cuts off fractions of a clock tick, so the tests check a little before and a
        // little after a deadline rather than exactly on it.
        clock.advance(
            std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds)));
    }
    double elapsed() const { return std::chrono::duration<double>(clock.now() - start).count(); }

    void markReady(const std::shared_ptr<VideoLayer>& layer) {
        // The set is updated before the callback runs, so a host that asks again from inside the
        // callback gets the same answer.
        ready.insert(layer.get());
        if (auto it = readyCallbacks.find(layer.get()); it != readyCallbacks.end()) {
            // A copy is called, because the host may drop its observation in response. That erases
            // the map entry, and the function would otherwise be destroyed while it runs.
            auto callback = it->second;
            callback(true);
        }
        settle();
    }
    // Shows `video` and lets its layer become ready and finish its fade.
    std::shared_ptr<VideoLayer> showReady(const std::shared_ptr<media::QueuePlayer>& video,
                                          double fade = 1.1) {
        // The host must already be attached: sending replaces its video layer at once, and the
        // next line reads the new one. The default wait of 1.1 s outlasts the longest fade, 1.0 s,
        // whatever the player's mode.
        player->video.send(video);
        auto layer = host->videoLayer();
        markReady(layer);
        advance(fade);
        return layer;
    }
};

// A context factory that throws and one that returns null must both make creation return null
// instead of letting the error out. The host from SetUp then serves as the successful case.
TEST_F(RemoteDisplayHostTest, CreationFailsWithoutAContextWithAnId) {
    auto env = environment();
    env.makeContext = [](ui::RemoteLayerContext::Options) -> std::shared_ptr<ui::RemoteLayerContext> {
        throw graphics::SharedSurfaceError("no shared memory");
    };
    EXPECT_EQ(RemoteDisplayHost::make(1, 10, 10, 2, env), nullptr);
    env.makeContext = [](ui::RemoteLayerContext::Options) {
        return std::shared_ptr<ui::RemoteLayerContext>();
    };
    EXPECT_EQ(RemoteDisplayHost::make(1, 10, 10, 2, env), nullptr);

    EXPECT_NE(host->contextID(), 0u);
    EXPECT_EQ(host->context()->layer(), host->root());
    EXPECT_EQ(host->context()->displayId(), 9u);
    // A new host begins with exactly one sublayer, a video layer, before any player is attached.
    EXPECT_EQ(host->root()->sublayers(), std::vector<std::shared_ptr<ui::Layer>>{host->videoLayer()});
    EXPECT_EQ(host->videoLayer()->playerLayer()->videoGravity(), media::VideoGravity::resizeAspectFill);
}

// Attaching the same player again must not restart hosting or rebuild layers, since that would
// show as a flicker. Attaching null is the way to detach.
TEST_F(RemoteDisplayHostTest, AttachingTheFollowedPlayerAgainChangesNothingAndNoneEndsIt) {
    auto video = media::QueuePlayer::make();
    auto content = std::make_shared<FakeContent>();
    player->video.send(video);
    player->content.send(content);
    host->attach(player);
    EXPECT_EQ(player->begins, 1);
    auto layer = host->videoLayer();
    EXPECT_EQ(layer->player(), video);
    auto container = host->contentContainer();
    ASSERT_TRUE(container);
    // Lets the first fades finish, so that the layers compared below are at rest.
    advance(1);

    host->attach(player);
    EXPECT_EQ(player->begins, 1);
    EXPECT_EQ(player->ends, 0);
    EXPECT_EQ(host->videoLayer(), layer);
    EXPECT_EQ(host->contentContainer(), container);

    host->attach(std::shared_ptr<HostedPlayer>());
    EXPECT_EQ(player->ends, 1);
    EXPECT_EQ(host->player(), nullptr);
    // Detaching puts an empty video layer in place of the old one; the old layer is kept for a
    // moment and is checked further down.
    EXPECT_EQ(host->videoLayer()->player(), nullptr);
    // The content fades out (the video layer now has no player to wait for), then goes.
    settle();
    EXPECT_TRUE(fading(container, RemoteDisplayHost::fadeOutKey));
    // Far enough for both endings: the content's fade takes 0.3 s, and a video layer replaced
    // without a fade is removed 0.05 s after that time, at 0.35 s.
    advance(0.36);
    EXPECT_FALSE(inTree(layer, host->root()));
    EXPECT_EQ(layer->player(), nullptr);
    EXPECT_TRUE(content->mountShown()->unmounted);
    EXPECT_FALSE(inTree(container, host->root()));

    // The player's later changes no longer reach the host.
    auto before = host->videoLayer();
    player->video.send(media::QueuePlayer::make());
    EXPECT_EQ(host->videoLayer(), before);
    // A second detach finds no player to end, so the count stays at 1.
    host->attach(std::shared_ptr<HostedPlayer>());
    EXPECT_EQ(player->ends, 1);
}

// The publisher may repeat a value. The same queue player must keep its layer, with nothing
// retired and no second fade-in.
TEST_F(RemoteDisplayHostTest, ShowingTheSameQueuePlayerAgainKeepsItsLayer) {
    auto video = media::QueuePlayer::make();
    host->attach(player);
    auto layer = showReady(video);
    player->video.send(video);
    EXPECT_EQ(host->videoLayer(), layer);
    EXPECT_TRUE(host->retiringVideo().empty());
    EXPECT_FALSE(fading(layer, RemoteDisplayHost::fadeInKey));
}

TEST_F(RemoteDisplayHostTest, SurfaceSwitchFadesOverTheOldLayerAndParksIt) {
    player->surfaceSwitch = true; // 0.5 s ease-out in "default"
    auto a = media::QueuePlayer::make();
    auto b = media::QueuePlayer::make();
    host->attach(player);
    // A's own fade-in has to be over first; otherwise the change to B would overlap it.
    auto layerA = showReady(a);

    player->video.send(b);
    auto layerB = host->videoLayer();
    ASSERT_NE(layerB, layerA);
    // The new layer stays transparent until it has a picture, so the old one remains visible
    // instead of a gap.
    EXPECT_EQ(layerB->opacity(), 0);
    markReady(layerB);
    // Halfway through the 0.5 s fade. The wide bounds below show that the opacity is on its way
    // without fixing the curve, which FadeTimingFollowsTheSurfaceSwitchAndHostMode checks.
    advance(0.25);
    const double shown = layerB->presentation(clock.now()).opacity;
    EXPECT_GT(shown, 0.3);
    EXPECT_LT(shown, 0.99);
    EXPECT_TRUE(inTree(layerA, host->root()));
    EXPECT_FALSE(layerA->isHidden());
    EXPECT_LT(indexIn(layerA, host->root()), indexIn(layerB, host->root())) << "B fades in above A";
    // Now 0.55 s after the fade began, so it has completed. After a surface switch the covered
    // layer is hidden and parked rather than removed, and it is not counted as retiring.
    advance(0.3);
    EXPECT_EQ(host->parkedLayer(), layerA);
    EXPECT_TRUE(layerA->isHidden());
    EXPECT_EQ(layerA->player(), a) << "a parked layer keeps its player";
    EXPECT_TRUE(inTree(layerA, host->root()));
    EXPECT_TRUE(host->retiringVideo().empty());

    // Back to A: the parked layer comes back above B with the picture it kept, so it is revealed
    // at once rather than after a wait for a first picture.
    player->video.send(a);
    EXPECT_EQ(host->videoLayer(), layerA);
    EXPECT_EQ(layerA->player(), a);
    EXPECT_FALSE(layerA->isHidden());
    EXPECT_GT(indexIn(layerA, host->root()), indexIn(layerB, host->root()));
    settle();
    EXPECT_TRUE(fading(layerA, RemoteDisplayHost::fadeInKey));
    advance(0.6);
    // The two layers trade places: once A has faded in, B is the parked one and keeps its own
    // player.
    EXPECT_EQ(host->parkedLayer(), layerB);
    EXPECT_EQ(layerB->player(), b);
}

// A layer listed for a delayed removal and parked by a surface switch's fade before the removal
// comes stays parked with its player, so switching back to it still shows its video.
TEST_F(RemoteDisplayHostTest, ALateRetirementLeavesTheParkedLayerWithItsPlayer) {
    player->surfaceSwitch = true;
    auto a = media::QueuePlayer::make();
    auto b = media::QueuePlayer::make();
    host->attach(player);
    auto layerA = showReady(a);
    player->video.send(b);
    auto layerB = host->videoLayer();
    markReady(layerB); // B fades in over A for 0.5 s
    advance(0.2);
    // With content showing, the next video change takes the path without a fade, which lists the
    // old layers for a delayed removal instead of waiting for a fade to end.
    player->content.send(std::make_shared<FakeContent>());
    player->video.send(media::QueuePlayer::make()); // under content: A and B go 0.55 s from now
    // This is 0.6 s after B's fade began. That fade ended at 0.5 s and parked A, while the removal
    // listed at 0.2 s is due at 0.2 + 0.55 = 0.75 s.
    advance(0.4);
    ASSERT_EQ(host->parkedLayer(), layerA) << "B's fade parked A";
    // At 0.8 s the removal has run. It took B out but had to pass over A, which had been parked in
    // the meantime.
    advance(0.2);
    EXPECT_FALSE(inTree(layerB, host->root()));
    EXPECT_EQ(host->parkedLayer(), layerA);
    EXPECT_EQ(layerA->player(), a);
    EXPECT_TRUE(inTree(layerA, host->root()));

    player->video.send(a);
    EXPECT_EQ(host->videoLayer(), layerA);
    EXPECT_EQ(layerA->player(), a);
}

// Without a surface switch nothing is parked: when the 0.3 s fade ends, the old layer leaves the
// tree and loses its player. The checks at 0.29 s and 0.31 s enclose that moment.
TEST_F(RemoteDisplayHostTest, PlainTimingRemovesTheOldLayerAfterTheFade) {
    auto a = media::QueuePlayer::make();
    auto b = media::QueuePlayer::make();
    host->attach(player);
    auto layerA = showReady(a);
    player->video.send(b);
    markReady(host->videoLayer());
    advance(0.29);
    EXPECT_TRUE(inTree(layerA, host->root()));
    advance(0.02);
    EXPECT_FALSE(inTree(layerA, host->root()));
    EXPECT_EQ(layerA->player(), nullptr);
    EXPECT_EQ(host->parkedLayer(), nullptr);
    EXPECT_TRUE(host->retiringVideo().empty());
}

// A video layer underneath content needs no fade, as the content covers the change. It is opaque
// at once, even before it is ready, and this holds while the content is still on its way out.
TEST_F(RemoteDisplayHostTest, NoVideoFadeWhileContentShowsOrRetires) {
    for (bool retiring : {false, true}) {
        SCOPED_TRACE(retiring ? "content retiring" : "content shown");
        TearDown();
        SetUp();
        // A new player as well as a new host, because the old player's subjects would replay the
        // values of the previous round on attaching.
        player = std::make_shared<FakePlayer>();
        auto content = std::make_shared<FakeContent>();
        player->content.send(content);
        host->attach(player);
        advance(0.4);
        if (retiring) {
            player->content.send(nullptr);
            // The removal of content begins in queued work, so the mount is expected among the
            // retiring ones only after this.
            settle();
            ASSERT_FALSE(host->retiringMounts().empty());
        }
        auto old = host->videoLayer();
        player->video.send(media::QueuePlayer::make());
        auto layer = host->videoLayer();
        EXPECT_EQ(layer->opacity(), 1);
        EXPECT_FALSE(fading(layer, RemoteDisplayHost::fadeInKey));
        if (!retiring) {
            EXPECT_LT(indexIn(layer, host->root()), indexIn(host->contentContainer(), host->root()))
                << "a video layer never covers a content container";
        }
        // The old layer stays for the 0.3 s of a plain fade plus 0.05 s, so it is still there at
        // 0.34 s and gone at 0.36 s.
        advance(0.34);
        EXPECT_TRUE(inTree(old, host->root()));
        advance(0.02);
        EXPECT_FALSE(inTree(old, host->root()));
        EXPECT_TRUE(inTree(layer, host->root()));
    }
}

// A video layer waits for its first picture, but for no longer than 100 ms, so a slow video cannot
// hold the change back. One case lets that limit pass, the other reports readiness at 40 ms.
TEST_F(RemoteDisplayHostTest, ANewLayerIsRevealedWhenReadyOrAfter100Milliseconds) {
    struct Case {
        bool becomesReady;
        double revealAt;
    };
    for (const Case& c : {Case{false, 0.100}, Case{true, 0.040}}) {
        SCOPED_TRACE(c.revealAt);
        TearDown();
        SetUp();
        player = std::make_shared<FakePlayer>();
        host->attach(player);
        start = clock.now();
        player->video.send(media::QueuePlayer::make());
        auto layer = host->videoLayer();
        // One millisecond before the expected reveal, nothing may have started. In the first case
        // this is 99 ms, and the 2 ms added below lead to 101 ms.
        advance(c.revealAt - 0.001);
        EXPECT_FALSE(fading(layer, RemoteDisplayHost::fadeInKey));
        EXPECT_EQ(layer->presentation(clock.now()).opacity, 0);
        if (c.becomesReady) {
            advance(0.001);
            markReady(layer);
        } else {
            advance(0.002);
        }
        EXPECT_TRUE(fading(layer, RemoteDisplayHost::fadeInKey));
        advance(0.4);
        EXPECT_EQ(layer->presentation(clock.now()).opacity, 1);
    }
}

// Replacing content during a fade must not leave a see-through stack. When C arrives 0.15 s into
// B's fade, B jumps to full opacity as the new backdrop and A, now wholly covered, is hidden.
TEST_F(RemoteDisplayHostTest, ContentReplacedTwiceWhileFadingLeavesOnlyTheLast) {
    auto a = std::make_shared<FakeContent>();
    auto b = std::make_shared<FakeContent>();
    auto c = std::make_shared<FakeContent>();
    player->content.send(a);
    host->attach(player);
    auto containerA = host->contentContainer();
    EXPECT_EQ(a->mounts.size(), 1u);
    advance(0.4);

    player->content.send(b);
    auto containerB = host->contentContainer();
    EXPECT_TRUE(fading(containerB, RemoteDisplayHost::fadeInKey));
    EXPECT_FALSE(containerA->isHidden());
    EXPECT_EQ(containerA->presentation(clock.now()).opacity, 1) << "A stays fully visible under B";
    EXPECT_GT(indexIn(containerB, host->root()), indexIn(containerA, host->root()));
    advance(0.15);

    player->content.send(c);
    auto containerC = host->contentContainer();
    EXPECT_TRUE(containerA->isHidden());
    EXPECT_FALSE(fading(containerB, RemoteDisplayHost::fadeInKey));
    EXPECT_EQ(containerB->presentation(clock.now()).opacity, 1) << "B shows fully under C";
    EXPECT_TRUE(fading(containerC, RemoteDisplayHost::fadeInKey));
    // C's fade takes 0.3 s. Its end retires everything beneath it, so A and B are unmounted
    // together although B's own fade was cut short.
    advance(0.31);
    EXPECT_TRUE(a->mountShown()->unmounted);
    EXPECT_TRUE(b->mountShown()->unmounted);
    EXPECT_FALSE(c->mountShown()->unmounted);
    EXPECT_FALSE(inTree(containerA, host->root()));
    EXPECT_FALSE(inTree(containerB, host->root()));
    EXPECT_TRUE(host->retiringMounts().empty());
    EXPECT_EQ(host->contentContainer(), containerC);
}

// Removing an animation also runs its completion. When B arrives during A's fade-out, that
// completion must not unmount A, because A is needed again as the opaque backdrop for B.
TEST_F(RemoteDisplayHostTest, AStaleFadeOutDoesNotRetireContentShownAgainUnderNewContent) {
    auto a = std::make_shared<FakeContent>();
    auto b = std::make_shared<FakeContent>();
    player->content.send(a);
    host->attach(player);
    auto containerA = host->contentContainer();
    advance(0.4);

    player->content.send(nullptr);
    settle();
    ASSERT_TRUE(fading(containerA, RemoteDisplayHost::fadeOutKey));
    // A third of the way through the 0.3 s fade-out, so it is cut off rather than finished.
    advance(0.1);
    player->content.send(b);
    settle(); // the removed fade-out's completion has run
    EXPECT_FALSE(a->mountShown()->unmounted);
    EXPECT_TRUE(inTree(containerA, host->root()));
    EXPECT_EQ(containerA->presentation(clock.now()).opacity, 1);
    advance(0.31);
    EXPECT_TRUE(a->mountShown()->unmounted) << "B's fade-in retires A";
    EXPECT_FALSE(b->mountShown()->unmounted);
}

// Before content uncovers the video, the host checks every 16 ms whether the video is ready and
// gives up waiting after six checks, at 96 ms. A video ready at 20 ms is noticed at the second
// check, at 32 ms.
TEST_F(RemoteDisplayHostTest, ContentFadesOutForVideoOnceItIsReadyOrAfterSixPolls) {
    struct Case {
        std::optional<double> readyAt;
        double fadeAt;
    };
    for (const Case& c : {Case{std::nullopt, 0.096}, Case{0.020, 0.032}}) {
        SCOPED_TRACE(c.fadeAt);
        TearDown();
        SetUp();
        player = std::make_shared<FakePlayer>();
        auto content = std::make_shared<FakeContent>();
        player->content.send(content);
        host->attach(player);
        auto container = host->contentContainer();
        advance(0.4);

        // Sent while content still shows, so the video layer is already opaque; what is left to
        // wait for is its picture.
        player->video.send(media::QueuePlayer::make());
        auto video = host->videoLayer();
        start = clock.now();
        player->content.send(nullptr);
        settle();
        if (c.readyAt) {
            advance(*c.readyAt);
            markReady(video);
        }
        // Moves to 1 ms before the expected start, whatever time has passed already. In the second
        // case 20 ms are gone, so this adds 11 ms and stops at 31 ms.
        advance(c.fadeAt - 0.001 - elapsed());
        EXPECT_FALSE(fading(container, RemoteDisplayHost::fadeOutKey));
        advance(0.002);
        EXPECT_TRUE(fading(container, RemoteDisplayHost::fadeOutKey));
        advance(0.31);
        EXPECT_TRUE(content->mountShown()->unmounted);
        EXPECT_FALSE(inTree(container, host->root()));
    }
}

// Content of the video kind is shown by the video layer, so the host must not even ask it for a
// mount.
TEST_F(RemoteDisplayHostTest, VideoContentMakesNoContainer) {
    auto video = std::make_shared<FakeContent>(MarivoltType::video());
    player->content.send(video);
    host->attach(player);
    EXPECT_EQ(host->contentContainer(), nullptr);
    EXPECT_TRUE(video->mounts.empty());
}

// A surface switch takes 0.5 s with ease-out in "default" and 1.0 s with ease-in-ease-out in
// "locked" and "idle". Without a switch the mode makes no difference: 0.3 s, linear.
TEST_F(RemoteDisplayHostTest, FadeTimingFollowsTheSurfaceSwitchAndHostMode) {
    struct Case {
        bool surfaceSwitch;
        std::string mode;
        ui::TimingFunction curve;
        // Whether the timing names a curve. The plain fade leaves it empty, and the animation then
        // runs linearly.
        bool named;
        double duration;
    };
    const Case cases[] = {
        {true, "default", ui::TimingFunction::easeOut(), true, 0.5},
        {true, "locked", ui::TimingFunction::easeInEaseOut(), true, 1.0},
        {true, "idle", ui::TimingFunction::easeInEaseOut(), true, 1.0},
        {false, "locked", ui::TimingFunction::linear(), false, 0.3},
    };
    EXPECT_EQ(host->fadeTiming(), (RemoteDisplayHost::FadeTiming{std::nullopt, 0.3})) << "no player";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + (c.surfaceSwitch ? " switch" : " plain"));
        TearDown();
        SetUp();
        player = std::make_shared<FakePlayer>();
        player->surfaceSwitch = c.surfaceSwitch;
        player->mode = c.mode;
        host->attach(player);
        auto timing = host->fadeTiming();
        EXPECT_EQ(timing.duration, c.duration);
        EXPECT_EQ(timing.timing.has_value(), c.named);
        player->content.send(std::make_shared<FakeContent>());
        auto container = host->contentContainer();
        // At half the duration the opacity must equal the curve's value at 0.5, which tells the
        // curves apart. The steps after it look 10 ms before and 10 ms after the end.
        advance(c.duration / 2);
        EXPECT_NEAR(container->presentation(clock.now()).opacity, c.curve.valueAt(0.5), 0.01);
        advance(c.duration / 2 - 0.01);
        EXPECT_TRUE(fading(container, RemoteDisplayHost::fadeInKey));
        advance(0.02);
        EXPECT_FALSE(fading(container, RemoteDisplayHost::fadeInKey));
    }
}

// A new change restarts the one-second wait. The videos arrive at 0.3, 0.6 and 0.9 s, so the
// single still is due at 1.9 s.
TEST_F(RemoteDisplayHostTest, QuickChangesGiveOneStillASecondAfterTheLast) {
    player->content.send(std::make_shared<FakeContent>()); // the still comes from its snapshot
    host->attach(player);
    for (int i = 0; i < 3; ++i) {
        advance(0.3);
        player->video.send(media::QueuePlayer::make());
    }
    // This reaches 1.89 s, just short of the deadline; the next step goes to 1.91 s.
    advance(0.99);
    EXPECT_TRUE(stills.empty());
    EXPECT_TRUE(host->isStillPending());
    advance(0.02);
    ASSERT_EQ(stills.size(), 1u);
    EXPECT_EQ(stills[0].first, 9u);
    // The tolerance can be this small because the manual clock runs work at its due time, not at
    // the end of the advance, which is 1.91 s here.
    EXPECT_NEAR(std::chrono::duration<double>(stills[0].second - start).count(), 1.9, 1e-9);
    advance(5);
    EXPECT_EQ(stills.size(), 1u);
}

// Attaching gives the first still after the usual second. The ramp settling at 2.0 s gives the
// second at 2.1 s, and the change to no date at 3.0 s must give none.
TEST_F(RemoteDisplayHostTest, ASettledLockRampGivesAStillAfter100Milliseconds) {
    player->ramp.send(Date(100)); // the value at subscription is not a new settle
    player->content.send(std::make_shared<FakeContent>());
    host->attach(player);
    advance(2);
    player->ramp.send(Date(200));
    advance(1);
    player->ramp.send(std::nullopt);
    advance(2);
    ASSERT_EQ(stills.size(), 2u);
    EXPECT_NEAR(std::chrono::duration<double>(stills[0].second - start).count(), 1.0, 1e-9);
    EXPECT_NEAR(std::chrono::duration<double>(stills[1].second - start).count(), 2.1, 1e-9);
}

// A player that has gone must not be called again, so a later detach sends it no end of hosting.
// Its content stays mounted and in place, which leaves the last picture showing.
TEST_F(RemoteDisplayHostTest, APlayerThatWentAwayLeavesTheTreeAndTakesNoStills) {
    auto content = std::make_shared<FakeContent>();
    player->content.send(content);
    host->attach(player);
    advance(0.4);
    auto container = host->contentContainer();
    player->video.send(media::QueuePlayer::make()); // schedules a still
    player->gone = true;
    advance(2);
    EXPECT_TRUE(stills.empty());
    EXPECT_EQ(host->player(), nullptr);
    host->attach(std::shared_ptr<HostedPlayer>());
    EXPECT_EQ(player->ends, 0);
    EXPECT_EQ(host->contentContainer(), container);
    EXPECT_FALSE(content->mountShown()->unmounted);
}

// Layers on their way out are still visible, so a resize has to reach them along with the current
// ones.
TEST_F(RemoteDisplayHostTest, AResizeMovesEverythingInOneFrame) {
    auto a = std::make_shared<FakeContent>();
    auto b = std::make_shared<FakeContent>();
    player->content.send(a);
    host->attach(player);
    advance(0.4);
    player->video.send(media::QueuePlayer::make()); // no fade under content: the old layer retires
    player->content.send(b);                        // A retires under B's fade
    ASSERT_EQ(host->retiringVideo().size(), 1u);
    ASSERT_EQ(host->retiringMounts().size(), 1u);
    // Publishes what the setup changed, so the frame counted at the end belongs to the resize
    // alone.
    host->context()->publishIfChanged();
    const auto frames = host->context()->framesPublished();

    host->resize(80, 45, 1.5);
    const Rect bounds(0, 0, 80, 45);
    EXPECT_EQ(host->root()->frame(), bounds);
    EXPECT_EQ(host->scale(), 1.5);
    EXPECT_EQ(host->context()->contentsScale(), 1.5);
    for (const auto& layer : {host->videoLayer(), host->retiringVideo()[0]}) {
        EXPECT_EQ(layer->frame(), bounds);
        EXPECT_EQ(layer->contentsScale(), 1.5);
    }
    EXPECT_EQ(host->contentContainer()->frame(), bounds);
    EXPECT_EQ(host->retiringMounts()[0].container->frame(), bounds);
    EXPECT_EQ(b->mountShown()->lastLayout, std::make_pair(bounds, 1.5));
    EXPECT_EQ(a->mountShown()->lastLayout, std::make_pair(bounds, 1.5));
    // An animated change of bounds would spread over several frames instead of arriving in the
    // single one counted below.
    EXPECT_FALSE(host->root()->hasAnimations());
    EXPECT_TRUE(host->context()->publishIfChanged());
    EXPECT_EQ(host->context()->framesPublished(), frames + 1);
}

// Brings the host into its fullest state, with a parked layer, a retiring video layer, retiring
// content and a pending still, and checks that teardown lets go of all of it.
TEST_F(RemoteDisplayHostTest, TeardownUnmountsEverythingAndLeavesTheContextWithoutALayer) {
    player->surfaceSwitch = true;
    auto a = media::QueuePlayer::make();
    auto b = media::QueuePlayer::make();
    host->attach(player);
    showReady(a);
    // The wait inside showReady outlasts the 0.5 s switch, so A is parked by the time this
    // returns.
    auto layerB = showReady(b);
    ASSERT_TRUE(host->parkedLayer());
    auto parked = host->parkedLayer();
    auto first = std::make_shared<FakeContent>();
    auto second = std::make_shared<FakeContent>();
    player->content.send(first);
    advance(0.6);
    player->content.send(second); // the first still retires under the second's fade
    player->video.send(media::QueuePlayer::make());
    // A copy, because teardown empties the host's own list and these layers are examined
    // afterwards.
    auto retiring = host->retiringVideo();
    ASSERT_FALSE(retiring.empty());

    // The waits above are longer than the delay of a still, so some may have been stored already.
    // The count is therefore compared with itself rather than with zero.
    const auto stillsBefore = stills.size();
    // The fixture's TearDown calls this a second time, so teardown has to tolerate being repeated.
    host->teardown();
    EXPECT_EQ(player->ends, 1);
    EXPECT_EQ(host->context()->layer(), nullptr);
    EXPECT_TRUE(first->mountShown()->unmounted);
    EXPECT_TRUE(second->mountShown()->unmounted);
    EXPECT_EQ(host->contentContainer(), nullptr);
    EXPECT_TRUE(host->retiringMounts().empty());
    EXPECT_EQ(host->videoLayer()->player(), nullptr);
    EXPECT_EQ(host->parkedLayer(), nullptr);
    EXPECT_EQ(parked->player(), nullptr);
    for (const auto& layer : retiring) {
        EXPECT_EQ(layer->player(), nullptr);
        EXPECT_FALSE(inTree(layer, host->root()));
    }
    EXPECT_EQ(layerB->player(), nullptr);
    // Well past the one-second delay of a still, so a capture that survived teardown would show up
    // here.
    advance(3);
    EXPECT_EQ(stills.size(), stillsBefore) << "the pending capture was cancelled";
}

} // namespace
