// The watcher of the system wallpaper store's folder on a real folder, with the index written by
// another process (Python's plistlib, in place and by an atomic rename), on the manual clock.
#include "ControllerFixtures.hpp"

using namespace marivolt;
using namespace marivolt::testing;

namespace {

class StoreWatcherTest : public ControllerTest {
protected:
    StoreWatcherTest() { addExtension(); }

    // Writes the index with plistlib: straight into the file, or into a sibling renamed over it.
    void writeIndex(bool atomically, int version) {
        const std::string script = R"(
import os, plistlib, sys
path, atomic, version = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3])
store = {"AllSpacesAndDisplays": {"Type": "individual", "Desktop": {"LastSet": version}}}
if atomic:
    temporary = os.path.join(os.path.dirname(path), ".Index.plist.writer")
    with open(temporary, "wb") as f:
        plistlib.dump(store, f, fmt=plistlib.FMT_BINARY)
    os.replace(temporary, path)
else:
    with open(path, "wb") as f:
        plistlib.dump(store, f, fmt=plistlib.FMT_BINARY)
)";
        platform::foundation::Process::Configuration run;
        run.executable = "/usr/bin/env";
        run.arguments = {
            "python3", "-c", script, storeURL.string(), atomically ? "1" : "0", std::to_string(version)};
        auto result = platform::foundation::Process::run(run);
        ASSERT_EQ(result.termination.status, 0) << result.error;
    }

    // Waits until the watcher's event has armed a store check (a timer one second ahead).
    bool waitForArmedCheck(platform::core::Clock::TimePoint after) {
        return waitFor([&] {
            const auto next = clock.nextDeadline();
            return next != platform::core::Clock::TimePoint::max() && next > after;
        });
    }
};

} // namespace

TEST_F(StoreWatcherTest, WritesAndRenamesByAnotherProcessLeadToOneCheckASecondAfterTheLast) {
    std::filesystem::create_directories(storeURL.parent_path());
    makeController();
    ASSERT_TRUE(controller->isWatchingStore());
    const auto start = clock.now();

    for (bool atomically : {false, true}) {
        storeChecks.clear();
        writeIndex(atomically, 1);
        ASSERT_TRUE(waitForArmedCheck(clock.now())) << atomically;
        drain();
        advance(0.999);
        EXPECT_TRUE(storeChecks.empty()) << atomically;
        advance(0.001);
        EXPECT_EQ(storeChecks, std::vector<int>{0}) << atomically;
        EXPECT_EQ(clock.nextDeadline(), platform::core::Clock::TimePoint::max());
    }

    // A burst: each event pushes the one check back to a second after it.
    storeChecks.clear();
    writeIndex(true, 2);
    ASSERT_TRUE(waitForArmedCheck(clock.now()));
    advance(0.6);
    const auto firstDeadline = clock.nextDeadline();
    writeIndex(false, 3);
    ASSERT_TRUE(waitForArmedCheck(firstDeadline));
    drain();
    advance(0.6);
    EXPECT_TRUE(storeChecks.empty());
    advance(0.4);
    EXPECT_EQ(storeChecks, std::vector<int>{0});
    EXPECT_GT(clock.now() - start, std::chrono::seconds(3));
}

TEST_F(StoreWatcherTest, AMissingFolderIsRetriedEveryThirtySecondsUntilItExists) {
    makeController();
    EXPECT_FALSE(controller->isWatchingStore());
    advance(29.9);
    EXPECT_FALSE(controller->isWatchingStore());
    advance(0.1);
    EXPECT_FALSE(controller->isWatchingStore());
    std::filesystem::create_directories(storeURL.parent_path());
    advance(29.9);
    EXPECT_FALSE(controller->isWatchingStore());
    advance(0.1);
    ASSERT_TRUE(controller->isWatchingStore());
    // No further retry is pending once the watcher is up.
    EXPECT_EQ(clock.nextDeadline(), platform::core::Clock::TimePoint::max());

    writeIndex(true, 1);
    ASSERT_TRUE(waitForArmedCheck(clock.now()));
    advance(1);
    EXPECT_EQ(storeChecks, std::vector<int>{0});
}

TEST_F(StoreWatcherTest, ADestroyedControllerLeavesNoRetryBehind) {
    makeController();
    ASSERT_FALSE(controller->isWatchingStore());
    ASSERT_NE(clock.nextDeadline(), platform::core::Clock::TimePoint::max()) << "the retry waits";
    controller.reset();
    drain();
    EXPECT_EQ(clock.nextDeadline(), platform::core::Clock::TimePoint::max());
    // The folder appearing later starts nothing either.
    std::filesystem::create_directories(storeURL.parent_path());
    advance(60);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(StoreWatcherTest, ALaterCheckReplacesThePendingOne) {
    std::filesystem::create_directories(storeURL.parent_path());
    makeController();
    controller->scheduleStoreCheck(0, 1);
    controller->scheduleStoreCheck(3, 2);
    advance(1.5);
    EXPECT_TRUE(storeChecks.empty());
    advance(0.5);
    EXPECT_EQ(storeChecks, std::vector<int>{3});
}
