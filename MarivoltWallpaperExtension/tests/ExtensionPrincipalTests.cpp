/*
 * Runs the extension's principal and its acceptance of host connections in one process, which is
 * also the peer on the other end of each socket pair. SetUp installs a principal environment with
 * a hand-moved clock, and WallpaperXPCConfiguration::accept compares the peer with the executable
 * named there. Results are read from the log, the group suite and principalState(). An accepted
 * connection is looked for in hostConnections only after the main executor has run. The
 * environment, the class registry and the principal state outlast a test, so TearDown has to empty
 * them.
 */
#include "MarivoltWallpaperExtension/ExtensionPrincipal.hpp"
#include "MarivoltWallpaperExtension/tests/ExtensionProcessTestSupport.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace marivolt::extension;
namespace objc = platform::host::objc;
namespace fnd = platform::foundation;
namespace core = platform::core;
namespace fs = std::filesystem;
using platform::system::OperatingSystemVersion;

namespace {

class ExtensionPrincipalTests : public extension_tests::ExtensionFixture {
protected:
    void SetUp() override {
        ExtensionFixture::SetUp();
        // The registry is shared by the whole process. Each test starts with no payload class
        // known, whatever ran before it.
        objc::ClassRegistry::shared().removeAll();
        PrincipalEnvironment environment;
        environment.clock = &clock;
        // Nothing creates this path in the temporary folder, so a principal made with this
        // environment finds no framework and leaves the registry empty.
        environment.frameworkPath = root.path() / "no-framework";
        // This test process plays the wallpaper service: a socket pair's peer is this process.
        environment.serviceExecutable = std::filesystem::read_symlink("/proc/self/exe");
        // Records the offset from the start at which each invalidation goes out. The lambda holds
        // this fixture, so TearDown must replace the environment before the fixture is destroyed.
        environment.sendInvalidations = [this] { sent.push_back(clock.now() - start); };
        setPrincipalEnvironment(std::move(environment));
    }
    void TearDown() override {
        // The order matters: invalidate the channels first, then run the executor so that work
        // queued by the invalidations still finds the state it changes, and only then clear that
        // state.
        for (auto& channel : channels) {
            channel->invalidate();
        }
        core::MainExecutor::shared().runUntilIdle();
        principalState().hostConnections.clear();
        // The handlers outlive their connections in a real extension process; a test's go with it,
        // before the executor and the environment they reach are torn down at exit.
        principalState().handlers.clear();
        // The time of the last invalidation belongs to this test's own clock and would throttle
        // the next test's first request by a meaningless value. A request still pending is
        // cancelled for the same reason.
        principalState().lastSnapshotInvalidation.reset();
        principalState().pendingSnapshotInvalidation.cancel();
        principalState().pendingSnapshotInvalidation = core::WorkHandle();
        // Drops the pointer to the clock and the lambda, both of which refer to this fixture.
        setPrincipalEnvironment({});
        objc::ClassRegistry::shared().removeAll();
        ExtensionFixture::TearDown();
    }

    // A connection whose peer is this process; the other end is kept by the test.
    std::shared_ptr<platform::host::ExtensionChannel> connection() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        // Both ends carry this process's own pid, user and group, so the check of the peer's
        // executable leads back to the test program.
        const platform::ipc::PeerCredentials self{::getpid(), ::geteuid(), ::getegid()};
        auto service =
            platform::host::ExtensionChannel::make(platform::ipc::Connection::adopt(pair[0], self));
        service->resume();
        // The list keeps both ends alive until TearDown, also when a test passes the result
        // straight to accept and holds no pointer of its own.
        channels.push_back(service);
        auto extension =
            platform::host::ExtensionChannel::make(platform::ipc::Connection::adopt(pair[1], self));
        channels.push_back(extension);
        return extension;
    }
    fnd::UserDefaults suite() const { return fnd::UserDefaults(applicationGroupIdentifier()); }
    std::size_t markers() const {
        // A suite without the list counts as zero markers.
        return suite().array("extensionHealthMarkers").value_or(fnd::PropertyList::Array{}).size();
    }

    core::ManualClock clock;
    // Reads the clock, so it must stay declared after it.
    core::Clock::TimePoint start = clock.now();
    std::vector<core::Clock::Duration> sent;
    std::vector<std::shared_ptr<platform::host::ExtensionChannel>> channels;
};

} // namespace

TEST_F(ExtensionPrincipalTests, MissingFrameworkIsReportedOncePerVersionAndClearedWhenClassesExist) {
    OperatingSystemVersion::ScopedOverride os(OperatingSystemVersion{26, 0, 0});
    MarivoltWallpaperExtension principal;
    core::MainExecutor::shared().runUntilIdle();
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().front(), "init: WallpaperExtensionKit unavailable");
    // The held displays are an empty list right after start-up.
    ASSERT_TRUE(suite().array("wallpaperExtensionHeldDisplays"));
    EXPECT_TRUE(suite().array("wallpaperExtensionHeldDisplays")->empty());

    // The expected log text names the classes in the order of the list, joined by a comma and a
    // space.
    std::string all;
    for (const auto name : objc::wallpaperPayloadClassNames) {
        all += (all.empty() ? "" : ", ") + std::string(name);
    }
    EXPECT_TRUE(WallpaperXPCConfiguration::accept(connection()));
    EXPECT_TRUE(WallpaperXPCConfiguration::accept(connection()));
    auto log = messages();
    // Missing classes do not refuse a connection. Both acceptances log the line, but the health
    // marker is written once, as the version is already stored under incompatibleOS.
    EXPECT_EQ(std::count(log.begin(), log.end(), "missing payload classes " + all), 2);
    EXPECT_EQ(markers(), 1u);
    EXPECT_EQ(suite().string(SharedKeys::incompatibleOS), OperatingSystemVersion::currentVersionString());

    // Another version: one marker more.
    {
        // The override ends with this block, so the acceptances after it run as 26.0.0 again.
        OperatingSystemVersion::ScopedOverride update(OperatingSystemVersion{26, 1, 0});
        EXPECT_TRUE(WallpaperXPCConfiguration::accept(connection()));
        EXPECT_EQ(markers(), 2u);
        EXPECT_EQ(suite().string(SharedKeys::incompatibleOS), OperatingSystemVersion::currentVersionString());
    }
    // Only one class missing names only it; every class present removes the key.
    for (const auto name : objc::wallpaperPayloadClassNames) {
        if (name != "AuditTokenXPC") {
            objc::ClassRegistry::shared().registerClass(objc::Class(std::string(name), {"box"}));
        }
    }
    EXPECT_TRUE(WallpaperXPCConfiguration::accept(connection()));
    // The acceptance line comes after the line about missing classes, so it is the last message
    // even when a class is missing.
    EXPECT_EQ(messages().back(), "XPC accepted from pid " + std::to_string(::getpid()));
    log = messages();
    EXPECT_NE(std::find(log.begin(), log.end(), "missing payload classes AuditTokenXPC"), log.end());
    objc::registerWallpaperPayloadClasses();
    EXPECT_TRUE(WallpaperXPCConfiguration::accept(connection()));
    EXPECT_FALSE(suite().object(SharedKeys::incompatibleOS));
    core::MainExecutor::shared().runUntilIdle();
    // Two acceptances at first, one under 26.1.0, one with a single class missing and one with all
    // present make five.
    EXPECT_EQ(principalState().hostConnections.size(), 5u);
}

TEST_F(ExtensionPrincipalTests, RefusesAPeerThatIsNotTheWallpaperService) {
    PrincipalEnvironment environment;
    // The peer is still this process; only the expected executable differs, so the refusal can
    // come from nothing but that comparison.
    environment.serviceExecutable = "/usr/bin/true";
    setPrincipalEnvironment(std::move(environment));
    auto foreign = connection();
    EXPECT_FALSE(WallpaperXPCConfiguration::accept(foreign));
    ASSERT_FALSE(messages().empty());
    EXPECT_TRUE(messages().back().starts_with("XPC refused from pid " + std::to_string(::getpid()) + ": "))
        << messages().back();
    // Run first, so that a connection queued for the list would show up in the check below.
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(principalState().hostConnections.empty());
    EXPECT_FALSE(suite().object(SharedKeys::incompatibleOS)); // nothing of the acceptance ran
}

TEST_F(ExtensionPrincipalTests, InvalidationsComeAtMostEveryTenSeconds) {
    // Moves the clock to a second counted from the start, which lets work that is due run, and
    // then makes a request.
    const auto at = [&](int seconds) {
        clock.advanceTo(start + std::chrono::seconds(seconds));
        requestSnapshotInvalidation();
    };
    // The request at 0 goes out at once. Those at 3 and 7 share one invalidation at 10, which runs
    // while the clock moves to 11. The request at 12 is within ten seconds of that one and waits
    // until 20.
    at(0);
    at(3);
    at(7);
    clock.advanceTo(start + std::chrono::seconds(11));
    at(12);
    clock.advanceTo(start + std::chrono::seconds(30));
    EXPECT_EQ(sent, (std::vector<core::Clock::Duration>{std::chrono::seconds(0), std::chrono::seconds(10),
                                                        std::chrono::seconds(20)}));
}

TEST_F(ExtensionPrincipalTests, ConnectionsLeaveTheListWhenInvalidated) {
    objc::registerWallpaperPayloadClasses();
    auto first = connection();
    auto second = connection();
    ASSERT_TRUE(WallpaperXPCConfiguration::accept(first));
    ASSERT_TRUE(WallpaperXPCConfiguration::accept(second));
    core::MainExecutor::shared().runUntilIdle();
    ASSERT_EQ(principalState().hostConnections.size(), 2u);
    first->invalidate();
    // The removal is waited for, at most five seconds, instead of being expected as soon as
    // invalidate returns. The assertion that follows reports a wait that ran out.
    core::MainExecutor::shared().runUntil([] { return principalState().hostConnections.size() == 1; },
                                          std::chrono::seconds(5));
    ASSERT_EQ(principalState().hostConnections.size(), 1u);
    EXPECT_EQ(principalState().hostConnections.front(), second);
}

TEST_F(ExtensionPrincipalTests, OpeningTheFrameworkMakesEveryPayloadClassKnown) {
    PrincipalEnvironment environment;
    // A framework that can be opened this time. SetUp emptied the registry and this test registers
    // no class itself, so the classes can only come from opening it.
    environment.frameworkPath = fs::path(MARIVOLT_HOST_TOOLS_DIR) / "WallpaperExtensionKit";
    environment.serviceExecutable = std::filesystem::read_symlink("/proc/self/exe");
    setPrincipalEnvironment(std::move(environment));
    // Left as if an earlier system version had been incompatible. An acceptance with every class
    // present must remove it, although the version differs from the current one.
    suite().set(std::string("Version 25.0"), SharedKeys::incompatibleOS);

    MarivoltWallpaperExtension principal;
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().front(), "init pid=" + std::to_string(::getpid()));
    EXPECT_TRUE(WallpaperXPCConfiguration::accept(connection()));
    const auto log = messages();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const auto& m) { return m.starts_with("missing payload"); }),
        0);
    EXPECT_FALSE(suite().object(SharedKeys::incompatibleOS));
}
