/*
 * Takes one login item through its states against a job registry kept in a temporary directory:
 * bundle absent, present but unregistered, enabled, removed, and waiting for approval. The steps
 * form a single sequence, and each relies on what the previous ones left on disk and in the
 * registry. The item and the test share that registry, so the test can set the approval policy and
 * read back the job that registration produced.
 */
#include "MarivoltWallpaper/Agent/AgentLoginItem.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace marivolt::wallpaper::testing {
namespace {

namespace fs = std::filesystem;
using platform::foundation::PropertyList;
using platform::services::ServiceError;
using platform::services::ServiceKind;
using platform::services::ServiceStatus;

TEST(AgentLoginItemTest, RegistersTheAgentsOwnExecutableAsALoginItem) {
    platform::foundation::TemporaryDirectory temp{"agent-login-item"};
    auto registry = std::make_shared<platform::services::JobRegistry>(temp / "registry");
    auto bundle = temp / "MarivoltWallpaper.app";
    AgentLoginItem item(bundle, "com.pelwarn.Marivolt.Wallpaper", registry);
    EXPECT_EQ(item.status(), ServiceStatus::notFound) << "no bundle yet";
    EXPECT_THROW(item.registerService(), ServiceError);

    // The item was constructed before these files exist and still reports them below, so the
    // bundle has to be looked up at call time.
    fs::create_directories(bundle / "Contents" / "MacOS");
    PropertyList::Dictionary info{{"CFBundleIdentifier", "com.pelwarn.Marivolt.Wallpaper"},
                                  {"CFBundleExecutable", "MarivoltWallpaper"}};
    platform::foundation::writeFileAtomically(
        bundle / "Contents" / "Info.plist",
        platform::foundation::writePropertyList(PropertyList(info),
                                                platform::foundation::PropertyListFormat::XML));
    std::ofstream(bundle / "Contents" / "MacOS" / "MarivoltWallpaper") << "#!/bin/sh\n";
    EXPECT_EQ(item.status(), ServiceStatus::notRegistered);

    // With approval off, registering leads straight to enabled; the same call further down stops
    // at requiresApproval.
    registry->setApprovalRequired(ServiceKind::loginItem, false);
    item.registerService();
    EXPECT_EQ(item.status(), ServiceStatus::enabled);
    auto job = registry->job("com.pelwarn.Marivolt.Wallpaper");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->kind, ServiceKind::loginItem);
    EXPECT_EQ(job->programArguments,
              std::vector<std::string>{(bundle / "Contents" / "MacOS" / "MarivoltWallpaper").string()});

    // The bundle stays on disk, so the status falls back to notRegistered, not notFound.
    item.unregister();
    EXPECT_EQ(item.status(), ServiceStatus::notRegistered);
    EXPECT_THROW(item.unregister(), ServiceError) << "nothing to remove";

    registry->setApprovalRequired(ServiceKind::loginItem, true);
    item.registerService();
    EXPECT_EQ(item.status(), ServiceStatus::requiresApproval) << "until the user approves";
    registry->setApproved("com.pelwarn.Marivolt.Wallpaper", true);
    EXPECT_EQ(item.status(), ServiceStatus::enabled);
}

} // namespace
} // namespace marivolt::wallpaper::testing
