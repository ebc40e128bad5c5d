// The privileged daemon's executable: starts the shared server, which serves until the process is
// ended. When the server cannot be made, the reason goes to standard error and the exit status is 1.
#include "MarivoltDaemon/Server/DaemonServer.hpp"

#include <cstdio>
#include <exception>

int main() {
    try {
        marivolt::daemon::DaemonServer::shared().start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MarivoltDaemon: %s\n", error.what());
        return 1;
    }
}
