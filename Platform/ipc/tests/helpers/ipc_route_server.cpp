// Serves test routes on a user service: "echo" (String -> String) answers its message, "crash"
// (None -> Bool) ends the process without answering. Prints "ready" once it listens and runs
// until its standard input closes.
#include "Platform/ipc/Route.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    using namespace platform::ipc;
    if (argc != 2) {
        std::fprintf(stderr, "usage: ipc_route_server <service name>\n");
        return 64;
    }
    RouteServer server(argv[1], ServiceScope::user, PeerRequirement::sameUser());
    server.registerRoute<std::string, std::string>(
        Route<std::string, std::string>{"echo"},
        [](const std::string& message) { return "echo: " + message; });
    server.registerRoute<NoMessage, bool>(Route<NoMessage, bool>{"crash"},
                                          [](const NoMessage&) -> bool { ::_exit(3); });
    server.start();
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
