// A client of the daemon, as the application or the agent is one: the job launcher installed (it
// owns what it starts, so the daemon ends with this process), the shared DaemonClient requiring
// the daemon to run from the bundle given as the first argument. Each further argument is a
// command, answered with one line on standard output:
//     ping         DaemonClient::ping()                      -> "ping <reply>"
//     ping-empty   "ping" with an empty message              -> "ping-empty <reply>"
//     fix          DaemonClient::fixLegacyFilePermissions()  -> "fix true|false"
//     kill         DaemonClient::killIdleassetsd()           -> "kill true|false"
// A failed call answers "<command> error <text>".
#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "MarivoltXPC/Routes.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/services/OnDemandLauncher.hpp"

#include <chrono>
#include <iostream>
#include <string>

namespace {

template <class T> T await(platform::core::Task<T> task) {
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
    if (!handle.wait(std::chrono::seconds(10))) {
        handle.cancel();
        throw std::runtime_error("no answer in time");
    }
    return handle.result();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: daemon_client <bundle> <command>...\n";
        return 64;
    }
    platform::services::OnDemandLauncher launcher;
    launcher.install();
    marivolt::DaemonClient::Options options;
    options.bundle = argv[1];
    auto client = marivolt::DaemonClient::create(marivolt::DaemonManager::defaultIdentifier, options);
    for (int i = 2; i < argc; ++i) {
        const std::string command = argv[i];
        std::string answer;
        try {
            if (command == "ping") {
                answer = await(client->ping());
            } else if (command == "ping-empty") {
                platform::ipc::PeerRequirement requirement =
                    platform::ipc::PeerRequirement::insideBundle(argv[1]);
                requirement.acceptRoot = true;
                platform::ipc::RouteClient raw(marivolt::DaemonManager::defaultIdentifier,
                                               platform::ipc::ServiceScope::privileged, requirement);
                answer = await(raw.send(marivolt::Routes::ping(), std::string()));
            } else if (command == "fix") {
                answer = await(client->fixLegacyFilePermissions()) ? "true" : "false";
            } else if (command == "kill") {
                answer = await(client->killIdleassetsd()) ? "true" : "false";
            } else {
                answer = "error unknown command";
            }
        } catch (const std::exception& error) {
            answer = std::string("error ") + error.what();
        }
        std::cout << command << " " << answer << std::endl;
    }
    return 0;
}
