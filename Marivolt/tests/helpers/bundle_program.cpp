// The main program of the bundles the move tests install and replace.
//
//   bundle_program --wait [--ignore-term]   prints "ready" once its signal handling is in place,
//                                           then waits for a signal (SIGTERM ignored on request)
//   bundle_program                          (as the opener starts it) writes "<pid> <executable>"
//                                           to the file $MOVE_TEST_MARKER and ends
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    bool wait = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wait") == 0)
            wait = true;
        else if (std::strcmp(argv[i], "--ignore-term") == 0)
            std::signal(SIGTERM, SIG_IGN);
    }
    if (wait) {
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    const char* marker = std::getenv("MOVE_TEST_MARKER");
    if (!marker)
        return 2;
    char executable[4096] = {};
    if (::readlink("/proc/self/exe", executable, sizeof executable - 1) < 0)
        return 3;
    // Written beside the marker and renamed, so a reader sees all of it or nothing.
    const std::string partial = std::string(marker) + ".partial";
    FILE* out = std::fopen(partial.c_str(), "w");
    if (!out)
        return 4;
    std::fprintf(out, "%d %s\n", int(::getpid()), executable);
    std::fclose(out);
    return std::rename(partial.c_str(), marker) == 0 ? 0 : 5;
}
