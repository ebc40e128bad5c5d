/*
 * Drives the wallpaper handler inside one process and checks its replies, the hostedWallpapers()
 * map, the shared defaults and the releases scheduled in the renderer client. The fixture joins a
 * real handler to a real client over a socket pair, with a manual clock and with background work
 * run inline. Requests go through call(), which runs the main executor until the reply arrives.
 * The hosted map and the class registry are shared state that outlives one fixture, so TearDown
 * empties both, and SetUp registers the payload classes again for the next test.
 */
#include "Marivolt/AgentControl/ExtensionHealthRecords.hpp"
#include "MarivoltWallpaperExtension/WallpaperXPCHandler.hpp"
#include "MarivoltWallpaperExtension/tests/ExtensionProcessTestSupport.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/host/WallpaperPayloads.hpp"
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace marivolt::extension;
namespace objc = platform::host::objc;
namespace fnd = platform::foundation;
namespace core = platform::core;
using platform::host::ExtensionReply;
using platform::host::WallpaperPayloads;
using platform::host::WallpaperPresentation;

namespace {

class WallpaperXPCHandlerTests : public extension_tests::ExtensionFixture {
protected:
    void SetUp() override {
        ExtensionFixture::SetUp();
        // The payload objects in the tests are made from registered classes, so registration has
        // to come before a test body builds one.
        objc::registerWallpaperPayloadClasses();
        // The renderer is a socket whose other end nobody answers: the client holds a
        // connection (so releases are scheduled), and its requests stay pending.
        int pair[2];
        // SOCK_SEQPACKET keeps message boundaries, which rendererRequests() needs in order to
        // count messages by counting reads.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        rendererEnd = pair[1];
        // Both ends of the pair belong to this process, so its own credentials describe the peer.
        const platform::ipc::PeerCredentials self{::getpid(), ::geteuid(), ::getegid()};
        RendererClient::Environment rendererEnvironment;
        rendererEnvironment.clock = &clock;
        rendererEnvironment.serviceName = "test.renderer";
        // A connection adopts a duplicate of the client end, so clientEnd itself remains the
        // fixture's to close and a further connection can still be made from it. With connect set
        // to false the client gets no connection at all.
        rendererEnvironment.makeConnection = [fd = pair[0], self, this](const std::string&) {
            return connect ? platform::ipc::Connection::adopt(::dup(fd), self) : nullptr;
        };
        clientEnd = pair[0];
        renderer = std::make_unique<RendererClient>(rendererEnvironment);
        WallpaperXPCHandler::Environment environment;
        environment.renderer = renderer.get();
        environment.clock = &clock;
        // The flag is read when a context is requested, so a test can go from failing to working
        // contexts without building a new handler.
        environment.makeContext = [this](double scale, std::uint32_t display) {
            return failContexts ? nullptr : platform::ui::RemoteLayerContext::make({scale, display});
        };
        // Work meant for the background finishes before the scheduling call returns, so the tests
        // have no extra thread to wait for.
        environment.background = [](std::function<void()> work) { work(); };
        handler = std::make_unique<WallpaperXPCHandler>(environment);
    }
    void TearDown() override {
        // The map is not a member of the handler, so entries left in it would be visible to the
        // next test. The handler is destroyed before the renderer because its environment holds a
        // raw pointer to it.
        hostedWallpapers().clear();
        handler.reset();
        renderer.reset();
        ::close(rendererEnd);
        ::close(clientEnd);
        // Tasks still queued on the shared main executor run here, while the payload classes are
        // registered, and not during a later test.
        core::MainExecutor::shared().runUntilIdle();
        objc::ClassRegistry::shared().removeAll();
        ExtensionFixture::TearDown();
    }

    static objc::ObjectRef identifier(const fnd::UUID& uuid) { return WallpaperPayloads::identifier(uuid); }

    // Turns a method that answers through a responder into one that returns its reply, by running
    // the main executor until the responder has been called. After five seconds without an answer
    // it returns an error with domain "test" and code -1, so a lost reply shows up as a failed
    // expectation and not as a hang.
    ExtensionReply call(const std::function<void(WallpaperXPCHandler::Responder)>& method) {
        std::optional<ExtensionReply> reply;
        method([&reply](ExtensionReply r) { reply = std::move(r); });
        core::MainExecutor::shared().runUntil([&] { return reply.has_value(); }, std::chrono::seconds(5));
        return reply.value_or(ExtensionReply{{}, platform::host::ExtensionError{"test", -1, "no reply"}});
    }
    // Packs the presentation into a creation request and goes through the handler's public entry,
    // so the decoding of the identifier and the request is exercised as well.
    ExtensionReply acquire(const objc::Value& id, const WallpaperPresentation& presentation) {
        return call([&](auto respond) {
            handler->acquire(id, WallpaperPayloads::creationRequest(presentation), std::move(respond));
        });
    }
    fnd::UserDefaults suite() const { return fnd::UserDefaults(applicationGroupIdentifier()); }
    // Reads the list back from the shared suite and not from the handler, so it shows what another
    // process would find. A missing key reads as an empty list.
    std::vector<std::int64_t> heldDisplays() const {
        std::vector<std::int64_t> out;
        for (const auto& value :
             suite().array(SharedKeys::heldDisplays).value_or(fnd::PropertyList::Array{})) {
            // An entry that is not an integer becomes -1, so it makes a comparison fail and does
            // not vanish from the list.
            out.push_back(value.integer().value_or(-1));
        }
        return out;
    }
    // The messages the client sent the renderer since the last call (read without waiting, once
    // the main executor has nothing left to run).
    std::size_t rendererRequests() {
        core::MainExecutor::shared().runUntilIdle();
        std::size_t count = 0;
        char buffer[65536];
        // One successful read is one message. The loop ends when nothing is queued, and since it
        // consumes what it counts, the next call starts from zero.
        while (::recv(rendererEnd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            ++count;
        }
        return count;
    }
    // Builds a presentation of 1512 by 982. In an update, display 0 stands for a request that
    // names no display.
    static WallpaperPresentation on(std::uint32_t display, bool preview = false) {
        WallpaperPresentation presentation;
        presentation.displayID = display;
        presentation.width = 1512;
        presentation.height = 982;
        presentation.isPreview = preview;
        return presentation;
    }

    // The renderer client and the handler keep the address of this clock. It is declared before
    // them, so it is also destroyed after them.
    core::ManualClock clock;
    bool connect = true;
    bool failContexts = false;
    int rendererEnd = -1;
    int clientEnd = -1;
    std::unique_ptr<RendererClient> renderer;
    std::unique_ptr<WallpaperXPCHandler> handler;
};

// Builds a payload around a hand-made box, which lets a test leave out properties that the
// WallpaperPayloads helpers would fill in. The class must already be registered under the given
// name.
objc::ObjectRef objectWithBox(const std::string& cls, objc::Value box) {
    auto object = objc::ClassRegistry::shared().makeBareInstance(cls);
    object->set("box", std::move(box));
    return object;
}

} // namespace

// Checks the readers of incoming payloads: the identifier text, the request fields, and the lookup
// of one field in a textual description.
TEST_F(WallpaperXPCHandlerTests, IdentifiersAndRequestsReadAsTheServiceWritesThem) {
    const auto uuid = fnd::UUID::fromString("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D").value();
    EXPECT_EQ(wallpaperIdentifier(identifier(uuid)), uuid.uuidString());
    // Here the box holds the identifier as lowercase text. The expected result is the description
    // of the whole structure with the text unchanged, not a normalised uppercase identifier, and a
    // nil object reads as "nil".
    const auto lower = objectWithBox(
        "WallpaperIDXPC",
        objc::Structure::make("WallpaperID", {{"uuid", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}}));
    EXPECT_EQ(wallpaperIdentifier(lower), "WallpaperID(uuid: 0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d)");
    EXPECT_EQ(wallpaperIdentifier(objc::Nil{}), "nil");

    struct Case {
        const char* what;
        objc::Value request;
        WallpaperRequestInfo expected;
    };
    // With a destination present, the size, the display and the appearance are read along with the
    // mode and the activity.
    WallpaperRequestInfo full;
    full.size = {1512, 982};
    full.displayID = 1;
    full.hasDestination = true;
    full.mode = "locked";
    full.activity = "suspended";
    full.appearance = "dark";
    auto presentation = on(1);
    presentation.presentationMode = "locked";
    presentation.activity = "suspended";
    presentation.systemAppearance = "dark";
    WallpaperRequestInfo cut; // the description cut at the comma and at the parenthesis
    cut.mode = "locked";
    cut.activity = "suspended";
    // The request has no destination, so size, display and appearance keep their defaults. The
    // mode is followed by another property and the activity is the last one, which covers both
    // ways a described value can end.
    const auto noDestination =
        objectWithBox("WallpaperCreationRequestXPC",
                      objc::Structure::make("WallpaperCreationRequest",
                                            {{"isPreview", false},
                                             {"presentationMode", objc::EnumCase{"Mode", "locked"}},
                                             {"activity", objc::EnumCase{"Activity", "suspended"}}}));
    // Nil and an object whose box was never set must both read as a default WallpaperRequestInfo,
    // so malformed input is not an error at this level.
    for (const auto& c :
         {Case{"a full request", WallpaperPayloads::creationRequest(presentation), full},
          Case{"no destination", noDestination, cut}, Case{"nothing", objc::Nil{}, WallpaperRequestInfo{}},
          Case{"an object without properties",
               objc::ClassRegistry::shared().makeBareInstance("WallpaperIDXPC"), WallpaperRequestInfo{}}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(requestInfo(c.request), c.expected);
    }
    EXPECT_EQ(describedField("activity", "X(activity: suspended)"), "suspended");
    // A value with neither a comma nor a closing parenthesis after it is treated as absent, not as
    // a shortened value.
    EXPECT_EQ(describedField("activity", "X(activity: suspended"), std::nullopt);
    // The name has to match a whole field, so "mode" is not found within "presentationMode".
    EXPECT_EQ(describedField("mode", "X(presentationMode: locked, y: 1)"), std::nullopt);
}

// Follows the failure counter, the last-acquire keys and the held-display list through failed,
// preview, desktop and display-less acquires. The steps build on each other, so their order
// matters.
TEST_F(WallpaperXPCHandlerTests, AcquireBookkeepingAndHeldDisplays) {
    platform::system::OperatingSystemVersion::ScopedOverride os(
        platform::system::OperatingSystemVersion{26, 1, 0});
    // Three failures count up, a failed preview too; each writes its marker and log line.
    failContexts = true;
    // Each round uses a fresh identifier, so the failures are counted across wallpapers and not
    // for a single one.
    for (int i = 0; i < 3; ++i) {
        const auto reply = acquire(identifier(fnd::UUID()), on(1));
        ASSERT_TRUE(reply.error);
        EXPECT_EQ(reply.error->domain, extensionErrorDomain);
        EXPECT_EQ(reply.error->code, 1);
    }
    // The failed preview brings the count from 3 to 4, with four health markers to match.
    acquire(identifier(fnd::UUID()), on(1, true));
    EXPECT_EQ(suite().integer(SharedKeys::acquireFailures), 4);
    EXPECT_EQ(suite().array("extensionHealthMarkers")->size(), 4u);
    const auto log = messages();
    EXPECT_NE(
        std::find_if(log.begin(), log.end(),
                     [](const std::string& m) { return m.ends_with(": could not create a remote context"); }),
        log.end());

    // A successful preview leaves the four keys alone; a successful desktop acquire resets them.
    failContexts = false;
    // Success on a preview must not hide earlier desktop failures: the counter stays at 4 and no
    // last-acquire time is written.
    ASSERT_FALSE(acquire(identifier(fnd::UUID()), on(3, true)).error);
    EXPECT_FALSE(suite().object(SharedKeys::lastAcquire));
    EXPECT_EQ(suite().integer(SharedKeys::acquireFailures), 4);
    const auto reply = acquire(identifier(fnd::UUID()), on(2));
    ASSERT_FALSE(reply.error);
    EXPECT_NE(WallpaperPayloads::remoteContext(reply.values.at(0)), 0u);
    EXPECT_EQ(suite().integer(SharedKeys::acquireFailures), 0);
    EXPECT_GT(suite().real(SharedKeys::lastAcquire), 1.7e9);
    EXPECT_EQ(suite().string(SharedKeys::lastAcquireOS),
              platform::system::OperatingSystemVersion::currentVersionString());
    // The previous check compares two texts that should agree. This one ties them to the
    // overridden version, 26.1.
    EXPECT_NE(suite().string(SharedKeys::lastAcquireOS)->find("26.1"), std::string::npos);

    // Displays 2, 1 and 2 held, a preview on 3 and a wallpaper without a display are not; only
    // the one without a display asks nothing of the renderer.
    acquire(identifier(fnd::UUID()), on(1));
    acquire(identifier(fnd::UUID()), on(2));
    // Reading the count also empties the socket, so the zero expected below covers the
    // display-less acquire alone.
    EXPECT_GT(rendererRequests(), 0u) << "an acquire on a display asks the renderer";
    const auto defaults =
        objectWithBox("WallpaperCreationRequestXPC",
                      objc::Structure::make("WallpaperCreationRequest", {{"isPreview", false}}));
    call([&](auto respond) { handler->acquire(identifier(fnd::UUID()), defaults, std::move(respond)); });
    EXPECT_EQ(rendererRequests(), 0u) << "a wallpaper without a display asked the renderer";
    // The successful desktop acquires were on 2, 1 and 2, and the expected list is 1, 2:
    // ascending, with the second wallpaper on display 2 adding no duplicate.
    EXPECT_EQ(heldDisplays(), (std::vector<std::int64_t>{1, 2}));
    // Display 0 marks the wallpaper whose request named none. It still gets a usable geometry,
    // 1920 by 1080 at scale 2.
    const auto undisplayed = std::find_if(hostedWallpapers().begin(), hostedWallpapers().end(),
                                          [](const auto& e) { return e.second->info.displayID == 0; });
    ASSERT_NE(undisplayed, hostedWallpapers().end());
    EXPECT_EQ(undisplayed->second->info.size, (platform::graphics::Size{1920, 1080}));
    EXPECT_EQ(undisplayed->second->info.scale, 2.0);
}

// Takes one identifier across displays 1, 2 and 3 and checks at each step which display is held
// and which has a release pending. The test does not advance the manual clock.
TEST_F(WallpaperXPCHandlerTests, UpdateMovesADisplayAndInvalidateAndReplacementRelease) {
    const auto first = identifier(fnd::UUID());
    ASSERT_FALSE(acquire(first, on(1)).error);
    EXPECT_EQ(heldDisplays(), std::vector<std::int64_t>{1});

    // The same size and no display: only the presentation changes (defaults where not named).
    auto update = on(0);
    // Only the mode differs from the acquire. Display 0 must leave the wallpaper on display 1 and
    // must not start a release.
    update.presentationMode = "locked";
    call([&](auto r) { handler->update(first, WallpaperPayloads::updateRequest(update), std::move(r)); });
    // Keeping this pointer lets the later checks tell an update in place from a replacement by a
    // new object.
    const auto wallpaper = hostedWallpapers().begin()->second;
    EXPECT_EQ(wallpaper->info.mode, "locked");
    EXPECT_EQ(wallpaper->info.displayID, 1u);
    EXPECT_FALSE(renderer->hasPendingRelease(1));

    // Moving to display 2 acquires again, schedules display 1's release and rewrites the list.
    call([&](auto r) { handler->update(first, WallpaperPayloads::updateRequest(on(2)), std::move(r)); });
    EXPECT_EQ(wallpaper->info.displayID, 2u);
    // The second update named no mode, so the earlier "locked" is gone: an update replaces the
    // presentation and does not merge with the previous one.
    EXPECT_EQ(wallpaper->info.mode, "default");
    EXPECT_TRUE(renderer->hasPendingRelease(1));
    EXPECT_EQ(heldDisplays(), std::vector<std::int64_t>{2});

    // A second acquire under the same identifier on display 3 replaces it and releases display 2.
    ASSERT_FALSE(acquire(first, on(3)).error);
    EXPECT_EQ(hostedWallpapers().size(), 1u);
    // The map still has one entry, but it is a different object, so acquiring under a known
    // identifier does not reuse the hosted wallpaper.
    EXPECT_NE(hostedWallpapers().begin()->second, wallpaper);
    EXPECT_TRUE(renderer->hasPendingRelease(2));
    EXPECT_EQ(heldDisplays(), std::vector<std::int64_t>{3});
    // Replaced on its own display: the display stays held, nothing is released.
    ASSERT_FALSE(acquire(first, on(3)).error);
    // Old and new wallpaper share display 3. Scheduling a release for the old one would take the
    // display away from its successor.
    EXPECT_FALSE(renderer->hasPendingRelease(3));

    // Display 3 loses its last wallpaper here, so in contrast to the replacement above its release
    // is scheduled and the held list becomes empty.
    call([&](auto r) { handler->invalidate(first, std::move(r)); });
    EXPECT_TRUE(hostedWallpapers().empty());
    EXPECT_TRUE(renderer->hasPendingRelease(3));
    EXPECT_TRUE(heldDisplays().empty());
    // Unknown identifiers are answered without error.
    EXPECT_FALSE(call([&](auto r) { handler->invalidate(first, std::move(r)); }).error);
}

TEST_F(WallpaperXPCHandlerTests, SnapshotOfAnUnknownWallpaperIsThePlaceholder) {
    // Without a connection the renderer can supply no picture, and the identifier matches no
    // hosted wallpaper, so the placeholder is what remains.
    connect = false;
    const auto reply = call([&](auto r) { handler->snapshot(identifier(fnd::UUID()), std::move(r)); });
    ASSERT_FALSE(reply.error);
    const auto surface = WallpaperPayloads::snapshotSurface(reply.values.at(0));
    ASSERT_GE(surface.descriptor(), 0);
    platform::graphics::SharedSurfaceReader reader(surface.descriptor());
    platform::graphics::SharedSurfaceReader::Frame frame;
    ASSERT_EQ(reader.read(frame), platform::graphics::SharedSurfaceReader::Outcome::frame);
    EXPECT_EQ(frame.image.width(), 1920);
    EXPECT_EQ(frame.image.height(), 1080);

    // A snapshot class whose layout has no instance variable fails with code 2.
    objc::ClassRegistry::shared().removeAll();
    // The class is registered again with an empty list of instance variables, which leaves no
    // place to store the surface.
    objc::ClassRegistry::shared().registerClass(objc::Class("WallpaperSnapshotXPC", {}));
    const auto refused = call([&](auto r) { handler->snapshot(objc::Nil{}, std::move(r)); });
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, 2);
}

// Checks that a reply object that cannot be filled fails the acquire with code 1 and leaves no
// half-made wallpaper in the map.
TEST_F(WallpaperXPCHandlerTests, RemoteContextClassWithoutBoxFailsTheAcquire) {
    objc::ClassRegistry::shared().removeAll();
    // This layout has a variable, but not the expected "box", so finding the class is not enough
    // for the acquire to succeed.
    objc::ClassRegistry::shared().registerClass(objc::Class("WallpaperRemoteContextXPC", {"other"}));
    const auto reply =
        call([&](auto r) { handler->acquireOnMain("x", WallpaperRequestInfo{}, std::move(r)); });
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->code, 1);
    EXPECT_TRUE(hostedWallpapers().empty());
}

// Uses awaitingRendererSince as a detector: the test sets it by hand, and a rebind clears it. This
// makes the immediate rebind and the delayed one visible separately.
TEST_F(WallpaperXPCHandlerTests, WakeRebindsAtOnceAndTwoSecondsLater) {
    ASSERT_FALSE(acquire(identifier(fnd::UUID()), on(1)).error);
    const auto wallpaper = hostedWallpapers().begin()->second;
    // A known context id lets the test see that the rebind attaches the same context again and
    // does not drop it.
    wallpaper->rendererHost()->setContextId(42);
    wallpaper->awaitingRendererSince = 1.0; // the rebind's attach clears it, so each one shows

    call([&](auto r) { handler->handleNotification(std::string("hostDidWake"), std::move(r)); });
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(wallpaper->awaitingRendererSince);
    EXPECT_EQ(wallpaper->rendererHost()->contextId(), 42u);
    wallpaper->awaitingRendererSince = 1.0;
    // The two steps bracket the delay: at 1999 ms the marker is still set, and 1 ms later, at 2000
    // ms, the second rebind is due.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(wallpaper->awaitingRendererSince);
    clock.advance(std::chrono::milliseconds(1));
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(wallpaper->awaitingRendererSince);

    // Any other name only logs.
    wallpaper->awaitingRendererSince = 1.0;
    call([&](auto r) { handler->handleNotification(std::string("screenDidLock"), std::move(r)); });
    // Three seconds is past the two-second delay, so a rebind wrongly scheduled for this name
    // would have come due.
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(wallpaper->awaitingRendererSince);
    EXPECT_EQ(messages().back(), "notification screenDidLock");
}

// Calls the methods with constant answers by selector over a real channel, so the export table and
// the reply encoding are covered along with the handler.
TEST_F(WallpaperXPCHandlerTests, FixedRepliesOverTheChannel) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    const platform::ipc::PeerCredentials self{::getpid(), ::geteuid(), ::getegid()};
    auto service = platform::host::ExtensionChannel::make(platform::ipc::Connection::adopt(pair[0], self));
    auto extension = platform::host::ExtensionChannel::make(platform::ipc::Connection::adopt(pair[1], self));
    // The methods are exported before either channel is resumed, so no call can arrive ahead of
    // them.
    handler->exportOn(*extension, platform::host::allowedClasses({"WallpaperIDXPC"}));
    service->resume();
    extension->resume();
    // Sends one call with a nil argument and waits up to five seconds for its reply, falling back
    // to an error as call() does.
    const auto ask = [&](const std::string& selector) {
        std::optional<ExtensionReply> reply;
        // The lock guards the reply between the channel's callback and the waiting code, so the
        // callback need not run on the main executor.
        std::mutex mutex;
        service->call(selector, {objc::Nil{}}, platform::host::basicAllowedClasses(), [&](ExtensionReply r) {
            std::lock_guard lock(mutex);
            reply = std::move(r);
        });
        core::MainExecutor::shared().runUntil(
            [&] {
                std::lock_guard lock(mutex);
                return reply.has_value();
            },
            std::chrono::seconds(5));
        std::lock_guard lock(mutex);
        return reply.value_or(ExtensionReply{{}, platform::host::ExtensionError{"test", -1, ""}});
    };
    const auto downloaded = ask("isChoiceDownloadedWith:reply:");
    ASSERT_FALSE(downloaded.error);
    EXPECT_EQ(*downloaded.values.at(0).get<bool>(), true);
    const auto skip = ask("canSkipShuffledContentWithId:reply:");
    EXPECT_EQ(*skip.values.at(0).get<bool>(), false);
    // These selectors only acknowledge. Either no value or a nil first value is accepted.
    for (const char* selector :
         {"downloadWithChoiceID:reply:", "removeDownloadFor:reply:", "migrateFrom:to:reply:",
          "handleDebugRequestFor:reply:", "selectedChoicesDidChangeFor:reply:"}) {
        SCOPED_TRACE(selector);
        const auto reply = ask(selector);
        EXPECT_FALSE(reply.error);
        EXPECT_TRUE(reply.values.empty() || reply.values.front().isNil());
    }
    service->invalidate();
    extension->invalidate();
}

// The keys are declared separately on the two sides, so a spelling changed on one side would still
// compile while the agent read a key nobody writes. The comparison is by text, not by address.
TEST_F(WallpaperXPCHandlerTests, SharedKeysAreSpelledAsTheAgentReadsThem) {
    EXPECT_STREQ(SharedKeys::acquireFailures, marivolt::ExtensionHealthKeys::acquireFailures);
    EXPECT_STREQ(SharedKeys::lastAcquire, marivolt::ExtensionHealthKeys::lastAcquire);
    EXPECT_STREQ(SharedKeys::lastAcquireBuild, marivolt::ExtensionHealthKeys::lastAcquireBuild);
    EXPECT_STREQ(SharedKeys::lastAcquireOS, marivolt::ExtensionHealthKeys::lastAcquireOS);
    EXPECT_STREQ(SharedKeys::heldDisplays, marivolt::ExtensionHealthKeys::heldDisplays);
    EXPECT_STREQ(SharedKeys::incompatibleOS, marivolt::ExtensionHealthKeys::incompatibleOS);
}
