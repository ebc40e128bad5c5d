// A job for launch-on-demand tests: serves "echo" (String -> String, answered with its pid) on
// the service named by its first argument, in the privileged scope when the second is
// "privileged". Runs until terminated.
#include "Platform/ipc/Route.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    using namespace platform::ipc;
    if (argc != 3) {
        std::fprintf(stderr, "usage: services_echo_daemon <service> user|privileged\n");
        return 64;
    }
    const auto scope =
        std::strcmp(argv[2], "privileged") == 0 ? ServiceScope::privileged : ServiceScope::user;
    RouteServer server(argv[1], scope, PeerRequirement::sameUser());
    server.registerRoute<std::string, std::string>(
        Route<std::string, std::string>{"echo"},
        [](const std::string& m) { return m + " from " + std::to_string(::getpid()); });
    server.start();
    for (;;) {
        ::pause();
    }
}
