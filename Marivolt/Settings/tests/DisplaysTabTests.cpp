#include "Marivolt/Settings/AerialClears.hpp"
#include "Marivolt/Settings/DisplaysTabConditions.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace marivolt;

TEST(DisplaysTab, WhatShowsAsATableOverTheSharedKeys) {
    struct Case {
        const char* title;
        DisplaysTabConditions keys;
        bool lockScreenSupport, customRow, approvalCard, backgroundNotice;
    };
    // A system with the extension on the classic path, no reason stored, support on; then the
    // case's own keys.
    const auto keys = [](std::function<void(DisplaysTabConditions&)> change) {
        DisplaysTabConditions conditions;
        conditions.extensionAvailableNow = conditions.extensionAvailableAtCreation = true;
        change(conditions);
        return conditions;
    };
    const auto extensionActive = keys([](auto& k) {
        k.activeWallpaperPath = ActiveWallpaperPath::extension;
        k.rendererAwaitingApproval = true;
    });
    const auto below26 = keys([](auto& k) {
        k.extensionAvailableNow = k.extensionAvailableAtCreation = false;
        k.systemIsAtLeast26 = false;
        k.classicPathReason = "not_playing";
    });
    const auto notPlaying = keys([](auto& k) { k.classicPathReason = "not_playing"; });
    const auto otherReason = keys([](auto& k) { k.classicPathReason = "user_preference"; });
    const auto noReason = keys([](auto&) {});
    const auto forcedLegacy = keys([](auto& k) { k.forceLegacyAerials = true; });
    const auto forcedConnected = keys([](auto& k) {
        k.forceLegacyAerials = true;
        k.daemonConnected = true;
    });
    const auto forcedSupportOff = keys([](auto& k) {
        k.forceLegacyAerials = true;
        k.enableAerialCreation = false;
    });
    const auto awaiting = keys([](auto& k) { k.rendererAwaitingApproval = true; });
    const auto awaitingWithoutExtension = keys([](auto& k) {
        k.rendererAwaitingApproval = true;
        k.extensionAvailableAtCreation = false;
    });

    const std::vector<Case> cases = {
        {"extension path active: only the display settings", extensionActive, false, false, false, false},
        {"below 26: the card whatever the reason, the approval card", below26, true, true, true, false},
        {"nothing plays on a system with the extension: hidden", notPlaying, false, false, false, false},
        {"another classic reason: shown", otherReason, true, true, false, false},
        {"no reason stored: shown", noReason, true, true, false, false},
        {"forced legacy aerials, daemon not connected", forcedLegacy, true, true, true, false},
        {"forced legacy aerials, daemon connected", forcedConnected, true, true, false, false},
        {"forced legacy aerials, support off: no row, no approval", forcedSupportOff, true, false, false,
         false},
        {"renderer awaiting approval on the classic path", awaiting, true, true, false, true},
        {"awaiting approval, no extension when made", awaitingWithoutExtension, true, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.keys.showsLockScreenSupport(), c.lockScreenSupport) << c.title;
        EXPECT_EQ(c.keys.showsCustomWallpapersRow(), c.customRow) << c.title;
        EXPECT_EQ(c.keys.showsApprovalCard(), c.approvalCard) << c.title;
        EXPECT_EQ(c.keys.showsBackgroundPermissionNotice(), c.backgroundNotice) << c.title;
    }
}

TEST(AerialClears, RemovalsWaitAtTheGateAndKeepWallpapersWhenSupportCameBack) {
    // A real manager whose gate the test holds, so both removals stay in flight.
    AerialManager manager(AerialSystemMode::legacy);
    bool supportOn = false;
    AerialClears clears(
        {[&supportOn] { return supportOn; }, [&manager]() -> AerialManager& { return manager; }});
    auto& main = platform::core::MainExecutor::shared();

    bool held = false;
    platform::core::spawnOnMain([&]() -> platform::core::Task<void> {
        co_await manager.operationGate().acquire();
        held = true;
    });
    main.runUntilIdle();
    ASSERT_TRUE(held);

    clears.startRemoval(); // on -> off
    clears.startRemoval(); // on -> off again
    main.runUntilIdle();
    EXPECT_EQ(clears.running.get(), 2);
    EXPECT_EQ(manager.operationGate().waiterCount(), 2u);

    // Switched back on before their turn: neither removes anything, both still count down.
    supportOn = true;
    manager.operationGate().release();
    main.runUntilIdle();
    EXPECT_EQ(clears.running.get(), 0);
    EXPECT_FALSE(manager.operationGate().isLocked());
}

// A removal looks at the switch and does its work in one turn at the gate. The operation queued
// behind it (here the test's: support switched back on, after which the application stages the
// wallpapers again) gets the gate only once the removal has run, so the removal cannot come after
// it and take away what the user just asked to keep.
TEST(AerialClears, ARemovalLooksAndRemovesInOneTurnAtTheGate) {
    namespace foundation = platform::foundation;
    auto sink = std::make_shared<foundation::MemoryLogSink>();
    const auto threshold = foundation::SystemLog::threshold();
    foundation::SystemLog::setThreshold(foundation::LogType::info);
    const auto previous = foundation::SystemLog::setSink(sink);
    const auto removalsStarted = [&] {
        int started = 0;
        for (const auto& entry : sink->entries())
            if (entry.message.find("Requested custom aerial update for legacy mode: none") != std::string::npos)
                ++started;
        return started;
    };

    AerialManager manager(AerialSystemMode::legacy);
    bool supportOn = false;
    AerialClears clears(
        {[&supportOn] { return supportOn; }, [&manager]() -> AerialManager& { return manager; }});
    auto& main = platform::core::MainExecutor::shared();
    bool held = false;
    platform::core::spawnOnMain([&]() -> platform::core::Task<void> {
        co_await manager.operationGate().acquire();
        held = true;
    });
    main.runUntilIdle();
    ASSERT_TRUE(held);

    ::testing::internal::CaptureStderr(); // the removal fails here (no aerial store): logged
    clears.startRemoval(); // switched off
    main.runUntilIdle();
    std::optional<int> startedAtNextTurn;
    platform::core::spawnOnMain([&]() -> platform::core::Task<void> {
        co_await manager.operationGate().acquire();
        startedAtNextTurn = removalsStarted();
        supportOn = true; // switched on again; the staging that follows would run here
        manager.operationGate().release();
    });
    main.runUntilIdle();
    manager.operationGate().release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((clears.running.get() != 0 || !startedAtNextTurn) && std::chrono::steady_clock::now() < deadline) {
        main.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    (void)::testing::internal::GetCapturedStderr();
    foundation::SystemLog::setSink(previous);
    foundation::SystemLog::setThreshold(threshold);

    EXPECT_EQ(clears.running.get(), 0);
    ASSERT_TRUE(startedAtNextTurn);
    EXPECT_EQ(*startedAtNextTurn, 1) << "the removal gave the gate up between its look and its work";
    EXPECT_EQ(removalsStarted(), 1);
}

// A removal that fails (no aerial store under the system root) is logged as a warning with the
// error's description, not passed over as success; the counter falls all the same.
TEST(AerialClears, AFailedRemovalIsLoggedAndStillCounted) {
    AerialManager manager(AerialSystemMode::legacy);
    AerialClears clears({[] { return false; }, [&manager]() -> AerialManager& { return manager; }});
    ::testing::internal::CaptureStderr();
    clears.startRemoval();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clears.running.get() != 0 && std::chrono::steady_clock::now() < deadline) {
        platform::core::MainExecutor::shared().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(clears.running.get(), 0);
    EXPECT_NE(logged.find("Removing the custom system wallpapers failed: cannot open"), std::string::npos) << logged;
}
