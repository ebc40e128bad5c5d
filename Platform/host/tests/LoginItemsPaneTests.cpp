// The settings application's Login Items pane over a job registry of the test's own, and the
// system call that opens it: the settings bundle under the system root started with the pane's
// argument (a stand-in executable records its argument vector).
#include "Platform/host/settings/LoginItemsPane.hpp"
#include "Platform/host/tests/HostTestSupport.hpp"
#include "Platform/services/AppService.hpp"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace platform::host::testing {
namespace {

using services::Job;
using services::ServiceKind;
using services::ServiceStatus;

Job job(std::string label, ServiceKind kind, std::string bundle) {
    Job j;
    j.label = std::move(label);
    j.kind = kind;
    j.bundle = "/Applications/" + bundle + ".app";
    j.programArguments = {"/bin/true"};
    return j;
}

class LoginItemsPaneTest : public HostFixture {};

TEST_F(LoginItemsPaneTest, ListsLoginItemsThenBackgroundItemsAndItsSwitchesApprove) {
    auto registry = std::make_shared<services::JobRegistry>(temporary.path() / "launchd");
    registry->add(job("com.pelwarn.Marivolt.daemon", ServiceKind::launchDaemon, "Marivolt"));
    registry->add(job("org.example.agent", ServiceKind::launchAgent, "Backup"));
    registry->add(job("com.pelwarn.Marivolt.helper", ServiceKind::loginItem, "Marivolt"));
    LoginItemsModel model(registry);

    std::vector<std::pair<std::string, bool>> listed;
    for (const auto& item : model.items.get())
        listed.emplace_back(item.label, item.approved);
    // Login items first; then the background items by the name of their application. Daemons
    // and login items wait for approval, agents need none.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>>{{"com.pelwarn.Marivolt.helper", false},
                                                                  {"org.example.agent", false},
                                                                  {"com.pelwarn.Marivolt.daemon", false}}));
    EXPECT_EQ(registry->status("com.pelwarn.Marivolt.daemon"), ServiceStatus::requiresApproval);

    model.setApproved("com.pelwarn.Marivolt.daemon", true);
    EXPECT_EQ(registry->status("com.pelwarn.Marivolt.daemon"), ServiceStatus::enabled)
        << "the switch gives the approval the daemon waits for";
    EXPECT_TRUE(model.items.get().back().approved);

    // Another process's change shows at the next reload; an unregistered job leaves the list.
    services::JobRegistry(registry->folder()).setApproved("com.pelwarn.Marivolt.daemon", false);
    registry->remove("org.example.agent");
    model.reload();
    ASSERT_EQ(model.items.get().size(), 2u);
    EXPECT_FALSE(model.items.get().back().approved);
}

TEST_F(LoginItemsPaneTest, OpeningLoginItemsStartsTheSettingsBundleAtThatPane) {
    const auto bundle = services::AppService::systemSettingsBundle();
    EXPECT_EQ(bundle, foundation::Paths::systemPath("/System/Applications/System Settings.app"));
    const auto record = temporary.path() / "argv.txt";
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    {
        std::ofstream info(bundle / "Contents" / "Info.plist");
        info << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleExecutable</key><string>System Settings</string>
<key>CFBundleIdentifier</key><string>com.apple.systempreferences</string></dict></plist>)";
    }
    const auto executable = bundle / "Contents" / "MacOS" / "System Settings";
    {
        std::ofstream script(executable);
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << record.string() << ".part'\nmv '"
               << record.string() << ".part' '" << record.string() << "'\n";
    }
    ::chmod(executable.c_str(), 0755);

    services::AppService::openSystemSettingsLoginItems();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fileText(record), "--pane=login-items\n");

    // A bundle that names an executable outside itself is not started.
    std::filesystem::remove(record);
    {
        std::ofstream info(bundle / "Contents" / "Info.plist");
        info << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleExecutable</key><string>../../../x</string></dict></plist>)";
    }
    services::AppService::openSystemSettingsLoginItems();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(record));
}

} // namespace
} // namespace platform::host::testing
