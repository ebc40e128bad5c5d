// The kit's aerial manager as the coordinator's aerial staging: the seam the agent installs, and
// the adapter's calls reaching the manager and coming back on the caller's executor.
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltWallpaper/Agent/AgentSeams.hpp"
#include "MarivoltWallpaper/Coordinator/AerialManagerStaging.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace marivolt::wallpaper {
namespace {

using platform::core::MainExecutor;
using platform::core::Task;

// Checks both halves of the aerial staging link: installing the seam makes it reported as
// available, and calls on the adapter reach the manager behind it. The second test runs the same
// round trip once per system mode, each time with a new manager and adapter. A coroutine spawned
// on the main executor awaits the repair and records which thread it resumed on, while the test
// thread drives that executor until a result appears.
TEST(AerialManagerStagingTest, TheInstalledSeamReportsStaging) {
    AgentSeams::resetForTesting();
    EXPECT_FALSE(AgentSeams::isAerialStagingAvailable());
    installAerialStagingSeam();
    EXPECT_TRUE(AgentSeams::isAerialStagingAvailable());
    // The factory and the seam are static, so both are cleared here or they would carry over into
    // later tests of the process.
    PlayerCoordinator::setAerialManagerFactory(nullptr);
    AgentSeams::resetForTesting();
}

TEST(AerialManagerStagingTest, ForwardsToTheManagerAndResumesTheCaller) {
    platform::foundation::TemporaryDirectory temporary;
    // Declared after the folder, so the override ends before the folder is removed.
    platform::foundation::Paths::ScopedOverride paths{temporary.path()};
    for (auto mode : {AerialSystemMode::legacy, AerialSystemMode::modern}) {
        SCOPED_TRACE(std::string(toString(mode)));
        marivolt::AerialManager manager(mode);
        AerialManagerStaging staging(manager);
        EXPECT_EQ(staging.mode(), mode);
        EXPECT_EQ(staging.monitoredURLs(), manager.monitoredURLs());

        std::optional<AerialReconciliationResult> result;
        bool resumedOnMain = false;
        auto body = [&]() -> Task<void> {
            std::vector<CustomAerialDefinition> aerials;
            std::map<std::string, std::string> screens{{"D", "M1"}};
            Task<AerialReconciliationResult> reconciliation = staging.validateAndRepair(
                std::move(aerials), std::move(screens), AerialReconcileReason::settingsChanged, true, false,
                std::nullopt, std::nullopt);
            result = co_await std::move(reconciliation);
            resumedOnMain = MainExecutor::isMainThread();
        };
        platform::core::spawnOnMain(body);
        // The condition runs between jobs, and the coroutine has no suspension after setting the
        // result, so resumedOnMain is written by the time this returns.
        ASSERT_TRUE(
            MainExecutor::shared().runUntil([&] { return result.has_value(); }, std::chrono::seconds(5)));
        EXPECT_TRUE(resumedOnMain);
        EXPECT_TRUE(result->pausedForUserIntent);
        EXPECT_EQ(result->message, "Lock Screen Support disabled; reconciliation skipped");
        // The skipped path must leave the gate free too, or the next operation would find it
        // locked.
        EXPECT_FALSE(manager.operationGate().isLocked());
    }
}

} // namespace
} // namespace marivolt::wallpaper
