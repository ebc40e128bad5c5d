// A daemon stand-in serving the daemon's route table on the privileged service named by the first
// argument. "ping" answers "MarivoltDaemon received: " + the message; "fixLegacyFilePermissions"
// answers true; "killIdleassetsd" answers false, or ends the process without answering when the
// second argument is "crash". Prints "ready" once it listens; runs until its input closes, or,
// when launched on demand, until it is ended.
#include "MarivoltXPC/Routes.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    using namespace platform::ipc;
    if (argc < 2) {
        std::cerr << "usage: daemon_route_server <service> [crash]\n";
        return 64;
    }
    const bool crash = argc > 2 && std::strcmp(argv[2], "crash") == 0;
    RouteServer server(argv[1], ServiceScope::privileged, PeerRequirement::sameUser());
    server.registerRoute<std::string, std::string>(marivolt::Routes::ping(), [](const std::string& message) {
        return "MarivoltDaemon received: " + message;
    });
    server.registerRoute<NoMessage, bool>(marivolt::Routes::fixLegacyFilePermissions(),
                                          [](const NoMessage&) { return true; });
    server.registerRoute<NoMessage, bool>(marivolt::Routes::killIdleassetsd(), [crash](const NoMessage&) {
        if (crash) {
            ::_exit(5);
        }
        return false;
    });
    server.start();
    std::cout << "ready" << std::endl;
    if (std::getenv("MARIVOLT_JOB_LABEL") != nullptr) {
        for (;;) {
            ::pause(); // launched on demand: runs until the launcher ends it
        }
    }
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
