// A client of the daemon, as the application or the agent is one: the job launcher installed (it
// owns what it starts, so the daemon ends with this process), the shared DaemonClient requiring
// the daemon to run from the bundle given as the first argument. Each further argument is a
// command, answered with one line on standard output:
//     ping         DaemonClient::ping()                      -> "ping <reply>"
//     ping-empty   "ping" with an empty message              -> "ping-empty <reply>"
//     fix          DaemonClient::fixLegacyFilePermissions()  -> "fix true|false"
//     kill         DaemonClient::killIdleassetsd()           -> "kill true|false"
//     hold:N       N more connections of their own, each sent a ping and kept open
//                                                            -> "hold:N served=S refused=R"
//     release      closes the held connections              -> "release <count>"
//     ping-new     a ping over a connection of its own, tried for up to 2 s
//                                                            -> "ping-new <reply>"
//     ping-long    a ping of "line one\nline two" and 130,000 "x" -> "ping-long <reply length>"
//     limit-as:MB  the daemon's address-space limit (soft) set to what it maps now plus MB
//                                                            -> "limit-as:MB <daemon pid>"
//     unlimit-as   the daemon's soft limit back to its hard limit -> "unlimit-as ok"
// A failed call answers "<command> error <text>".
#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "MarivoltXPC/Routes.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/services/OnDemandLauncher.hpp"

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class T> T await(platform::core::Task<T> task) {
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
    if (!handle.wait(std::chrono::seconds(10))) {
        handle.cancel();
        throw std::runtime_error("no answer in time");
    }
    return handle.result();
}

// A connection of its own to the daemon, which must run from `bundle` (root accepted too).
std::unique_ptr<platform::ipc::RouteClient> rawClient(const std::string& bundle) {
    platform::ipc::PeerRequirement requirement = platform::ipc::PeerRequirement::insideBundle(bundle);
    requirement.acceptRoot = true;
    return std::make_unique<platform::ipc::RouteClient>(marivolt::DaemonManager::defaultIdentifier,
                                                        platform::ipc::ServiceScope::privileged, requirement);
}

// The process at the other end of a fresh connection to the daemon.
pid_t daemonProcess(const std::string& bundle) {
    auto raw = rawClient(bundle);
    await(raw->send(marivolt::Routes::ping(), std::string("pid")));
    auto peer = raw->connection()->peer();
    if (!peer) {
        throw std::runtime_error("no peer");
    }
    return peer->pid;
}

// What the process maps now (VmSize), in bytes.
rlim_t mappedBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmSize:")) {
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
        }
    }
    throw std::runtime_error("no VmSize");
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
    std::vector<std::unique_ptr<platform::ipc::RouteClient>> held;
    pid_t limited = 0; // the daemon whose limit was set
    for (int i = 2; i < argc; ++i) {
        const std::string command = argv[i];
        const auto colon = command.find(':');
        const std::string argument = colon == std::string::npos ? std::string() : command.substr(colon + 1);
        const std::string verb = command.substr(0, colon);
        std::string answer;
        try {
            if (verb == "hold") {
                int served = 0;
                int refused = 0;
                for (int n = std::stoi(argument); n > 0; --n) {
                    held.push_back(rawClient(argv[1]));
                    try {
                        await(held.back()->send(marivolt::Routes::ping(), std::string("held")));
                        ++served;
                    } catch (const std::exception&) {
                        ++refused;
                    }
                }
                answer = "served=" + std::to_string(served) + " refused=" + std::to_string(refused);
            } else if (verb == "release") {
                answer = std::to_string(held.size());
                held.clear();
            } else if (verb == "ping-new") {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                for (;;) {
                    try {
                        answer =
                            await(rawClient(argv[1])->send(marivolt::Routes::ping(), std::string("again")));
                        break;
                    } catch (const std::exception&) {
                        if (std::chrono::steady_clock::now() > until) {
                            throw;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                }
            } else if (verb == "ping-long") {
                const std::string text = "line one\nline two" + std::string(130'000, 'x');
                answer =
                    std::to_string(await(rawClient(argv[1])->send(marivolt::Routes::ping(), text)).size());
            } else if (verb == "limit-as") {
                const pid_t pid = daemonProcess(argv[1]);
                rlimit limit{};
                if (::prlimit(pid, RLIMIT_AS, nullptr, &limit) != 0) {
                    throw std::runtime_error("cannot read the limit");
                }
                limit.rlim_cur = mappedBytes(pid) + static_cast<rlim_t>(std::stoul(argument)) * 1024 * 1024;
                if (::prlimit(pid, RLIMIT_AS, &limit, nullptr) != 0) {
                    throw std::runtime_error("cannot set the limit");
                }
                limited = pid;
                answer = std::to_string(pid);
            } else if (verb == "unlimit-as") {
                const pid_t pid = limited;
                rlimit limit{};
                if (::prlimit(pid, RLIMIT_AS, nullptr, &limit) != 0) {
                    throw std::runtime_error("cannot read the limit");
                }
                limit.rlim_cur = limit.rlim_max;
                if (::prlimit(pid, RLIMIT_AS, &limit, nullptr) != 0) {
                    throw std::runtime_error("cannot set the limit");
                }
                answer = "ok";
            } else if (command == "ping") {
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
