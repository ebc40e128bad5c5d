// A client of the daemon, as the agent is one: the job launcher installed (it owns what it
// starts, so the daemon ends with this process) and the shared DaemonClient requiring the daemon
// to run from the bundle given as the only argument. Runs the legacy aerial manager's check, its
// repair through the daemon and the check again, one line each:
//     check true|false
//     fix true|false          (or "fix error <text>")
//     check true|false
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/services/OnDemandLauncher.hpp"

#include <chrono>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: aerial_legacy_permissions <bundle>\n";
        return 64;
    }
    platform::services::OnDemandLauncher launcher;
    launcher.install();
    marivolt::DaemonClient::Options options;
    options.bundle = argv[1];
    marivolt::DaemonClient::create(marivolt::DaemonManager::defaultIdentifier, options);
    marivolt::AerialManager manager(marivolt::AerialSystemMode::legacy);

    std::cout << "check " << (manager.hasLegacyWritePermissions() ? "true" : "false") << std::endl;
    auto handle =
        platform::core::spawn(platform::core::ThreadPool::shared(), manager.fixLegacyPermissionsViaDaemon());
    std::string answer;
    if (!handle.wait(std::chrono::seconds(10))) {
        handle.cancel();
        answer = "error no answer in time";
    } else {
        try {
            answer = handle.result() ? "true" : "false";
        } catch (const std::exception& error) {
            answer = std::string("error ") + error.what();
        }
    }
    std::cout << "fix " << answer << std::endl;
    std::cout << "check " << (manager.hasLegacyWritePermissions() ? "true" : "false") << std::endl;
    return 0;
}
