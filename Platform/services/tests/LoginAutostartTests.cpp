/*
 * Checks when the shared job registry writes and removes autostart entries, and how a command line
 * is quoted in them. The fixture redirects the platform folders to a temporary directory, so the
 * tests drive the registry and then look at the entry file on disk. The quoting test needs no
 * folders and calls execLine() directly.
 */
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/services/JobRegistry.hpp"
#include "Platform/services/LoginAutostart.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace platform;
using namespace platform::services;
namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, so a text comparison then fails instead of throwing.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LoginAutostartTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    // The order of the fields matters: the override needs the temporary directory, and `entry`
    // below is computed from the overridden folder.
    foundation::Paths::ScopedOverride paths{temporary.path()};
    fs::path entry = LoginAutostart::defaultFolder() / "com.test.Agent.desktop";

    Job loginItem() const {
        Job job;
        job.label = "com.test.Agent";
        job.kind = ServiceKind::loginItem;
        job.bundle = temporary.path() / "Agent.app";
        job.programArguments = {(temporary.path() / "Agent.app/Contents/MacOS/Agent").string()};
        return job;
    }
};

TEST_F(LoginAutostartTest, EntryFollowsRegistrationAndApproval) {
    // Stops here if the override does not hold, before the registry could write to the real
    // autostart folder.
    ASSERT_TRUE(LoginAutostart::defaultFolder().string().starts_with(temporary.path().string()));
    auto registry = JobRegistry::shared();
    registry->add(loginItem());
    EXPECT_EQ(registry->status("com.test.Agent"), ServiceStatus::requiresApproval);
    EXPECT_FALSE(fs::exists(entry)) << "a login item waiting for approval does not start at login";

    registry->setApproved("com.test.Agent", true);
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = readText(entry);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n"));
    // The line breaks on both sides make this match a whole line. The path is expected unquoted,
    // which holds while the temporary path has no character that needs quoting.
    EXPECT_NE(text.find("\nExec=" + loginItem().programArguments[0] + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nX-Marivolt-Job=com.test.Agent\n"), std::string::npos);

    registry->setApproved("com.test.Agent", false);
    EXPECT_FALSE(fs::exists(entry));
    registry->setApproved("com.test.Agent", true);
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(registry->remove("com.test.Agent"));
    EXPECT_FALSE(fs::exists(entry));
}

// Being enabled is not enough for an entry: here a login item in a registry of its own and a
// launch agent in the shared one are both enabled, and neither gets a file.
TEST_F(LoginAutostartTest, OtherKindsAndPrivateRegistriesPublishNothing) {
    JobRegistry own(temporary.path() / "registry");
    own.setApprovalRequired(ServiceKind::loginItem, false);
    own.add(loginItem());
    EXPECT_EQ(own.status("com.test.Agent"), ServiceStatus::enabled);
    EXPECT_FALSE(fs::exists(LoginAutostart::defaultFolder()));

    auto registry = JobRegistry::shared();
    Job agent = loginItem();
    agent.kind = ServiceKind::launchAgent;
    registry->add(agent);
    EXPECT_EQ(registry->status("com.test.Agent"), ServiceStatus::enabled);
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(LoginAutostartTest, AUsersOwnEntryIsNeverReplacedOrRemoved) {
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n";
    auto registry = JobRegistry::shared();
    // Approved before it is added, so the job is enabled as soon as it is registered and the
    // registry has reason to write the entry at once. The file in place has no X-Marivolt-Job line
    // and must stay as it is.
    registry->setApproved("com.test.Agent", true);
    registry->add(loginItem());
    EXPECT_EQ(readText(entry), "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n");
    registry->remove("com.test.Agent");
    EXPECT_TRUE(fs::exists(entry));
}

TEST(LoginAutostartExec, ArgumentsAreQuotedAsDesktopEntriesRequire) {
    struct Case {
        std::vector<std::string> arguments;
        std::string exec;
    };
    // Two layers of escaping add up. Inside quotes a backslash goes before a quote, backslash or
    // dollar sign, then each backslash is doubled for the string value. So a single backslash
    // becomes two, then four, and $HOME gets two in front. A percent sign is doubled without
    // quotes, and an empty argument needs quotes to be seen at all.
    const Case cases[] = {
        {{"/opt/Marivolt/Agent"}, "/opt/Marivolt/Agent"},
        {{"/home/a b/Agent", "--flag"}, "\"/home/a b/Agent\" --flag"},
        {{"/x/Agent", "100%"}, "/x/Agent 100%%"},
        {{"/x/Agent", "say \"hi\""}, "/x/Agent \"say \\\\\"hi\\\\\"\""},
        {{"/x/Agent", "a\\b"}, "/x/Agent \"a\\\\\\\\b\""},
        {{"/x/Agent", "$HOME"}, "/x/Agent \"\\\\$HOME\""},
        {{"/x/Agent", ""}, "/x/Agent \"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoginAutostart::execLine(c.arguments), c.exec) << c.arguments.back();
    }
    // A line break inside an argument is refused rather than escaped.
    EXPECT_THROW(LoginAutostart::execLine({"/x/Agent", "line\nbreak"}), std::invalid_argument);
}

} // namespace
