// The renderer's service and crash recovery on the manual clock, with this test process as the
// extension (its executable lies inside the host application's extension bundle).
#include "Marivolt/AgentControl/CodeRequirement.hpp"
#include "MarivoltWallpaper/Agent/RendererService.hpp"
#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/Connection.hpp"

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

namespace fs = std::filesystem;
using platform::core::MainExecutor;
using platform::core::ManualClock;
using namespace std::chrono_literals;

class RendererServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The extension's code is this executable, so this process counts as the extension.
        auto extension = WallpaperRendererService::extensionBundle(host);
        fs::create_directories(extension / "Contents");
        const auto self = fs::read_symlink("/proc/self/exe");
        // Contents/MacOS becomes a link to the directory of the running test binary, so the path
        // built from CFBundleExecutable below resolves to this very process. That is why the plist
        // has to carry the binary's real file name.
        fs::create_directory_symlink(self.parent_path(), extension / "Contents" / "MacOS");
        platform::foundation::PropertyList::Dictionary info{
            {"CFBundleIdentifier", "com.pelwarn.Marivolt.WallpaperExtension"},
            {"CFBundleExecutable", self.filename().string()}};
        platform::foundation::writeFileAtomically(
            extension / "Contents" / "Info.plist",
            platform::foundation::writePropertyList(platform::foundation::PropertyList(info),
                                                    platform::foundation::PropertyListFormat::XML));
        WallpaperRendererService::Options options;
        // openSession connects by this same name, so the two have to change together.
        options.serviceName = "com.test.renderer";
        // The service and the recovery share one manual clock, so a single advance moves both the
        // idle delay and the recheck.
        options.clock = &clock;
        service = WallpaperRendererService::make(host, options);
        ASSERT_TRUE(service);
        // No store index: a check finds nothing to recover and settles.
        ExtensionCrashRecovery::Environment environment;
        environment.clock = &clock;
        environment.systemEvents = std::make_shared<platform::system::FakeSystemEvents>();
        environment.storeURL = temp / "no-store" / "Index.plist";
        recovery = ExtensionCrashRecovery::make(host, extension, environment);
        // Termination only raises a counter, which lets a test go on after the renderer would have
        // quit. The link is made before the listener resumes, so no session can open or close
        // without recovery hearing of it.
        connectRendererRecovery(service, recovery, [this] { ++terminations; });
        service->listener()->resume();
    }
    // Both objects are released first, then the main executor is drained while the fixture still
    // exists, because the termination callback captures this.
    void TearDown() override {
        service.reset();
        recovery.reset();
        MainExecutor::shared().runUntilIdle();
    }

    // A session: one connection from this process, made by a first message.
    std::shared_ptr<platform::ipc::Connection> openSession() {
        auto connection =
            platform::ipc::Connection::toService("com.test.renderer", platform::ipc::ServiceScope::user);
        connection->resume();
        connection->send(platform::ipc::Message{});
        return connection;
    }

    // Pumps the main executor until the count matches and returns false after 10 s. The manual
    // clock does not move here, so waiting for a connection uses up none of the idle delay.
    bool waitForSessions(int count) {
        return MainExecutor::shared().runUntil([&] { return service->sessionCount() == count; }, 10s);
    }

    // Declaration order matters: paths and host are initialised from temp, and the clock has to
    // outlive the service and the recovery, which hold its address.
    platform::foundation::TemporaryDirectory temp{"renderer-service"};
    platform::foundation::Paths::ScopedOverride paths{temp.path()};
    fs::path host = temp / "Marivolt.app";
    ManualClock clock;
    std::shared_ptr<WallpaperRendererService> service;
    std::shared_ptr<ExtensionCrashRecovery> recovery;
    int terminations = 0;
};

TEST_F(RendererServiceTest, NoServiceWithoutAnExtensionWhoseRequirementReads) {
    WallpaperRendererService::Options options;
    options.serviceName = "com.test.none";
    options.clock = &clock;
    // Nothing exists at this path. The second case has the extension's directory but neither a
    // plist nor an executable, and make returns null for both.
    EXPECT_EQ(WallpaperRendererService::make(temp / "Other.app", options), nullptr);
    // A bundle without an executable of its own has no designated requirement.
    auto placeholder = temp / "Placeholder.app";
    fs::create_directories(WallpaperRendererService::extensionBundle(placeholder) / "Contents");
    EXPECT_EQ(WallpaperRendererService::make(placeholder, options), nullptr);
}

// The idle delay is 60 s: nothing has happened at 59 s, and the callback runs when the clock
// reaches exactly 60 s.
TEST_F(RendererServiceTest, QuitsAfterTheIdleDelayWithoutAnExtension) {
    service->scheduleIdleCheck();
    clock.advance(59s);
    EXPECT_EQ(terminations, 0);
    clock.advance(1s);
    EXPECT_EQ(terminations, 1);
}

TEST_F(RendererServiceTest, ASessionKeepsItAliveAndItsEndIsCheckedBeforeTheIdleDelay) {
    service->scheduleIdleCheck();
    auto session = openSession();
    ASSERT_TRUE(waitForSessions(1));
    clock.advance(120s);
    EXPECT_EQ(terminations, 0) << "an open session cancels the idle check";

    // From here the time adds up in two stages: the recheck settles within 5 s, and only then does
    // a full 60 s idle delay start. The renderer therefore quits 65 s after the session ended, not
    // 60 s.
    session->invalidate();
    ASSERT_TRUE(waitForSessions(0));
    EXPECT_TRUE(recovery->isPending()) << "the extension is checked again";
    clock.advance(5s);
    EXPECT_FALSE(recovery->isPending());
    EXPECT_TRUE(service->hasPendingIdleCheck()) << "settled: the idle check runs";
    clock.advance(59s);
    EXPECT_EQ(terminations, 0);
    clock.advance(1s);
    EXPECT_EQ(terminations, 1);
}

TEST_F(RendererServiceTest, AnExtensionBackWithinTheRecheckKeepsTheRenderer) {
    auto first = openSession();
    ASSERT_TRUE(waitForSessions(1));
    first->invalidate();
    ASSERT_TRUE(waitForSessions(0));
    ASSERT_TRUE(recovery->isPending());
    auto second = openSession();
    ASSERT_TRUE(waitForSessions(1));
    EXPECT_FALSE(recovery->isPending()) << "a new session cancels the check";
    // 300 s is well beyond the recheck and the idle delay together, so a timer left over from the
    // first session would show up as a termination.
    clock.advance(300s);
    EXPECT_EQ(terminations, 0);

    // Idle while a check is pending: the renderer stays.
    second->invalidate();
    ASSERT_TRUE(waitForSessions(0));
    // Calls the idle handler directly instead of waiting for its timer, so the pending recheck is
    // the one thing that can hold the termination back.
    service->onIdle();
    EXPECT_EQ(terminations, 0);
}

TEST_F(RendererServiceTest, AnExtensionThatStoppedIsNotRecoveredAndTheRendererGoesIdle) {
    using End = WallpaperRendererService::SessionEnd;
    // The session end is reported by hand, without a connection, so that the two reasons can be
    // told apart: stopped starts no recheck, while lost does.
    service->onSessionClosed(End::stopped);
    EXPECT_FALSE(recovery->isPending()) << "no restart of the system's agent for a stop";
    service->scheduleIdleCheck();
    clock.advance(60s);
    EXPECT_EQ(terminations, 1);

    service->onSessionClosed(End::lost);
    EXPECT_TRUE(recovery->isPending()) << "a lost extension is checked again";
}

} // namespace
} // namespace marivolt::wallpaper::testing
